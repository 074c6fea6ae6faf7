/*
 * Shows the journal of changes in a modal window, either whole or for one card, and narrows it by
 * date, storekeeper, table, operation and product name. showJournal builds the window, has it read
 * the journal once, and then runs it. After that each press of the show button, or Enter in a
 * filter control, passes through chosenFilter, which turns the controls into a JournalFilter, and
 * list, which selects from the records in memory and hands the grid its rows. The lines describing
 * the last accepted filter are kept beside the list, so that a document made from it states what
 * it was filtered by.
 */
#include "report/journalwindow.h"

#include "documents/gridsort.h"
#include "documents/listmenu.h"
#include "platform/application.h"
#include "platform/colours.h"
#include "platform/fonts.h"
#include "platform/maskedit.h"
#include "platform/pictures.h"
#include "platform/session.h"
#include "platform/textgrid.h"
#include "store/conversions.h"
#include "store/tables.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <array>

namespace report {

namespace {

const QString journalTitle = QStringLiteral("Журнал изменений");

// A control in a designed typeface at its pixel size (applyDesignedPixelSizes sets the size).
template <typename Widget>
Widget* designed(Widget* widget, const char* name, const char* family, int pixels)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setFont(QFont(QString::fromLatin1(family)));
    widget->setProperty("pixelSize", pixels);
    return widget;
}

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(QFont(QStringLiteral("Arial Narrow")));
    label->setProperty("pixelSize", 16);
    return label;
}

// The order is that of OperationBox after its first entry, which stands for all operations.
// chosenFilter takes the box index less one as the position here: index 2 gives operations[1],
// Changed.
const std::array<store::JournalOperation, 4> operations = {
    store::JournalOperation::Added, store::JournalOperation::Changed,
    store::JournalOperation::Deleted, store::JournalOperation::Reversed};

} // namespace

