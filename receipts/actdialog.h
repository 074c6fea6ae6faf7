#pragma once

#include "receipts/receiptdocuments.h"

#include <QDialog>
#include <QStringList>

class QComboBox;
class QDateEdit;
class QPushButton;

namespace receipts {

// The small dialog of the acceptance act: the date (today at first), the workshop and the
// storekeeper, and what to do with the act.
//
//   DateEdit         the date of the receipts
//   WorkshopBox      the workshop code; accepts typed text
//   StorekeeperBox   the storekeeper who accepted
//   PrintButton      "Печать…": the print preview of the act
//   PdfButton        "Сохранить как PDF…"
//   CancelButton     "Отмена"
class ActDialog : public QDialog
{
    Q_OBJECT
public:
    enum class Outcome
    {
        Cancelled,
        Print,
        SavePdf
    };

    ActDialog(QDate today, const QStringList& workshops, const QString& workshop,
              const QStringList& storekeepers, int storekeeper, QWidget* parent = nullptr);

    Outcome outcome() const { return m_outcome; }
    ActChoice choice() const;

    QDateEdit* DateEdit;
    QComboBox* WorkshopBox;
    QComboBox* StorekeeperBox;
    QPushButton* PrintButton;
    QPushButton* PdfButton;
    QPushButton* CancelButton;

private:
    void finish(Outcome outcome);
    Outcome m_outcome = Outcome::Cancelled;
};

} // namespace receipts
