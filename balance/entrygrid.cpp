#include "balance/entrygrid.h"

#include "platform/locale.h"
#include "platform/textgrid.h"
#include "store/conversions.h"
#include "store/dataset.h"
#include "store/tables.h"
#include "store/text.h"

#include <algorithm>
#include <array>
#include <vector>

namespace balance {

namespace {

const QString unitText = QStringLiteral("шт");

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

QString selectCatalogue(const QString& catalogTableRef)
{
    return QStringLiteral("Select * from ") + catalogTableRef;
}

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
        query.Reopen(selectCatalogue(catalogTableRef) +
                         QStringLiteral(" where NCHTO like :PATTERN"),
                     {{QStringLiteral("PATTERN"),
                       store::Value::text(QLatin1Char('%') + searched + QLatin1Char('%'))}});
        return query.RecordCount() > 0;
    };
    if (!findNames(text) && !findNames(locale.toUpper(text)))
        return false;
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
