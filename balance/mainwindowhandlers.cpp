#include "balance/mainwindowhandlers.h"

#include "balance/balancesave.h"
#include "balance/entrygrid.h"
#include "documents/messagelist.h"
#include "platform/application.h"
#include "platform/dialogs.h"
#include "platform/locale.h"
#include "platform/maskedit.h"
#include "platform/textgrid.h"
#include "shell/tform1.h"
#include "store/dataset.h"
#include "store/tables.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>

namespace balance {

MainWindowHandlers::MainWindowHandlers(TForm1& window)
    : QObject(&window), m_window(window), m_typed(*window.StringGrid1)
{
    TForm1& w = m_window;
    w.addEndCheck([this] { return askBeforeDropping() != Dropping::Stay; });
    connect(w.BitBtn1, &QPushButton::clicked, this,
            platform::guarded(this, &MainWindowHandlers::BitBtn1Click));
    connect(w.BitBtn4, &QPushButton::clicked, this,
            platform::guarded(this, &MainWindowHandlers::BitBtn4Click));
    connect(w.Image1, &platform::PictureBox::clicked, this,
            platform::guarded(this, &MainWindowHandlers::Image1Click));
    connect(w.StringGrid1, &platform::TextGrid::selectCell, this,
            platform::guarded(this, &MainWindowHandlers::StringGrid1SelectCell));
    connect(w.StringGrid1, &platform::TextGrid::keyDown, this,
            platform::guarded(this, &MainWindowHandlers::StringGrid1KeyDown));
    connect(w.StringGrid1, &platform::TextGrid::keyPress, this,
            platform::guarded(this, &MainWindowHandlers::StringGrid1KeyPress));
    connect(w.MaskEdit2, &platform::MaskEdit::exited, this,
            platform::guarded(this, &MainWindowHandlers::MaskEdit2Exit));
    connect(w.ComboBox1, &QComboBox::activated, this,
            platform::guarded(this, &MainWindowHandlers::ComboBox1Change));
    connect(&w, &TForm1::resized, this, platform::guarded(this, &MainWindowHandlers::FormResize));
    // Typing an entry's text in full (the completion helps) chooses that entry, as picking it
    // from the list does.
    connect(w.ComboBox1, &QComboBox::editTextChanged, this, [this](const QString& text) {
        QComboBox* picker = m_window.ComboBox1;
        if (!picker->isVisible() || text.isEmpty())
            return;
        const int index = picker->findText(text, Qt::MatchExactly);
        if (index < 0)
            return;
        picker->setCurrentIndex(index);
        ComboBox1Change();
    });
    w.Edit2->installEventFilter(this);
    w.MaskEdit2->installEventFilter(this);
    w.ComboBox1->installEventFilter(this);
}

void MainWindowHandlers::FormCreate()
{
    TForm1& w = m_window;
    const platform::LocaleServices& locale = w.session().locale;
    w.MaskEdit1->setText(
        balanceDateText(locale.today(), locale.shortDateFormat(), locale.dateSeparator()));
    w.ComboBox1->hide();
    w.MaskEdit2->hide();
    w.StringGrid1->setDefaultRowHeight(w.ComboBox1->height());
    w.CatalogTableRef = store::tables::catalogTableRef(w.session().programFolder);

    store::TQuery& query = *w.Query1;
    query.Reopen(selectCatalogue(w.CatalogTableRef));

    w.StringGrid1->setColumnWidth(CardColumn, 60);
    FormResize();
    w.StringGrid1->setColumnWidth(UnitColumn, 60);
    w.StringGrid1->setColumnWidth(PriceColumn, 64);
    w.StringGrid1->setColumnWidth(QuantityColumn, 64);
    w.StringGrid1->setColumnWidth(StorekeeperColumn, 119);
    listCatalogue(query, *w.StringGrid1, false, locale.textFormat());
}

void MainWindowHandlers::FormResize()
{
    platform::TextGrid& grid = *m_window.StringGrid1;
    grid.setColumnWidth(NameColumn, std::max(0, grid.width() - nameColumnAllowance));
}

void MainWindowHandlers::Edit2KeyPress(QChar& key)
{
    if (key == QChar(13))
        Image1Click();
}

void MainWindowHandlers::Image1Click()
{
    TForm1& w = m_window;
    listFound([&w] {
        const QString text = w.Edit2->text();
        if (findCatalogue(*w.Query1, w.CatalogTableRef, text))
            return true;
        w.Label10->setText(platform::nothingFoundText(text));
        return false;
    });
}

void MainWindowHandlers::BitBtn4Click()
{
    TForm1& w = m_window;
    listFound([&w] {
        w.Query1->Reopen(selectCatalogue(w.CatalogTableRef));
        return true;
    });
}

void MainWindowHandlers::listFound(const std::function<bool()>& find)
{
    TForm1& w = m_window;
    // The line beside the search box tells of the last search or listing only.
    w.Label10->clear();
    // Found first: a search that finds nothing, or a catalogue that cannot be opened, leaves
    // the grid as it was, so it drops nothing and asks nothing.
    if (!find())
        return;
    switch (askBeforeDropping()) {
    case Dropping::Stay:
        return;
    case Dropping::GoOnSaved:
        // The save has looked its products up through Query1.
        if (!find())
            return;
        break;
    case Dropping::GoOn:
        break;
    }
    // An editor still open (a menu entry chosen without leaving it) belongs to the cell it was
    // placed over, which the listing replaces: what it held has been asked about, and it must
    // not write into the row listed there now.
    w.MaskEdit2->clear();
    w.MaskEdit2->hide();
    w.ComboBox1->setCurrentIndex(-1);
    w.ComboBox1->hide();
    listCatalogue(*w.Query1, *w.StringGrid1, true, w.session().locale.textFormat());
}

void MainWindowHandlers::StringGrid1SelectCell(int column, int row, bool& canSelect)
{
    TForm1& w = m_window;
    canSelect = true;
    // A card-number editor still shown has refused to be left with an incomplete number: the
    // cell stays where the typed digits belong.
    if (w.MaskEdit2->isVisible() && w.MaskEdit2->hasFocus()) {
        canSelect = false;
        return;
    }
    // The storekeeper cell takes only what the picker writes, and the card cell only what its
    // editor writes: the grid's own editor would let digits past the picker's list or the
    // card number's four places.
    w.StringGrid1->setEditingEnabled(column == QuantityColumn);
    if (column == StorekeeperColumn) {
        w.ComboBox1->setGeometry(w.StringGrid1->editorRect(column, row));
        m_pickerCell = QPoint(column, row);
        w.ComboBox1->setCurrentIndex(-1);
        w.ComboBox1->clearEditText();
        w.ComboBox1->show();
        w.ComboBox1->raise();
        w.ComboBox1->setFocus();
    }
    if (column == CardColumn)
        openCardEditor(row);
}

void MainWindowHandlers::openCardEditor(int row)
{
    TForm1& w = m_window;
    w.MaskEdit2->setGeometry(w.StringGrid1->editorRect(CardColumn, row));
    m_cardCell = QPoint(CardColumn, row);
    // The editor starts from the cell's number: left untouched, it leaves the cell as it was.
    // The number is selected, so that what is typed replaces it whole: digits typed over part
    // of it would make a number nobody typed.
    w.MaskEdit2->setText(w.StringGrid1->cell(CardColumn, row));
    w.MaskEdit2->selectAll();
    w.MaskEdit2->show();
    w.MaskEdit2->raise();
    w.MaskEdit2->setFocus();
}

void MainWindowHandlers::moveToNextEntry(int column, int row)
{
    m_window.StringGrid1->setCurrentCell(column == CardColumn ? QuantityColumn : StorekeeperColumn,
                                         row);
}

void MainWindowHandlers::StringGrid1KeyDown(int& key, Qt::KeyboardModifiers /*shift*/)
{
    platform::TextGrid& grid = *m_window.StringGrid1;
    const int column = grid.currentColumn();
    if (key == Qt::Key_F2 && column == CardColumn) {
        openCardEditor(grid.currentRow());
        key = 0;
    }
    // The card editor's Enter is its own (MaskEdit2KeyPress); the quantity's editor is the
    // grid's, which moving on closes with what it holds.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && column == QuantityColumn) {
        moveToNextEntry(column, grid.currentRow());
        key = 0;
    }
}

