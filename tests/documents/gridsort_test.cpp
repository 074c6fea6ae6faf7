// Sorting a list grid by one column: numbers, dates and Russian names, both ways.

#include "documents/gridsort.h"
#include "platform/textgrid.h"
#include "tests/support/qtprinting.h"

#include <QCollator>
#include <QHeaderView>
#include <QTest>
#include <gtest/gtest.h>

using documents::SortKind;

namespace {

// One format serves every test here: the grid's keys are read through it, so "2,25" counts as a
// number and "01.02.2026" as a date. A changed format would shift the expected orders, since a key
// that can't be read as its kind goes to the end with the blank ones.
const store::TextFormat russian = store::TextFormat::russian(2026);

// A grid of (key, tag) rows under a heading row; the tag shows where each row went.
void fill(platform::TextGrid& grid, const QStringList& keys)
{
    // The heading row has to be fixed before the body is set, since the body rows are placed under
    // it. The tag of a row is its index in keys, counted from 0.
    grid.setColumnCount(2);
    grid.setFixedRows(1);
    // Cells are addressed by column first and row second, so both headings land in row 0.
    grid.setCell(0, 0, "ключ");
    grid.setCell(1, 0, "метка");
    std::vector<std::vector<QString>> rows;
    for (int i = 0; i < keys.size(); ++i)
        rows.push_back({keys[i], QString::number(i)});
    // Replaces what stood under the heading, so a second fill of the same grid starts again from
    // unsorted keys.
    grid.setBodyRows(platform::TextRows(rows));
}

// Starts at row 1 to leave out the heading; a grid with nothing under its heading gives an empty
// list.
QStringList column(const platform::TextGrid& grid, int c)
{
    QStringList texts;
    for (int r = 1; r < grid.rowCount(); ++r)
        texts << grid.cell(c, r);
    return texts;
}

// The descending sort runs on the rows the ascending one left. That is enough here because no case
// holds two equal keys, so the result can't depend on the order before it.
TEST(GridSort, ByKindBothWaysWithEmptiesLast)
{
    struct Case
    {
        const char* name;
        SortKind kind;
        QStringList keys;
        QStringList ascending;
        QStringList descending;
    };
    // As text "10" and "100" would come before "9", and "01.02.2026" before "15.12.2025"; the
    // expected orders hold only if the keys are compared by their kind. The empty key and "abc"
    // stay at the end in both directions.
    const Case cases[] = {
        {"numbers as numbers",
         SortKind::Number,
         {"10", "9", "", "-1,5", "100", "2,25", "abc"},
         {"-1,5", "2,25", "9", "10", "100", "", "abc"},
         {"100", "10", "9", "2,25", "-1,5", "", "abc"}},
        {"dates as dates",
         SortKind::Date,
         {"01.02.2026", "15.12.2025", "", "31.01.2026"},
         {"15.12.2025", "31.01.2026", "01.02.2026", ""},
         {"01.02.2026", "31.01.2026", "15.12.2025", ""}},
        // Ё with Е before Ж, Cyrillic before Latin, letter case second: what the code units
        // alone get wrong (ё comes after я there, Б before а, and Latin first).
        {"names by the Russian collation",
         SortKind::Text,
         {"Яблоко", "ёлка", "Ель", "Жук", "ангар", "Болт", "", "Bolt"},
         {"ангар", "Болт", "ёлка", "Ель", "Жук", "Яблоко", "Bolt", ""},
         {"Bolt", "Яблоко", "Жук", "Ель", "ёлка", "Болт", "ангар", ""}},
    };
    for (const Case& c : cases) {
        platform::TextGrid grid;
        fill(grid, c.keys);
        documents::sortGridRows(grid, 0, c.kind, Qt::AscendingOrder, russian);
        EXPECT_EQ(column(grid, 0), c.ascending) << c.name;
        documents::sortGridRows(grid, 0, c.kind, Qt::DescendingOrder, russian);
        EXPECT_EQ(column(grid, 0), c.descending) << c.name;
        EXPECT_EQ(grid.cell(0, 0), "ключ") << "the heading stays";
    }
}

// Tags 1 and 3 carry the key "1", tags 0 and 2 the key "2". Turning the ascending result upside
// down would give 2, 0, 3, 1; the descending order has to be 0, 2, 1, 3, so the comparison is
// reversed and not the rows.
TEST(GridSort, RowsMoveWholeAndEqualKeysKeepTheirOrder)
{
    platform::TextGrid grid;
    fill(grid, {"2", "1", "2", "1"});
    documents::sortGridRows(grid, 0, SortKind::Number, Qt::AscendingOrder, russian);
    EXPECT_EQ(column(grid, 1), QStringList({"1", "3", "0", "2"}));
    documents::sortGridRows(grid, 0, SortKind::Number, Qt::DescendingOrder, russian);
    EXPECT_EQ(column(grid, 1), QStringList({"0", "2", "1", "3"}));
}

// Texts that compare equal (letter case only) keep their order both ways; blank ones come last
// both ways, in their own text order ("" before blanks), and so do texts that are not numbers.
TEST(GridSort, TiesKeepTheirOrderAndBlanksComeLastBothWays)
{
    struct Case
    {
        const char* name;
        SortKind kind;
        QStringList keys;
        QStringList ascendingTags;
        QStringList descendingTags;
    };
    // "1", "1,0" and "01" are one number, so tags 0, 2 and 5 stay in that order both ways. After
    // the numbers come "" (6), " " (3) and "абв" (1), whichever the direction.
    const Case cases[] = {
        {"names equal but for case",
         SortKind::Text,
         {"болт", "  ", "Болт", "Ось", "", "БОЛТ", "ось", "Болт"},
         {"0", "2", "5", "7", "3", "6", "4", "1"},
         {"3", "6", "0", "2", "5", "7", "4", "1"}},
        {"equal numbers written otherwise",
         SortKind::Number,
         {"1", "абв", "1,0", " ", "2", "01", "", "2,00"},
         {"0", "2", "5", "4", "7", "6", "3", "1"},
         {"4", "7", "0", "2", "5", "6", "3", "1"}},
    };
    for (const Case& c : cases) {
        platform::TextGrid grid;
        fill(grid, c.keys);
        documents::sortGridRows(grid, 0, c.kind, Qt::AscendingOrder, russian);
        EXPECT_EQ(column(grid, 1), c.ascendingTags) << c.name;
        // Filled anew so that ties are judged against the order of the keys above, not against the
        // ascending result.
        fill(grid, c.keys);
        documents::sortGridRows(grid, 0, c.kind, Qt::DescendingOrder, russian);
        EXPECT_EQ(column(grid, 1), c.descendingTags) << c.name;
    }
}

TEST(GridSort, HeadingClickSortsAgainReversesAndAFillForgets)
{
    platform::TextGrid grid;
    fill(grid, {"Шайба", "Болт", "Втулка"});
    // Taken by reference and asked at the time of a click, so that switching it later takes effect
    // without a new HeadingSort.
    bool enabled = true;
    documents::HeadingSort sort(
        &grid, russian, [](int) { return SortKind::Text; }, [&] { return enabled; });
    grid.resize(300, 200);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QHeaderView* header = grid.horizontalHeader();
    // Read after the window is up, when the header has its laid-out sizes; a press near a
    // section's edge could begin a resize instead of a click.
    const QPoint heading(header->sectionViewportPosition(0) + 10, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, heading);
    EXPECT_EQ(column(grid, 0), QStringList({"Болт", "Втулка", "Шайба"}));
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, heading);
    EXPECT_EQ(column(grid, 0), QStringList({"Шайба", "Втулка", "Болт"}));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);

    fill(grid, {"Шайба", "Болт"});
    EXPECT_FALSE(header->isSortIndicatorShown()) << "new rows come in the table's order";
    // With sorting on, this click would put "Болт" first, so the unchanged order shows that the
    // flag was asked.
    enabled = false;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, heading);
    EXPECT_EQ(column(grid, 0), QStringList({"Шайба", "Болт"})) << "sorting switched off";
}

} // namespace
