#pragma once

#include "receipts/reversal.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace receipts {

// The dialog of a receipt's reversal: what the receipt holds, how much of it to take back (the
// whole by default, never more than it accepted) and the reason, which is required.
//
//   ReceiptLabel     the waybill, product, date, storekeeper and accepted quantity
//   QuantityBox      "Количество": a whole number from 1 to the accepted quantity
//   ReasonEdit       "Причина"
//   ReverseButton    "Сторно": enabled once a reason is typed
//   CancelButton     "Отмена" (also Esc)
class ReversalDialog : public QDialog
{
    Q_OBJECT
public:
    // storekeeper: how the window names the receipt's storekeeper.
    ReversalDialog(const ShownReceipt& receipt, const QString& storekeeper,
                   const store::TextFormat& format, QWidget* parent = nullptr);

    // Whether "Сторно" closed it, and what was asked.
    bool reversalAsked() const { return m_asked; }
    ReversalRequest request() const;

    QLabel* ReceiptLabel;
    QSpinBox* QuantityBox;
    QLineEdit* ReasonEdit;
    QPushButton* ReverseButton;
    QPushButton* CancelButton;

private:
    bool m_asked = false;
};

} // namespace receipts