void MainWindowHandlers::StringGrid1KeyPress(QChar& key)
{
    if (!isEntryGridKey(key)) {
        key = QChar();
        return;
    }
    // A digit typed on the card cell is the first digit of its number: the editor opens with
    // it typed in, over the number it shows.
    platform::TextGrid& grid = *m_window.StringGrid1;
    const bool digit = key >= QLatin1Char('0') && key <= QLatin1Char('9');
    if (digit && grid.currentColumn() == CardColumn) {
        openCardEditor(grid.currentRow());
        QKeyEvent typed(QEvent::KeyPress, Qt::Key_0 + (key.unicode() - u'0'), Qt::NoModifier,
                        QString(key));
        QCoreApplication::sendEvent(m_window.MaskEdit2, &typed);
        key = QChar();
    }
}

void MainWindowHandlers::MaskEdit2KeyPress(QChar& key)
{
    if (key != QChar(13))
        return;
    key = QChar();
    TForm1& w = m_window;
    // Enter leaves the editor as going back to the grid does: a number typed only in part is
    // refused there and the editor keeps the focus.
    w.StringGrid1->setFocus(Qt::OtherFocusReason);
    if (!w.MaskEdit2->isVisible())
        moveToNextEntry(m_cardCell.x(), m_cardCell.y());
}

