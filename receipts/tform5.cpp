#include "receipts/tform5.h"

#include "documents/gridsort.h"
#include "documents/listmenu.h"
#include "documents/messagelist.h"
#include "platform/anchors.h"
#include "platform/application.h"
#include "platform/colours.h"
#include "platform/fonts.h"
#include "platform/pictures.h"

#include "receipts/acceptance.h"
#include "receipts/actdialog.h"
#include "receipts/receiptdocuments.h"
#include "receipts/receiptsave.h"
#include "receipts/reversal.h"
#include "receipts/reversaldialog.h"
#include "receipts/worksheet.h"
#include "store/conversions.h"
#include "store/tables.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QSignalBlocker>

TForm5* Form5 = nullptr;

using receipts::ColAccepted;
using receipts::ColDate;
using receipts::ColOutstanding;

namespace {

struct Heading
{
    const char16_t* text;
    int width;
};
constexpr Heading worksheetHeadings[receipts::worksheetColumns] = {
    {u"№ накладной", 75},       {u"Наименование ЧТО", 304}, {u"Дата", 64},
    {u"Сдаваемое кол-во", 102}, {u"Принято", 112},          {u"Кладовщик", 64},
    {u"Цех изготовитель", 96},
};

// The storekeeper box as the save sees it: a storekeeper counts as chosen when the box has any
// text; the number is the entry's position plus one, 0 for a text that is no entry of the list.
receipts::Storekeeper storekeeperOf(const QComboBox& box)
{
    const QString text = box.currentText();
    const int index = box.currentIndex();
    const bool entry = index >= 0 && box.itemText(index) == text;
    return {!text.isEmpty(), entry ? index + 1 : 0};
}

} // namespace

TForm5::TForm5(platform::Session& session, store::DataComponents& data, QWidget* parent)
    : QDialog(parent), m_session(session), m_data(data)
{
    setupUi(this);
    platform::applyDesignedPixelSizes(this);
    platform::setSkyBlue(this);
    BitBtn2->setPicture(platform::Picture::Save);
    BitBtn3->setPicture(platform::Picture::Accepted);
    BitBtn1->setPicture(platform::Picture::Close);
    platform::setAnchors(StringGrid1, platform::AnchorLeft | platform::AnchorTop |
                                          platform::AnchorRight | platform::AnchorBottom);
    for (QWidget* button : {static_cast<QWidget*>(BitBtn1), static_cast<QWidget*>(BitBtn2),
                            static_cast<QWidget*>(BitBtn3)})
        platform::setAnchors(button, platform::AnchorRight | platform::AnchorBottom);

    // The grid as designed: one heading row, 8 columns, 2 rows, editable until the first cell
    // selection decides per column.
    StringGrid1->setFixedRows(1);
    StringGrid1->setColumnCount(receipts::acceptedViewColumns);
    StringGrid1->setRowCount(2);
    StringGrid1->setShowGrid(true);
    StringGrid1->setSelectionMode(QAbstractItemView::ContiguousSelection);
    StringGrid1->setEditingEnabled(true);

    const QChar separator = session.locale.dateSeparator();
    MaskEdit1->setMask(QStringLiteral("!99/99/0000;1;_"), separator);
    MaskEdit1->setText(QStringLiteral("  %1  %1    ").arg(separator));
    MaskEdit1->hide();

    // The search boxes take what is typed as it is typed: no completion from their entries
    // (typed 100 must not become 1000), and the entries do not grow by what was typed.
    for (QComboBox* box : {ComboBox2, ComboBox3, ComboBox4}) {
        box->setCompleter(nullptr);
        box->setInsertPolicy(QComboBox::NoInsert);
    }
    ComboBox2->setEditText(QStringLiteral("01"));
    ComboBox3->setEditText(QStringLiteral("1"));
    ComboBox4->setEditText(QStringLiteral("1000"));
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setEditText(QString());

    connect(BitBtn1, &QPushButton::clicked, this, platform::guarded(this, &TForm5::BitBtn1Click));
    connect(BitBtn2, &QPushButton::clicked, this, platform::guarded(this, &TForm5::BitBtn2Click));
    connect(BitBtn3, &QPushButton::clicked, this, platform::guarded(this, &TForm5::BitBtn3Click));
    connect(BitBtn4, &QPushButton::clicked, this, platform::guarded(this, &TForm5::BitBtn4Click));
    // Chosen and typed text alike: an editable box reports both as a change of its text.
    connect(ComboBox1, &QComboBox::currentTextChanged, this,
            platform::guarded(this, &TForm5::ComboBox1Change));
    connect(CheckBox1, &QCheckBox::clicked, this, platform::guarded(this, &TForm5::CheckBox1Click));
    connect(StringGrid1, &platform::TextGrid::selectCell, this,
            platform::guarded(this, &TForm5::StringGrid1SelectCell));
    connect(StringGrid1, &platform::TextGrid::keyDown, this,
            platform::guarded(this, &TForm5::StringGrid1KeyDown));
    connect(StringGrid1, &platform::TextGrid::keyUp, this,
            platform::guarded(this, &TForm5::StringGrid1KeyUp));
    connect(MaskEdit1, &platform::MaskEdit::exited, this,
            platform::guarded(this, &TForm5::MaskEdit1Exit));

    GridMenu = new documents::ListMenu(StringGrid1, session, [this] {
        return receipts::gridDocument(*StringGrid1, AcceptedViewShown, Listed,
                                      ComboBox1->currentText(), m_session);
    });
    GridMenu->menu()->addSeparator();
    QAction* act = GridMenu->menu()->addAction(QStringLiteral("Акт приёма-передачи…"));
    connect(act, &QAction::triggered, this, platform::guarded(this, &TForm5::ActClick),
            Qt::QueuedConnection);
    QAction* reversal = GridMenu->menu()->addAction(QStringLiteral("Сторно…"));
    reversal->setObjectName(QStringLiteral("ReversalAction"));
    connect(reversal, &QAction::triggered, this, platform::guarded(this, &TForm5::ReversalClick),
            Qt::QueuedConnection);
    connect(GridMenu->menu(), &QMenu::aboutToShow, this, [this, act, reversal] {
        act->setVisible(AcceptedViewShown);
        reversal->setVisible(AcceptedViewShown);
        reversal->setEnabled(
            receipts::ShownReceipt::ofRow(*StringGrid1, StringGrid1->currentRow()).has_value());
    });
    new documents::HeadingSort(
        StringGrid1, session.locale.textFormat(), receipts::sortKind,
        [this] { return AcceptedViewShown; }, session.dialogs);
}

