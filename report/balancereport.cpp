/*
 * Lays out the balance grid and fills it from a query's records. One column table drives both the
 * headings and the field look-up, so an entry's position is its grid column in either step. The
 * layout touches row 0 and the widths, while a fill replaces the body rows, so the layout can be
 * done once and the fill repeated with other statements.
 */
#include "report/balancereport.h"

#include "platform/textgrid.h"
#include "store/conversions.h"
#include "store/dataset.h"
#include "store/tables.h"

#include <array>

namespace report {

namespace {

struct Column
{
    const char* heading;
    int width;
    const char* field; // nullptr: the unit column, always "шт"
};

const std::array<Column, 12> columns = {{
    {"№ карт.", 44, "NKART"},
    {"Цех-сдатчик ЧТО", 92, "CI"},
    {"Дата ост.", 64, "DOST"},
    {"Код заказа", 92, "KZK"},
    {"Код ЧТО", 112, "CHTO"},
    {"Наименование ЧТО", 304, "NCHTO"},
    {"Цена", 64, "OCN"},
    {"Вес", 64, "VES"},
    {"№ кладовщ.", 67, "NKL"}, // 66 as designed holds the heading 1 px short
    {"№ склада", 54, "NSKL"},
    {"Ед. изм.", 46, nullptr},
    {"Кол-во на остатке", 96, "OST"},
}};

} // namespace

void setUpBalanceGrid(platform::TextGrid& grid)
{
    for (int c = 0; c < int(columns.size()); ++c) {
        grid.setColumnWidth(c, columns[c].width);
        grid.setCell(c, 0, QString::fromUtf8(columns[c].heading));
    }
}

void fillBalanceRows(store::TQuery& query, platform::TextGrid& grid)
{
    const store::TextFormat& format = query.environment().format;
    const QString unit = QStringLiteral("шт");
    std::array<QString, columns.size()> fields;
    // Field names are converted once, not for every cell; an empty name marks the unit column.
    for (size_t c = 0; c < columns.size(); ++c)
        fields[c] = columns[c].field ? QString::fromLatin1(columns[c].field) : QString();

    query.First();
    const int count = query.RecordCount();
    platform::TextRows rows;
    rows.reserve(count);
    std::array<QString, columns.size()> texts;
    // The views point into texts and unit, so both must stay unchanged until addRow has returned.
    std::array<QStringView, columns.size()> views;
    for (int r = 1; r <= count; ++r) {
        for (size_t c = 0; c < columns.size(); ++c) {
            if (fields[c].isEmpty()) {
                views[c] = unit;
                continue;
            }
            const store::Value value = query.FieldByName(fields[c]);
            texts[c] = value.isNull() ? QString() : store::toText(value, format);
            views[c] = texts[c];
        }
        rows.addRow(views);
        query.Next();
    }
    // The grid is touched only here, after every record has been read; an error while reading
    // leaves the rows shown before.
    grid.setBodyRows(std::move(rows));
}

QString allBalancesStatement()
{
    return QStringLiteral("Select * from ") + store::tables::balanceRef;
}

QString storekeeperBalancesStatement(int storekeeperNumber)
{
    // The number is the program's own (a position in the storekeeper list), never typed text.
    return allBalancesStatement() + QStringLiteral(" where NKL = '") +
           QString::number(storekeeperNumber) + QLatin1Char('\'');
}

void listBalances(store::TQuery& query, const QString& statement, platform::TextGrid& grid)
{
    query.Reopen(statement);
    fillBalanceRows(query, grid);
}

} // namespace report
