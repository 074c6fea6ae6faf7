// The worksheet and accepted view rows that a load hands the grid to be produced when shown: the
// window's grid against a grid without a heading row, whose row 0 the load keeps in the body,
// and where a load stops.

#include "platform/textgrid.h"
#include "receipts/worksheet.h"
#include "store/dataset.h"
#include "tests/support/tablebuilder.h"
#include "tests/support/testsession.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <optional>

using testsupport::TableBuilder;

namespace {

struct Loaded
{
    std::vector<QStringList> rows; // every body row, columns 0..6
    std::optional<QString> error;
};

enum class Load
{
    Worksheet,
    AcceptedView
};

// Loads the worksheet or the accepted view into a grid with a heading row (the window's grid)
// or without one, columns 3, 5 and 7 of the rows written beforehand.
Loaded load(TestSession& test, Load what, int fixedRows, int writtenRows)
{
    platform::TextGrid grid;
    grid.setColumnCount(receipts::acceptedViewColumns);
    grid.setFixedRows(fixedRows);
    grid.setRowCount(1 + writtenRows);
    for (int row = 1; row <= writtenRows; ++row) {
        for (const int column :
             {receipts::ColOutstanding, receipts::ColStorekeeper, receipts::ColAmount})
            grid.setCell(column, row, QStringLiteral("к%1.%2").arg(row).arg(column));
    }
    store::TQuery query1(test.session().storeEnvironment());
    store::TQuery query2(test.session().storeEnvironment());
    store::TTable table1(test.session().storeEnvironment());
    Loaded loaded;
    try {
        if (what == Load::Worksheet)
            receipts::loadWorksheet(query1, query2, grid, test.session());
        else
            receipts::showAcceptedView(query1, query2, table1, grid, test.session());
    } catch (const std::exception& error) {
        loaded.error = QString::fromUtf8(error.what());
    }
    for (int row = 1; row < grid.rowCount(); ++row) {
        QStringList texts;
        for (int column = 0; column < grid.columnCount(); ++column)
            texts.append(grid.cell(column, row));
        loaded.rows.push_back(texts);
    }
    return loaded;
}

TEST(ReceiptRows, ProducedRowsMatchTheRowByRowReading)
{
    struct Case
    {
        const char* what;
        int lines;
        int writtenRows;
        QString badKol; // written into one line's KOL when not empty
        QString badNakl;
    };
    const Case cases[] = {
        {"plain lines, fewer rows before", 40, 10, {}, {}},
        {"plain lines, more rows before", 5, 12, {}, {}},
        {"no lines", 0, 3, {}, {}},
        {"a blank handed-over quantity stops the load", 30, 30, QStringLiteral(" "), {}},
        {"a blank waybill number stops the load", 30, 4, {}, QStringLiteral(" ")},
    };
    constexpr int receiptCount = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestSession test;
        QRandomGenerator random(7);
        const QStringList names = {QStringLiteral("Болт"), QStringLiteral("Гайка  "),
                                   QStringLiteral("Шайба 10"), QString()};
        TableBuilder lines(QStringLiteral("ARA.DBF"));
        lines.field("CI", 'C', 2)
            .field("NCHTO", 'C', 50)
            .field("KOL", 'N', 10, 2)
            .field("NAKL", 'N', 6)
            .field("OCN", 'N', 12, 2);
        for (int i = 0; i < c.lines; ++i) {
            const bool bad = i == c.lines / 2;
            lines.record(
                {QString::number(random.bounded(3)), names[random.bounded(4)],
                 bad && !c.badKol.isEmpty()
                     ? c.badKol
                     : QStringLiteral("%1.%2").arg(random.bounded(100)).arg(random.bounded(100)),
                 bad && !c.badNakl.isEmpty() ? c.badNakl : QString::number(random.bounded(4)),
                 QStringLiteral("1.50")});
        }
        lines.write(test.folder());
        TableBuilder receipts(QStringLiteral("Prin.dbf"));
        receipts.field("NKL", 'N', 2)
            .field("NAKL", 'C', 4)
            .field("NCHTO", 'C', 50)
            .field("DOST", 'D', 8)
            .field("KOL", 'N', 10)
            .field("NKOL", 'N', 10)
            .field("CI", 'C', 2);
        const QStringList receiptNames = names + QStringList{QStringLiteral("Ось без накладной")};
        for (int i = 0; i < receiptCount; ++i)
            receipts.record({QStringLiteral("1"), QString::number(random.bounded(5)),
                             receiptNames[random.bounded(5)], QStringLiteral("20261201"),
                             QStringLiteral("0"), QString::number(random.bounded(20)),
                             QStringLiteral("1")});
        receipts.write(test.folder());

        const Loaded produced = load(test, Load::Worksheet, 1, c.writtenRows);
        const Loaded byRow = load(test, Load::Worksheet, 0, c.writtenRows);
        EXPECT_EQ(produced.error, byRow.error);
        EXPECT_EQ(produced.error.has_value(), !c.badKol.isEmpty() || !c.badNakl.isEmpty());
        ASSERT_EQ(produced.rows.size(), byRow.rows.size());
        for (size_t row = 0; row < produced.rows.size(); ++row)
            EXPECT_EQ(produced.rows[row], byRow.rows[row]) << "row " << row + 1;
        if (c.lines > 0 && !produced.error) {
            EXPECT_EQ(produced.rows.front()[receipts::ColStorekeeper], QStringLiteral("к1.5"));
        }

        // The accepted view over the same tables: the lines' KOL is what it shows in column 3.
        const Loaded view = load(test, Load::AcceptedView, 1, c.writtenRows);
        const Loaded viewByRow = load(test, Load::AcceptedView, 0, c.writtenRows);
        EXPECT_EQ(view.error, viewByRow.error);
        ASSERT_EQ(view.rows.size(), viewByRow.rows.size());
        for (size_t row = 0; row < view.rows.size(); ++row)
            EXPECT_EQ(view.rows[row], viewByRow.rows[row]) << "accepted view row " << row + 1;
        EXPECT_EQ(view.rows.size(), size_t(receiptCount));
    }
}

