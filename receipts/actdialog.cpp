/*
 * Builds the acceptance act's dialog in code and turns its state into an ActChoice. Each button
 * ends the dialog through finish, which records the outcome before closing; the caller then reads
 * outcome() to learn what to do and choice() for the values. The widgets themselves hold the
 * entered values, so choice() must be called while the dialog still exists.
 */
#include "receipts/actdialog.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace receipts {

ActDialog::ActDialog(QDate today, const QStringList& workshops, const QString& workshop,
                     const QStringList& storekeepers, int storekeeper, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ActDialog"));
    setWindowTitle(QStringLiteral("Акт приёма-передачи"));
    DateEdit = new QDateEdit(today, this);
    DateEdit->setObjectName(QStringLiteral("DateEdit"));
    DateEdit->setCalendarPopup(true);
    DateEdit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    WorkshopBox = new QComboBox(this);
    WorkshopBox->setObjectName(QStringLiteral("WorkshopBox"));
    WorkshopBox->setEditable(true);
    // A typed code stays in the edit field and is not added to the list.
    WorkshopBox->setInsertPolicy(QComboBox::NoInsert);
    for (const QString& code : workshops)
        WorkshopBox->addItem(code.trimmed());
    // Set after the items, because adding the first one to an empty box selects it and shows its
    // text. The workshop given may be one that is not in the list.
    WorkshopBox->setEditText(workshop.trimmed());
    StorekeeperBox = new QComboBox(this);
    StorekeeperBox->setObjectName(QStringLiteral("StorekeeperBox"));
    StorekeeperBox->addItems(storekeepers);
    // Storekeepers are numbered from 1 and the box from 0: 3 selects index 2, while 0 or less
    // falls back to the first entry.
    StorekeeperBox->setCurrentIndex(std::max(0, storekeeper - 1));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Дата приёма:"), DateEdit);
    form->addRow(QStringLiteral("Цех-изготовитель:"), WorkshopBox);
    form->addRow(QStringLiteral("Кладовщик:"), StorekeeperBox);

    PrintButton = new QPushButton(QStringLiteral("Печать…"), this);
    PrintButton->setObjectName(QStringLiteral("PrintButton"));
    // Enter prints unless another button has the focus.
    PrintButton->setDefault(true);
    PdfButton = new QPushButton(QStringLiteral("Сохранить как PDF…"), this);
    PdfButton->setObjectName(QStringLiteral("PdfButton"));
    CancelButton = new QPushButton(QStringLiteral("Отмена"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(PrintButton);
    buttons->addWidget(PdfButton);
    buttons->addStretch();
    buttons->addWidget(CancelButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    connect(PrintButton, &QPushButton::clicked, this, [this] { finish(Outcome::Print); });
    connect(PdfButton, &QPushButton::clicked, this, [this] { finish(Outcome::SavePdf); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { finish(Outcome::Cancelled); });
}

// Escape and the window's close button bypass this and go to reject directly; m_outcome then keeps
// its initial Cancelled.
void ActDialog::finish(Outcome outcome)
{
    // Set before accept or reject, whose signals may lead a listener to read outcome() at once.
    m_outcome = outcome;
    if (outcome == Outcome::Cancelled)
        reject();
    else
        accept();
}

ActChoice ActDialog::choice() const
{
    ActChoice choice;
    choice.date = DateEdit->date();
    // The text is read rather than the index, since a typed code need not match any item.
    choice.workshop = WorkshopBox->currentText();
    // Back to numbering from 1; with nothing selected the index is -1 and the number 0.
    choice.storekeeper = StorekeeperBox->currentIndex() + 1;
    choice.storekeeperName = storekeeperName(StorekeeperBox->currentText());
    return choice;
}

} // namespace receipts