void MainWindowHandlers::MaskEdit2Exit()
{
    TForm1& w = m_window;
    // Only a number typed is written (the editor lets no incomplete one go); passing through
    // the cell, or Escape, leaves it as it was.
    if (w.MaskEdit2->modifiedSinceCleared())
        w.StringGrid1->setCell(m_cardCell.x(), m_cardCell.y(), w.MaskEdit2->text());
    w.MaskEdit2->hide();
    w.StringGrid1->setFocus();
}

void MainWindowHandlers::ComboBox1Change()
{
    TForm1& w = m_window;
    const int index = w.ComboBox1->currentIndex();
    if (index >= 0 && !w.ComboBox1->currentText().isEmpty())
        w.StringGrid1->setCell(m_pickerCell.x(), m_pickerCell.y(), QString::number(index + 1));
    w.ComboBox1->hide();
    w.StringGrid1->setFocus();
}

void MainWindowHandlers::ComboBox1Exit()
{
    ComboBox1Change();
}

void MainWindowHandlers::BitBtn1Click()
{
    TForm1& w = m_window;
    // Each row is noted as stored as soon as the save has done it, so that the rows stored
    // before an error count as saved too.
    platform::MessageFeedback feedback(
        *w.session().dialogs,
        [this](const platform::Outcome& o) {
            if (o.kind == platform::Outcome::Kind::Stored ||
                o.kind == platform::Outcome::Kind::AlreadyStored)
                m_typed.stored(o.row);
        },
        documents::saveMessageList(w.session(), *w.StringGrid1, NameColumn));
    feedback.finishAfter([&] {
        saveBalances({*w.Query1, *w.Table1,
                      [&w](const QString& name, const QString& columns) {
                          w.CreateTable(name, columns);
                      }},
                     *w.StringGrid1, w.MaskEdit1->text(), w.CatalogTableRef, w.session(), feedback);
    });
}

MainWindowHandlers::Dropping MainWindowHandlers::askBeforeDropping()
{
    TForm1& w = m_window;
    // A number typed in full into the card editor still open (the window closed, or a menu
    // entry chosen, without leaving it) is an entry of its cell already.
    platform::MaskEdit* card = w.MaskEdit2;
    if (card->isVisible() && card->modifiedSinceCleared() && card->isComplete())
        w.StringGrid1->setCell(m_cardCell.x(), m_cardCell.y(), card->text());
    if (!m_typed.any())
        return Dropping::GoOn;
    switch (w.session().dialogs->askToSave(platform::unsavedEntriesQuestion)) {
    case platform::DialogServices::SaveAnswer::Save:
        // The save's own messages (and its error box) say why a row was not stored.
        platform::Application::runHandler([this] { BitBtn1Click(); });
        return m_typed.any() ? Dropping::Stay : Dropping::GoOnSaved;
    case platform::DialogServices::SaveAnswer::Discard:
        return Dropping::GoOn;
    case platform::DialogServices::SaveAnswer::Stay:
        break;
    }
    return Dropping::Stay;
}

bool MainWindowHandlers::eventFilter(QObject* watched, QEvent* event)
{
    QComboBox* picker = m_window.ComboBox1;
    if (watched == m_window.MaskEdit2 && event->type() == QEvent::KeyPress) {
        const int pressed = static_cast<QKeyEvent*>(event)->key();
        if (pressed == Qt::Key_Return || pressed == Qt::Key_Enter) {
            QChar key(13);
            platform::Application::runHandler([&] { MaskEdit2KeyPress(key); });
            if (key.isNull())
                return true;
        }
    }
    if (watched == m_window.Edit2 && event->type() == QEvent::KeyPress) {
        const auto* keyEvent = static_cast<QKeyEvent*>(event);
        const QString text = keyEvent->text();
        if (text.size() == 1) {
            QChar key = text.front();
            if (keyEvent->key() == Qt::Key_Return || keyEvent->key() == Qt::Key_Enter)
                key = QChar(13);
            // Called from the event dispatch, not from a connection: guarded here.
            platform::Application::runHandler([&] { Edit2KeyPress(key); });
            if (key.isNull())
                return true;
        }
    }
    if (watched == picker && event->type() == QEvent::FocusOut) {
        // Opening the drop-down list, or another window coming up, takes the focus without
        // leaving the picker. The list, once open, takes the focus into its own popup window
        // (with a reason of its own, on the X11 platform): that is no leaving either.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        const QWidget* list = picker->view();
        const QWidget* now = QApplication::focusWidget();
        const bool intoList =
            list->isVisible() || (now && (now == list || list->window()->isAncestorOf(now)));
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason && !intoList &&
            picker->isVisible())
            platform::Application::runHandler([this] { ComboBox1Exit(); });
    }
    return QObject::eventFilter(watched, event);
}

} // namespace balance
