#include "balance/entrygrid.h"

#include "platform/locale.h"
#include "platform/maskedit.h"
#include "platform/textgrid.h"
#include "shell/tform1.h"
#include "store/conversions.h"
#include "store/dataset.h"
#include "store/tables.h"
#include "store/text.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>
#include <array>
#include <vector>

namespace balance {

namespace {

const QString unitText = QStringLiteral("шт");

QString selectCatalogue(const QString& catalogTableRef)
{
    return QStringLiteral("Select * from ") + catalogTableRef;
}

// A field that has no value lists as an empty cell.
QString cellText(const store::Value& value, const store::TextFormat& format)
{
    return value.isNull() ? QString() : store::toText(value, format);
}

// The same text without a copy where the value holds it already: a text value's own text
// without its trailing blanks; other values are turned into text in `text`.
QStringView cellView(const store::Value& value, const store::TextFormat& format, QString& text)
{
    if (value.kind() == store::Value::Kind::Text) {
        return store::withoutTrailingBlanks(value.textValue());
    }
    text = cellText(value, format);
    return text;
}

// Day or month as the short date format writes it: two digits for "dd"/"MM", else without a
// leading zero, which the mask holds as a leading blank.
QString datePart(int number, bool twoDigits)
{
    if (twoDigits)
        return QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1").arg(number, 2, 10, QLatin1Char(' '));
}

} // namespace

void listCatalogue(const store::TQuery& query, platform::TextGrid& grid, bool clearEntered,
                   const store::TextFormat& format)
{
    const int count = query.RecordCount();
    if (count == 0) {
        grid.setRowCount(1);
        return;
    }
    // The rows are built first and put in at once: a read that fails leaves the grid as it was.
    // A long listing is read in parts side by side; reading the result and the grid is all the
    // parts do with what they share.
    const int keptRows = clearEntered ? 0 : std::min(count, grid.rowCount());
    const QString name = QStringLiteral("NCHTO");
    const QString price = QStringLiteral("OCN");
    platform::TextRows rows =
        platform::buildRows(count, [&](qsizetype first, qsizetype end, platform::TextRows& part) {
            std::array<store::Value, entryColumnCount> values;
            std::array<QString, entryColumnCount> texts;
            std::array<QStringView, entryColumnCount> views;
            views[UnitColumn] = unitText;
            for (int row = int(first); row < int(end); ++row) {
                for (int column : {NameColumn, PriceColumn}) {
                    values[column] = query.valueAt(row + 1, column == NameColumn ? name : price);
                    views[column] = cellView(values[column], format, texts[column]);
                }
                for (int column : {CardColumn, QuantityColumn, StorekeeperColumn})
                    views[column] = row < keptRows ? grid.cellView(column, row) : QStringView();
                part.addRow(views);
            }
        });
    grid.setBodyRows(std::move(rows));
}

void listWholeCatalogue(store::TQuery& query, const QString& catalogTableRef,
                        platform::TextGrid& grid, const store::TextFormat& format)
{
    query.Reopen(selectCatalogue(catalogTableRef));
    listCatalogue(query, grid, true, format);
}

bool searchCatalogue(store::TQuery& query, const QString& catalogTableRef, const QString& text,
                     const platform::LocaleServices& locale, platform::TextGrid& grid)
{
    // The text typed is a bound value of the statement, never part of its text.
    const auto findNames = [&](const QString& searched) {
        query.Close();
        query.SQL.Clear();
        query.SQL.Add(selectCatalogue(catalogTableRef) +
                      QStringLiteral(" where NCHTO like :PATTERN"));
        query.SetParamText(QStringLiteral("PATTERN"),
                           QLatin1Char('%') + searched + QLatin1Char('%'));
        query.Open();
        return query.RecordCount() > 0;
    };
    if (!findNames(text) && !findNames(locale.toUpper(text)))
        return false;
    query.First();
    listCatalogue(query, grid, true, locale.textFormat());
    return true;
}

QString balanceDateText(QDate date, const QString& shortDateFormat, QChar separator)
{
    const QString year = QStringLiteral("%1").arg(date.year() % 100, 2, 10, QLatin1Char('0'));
    return datePart(date.day(), shortDateFormat.contains(QStringLiteral("dd"))) + separator +
           datePart(date.month(), shortDateFormat.contains(QStringLiteral("MM"))) + separator +
           year;
}

bool isEntryGridKey(QChar key)
{
    return key == QChar(8) || key == QChar(13) ||
           (key >= QLatin1Char('0') && key <= QLatin1Char('9'));
}

} // namespace balance

using namespace balance;

void TForm1::FormCreate()
{
    const platform::LocaleServices& locale = m_session.locale;
    MaskEdit1->setText(
        balanceDateText(locale.today(), locale.shortDateFormat(), locale.dateSeparator()));
    ComboBox1->hide();
    MaskEdit2->hide();
    StringGrid1->setDefaultRowHeight(ComboBox1->height());
    CatalogTableRef = store::tables::catalogTableRef(m_session.programFolder);

    Query1->Close();
    Query1->SQL.Clear();
    Query1->SQL.Add(selectCatalogue(CatalogTableRef));
    Query1->Open();
    Query1->First();

    StringGrid1->setColumnWidth(CardColumn, 60);
    FormResize();
    StringGrid1->setColumnWidth(UnitColumn, 60);
    StringGrid1->setColumnWidth(PriceColumn, 64);
    StringGrid1->setColumnWidth(QuantityColumn, 64);
    StringGrid1->setColumnWidth(StorekeeperColumn, 119);
    listCatalogue(*Query1, *StringGrid1, false, locale.textFormat());
}