// Builds and wires the controls but reads nothing; the list has only its heading until readJournal
// runs. card is moved into m_card, so the body has to ask m_card whether the window is for one
// card.
JournalWindow::JournalWindow(platform::Session& session, const QStringList& storekeepers,
                             std::optional<JournalCard> card, QWidget* parent)
    : QDialog(parent), m_session(session), m_card(std::move(card)),
      m_query(session.storeEnvironment())
{
    setObjectName(QStringLiteral("JournalWindow"));
    setWindowTitle(m_card ? journalTitle + QStringLiteral(": карта № ") + m_card->card
                          : journalTitle);
    setFont(QFont(QStringLiteral("MS Sans Serif")));
    setProperty("pixelSize", 11);

    TitleLabel = designed(new QLabel(this), "TitleLabel", "Arial", 24);
    // This text is also the title of the document that the list menu makes.
    TitleLabel->setText(
        m_card
            ? QStringLiteral("История карты № %1 «%2»").arg(m_card->card, m_card->product.trimmed())
            : journalTitle);

    const QChar separator = session.locale.dateSeparator();
    FromEdit = designed(new platform::MaskEdit(this), "FromEdit", "MS Sans Serif", 11);
    ToEdit = designed(new platform::MaskEdit(this), "ToEdit", "MS Sans Serif", 11);
    for (platform::MaskEdit* edit : {FromEdit, ToEdit}) {
        edit->setMask(QStringLiteral("!99/99/0000;1;_"), separator);
        edit->clear();
        edit->setFixedWidth(90);
    }
    StorekeeperBox = designed(new QComboBox(this), "StorekeeperBox", "MS Sans Serif", 11);
    StorekeeperBox->addItem(QStringLiteral("Все кладовщики"));
    // The position of an entry is the storekeeper's number, because chosenFilter passes the index
    // on as it is: entry 3 lists the records whose NKL is "3". The caller's list therefore has to
    // be in number order, starting with storekeeper 1.
    StorekeeperBox->addItems(storekeepers);
    TableBox = designed(new QComboBox(this), "TableBox", "MS Sans Serif", 11);
    // The balance table has to stay second, since a window for one card picks it by index 1.
    TableBox->addItems(
        {QStringLiteral("Все таблицы"), store::tables::balanceFile, store::tables::receiptFile});
    if (m_card) {
        // A card lives in the balance table alone.
        TableBox->setCurrentIndex(1);
        // Here the box only shows the table. chosenFilter passes it over for a card, as select
        // adds the balance table condition itself.
        TableBox->setEnabled(false);
    }
    OperationBox = designed(new QComboBox(this), "OperationBox", "MS Sans Serif", 11);
    OperationBox->addItem(QStringLiteral("Все операции"));
    for (const store::JournalOperation operation : operations)
        OperationBox->addItem(store::journalOperationText(operation));
    NameEdit = designed(new QLineEdit(this), "NameEdit", "MS Sans Serif", 11);
    ShowButton = designed(new platform::PictureButton(this), "ShowButton", "Arial Narrow", 16);
    ShowButton->setText(QStringLiteral("Показать"));
    ShowButton->setPicture(platform::Picture::Search);
    ShowButton->setFixedSize(105, 33);

    Grid = new platform::TextGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    setUpJournalGrid(*Grid);
    // The heading row alone; list supplies the rows under it.
    Grid->setRowCount(1);
    Grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    CountLabel = designed(new QLabel(this), "CountLabel", "Arial Narrow", 16);
    CloseButton = designed(new platform::PictureButton(this), "CloseButton", "Arial Narrow", 16);
    CloseButton->setText(QStringLiteral("Закрыть"));
    CloseButton->setPicture(platform::Picture::Close);
    CloseButton->setFixedSize(105, 33);

    auto* dates = new QHBoxLayout;
    dates->addWidget(caption(QStringLiteral("Дата с"), this));
    dates->addWidget(FromEdit);
    dates->addWidget(caption(QStringLiteral("по"), this));
    dates->addWidget(ToEdit);
    dates->addSpacing(12);
    dates->addWidget(caption(QStringLiteral("Кладовщик"), this));
    dates->addWidget(StorekeeperBox);
    dates->addSpacing(12);
    dates->addWidget(caption(QStringLiteral("Таблица"), this));
    dates->addWidget(TableBox);
    dates->addSpacing(12);
    dates->addWidget(caption(QStringLiteral("Операция"), this));
    dates->addWidget(OperationBox);
    dates->addStretch();
    auto* name = new QHBoxLayout;
    name->addWidget(caption(QStringLiteral("Наименование содержит"), this));
    name->addWidget(NameEdit, 1);
    name->addSpacing(12);
    name->addWidget(ShowButton);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(CountLabel, 1);
    bottom->addWidget(CloseButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(TitleLabel, 0, Qt::AlignHCenter);
    layout->addLayout(dates);
    layout->addLayout(name);
    layout->addWidget(Grid, 1);
    layout->addLayout(bottom);

    // Comes after all the controls are made and before the title is measured below, because the
    // title's height depends on the font size set here.
    platform::applyDesignedPixelSizes(this);
    // The layout gives the title its font's height, which holds the glyphs as Linux draws them
    // but not as Windows does.
    TitleLabel->setMinimumHeight(
        platform::heightShowingWhole(TitleLabel, TitleLabel->sizeHint().height()));
    platform::setSkyBlue(this);
    // Wide enough to show every column, Было, Стало and Причина included, where the screen has
    // room for it.
    int columnsWidth = Grid->verticalScrollBar()->sizeHint().width() + 4;
    // The designed widths add up to 1314, to which the scroll bar, the 4 pixels and the margins
    // are added.
    for (int c = 0; c < Grid->columnCount(); ++c)
        columnsWidth += Grid->columnWidth(c);
    const int margins = layout->contentsMargins().left() + layout->contentsMargins().right();
    const QScreen* shownOn = screen();
    const int room = shownOn ? shownOn->availableGeometry().width() - 40 : 1000;
    // The width is what the columns need, cut to the room on the screen but not below 1000. With
    // 1280 pixels available the room is 1240 and the window takes 1240; with 1920 it takes the
    // full width of the columns.
    resize(qMax(1000, qMin(columnsWidth + margins, room)), 560);

    for (QWidget* filter : std::initializer_list<QWidget*>{FromEdit, ToEdit, StorekeeperBox,
                                                           TableBox, OperationBox, NameEdit})
        filter->installEventFilter(this);
    connect(ShowButton, &QPushButton::clicked, this,
            platform::guarded(this, &JournalWindow::ShowButtonClick));
    connect(CloseButton, &QPushButton::clicked, this,
            platform::guarded(this, &JournalWindow::CloseButtonClick));

    // The document is built when the menu asks for it, so it has the rows as they are listed and
    // sorted at that moment. Its cells are read from Grid through a pointer, so it must not be
    // used after the grid is gone.
    new documents::ListMenu(Grid, session, [this] {
        return journalDocument(*Grid, TitleLabel->text(), m_filterLines, m_session);
    });
    new documents::HeadingSort(Grid, session.locale.textFormat(), journalSortKind, {},
                               session.dialogs);
}

// Sees the keys of the six filter controls before they do. Enter applies the filter from any of
// them, and Esc in a date edit may close the window; other events go on to QDialog.
bool JournalWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Called from the event dispatch, not from a connection: guarded here.
            platform::Application::runHandler([this] { ShowButtonClick(); });
            // Taking the event keeps Enter from travelling on to the dialog, where QDialog would
            // press its default button.
            return true;
        }
        // A date edit takes Esc to take back what was typed into it; with nothing typed there,
        // Esc closes the window as it does from every other control.
        auto* date = qobject_cast<platform::MaskEdit*>(watched);
        // date is null for the combo boxes and the name edit, so their Esc is not handled here.
        if (key == Qt::Key_Escape && date && !date->modifiedSinceCleared()) {
            reject();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Reads the file anew and lists it by the controls as they stand. If a date does not parse, the
// records are kept but the grid stays empty until a filter is accepted.
void JournalWindow::readJournal()
{
    // The old records go first: with none, select returns nothing and the list below comes out
    // empty. An error raised by read then leaves the window in that state.
    m_records = JournalRecords();
    list({}); // nothing of an earlier reading stays listed when this one fails
    m_records = JournalRecords::read(m_query);
    if (const std::optional<JournalFilter> filter = chosenFilter())
        list(*filter);
}

// Filters the records already in memory without reading the file again, so changes journalled
// since the reading do not appear. After a wrong date the previous list stays.
void JournalWindow::ShowButtonClick()
{
    if (const std::optional<JournalFilter> filter = chosenFilter())
        list(*filter);
}

void JournalWindow::CloseButtonClick()
{
    close();
}

// Turns the controls into a filter and into the lines that describe it. A date that does not parse
// gives a message, puts the focus in that edit and returns nullopt, with m_filterLines untouched.
std::optional<JournalFilter> JournalWindow::chosenFilter()
{
    JournalFilter filter;
    QStringList lines;
    if (m_card)
        filter.card = m_card;
    const store::TextFormat format = m_session.locale.textFormat();
    for (platform::MaskEdit* edit : {FromEdit, ToEdit}) {
        const QString typed = edit->text();
        // Looks for a digit rather than for empty text, so separators and blanks alone also count
        // as no date.
        if (!typed.contains(QRegularExpression(QStringLiteral("\\d"))))
            continue; // an empty date leaves the range open on that side
        const std::optional<QDate> day =
            store::tryToDate(store::Value::text(typed.trimmed()), format);
        if (!day) {
            m_session.dialogs->message(QStringLiteral("Неверная дата: ") + typed.trimmed());
            edit->setFocus();
            return std::nullopt;
        }
        (edit == FromEdit ? filter.from : filter.to) = *day;
    }
    if (filter.from.isValid() || filter.to.isValid()) {
        QString range = QStringLiteral("Период:");
        if (filter.from.isValid())
            range += QStringLiteral(" с ") + store::toText(store::Value::date(filter.from), format);
        if (filter.to.isValid())
            range += QStringLiteral(" по ") + store::toText(store::Value::date(filter.to), format);
        lines << range;
    }
    filter.storekeeper = StorekeeperBox->currentIndex(); // "Все кладовщики" is entry 0
    if (filter.storekeeper > 0)
        lines << QStringLiteral("Кладовщик: ") + StorekeeperBox->currentText();
    // Index 0 is the entry for all tables and leaves filter.table empty, which lets every table
    // pass.
    if (TableBox->currentIndex() > 0 && !m_card) {
        filter.table = TableBox->currentText();
        lines << QStringLiteral("Таблица: ") + filter.table;
    }
    if (OperationBox->currentIndex() > 0) {
        filter.operation = operations[size_t(OperationBox->currentIndex() - 1)];
        lines << QStringLiteral("Операция: ") + OperationBox->currentText();
    }
    filter.productText = NameEdit->text();
    if (!filter.productText.isEmpty())
        lines << QStringLiteral("Наименование содержит: «%1»").arg(filter.productText);
    // A card window without further filters gets no line here, since its title already names the
    // card.
    if (lines.isEmpty() && !m_card)
        lines << QStringLiteral("Все записи");
    // Set only once the whole filter is accepted, so the lines keep matching the list still shown
    // after a refused one.
    m_filterLines = lines;
    return filter;
}

void JournalWindow::list(const JournalFilter& filter)
{
    const store::TextFormat format = m_session.locale.textFormat();
    std::vector<int> selected = m_records.select(filter, m_session.locale);
    // Counted before selected is moved into the row source below.
    const qsizetype shown = qsizetype(selected.size());
    // The row source shares ownership of the records, so the grid can go on painting from it even
    // after m_records is replaced.
    Grid->setBodySource(m_records.rows(std::move(selected), format));
    // A missing journal gets the text saying it is empty, while a filter that lets nothing through
    // still gets numbers, such as 0 of 250.
    CountLabel->setText(
        m_records.exists()
            ? QStringLiteral("Показано записей: %1 из %2").arg(shown).arg(m_records.count())
            : emptyJournalText);
}

// The journal is read before the window appears, so it opens already filled, and an error in
// reading leaves this function without showing it. The window lives on the stack, which relies on
// showModal returning only after it is closed.
void showJournal(platform::Session& session, const QStringList& storekeepers,
                 std::optional<JournalCard> card, QWidget* parent)
{
    JournalWindow window(session, storekeepers, std::move(card), parent);
    window.readJournal();
    session.dialogs->showModal(&window);
}

// Copies the entries in the order of the box, which becomes the numbering in the journal window:
// the entry at index 0 here is storekeeper 1 there.
QStringList storekeeperList(const QComboBox& box)
{
    QStringList entries;
    for (int i = 0; i < box.count(); ++i)
        entries << box.itemText(i);
    return entries;
}

} // namespace report
