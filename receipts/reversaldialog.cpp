/*
 * Asks how much of one shown receipt to take back and why, and changes no stored data itself. The
 * constructor turns the receipt's accepted text into the limit of the quantity box and ties the
 * confirming button to the reason text. The caller shows the dialog modally, checks
 * reversalAsked() and only then passes request() on to reverseReceipt.
 */
#include "receipts/reversaldialog.h"

#include "store/conversions.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

namespace receipts {

ReversalDialog::ReversalDialog(const ShownReceipt& receipt, const QString& storekeeper,
                               const store::TextFormat& format, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ReversalDialog"));
    setWindowTitle(QStringLiteral("Сторно приёмки"));
    ReceiptLabel = new QLabel(
        QStringLiteral("Накладная № %1\n«%2»\nДата приёма: %3\nКладовщик: %4\nПринято: %5")
            .arg(receipt.waybill.trimmed(), receipt.product.trimmed(), receipt.date, storekeeper,
                 receipt.accepted),
        this);
    ReceiptLabel->setObjectName(QStringLiteral("ReceiptLabel"));

    // Only whole pieces are taken back, and never more than the receipt accepted.
    const double accepted =
        store::tryToNumber(store::Value::text(receipt.accepted), format).value_or(0);
    // Clamping comes before the cast because a double beyond int's range has no defined
    // conversion. Text that is no number counts as 0 and is raised to 1, so the range below is
    // never inverted; 12.7 gives 1 to 12.
    const int most =
        int(std::clamp(std::floor(accepted), 1.0, double(std::numeric_limits<int>::max())));
    QuantityBox = new QSpinBox(this);
    QuantityBox->setObjectName(QStringLiteral("QuantityBox"));
    QuantityBox->setRange(1, most);
    QuantityBox->setValue(most);
    ReasonEdit = new QLineEdit(this);
    ReasonEdit->setObjectName(QStringLiteral("ReasonEdit"));
    ReasonEdit->setMaxLength(80); // what the journal's reason field holds
    // Room for a reason of a few words in view, and for the caption in the title bar.
    ReasonEdit->setMinimumWidth(ReasonEdit->fontMetrics().averageCharWidth() * 48);

    // Made without a parent: addLayout below hands it to the dialog's layout, which then owns it.
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Количество:"), QuantityBox);
    form->addRow(QStringLiteral("Причина:"), ReasonEdit);

    ReverseButton = new QPushButton(reversalCaption, this);
    ReverseButton->setObjectName(QStringLiteral("ReverseButton"));
    // The reason starts empty and textChanged has not fired yet, so the initial state is set by
    // hand.
    ReverseButton->setEnabled(false);
    ReverseButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Отмена"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    // Otherwise focus on this button would make it the default in place of ReverseButton.
    CancelButton->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ReverseButton);
    buttons->addWidget(CancelButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ReceiptLabel);
    layout->addLayout(form);
    layout->addLayout(buttons);

    // A reversal is never recorded without its reason.
    connect(ReasonEdit, &QLineEdit::textChanged, this,
            [this](const QString& text) { ReverseButton->setEnabled(!text.trimmed().isEmpty()); });
    connect(ReverseButton, &QPushButton::clicked, this, [this] {
        // Set before accept(), which ends the modal loop; cancelling leaves it false.
        m_asked = true;
        accept();
    });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

ReversalRequest ReversalDialog::request() const
{
    // Trimmed as in the button's check, so a confirmed request has a non-empty reason.
    return {QuantityBox->value(), ReasonEdit->text().trimmed()};
}

} // namespace receipts