TForm5::~TForm5() = default;

void TForm5::CreateTable(const QString& name, const QString& columns)
{
    store::createTable(m_data.Query1, name, columns);
}

void TForm5::FormCreate()
{
    for (int column = 0; column < receipts::worksheetColumns; ++column) {
        StringGrid1->setColumnWidth(column, worksheetHeadings[column].width);
        StringGrid1->setCell(column, 0, QString::fromUtf16(worksheetHeadings[column].text));
    }
    StringGrid1->setColumnCount(receipts::worksheetColumns);
}

void TForm5::LoadWorksheet()
{
    m_typedDates.clear();
    receipts::loadWorksheet(m_data.Query1, m_data.Query2, *StringGrid1, m_session);
    MaskEdit1->setText(m_session.locale.todayText());
    AcceptedViewShown = false;
    Listed = QStringLiteral("Все цеха, все накладные");
}

bool TForm5::HoldsTypedEntries() const
{
    return !AcceptedViewShown && (!m_typedDates.isEmpty() || holdsAcceptedQuantities());
}

bool TForm5::holdsAcceptedQuantities() const
{
    for (int row = StringGrid1->fixedRows(); row < StringGrid1->rowCount(); ++row) {
        if (!StringGrid1->cell(ColAccepted, row).isEmpty())
            return true;
    }
    return false;
}

bool TForm5::MayDropTypedEntries()
{
    if (!HoldsTypedEntries())
        return true;
    using SaveAnswer = platform::DialogServices::SaveAnswer;
    switch (m_session.dialogs->askToSave(platform::unsavedEntriesQuestion)) {
    case SaveAnswer::Save: {
        // Without a storekeeper the save stores nothing and asks for one; otherwise it keeps the
        // quantity of a row it did not store. Either way the window stays with what is left, the
        // save's messages said why. A typed date on a row without a quantity has nothing to be
        // stored with.
        const bool storekeeperChosen = !ComboBox1->currentText().isEmpty();
        BitBtn2Click();
        return storekeeperChosen && !holdsAcceptedQuantities();
    }
    case SaveAnswer::Discard:
        return true;
    case SaveAnswer::Stay:
        break;
    }
    return false;
}