void TForm1::FormResize()
{
    StringGrid1->setColumnWidth(NameColumn,
                                std::max(0, StringGrid1->width() - nameColumnAllowance));
}

void TForm1::Edit2KeyPress(QChar& key)
{
    if (key == QChar(13))
        Image1Click();
}

void TForm1::Image1Click()
{
    searchCatalogue(*Query1, CatalogTableRef, Edit2->text(), m_session.locale, *StringGrid1);
}

void TForm1::BitBtn4Click()
{
    listWholeCatalogue(*Query1, CatalogTableRef, *StringGrid1, m_session.locale.textFormat());
}

void TForm1::StringGrid1SelectCell(int column, int row, bool& canSelect)
{
    canSelect = true;
    // A card-number editor still shown has refused to be left with an incomplete number: the
    // cell stays where the typed digits belong.
    if (MaskEdit2->isVisible() && MaskEdit2->hasFocus()) {
        canSelect = false;
        return;
    }
    // The storekeeper cell takes only what the picker writes: the grid's own editor would let
    // digits typed after the picker has closed overwrite the number it wrote.
    StringGrid1->setEditingEnabled(column == CardColumn || column == QuantityColumn);
    const auto placeOver = [&](QWidget* editor) {
        editor->setGeometry(StringGrid1->editorRect(column, row));
    };
    if (column == StorekeeperColumn) {
        placeOver(ComboBox1);
        ComboBox1->setCurrentIndex(-1);
        ComboBox1->clearEditText();
        ComboBox1->show();
        ComboBox1->raise();
        ComboBox1->setFocus();
    }
    if (column == CardColumn) {
        placeOver(MaskEdit2);
        MaskEdit2->clear();
        MaskEdit2->show();
        MaskEdit2->raise();
        MaskEdit2->setFocus();
    }
}

void TForm1::StringGrid1KeyPress(QChar& key)
{
    if (!isEntryGridKey(key))
        key = QChar();
}

void TForm1::MaskEdit2Exit()
{
    StringGrid1->setCell(StringGrid1->currentColumn(), StringGrid1->currentRow(),
                         MaskEdit2->text());
    MaskEdit2->hide();
    StringGrid1->setFocus();
}

void TForm1::ComboBox1Change()
{
    const int index = ComboBox1->currentIndex();
    if (index >= 0 && !ComboBox1->currentText().isEmpty())
        StringGrid1->setCell(StringGrid1->currentColumn(), StringGrid1->currentRow(),
                             QString::number(index + 1));
    ComboBox1->hide();
    StringGrid1->setFocus();
}

void TForm1::ComboBox1Exit()
{
    ComboBox1Change();
}

void TForm1::connectBalanceHandlers()
{
    connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    connect(BitBtn4, &QPushButton::clicked, this, &TForm1::BitBtn4Click);
    connect(Image1, &platform::PictureBox::clicked, this, &TForm1::Image1Click);
    connect(StringGrid1, &platform::TextGrid::selectCell, this, &TForm1::StringGrid1SelectCell);
    connect(StringGrid1, &platform::TextGrid::keyPress, this, &TForm1::StringGrid1KeyPress);
    connect(MaskEdit2, &platform::MaskEdit::exited, this, &TForm1::MaskEdit2Exit);
    connect(ComboBox1, &QComboBox::activated, this, &TForm1::ComboBox1Change);
    // Typing an entry's text in full (the completion helps) chooses that entry, as picking it
    // from the list does.
    connect(ComboBox1, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (!ComboBox1->isVisible() || text.isEmpty())
            return;
        const int index = ComboBox1->findText(text, Qt::MatchExactly);
        if (index < 0)
            return;
        ComboBox1->setCurrentIndex(index);
        ComboBox1Change();
    });
    // The search box's keys and the picker's focus loss have no signals of their own.
    Edit2->installEventFilter(this);
    ComboBox1->installEventFilter(this);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Edit2 && event->type() == QEvent::KeyPress) {
        const auto* keyEvent = static_cast<QKeyEvent*>(event);
        const QString text = keyEvent->text();
        if (text.size() == 1) {
            QChar key = text.front();
            if (keyEvent->key() == Qt::Key_Return || keyEvent->key() == Qt::Key_Enter)
                key = QChar(13);
            Edit2KeyPress(key);
            if (key.isNull())
                return true;
        }
    }
    if (watched == ComboBox1 && event->type() == QEvent::FocusOut) {
        // Opening the drop-down list, or another window coming up, takes the focus without
        // leaving the picker. The list, once open, takes the focus into its own popup window
        // (with a reason of its own, on the X11 platform): that is no leaving either.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        const QWidget* list = ComboBox1->view();
        const QWidget* now = QApplication::focusWidget();
        const bool intoList =
            list->isVisible() || (now && (now == list || list->window()->isAncestorOf(now)));
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason && !intoList &&
            ComboBox1->isVisible())
            ComboBox1Exit();
    }
    return QMainWindow::eventFilter(watched, event);
}