// A field missing from a table stops a load where reading record by record reads it first: not
// before its row has written the cells that come before it, and not at all when no row reads it.
TEST(ReceiptRows, AMissingFieldStopsWhereItIsFirstRead)
{
    struct Case
    {
        const char* what;
        bool receiptDate;  // DOST in the receipt table
        bool linePrice;    // OCN in the waybill table
        QString receiptOf; // the product of the one receipt; none when empty
        std::optional<QString> error;
        QStringList row1; // columns 0..7; 3, 5 and 7 showed "к1.3", "к1.5", "к1.7" before
    };
    const Case cases[] = {
        {"no receipt date: the waybill number and the name are written",
         false,
         true,
         QStringLiteral("Болт"),
         QStringLiteral("Поле «DOST» не найдено в наборе данных таблицы «Prin.dbf»"),
         {"5", "Болт", "", "к1.3", "", "к1.5", "", "к1.7"}},
        {"no receipt date and no receipt", false, true, {}, std::nullopt, {}},
        {"no line price: every cell but the amount is written",
         true,
         false,
         QStringLiteral("Болт"),
         QStringLiteral("Поле «OCN» не найдено в наборе данных таблицы «ARA.DBF»"),
         {"5", "Болт", "20.12.2026", "10", "3", "1", "01", "к1.7"}},
        {"no line price, a receipt without its line",
         true,
         false,
         QStringLiteral("Ось"),
         std::nullopt,
         {"5", "Ось", "20.12.2026", "к1.3", "3", "1", "01", "к1.7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestSession test;
        TableBuilder lines(QStringLiteral("ARA.DBF"));
        lines.field("CI", 'C', 2)
            .field("NCHTO", 'C', 50)
            .field("KOL", 'N', 10)
            .field("NAKL", 'N', 6);
        if (c.linePrice)
            lines.field("OCN", 'N', 12, 2);
        lines.record(c.linePrice ? QStringList{"01", "Болт", "10", "5", "2.00"}
                                 : QStringList{"01", "Болт", "10", "5"});
        lines.write(test.folder());
        TableBuilder receipts(QStringLiteral("Prin.dbf"));
        receipts.field("NKL", 'N', 2).field("NAKL", 'C', 4).field("NCHTO", 'C', 50);
        if (c.receiptDate)
            receipts.field("DOST", 'D', 8);
        receipts.field("KOL", 'N', 10).field("NKOL", 'N', 10).field("CI", 'C', 2);
        for (int i = 0; i < (c.receiptOf.isEmpty() ? 0 : 2); ++i) {
            QStringList fields = {"1", "5", c.receiptOf, "10", "3", "01"};
            if (c.receiptDate)
                fields.insert(3, QStringLiteral("20261220"));
            receipts.record(fields);
        }
        receipts.write(test.folder());

        const Loaded view = load(test, Load::AcceptedView, 1, 3);
        EXPECT_EQ(view.error, c.error);
        ASSERT_EQ(view.rows.size(), c.receiptOf.isEmpty() ? 0u : 2u);
        if (c.receiptOf.isEmpty())
            continue;
        EXPECT_EQ(view.rows[0], c.row1);
        // The row after the stop keeps what it showed.
        if (c.error) {
            EXPECT_EQ(view.rows[1][3], QStringLiteral("к2.3"));
        }
    }
}

} // namespace