void TForm5::dropTypedEntries()
{
    for (auto it = m_typedDates.cbegin(); it != m_typedDates.cend(); ++it)
        StringGrid1->setCell(ColDate, it.key(), it.value());
    m_typedDates.clear();
    for (int row = StringGrid1->fixedRows(); row < StringGrid1->rowCount(); ++row) {
        if (!StringGrid1->cell(ColAccepted, row).isEmpty())
            StringGrid1->setCell(ColAccepted, row, QString());
    }
}

TForm5::StorekeeperChoice TForm5::currentStorekeeper() const
{
    return {ComboBox1->currentIndex(), ComboBox1->currentText()};
}

void TForm5::showStorekeeper(const StorekeeperChoice& choice)
{
    const QSignalBlocker quiet(ComboBox1);
    ComboBox1->setCurrentIndex(choice.index);
    ComboBox1->setEditText(choice.text);
}

void TForm5::ComboBox1Change()
{
    StringGrid1->setColumnCount(receipts::worksheetColumns);
    const StorekeeperChoice chosen = currentStorekeeper();
    if (chosen.text.isEmpty()) {
        m_storekeeper = chosen;
        m_session.dialogs->message(receipts::chooseStorekeeperMessage);
        return;
    }
    if (HoldsTypedEntries()) {
        // The entries were typed under the storekeeper the box had: "Да" stores them as that
        // storekeeper's, and staying shows that storekeeper again.
        showStorekeeper(m_storekeeper);
        if (!MayDropTypedEntries())
            return;
        showStorekeeper(chosen);
    }
    m_storekeeper = chosen;
    LoadWorksheet();
}

void TForm5::StringGrid1SelectCell(int column, int row, bool& canSelect)
{
    StringGrid1->setEditingEnabled(column == ColDate || column == ColAccepted);
    if (column == ColDate) {
        // The editor shows the date of the cell it is placed over, so that leaving it untouched
        // leaves that date as it was.
        MaskEdit1->setText(StringGrid1->cell(column, row));
        m_dateRow = row;
        MaskEdit1->setGeometry(StringGrid1->editorRect(column, row));
        MaskEdit1->show();
        MaskEdit1->raise();
        MaskEdit1->setFocus();
    }
    canSelect = true;
}

void TForm5::MaskEdit1Exit()
{
    // Only a typed date is written, into the cell the editor was placed over (wherever the grid's
    // current cell has moved meanwhile): an editor left untouched, or taken back with Escape,
    // changes nothing.
    if (MaskEdit1->modifiedSinceCleared() && m_dateRow >= StringGrid1->fixedRows() &&
        m_dateRow < StringGrid1->rowCount()) {
        const int row = m_dateRow;
        const QString typed = MaskEdit1->text();
        const QString before = m_typedDates.value(row, StringGrid1->cell(ColDate, row));
        if (typed == before)
            m_typedDates.remove(row);
        else
            m_typedDates.insert(row, before);
        StringGrid1->setCell(ColDate, row, typed);
    }
    MaskEdit1->hide();
    StringGrid1->setFocus();
}

void TForm5::CheckBox1Click()
{
    const bool accept = CheckBox1->isChecked();
    const std::unique_ptr<platform::Progress> progress =
        m_session.dialogs->progress(accept ? QStringLiteral("Принимается всё сдаваемое кол-во")
                                           : QStringLiteral("Очищается принятое кол-во"),
                                    StringGrid1->rowCount() - StringGrid1->fixedRows(), false);
    receipts::acceptance::acceptAll(*StringGrid1, accept, m_session.locale.textFormat(), *progress);
}

