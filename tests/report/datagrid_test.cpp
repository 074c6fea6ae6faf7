/*
 * Checks that the grid shows the result of an open query and that its current row and the query's
 * current record move together. The fixture writes a three-record table and links query, data
 * source and grid, but leaves the query closed, so each test opens it when it needs rows. Changes
 * are then made from both sides, by calls on the query and by keys and clicks on the grid.
 */
#include "report/datagrid.h"

#include "store/dataset.h"
#include "tests/support/tablebuilder.h"

#include <QAbstractItemModelTester>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class DataGridTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        testsupport::TableBuilder("OSGP.DBF")
            .field("NKART", 'C', 4)
            .field("NCHTO", 'C', 50)
            .field("OST", 'N', 5)
            .record({"0012", "Корпус", "10"})
            .record({"0013", "Втулка", ""})
            .record({"0014", "Шайба", "2"})
            .write(dir.path());
        query.SQL.Add("Select * from 'OSGP.DBF'");
        // The table has no field CHTO, so column 2 stands for a field that the result lacks.
        grid.setFields({"NKART", "OST", "CHTO"});
        grid.setDataSource(&source);
        grid.resize(300, 200);
        grid.show();
    }

    QString cell(int row, int column) const
    {
        return grid.model()->index(row, column).data().toString();
    }

    QTemporaryDir dir;
    // The members are built in this order: the query needs the folder's path, the source the
    // query, and the tester the grid's model. Reordering them would use members not yet built.
    store::TQuery query{{dir.path() + "/", store::TextFormat::russian(2026)}};
    store::TDataSource source{&query};
    report::DataGrid grid;
    // Checks the model's consistency whenever it changes; a breach is logged as a warning and does
    // not fail the test.
    QAbstractItemModelTester tester{grid.model(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning};
};

TEST_F(DataGridTest, ShowsTheOpenResultAndNothingWhenClosedOrDetached)
{
    EXPECT_EQ(grid.model()->rowCount(), 0);
    query.Open();
    ASSERT_EQ(grid.model()->rowCount(), 3);
    EXPECT_EQ(cell(0, 0), "0012");
    EXPECT_EQ(cell(0, 1), "10");
    EXPECT_EQ(cell(1, 1), "") << "a blank number shows as an empty cell";
    EXPECT_EQ(cell(0, 2), "") << "a field the result lacks shows empty";
    EXPECT_FALSE(grid.model()->flags(grid.model()->index(0, 0)) & Qt::ItemIsEditable);

    grid.setDataSource(nullptr);
    EXPECT_EQ(grid.model()->rowCount(), 0);
    // The query stayed open while the grid was detached, so the rows return without another Open.
    grid.setDataSource(&source);
    EXPECT_EQ(grid.model()->rowCount(), 3);
    query.Close();
    EXPECT_EQ(grid.model()->rowCount(), 0);
}

TEST_F(DataGridTest, CurrentRowAndCurrentRecordFollowEachOther)
{
    query.Open();
    EXPECT_EQ(grid.currentIndex().row(), 0);
    // Record 3 is row 2, as records count from 1. The Up key then leads to record 2, and a click
    // in row 0 to record 1.
    query.SetRecNo(3);
    EXPECT_EQ(grid.currentIndex().row(), 2);

    grid.setFocus();
    QTest::keyClick(&grid, Qt::Key_Up);
    EXPECT_EQ(query.RecNo(), 2);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                      grid.visualRect(grid.model()->index(0, 1)).center());
    EXPECT_EQ(query.RecNo(), 1);
}

// The card index's searches reopen the query it shows: the grid goes to the first record once,
// back at the top.
TEST_F(DataGridTest, AReopenedQueryPutsTheCurrentRowOnItsFirstRecordOnce)
{
    // Too low for three rows, so going to the last record has to scroll the grid.
    grid.resize(300, 40);
    query.Open();
    query.SetRecNo(3);
    ASSERT_EQ(grid.currentIndex(), grid.model()->index(2, 0));
    // Without a scrolled grid, the check for the top position at the end would prove nothing.
    ASSERT_GT(grid.verticalScrollBar()->value(), 0);
    int moves = 0;
    // Connected after the move to record 3, so only the moves caused by reopening are counted.
    QObject::connect(grid.selectionModel(), &QItemSelectionModel::currentChanged,
                     [&moves] { ++moves; });

    // The condition leaves cards 0013 and 0014, so the first row now holds another card than
    // before.
    query.Reopen("Select * from 'OSGP.DBF' where NKART >= :FROM",
                 {{"FROM", store::Value::text("0013")}});

    ASSERT_EQ(grid.model()->rowCount(), 2);
    EXPECT_EQ(cell(0, 0), "0013");
    EXPECT_EQ(grid.currentIndex(), grid.model()->index(0, 0));
    EXPECT_EQ(query.RecNo(), 1);
    // More than one move would mean that the grid passed through other rows while the result was
    // being replaced.
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(grid.verticalScrollBar()->value(), 0);
}

} // namespace