namespace {

// Shows a key check's message; while it is open the checks are not run again.
void showKeyCheck(platform::DialogServices& dialogs, bool& shown, const QString& text)
{
    shown = true;
    const struct Reset
    {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{shown};
    dialogs.message(text);
}

} // namespace

void TForm5::StringGrid1KeyDown(int& key, Qt::KeyboardModifiers /*shift*/)
{
    m_keyDown = key;
    if (m_keyCheckShown)
        return;
    if (key == Qt::Key_Delete && AcceptedViewShown && !StringGrid1->inPlaceEditor()) {
        // A stored receipt, not an entry: no check of the storekeeper or of its release.
        key = 0;
        m_keyDown = 0;
        askReversal();
        return;
    }
    // Escape with no cell being edited closes the window; nothing is taken, nothing to check.
    if (key == Qt::Key_Escape && !StringGrid1->inPlaceEditor())
        return;
    const int row = StringGrid1->currentRow();
    const QString accepted = StringGrid1->cell(ColAccepted, row);
    if (ComboBox1->currentText().isEmpty()) {
        showKeyCheck(*m_session.dialogs, m_keyCheckShown,
                     QStringLiteral("Вы не можете принимать товар без выбора кладовщика!"));
        // The grid and its cells belong to this window and outlive the box; the cell editor
        // may not, and the grid looks after that.
        StringGrid1->setCell(ColAccepted, row, accepted);
    }
}

void TForm5::StringGrid1KeyUp(int& key, Qt::KeyboardModifiers /*shift*/)
{
    if (key != m_keyDown)
        return;
    m_keyDown = 0;
    if (m_keyCheckShown)
        return;
    const int row = StringGrid1->currentRow();
    const QString acceptedText = StringGrid1->cell(ColAccepted, row);
    // Nothing typed yet (also on moving onto a row with the arrow keys): nothing to check.
    if (acceptedText.trimmed().isEmpty())
        return;
    const store::TextFormat format = m_session.locale.textFormat();
    const qint64 accepted = store::toWholeNumber(store::Value::text(acceptedText), format);
    const qint64 outstanding =
        store::toWholeNumber(store::Value::text(StringGrid1->cell(ColOutstanding, row)), format);
    if (!receipts::acceptance::mayAccept(double(outstanding), double(accepted))) {
        showKeyCheck(*m_session.dialogs, m_keyCheckShown,
                     QStringLiteral("Вы не можете принимать больше сдаваемого кол-ва"));
        StringGrid1->setCell(ColAccepted, row, QString());
    }
}

void TForm5::BitBtn1Click()
{
    if (!MayDropTypedEntries())
        return;
    m_typedDates.clear();
    // Dropping every data row and adding two empty ones empties all data cells.
    StringGrid1->setRowCount(1);
    StringGrid1->setRowCount(3);
    StringGrid1->setColumnCount(receipts::worksheetColumns);
    AcceptedViewShown = false;
    Listed.clear();
    close();
}

void TForm5::BitBtn3Click()
{
    if (!MayDropTypedEntries())
        return;
    m_typedDates.clear();
    AcceptedViewShown = true;
    Listed = QStringLiteral("Все принятые приходы всех кладовщиков");
    receipts::showAcceptedView(m_data.Query1, m_data.Query2, m_data.Table1, *StringGrid1,
                               m_session);
}

void TForm5::BitBtn4Click()
{
    if (!MayDropTypedEntries())
        return;
    m_typedDates.clear();
    receipts::searchWaybills(
        m_data.Query1, m_data.Query2, *StringGrid1,
        {ComboBox2->currentText(), ComboBox3->currentText(), ComboBox4->currentText()}, m_session);
    AcceptedViewShown = false;
    Listed = QStringLiteral("Цех %1, накладные № %2–%3")
                 .arg(ComboBox2->currentText().trimmed(), ComboBox3->currentText().trimmed(),
                      ComboBox4->currentText().trimmed());
}

void TForm5::ActClick()
{
    QStringList workshops;
    for (int i = 0; i < ComboBox2->count(); ++i)
        workshops.append(ComboBox2->itemText(i));
    QStringList storekeepers;
    for (int i = 0; i < ComboBox1->count(); ++i)
        storekeepers.append(ComboBox1->itemText(i));
    receipts::ActDialog dialog(m_session.locale.today(), workshops, ComboBox2->currentText(),
                               storekeepers, ComboBox1->findText(ComboBox1->currentText()) + 1,
                               this);
    m_session.dialogs->showModal(&dialog);
    if (dialog.outcome() == receipts::ActDialog::Outcome::Cancelled)
        return;
    const receipts::ActChoice choice = dialog.choice();
    const documents::Document act = receipts::acceptanceAct(m_data.Query1, choice, m_session);
    if (act.rowCount == 0) {
        m_session.dialogs->message(
            QStringLiteral("За %1 кладовщик %2 не принимал продукцию цеха %3: акт не составлен")
                .arg(choice.date.toString(m_session.locale.shortDateFormat()),
                     choice.storekeeperName, choice.workshop.trimmed()));
        return;
    }
    if (dialog.outcome() == receipts::ActDialog::Outcome::Print)
        GridMenu->printDocument(act);
    else
        GridMenu->savePdfDocument(act);
}

void TForm5::askReversal()
{
    const std::optional<receipts::ShownReceipt> receipt =
        receipts::ShownReceipt::ofRow(*StringGrid1, StringGrid1->currentRow());
    if (!receipt)
        return;
    if (m_session.dialogs->confirmAction(receipts::reversalQuestion(*receipt),
                                         receipts::reversalCaption))
        ReversalClick();
}

void TForm5::ReversalClick()
{
    if (!AcceptedViewShown)
        return;
    const int row = StringGrid1->currentRow();
    const std::optional<receipts::ShownReceipt> receipt =
        receipts::ShownReceipt::ofRow(*StringGrid1, row);
    if (!receipt)
        return;
    // The storekeeper as the storekeeper box names them, the number where it has no such entry.
    const int number = int(store::tryToWholeNumber(store::Value::text(receipt->storekeeper),
                                                   m_session.locale.textFormat())
                               .value_or(0));
    const QString storekeeper = number >= 1 && number <= ComboBox1->count()
                                    ? ComboBox1->itemText(number - 1)
                                    : receipt->storekeeper;
    receipts::ReversalDialog dialog(*receipt, storekeeper, m_session.locale.textFormat(), this);
    m_session.dialogs->showModal(&dialog);
    if (!dialog.reversalAsked())
        return;
    const receipts::ReversalResult result =
        receipts::reverseReceipt({m_data.Query1, m_data.Table1,
                                  [this](const QString& name, const QString& columns) {
                                      CreateTable(name, columns);
                                  }},
                                 m_session, *receipt, dialog.request());
    // Said before the view is read again, so that a table that then does not read cannot hide
    // what was done.
    m_session.dialogs->message(result.message);
    if (!result.reversed)
        return;
    // Read again whole: the row shows what is left (or is gone), and every row of the product
    // its new money value. The current row stays where it was.
    const int column = StringGrid1->currentColumn();
    receipts::showAcceptedView(m_data.Query1, m_data.Query2, m_data.Table1, *StringGrid1,
                               m_session);
    if (StringGrid1->rowCount() > StringGrid1->fixedRows())
        StringGrid1->setCurrentCell(column, std::min(row, StringGrid1->rowCount() - 1));
}

void TForm5::keyPressEvent(QKeyEvent* event)
{
    // Escape that no control took (an open list or an edit in a cell takes its own) closes the
    // window as "Закрыть" does, emptying the grid; a dialog's own Escape would only hide it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        platform::Application::runHandler([this] { BitBtn1Click(); });
        return;
    }
    QDialog::keyPressEvent(event);
}

void TForm5::closeEvent(QCloseEvent* event)
{
    // The title-bar close only hides the window, with its worksheet; entries typed into it go
    // with the closing (saved or dropped, as the storekeeper answers), or it stays open.
    // "Закрыть" has emptied the grid before it closes: nothing is asked then.
    bool mayClose = false;
    platform::Application::runHandler([this, &mayClose] {
        mayClose = MayDropTypedEntries();
        if (mayClose)
            dropTypedEntries();
    });
    if (!mayClose) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TForm5::BitBtn2Click()
{
    if (AcceptedViewShown) {
        m_session.dialogs->message(receipts::acceptedViewMessage);
        return;
    }
    const receipts::Storekeeper storekeeper = storekeeperOf(*ComboBox1);
    if (!storekeeper.chosen) {
        StringGrid1->setColumnCount(receipts::worksheetColumns);
        m_session.dialogs->message(receipts::chooseStorekeeperMessage);
        return;
    }
    // A typed date is stored with its row's quantity: once the row is stored, the date is no
    // longer an entry of its own, also when a later row stops the save.
    platform::MessageFeedback feedback(
        *m_session.dialogs,
        [this](const platform::Outcome& o) {
            if (o.kind == platform::Outcome::Kind::Stored)
                m_typedDates.remove(o.row);
        },
        documents::saveMessageList(m_session, *StringGrid1, receipts::ColName));
    feedback.finishAfter([&] {
        receipts::saveReceipts({m_data.Query1, m_data.Table1,
                                [this](const QString& name, const QString& columns) {
                                    CreateTable(name, columns);
                                }},
                               *StringGrid1, storekeeper, m_session, feedback);
    });
}
