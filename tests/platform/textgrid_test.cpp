/*
 * Checks the text grid from the outside: its counts and cells, header and widths, the moves of the
 * current cell, in-place editing and the signals raised on the way. Cells are addressed by column
 * first and then row, with the fixed heading row counted, while the rows of the grid's model start
 * below the headings, so the tests convert between the two. GridTest shows the grid in an active
 * window, because keys and focus need one. The last test runs a bare grid beside plain vectors of
 * strings through thousands of random changes and compares every cell after each step.
 */
#include "platform/textgrid.h"
#include "tests/support/qtprinting.h"

#include <QAbstractItemModelTester>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using platform::TextGrid;

namespace {

// A grid in a shown, active window, with a button after it in the tab order.
class GridTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(grid);
        layout->addWidget(after);
        window.resize(500, 400);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        grid->setFocus();
    }

    // Each text names its own place, column first: with one fixed row, "2:0" is the heading of the
    // third column and "2:1" the text right below it.
    void fill(int columns, int rows, int fixed)
    {
        grid->setFixedRows(fixed);
        grid->setColumnCount(columns);
        grid->setRowCount(rows);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                grid->setCell(c, r, QStringLiteral("%1:%2").arg(c).arg(r));
    }

    // In viewport coordinates. The row counts the fixed rows, which the model does not have: with
    // one fixed row, grid row 3 is model row 2. A heading row has no model index, so it must not
    // be passed here.
    QPoint centreOf(int column, int row) const
    {
        return grid->visualRect(grid->gridModel()->index(row - grid->fixedRows(), column)).center();
    }

    void click(int column, int row)
    {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, centreOf(column, row));
    }

    QWidget window;
    // The window becomes the parent of both through the layout and deletes them.
    TextGrid* grid = new TextGrid;
    QPushButton* after = new QPushButton(QStringLiteral("после"));
};

TEST_F(GridTest, CountsAndCells)
{
    fill(6, 4, 0);
    EXPECT_EQ(grid->columnCount(), 6);
    EXPECT_EQ(grid->rowCount(), 4);
    EXPECT_EQ(grid->cell(5, 3), QStringLiteral("5:3"));
    EXPECT_EQ(grid->cell(6, 0), QString());   // outside the columns
    EXPECT_EQ(grid->cell(0, 4), QString());   // outside the rows
    grid->setCell(9, 9, QStringLiteral("x")); // ignored
    EXPECT_EQ(grid->rowCount(), 4);

    // The count does not fall below one, and the row that stays keeps its texts.
    grid->setRowCount(0);
    EXPECT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(grid->cell(1, 0), QStringLiteral("1:0"));

    // Rows 1 to 3 went with the smaller count, so the "1:1" they once held does not come back.
    grid->setRowCount(3); // new rows are empty
    EXPECT_EQ(grid->cell(1, 1), QString());

    grid->setColumnCount(2); // texts beyond the count are dropped
    grid->setColumnCount(6);
    EXPECT_EQ(grid->cell(1, 0), QStringLiteral("1:0"));
    EXPECT_EQ(grid->cell(4, 0), QString());
}

TEST_F(GridTest, AFixedRowIsTheHeader)
{
    fill(3, 5, 1);
    EXPECT_TRUE(grid->horizontalHeader()->isVisible());
    EXPECT_FALSE(grid->verticalHeader()->isVisible());
    // Five rows less the heading.
    EXPECT_EQ(grid->gridModel()->rowCount(), 4);
    EXPECT_EQ(grid->gridModel()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("2:0"));
    EXPECT_EQ(grid->gridModel()->index(0, 2).data().toString(), QStringLiteral("2:1"));

    grid->setCell(1, 0, QStringLiteral("Цена"));
    EXPECT_EQ(grid->gridModel()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Цена"));

    grid->setRowCount(1); // only the heading row left
    EXPECT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(grid->gridModel()->rowCount(), 0);
    EXPECT_EQ(grid->cell(1, 0), QStringLiteral("Цена"));

    // The heading row is not lost but turns into the first body row, which is why the model now
    // has one.
    grid->setFixedRows(0);
    EXPECT_FALSE(grid->horizontalHeader()->isVisible());
    EXPECT_EQ(grid->gridModel()->rowCount(), 1);
}

TEST_F(GridTest, BodyRowsReplaceTheBodyAndKeepTheHeadings)
{
    fill(3, 3, 1);
    // Two texts a row for three columns: the missing third one reads as empty.
    std::vector<std::vector<QString>> rows(1000, std::vector<QString>{"a", "b"});
    rows[999][2 - 1] = QStringLiteral("last");
    grid->setBodyRows(std::move(rows));
    EXPECT_EQ(grid->rowCount(), 1001);
    EXPECT_EQ(grid->cell(0, 0), QStringLiteral("0:0"));
    EXPECT_EQ(grid->cell(1, 1000), QStringLiteral("last"));
    EXPECT_EQ(grid->cell(2, 1), QString());

    // With a heading, an empty body leaves the heading alone; without one, a single row remains,
    // so the count is 1 both times.
    grid->setBodyRows({});
    EXPECT_EQ(grid->rowCount(), 1);
    grid->setFixedRows(0);
    grid->setBodyRows({});
    EXPECT_EQ(grid->rowCount(), 1);
}

TEST_F(GridTest, ColumnWidthsSurviveCountChangesAndResets)
{
    fill(4, 3, 1);
    grid->setColumnWidth(3, 119);
    // The width of a dropped column is remembered and returns with the column.
    grid->setColumnCount(3);
    grid->setColumnCount(4);
    EXPECT_EQ(grid->columnWidth(3), 119);
    grid->setBodyRows({{"x"}});
    EXPECT_EQ(grid->columnWidth(3), 119);
    // The width of a column that was given none.
    EXPECT_EQ(grid->columnWidth(0), 64);

    grid->setDefaultRowHeight(21);
    EXPECT_EQ(grid->defaultRowHeight(), 21);
    EXPECT_EQ(grid->rowHeight(0), 21);
}

// A designed width too narrow for its heading in the header's font and style grows to show the
// heading whole, whenever the heading, the width or the font comes; one wide enough stays, and a
// hidden column stays hidden.
TEST_F(GridTest, AColumnIsNeverNarrowerThanItsHeadingNeeds)
{
    const QString wide = QStringLiteral("Сдаваемое кол-во");
    const QHeaderView* header = grid->horizontalHeader();
    // The least width that shows a heading whole: the text's advance plus the header margin on
    // either side. The font is read at each call, so after a font change the same lambda gives the
    // new need.
    const auto needs = [&](const QString& heading) {
        return QFontMetrics(header->font()).horizontalAdvance(heading) +
               2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    };
    // Row 0 has to be a fixed row before the texts below are set, or they would be cells and not
    // headings.
    grid->setFixedRows(1);
    grid->setColumnCount(5);
    grid->setColumnWidth(0, 40);
    grid->setCell(0, 0, wide); // the heading after the width
    grid->setCell(1, 0, wide);
    grid->setColumnWidth(1, 40); // the width after the heading
    grid->setCell(2, 0, QStringLiteral("Цена"));
    grid->setColumnWidth(2, 200);
    grid->setCell(3, 0, wide);
    // Zero hides the column, and the long heading must not bring it back.
    grid->setColumnWidth(3, 0);
    grid->setCell(4, 0, wide); // the default width
    for (const int column : {0, 1, 4})
        EXPECT_GE(grid->columnWidth(column), needs(wide)) << "column " << column;
    EXPECT_EQ(grid->columnWidth(2), 200);
    EXPECT_EQ(grid->columnWidth(3), 0);

    QFont larger = grid->font();
    // The size comes from QFontInfo because QFont::pixelSize() is -1 for a font set in points.
    larger.setPixelSize(QFontInfo(larger).pixelSize() * 2);
    grid->setFont(larger);
    EXPECT_GE(grid->columnWidth(0), needs(wide));
    // A new body must not bring back the designed 40 pixels.
    grid->setBodyRows({{"x"}});
    EXPECT_GE(grid->columnWidth(1), needs(wide));
}

TEST_F(GridTest, SelectCellIsAskedBeforeTheMoveAndARefusalKeepsTheCell)
{
    fill(4, 4, 1);
    grid->setCurrentCell(0, 1);
    std::vector<std::tuple<int, int, int, int>> asked; // wanted column, row; current then
    // The handler notes the current cell at the time of the question, which proves that the
    // question comes before the move.
    QObject::connect(grid, &TextGrid::selectCell, [&](int column, int row, bool& canSelect) {
        asked.emplace_back(column, row, grid->currentColumn(), grid->currentRow());
        canSelect = column != 2;
    });

    click(1, 3);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::make_tuple(1, 3, 0, 1)); // fixed row counted; old cell still current
    EXPECT_EQ(grid->currentColumn(), 1);
    EXPECT_EQ(grid->currentRow(), 3);

    click(2, 2); // refused by mouse
    EXPECT_EQ(grid->currentColumn(), 1);
    EXPECT_EQ(grid->currentRow(), 3);
    // A refused click must leave no selection behind either; model row 1 is grid row 2.
    EXPECT_FALSE(grid->selectionModel()->isSelected(grid->gridModel()->index(1, 2)));

    QTest::keyClick(grid, Qt::Key_Right); // refused by key
    EXPECT_EQ(grid->currentColumn(), 1);
    QTest::keyClick(grid, Qt::Key_Up); // allowed by key
    EXPECT_EQ(grid->currentRow(), 2);
    // Asked for column 1, row 2, while column 1, row 3 was still current.
    EXPECT_EQ(asked.back(), std::make_tuple(1, 2, 1, 3));

    grid->setCurrentCell(2, 1); // the program's move is asked too
    EXPECT_EQ(grid->currentColumn(), 1);
    // Going from column 1 to column 3 works although column 2 between them is refused.
    grid->setCurrentCell(3, 1);
    EXPECT_EQ(grid->currentColumn(), 3);
    EXPECT_EQ(grid->currentRow(), 1);
}

TEST_F(GridTest, DraggingSelectsARangeAndKeepsTheCurrentCell)
{
    fill(4, 4, 0);
    click(0, 0);
    int asked = 0;
    // Connected after the first click, so that click's own question is not counted.
    QObject::connect(grid, &TextGrid::selectCell, [&](int, int, bool&) { ++asked; });
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, centreOf(0, 0));
    QTest::mouseMove(grid->viewport(), centreOf(1, 1));
    // Built by hand so that the event states the left button as held, which makes the move a drag.
    QMouseEvent move(QEvent::MouseMove, centreOf(2, 2),
                     grid->viewport()->mapToGlobal(centreOf(2, 2)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(grid->viewport(), &move);
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, centreOf(2, 2));
    // The press on the current cell selects it again; the cells dragged over are not asked.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(grid->currentColumn(), 0);
    EXPECT_EQ(grid->currentRow(), 0);
    // Columns 0 to 2 by rows 0 to 2.
    EXPECT_EQ(grid->selectionModel()->selectedIndexes().size(), 9);
}

TEST_F(GridTest, RowChangesKeepACurrentCell)
{
    fill(3, 10, 1);
    grid->setCurrentCell(2, 9);
    // Row 9 is gone, so the current cell moves to the last row left, 3, in the same column.
    grid->setRowCount(4);
    EXPECT_EQ(grid->currentRow(), 3);
    EXPECT_EQ(grid->currentColumn(), 2);
    // Two body rows without texts and the heading make three rows, the last of them row 2.
    grid->setBodyRows(std::vector<std::vector<QString>>(2));
    EXPECT_TRUE(grid->currentIndex().isValid());
    EXPECT_EQ(grid->currentRow(), 2);
}

TEST_F(GridTest, EditingIsSwitchedForTheWholeGrid)
{
    fill(3, 3, 0);
    grid->setCurrentCell(1, 1);
    QTest::keyClicks(grid, "5");
    EXPECT_EQ(grid->cell(1, 1), QStringLiteral("1:1"));
    EXPECT_FALSE(grid->inPlaceEditor());
    EXPECT_FALSE(grid->gridModel()->flags(grid->gridModel()->index(1, 1)) & Qt::ItemIsEditable);

    grid->setEditingEnabled(true);
    EXPECT_TRUE(grid->gridModel()->flags(grid->gridModel()->index(1, 1)) & Qt::ItemIsEditable);
    // Both keys are sent to the grid: the 5 opens the editor and the 7 still ends up in it.
    QTest::keyClicks(grid, "57");
    ASSERT_TRUE(grid->inPlaceEditor());
    // The cell has the text while the editor is still open, so a reader of the grid need not wait
    // for the editor to close.
    EXPECT_EQ(grid->cell(1, 1), QStringLiteral("57")); // typing replaces the text

    grid->setEditingEnabled(false); // closes the editor, keeping its text
    EXPECT_FALSE(grid->inPlaceEditor());
    EXPECT_EQ(grid->cell(1, 1), QStringLiteral("57"));

    grid->setEditingEnabled(true); // a new listing while editing drops the editor with its row
    QTest::keyClicks(grid, "8");
    ASSERT_TRUE(grid->inPlaceEditor());
    grid->setBodyRows({{"a", "b"}});
    EXPECT_FALSE(grid->inPlaceEditor());
    // The grid has to take keys again after the editor was dropped: the 9 opens a new one on the
    // only row left.
    QTest::keyClicks(grid, "9");
    EXPECT_EQ(grid->cell(grid->currentColumn(), 0), QStringLiteral("9"));
}

TEST_F(GridTest, KeyPressFiltersWhatIsTypedIntoTheGridAndItsEditor)
{
    fill(3, 3, 0);
    grid->setEditingEnabled(true);
    grid->setCurrentCell(2, 0);
    QString passed;
    // The handler gets the character by reference and drops it by setting it to null. Digits,
    // backspace (8) and return (13) pass.
    QObject::connect(grid, &TextGrid::keyPress, [&](QChar& key) {
        if (!key.isDigit() && key != QChar(8) && key != QChar(13))
            key = QChar();
        else
            passed += key;
    });
    QTest::keyClicks(grid, "x"); // dropped before an editor opens
    EXPECT_FALSE(grid->inPlaceEditor());
    QTest::keyClicks(grid, "1");
    ASSERT_TRUE(grid->inPlaceEditor());
    // Sent to the editor itself, which asks the same handler: only the 2 and the 3 get through,
    // and the backspace then takes the 3 away, leaving "12".
    QTest::keyClicks(grid->inPlaceEditor(), "a2 ,3");
    QTest::keyClick(grid->inPlaceEditor(), Qt::Key_Backspace);
    EXPECT_EQ(grid->cell(2, 0), QStringLiteral("12"));
    EXPECT_EQ(passed, QStringLiteral("123\b"));
    QTest::keyClick(grid->inPlaceEditor(), Qt::Key_Return);
    EXPECT_EQ(passed.back(), QChar(13));
}

TEST_F(GridTest, KeyUpSeesTheTypedTextAndItsWriteShowsInTheEditor)
{
    fill(5, 3, 1);
    grid->setEditingEnabled(true);
    grid->setCurrentCell(4, 1);
    QStringList seen;
    std::vector<int> downs;
    // Counts the presses, to show that one going through the editor is not raised a second time by
    // the grid.
    QObject::connect(grid, &TextGrid::keyDown,
                     [&](int& key, Qt::KeyboardModifiers) { downs.push_back(key); });
    // Raised after the typed character has reached the cell, so the handler sees the new text:
    // "3", then "31". As 31 is over 5, it writes "5", and the open editor has to show that as
    // well.
    QObject::connect(grid, &TextGrid::keyUp, [&](int&, Qt::KeyboardModifiers) {
        const QString text = grid->cell(4, grid->currentRow());
        seen.append(text);
        if (text.toInt() > 5) // an over-acceptance check puts a limit back
            grid->setCell(4, grid->currentRow(), QStringLiteral("5"));
    });
    QTest::keyClicks(grid, "3");
    ASSERT_TRUE(grid->inPlaceEditor());
    QTest::keyClicks(grid->inPlaceEditor(), "1");
    EXPECT_EQ(seen, (QStringList{"3", "31"}));
    EXPECT_EQ(grid->cell(4, 1), QStringLiteral("5"));
    EXPECT_EQ(qobject_cast<QLineEdit*>(grid->inPlaceEditor())->text(), QStringLiteral("5"));
    EXPECT_EQ(downs, (std::vector<int>{Qt::Key_3, Qt::Key_1}));

    // Down moves on and closes the editor, so its release reaches the grid: raised once each.
    QTest::keyPress(grid->inPlaceEditor(), Qt::Key_Down);
    QTest::keyRelease(grid, Qt::Key_Down);
    EXPECT_EQ(grid->currentRow(), 2);
    EXPECT_EQ(downs.back(), int(Qt::Key_Down));
    EXPECT_EQ(downs.size(), 3u);
    // The release of Down is the third call. It reads "4:2" in the new row, which is no number and
    // counts as 0, so nothing is written there.
    EXPECT_EQ(seen.size(), 3);
    EXPECT_EQ(grid->cell(4, 1), QStringLiteral("5"));
}

TEST_F(GridTest, EscapeInTheEditorTakesTheTextBackAndTabLeavesTheGrid)
{
    fill(3, 3, 0);
    grid->setEditingEnabled(true);
    grid->setCurrentCell(1, 1);
    QTest::keyClicks(grid, "99");
    // The 99 was already in the cell, so Escape has to restore the old text as well as close the
    // editor. It goes no further than that: the window stays open.
    QTest::keyClick(grid->inPlaceEditor(), Qt::Key_Escape);
    EXPECT_FALSE(grid->inPlaceEditor());
    EXPECT_EQ(grid->cell(1, 1), QStringLiteral("1:1"));
    EXPECT_TRUE(window.isVisible());

    QTest::keyClicks(grid, "7");
    // Tab keeps the typed text and goes to the next widget, not to the next cell.
    QTest::keyClick(grid->inPlaceEditor(), Qt::Key_Tab);
    EXPECT_EQ(grid->cell(1, 1), QStringLiteral("7"));
    EXPECT_TRUE(after->hasFocus());
}

TEST_F(GridTest, KeyDownCanDropAMove)
{
    fill(3, 3, 0);
    grid->setCurrentCell(0, 0);
    // The key is passed by reference too, and setting it to 0 drops the press before the grid acts
    // on it.
    QObject::connect(grid, &TextGrid::keyDown, [](int& key, Qt::KeyboardModifiers) {
        if (key == Qt::Key_Down)
            key = 0;
    });
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(grid->currentRow(), 0);
    QTest::keyClick(grid, Qt::Key_Right);
    EXPECT_EQ(grid->currentColumn(), 1);
}

TEST_F(GridTest, CellRectIsInTheGridsOwnCoordinates)
{
    fill(3, 4, 1);
    grid->setColumnWidth(0, 60);
    grid->setDefaultRowHeight(21);
    const QRect body = grid->cellRect(1, 2);
    // The centre is in viewport coordinates and cellRect() in the grid's own, which also cover the
    // header, so it is mapped before the comparison.
    const QRect fromViewport(grid->viewport()->mapTo(grid, centreOf(1, 2)), QSize(1, 1));
    EXPECT_TRUE(body.contains(fromViewport.topLeft()));
    EXPECT_EQ(body.left(), grid->viewport()->geometry().left() + 60);
    // QRect::bottom() is the last pixel inside, hence the 1; the 21 is the height of the first
    // body row above this one.
    EXPECT_EQ(body.top(), grid->horizontalHeader()->geometry().bottom() + 1 + 21);
    // The default width less the pixel of the grid line; the height below loses one in the same
    // way.
    EXPECT_EQ(body.width(), 64 - 1);
    EXPECT_EQ(body.height(), 21 - 1);
    EXPECT_EQ(grid->childAt(body.center()), grid->viewport());

    // A fixed row gives a rectangle as well, and it lies on the header.
    const QRect heading = grid->cellRect(1, 0);
    EXPECT_EQ(grid->childAt(heading.center()), grid->horizontalHeader()->viewport());

    grid->setFixedRows(0);
    EXPECT_EQ(grid->cellRect(0, 0).topLeft(), grid->viewport()->geometry().topLeft());
}

// Everything the model is asked and told stays consistent through every kind of change.
TEST_F(GridTest, ModelKeepsTheItemModelRules)
{
    // Static because the message handler is a plain function pointer and its lambda can capture
    // nothing; cleared for the case that the test is repeated in one process.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type != QtDebugMsg && type != QtInfoMsg)
                warnings.append(text);
        });
    {
        // The tester listens to the model's signals and reports a broken rule as a warning, which
        // the handler collects. The block ends its life before the old handler is put back.
        QAbstractItemModelTester tester(grid->gridModel(),
                                        QAbstractItemModelTester::FailureReportingMode::Warning);
        fill(4, 6, 1);
        grid->setColumnCount(2);
        grid->setColumnCount(7);
        grid->setRowCount(1);
        grid->setRowCount(50);
        grid->setFixedRows(0);
        grid->setBodyRows({{"a", "b"}, {"c"}});
        grid->setFixedRows(1);
        grid->setBodyRows({});
        grid->setEditingEnabled(true);
        grid->setRowCount(3);
        grid->gridModel()->setData(grid->gridModel()->index(0, 0), QStringLiteral("z"));
    }
    // Put back before the check, so that later messages take their usual way again.
    qInstallMessageHandler(previous);
    EXPECT_EQ(warnings, QStringList{});
}

// Rows kept as plain strings and handed out as a source produces them: a new string each time.
class ProducedRows : public platform::RowSource
{
public:
    explicit ProducedRows(std::vector<std::vector<QString>> rows) : m_rows(std::move(rows)) {}
    qsizetype rowCount() const override { return qsizetype(m_rows.size()); }
    QString text(qsizetype row, int column) const override
    {
        const auto& texts = m_rows.at(size_t(row));
        // Built from the characters, so the result shares no data with the stored row. A column
        // beyond the row's texts gives an empty string, and so does a negative one, which turns
        // into a huge size_t.
        return size_t(column) < texts.size()
                   ? QString(texts[size_t(column)].data(), texts[size_t(column)].size())
                   : QString();
    }

private:
    std::vector<std::vector<QString>> m_rows;
};

// The packed cell store against plain rows of strings: many writes over the same rows (so that
// the store packs its blocks anew), texts long enough to need a two-unit length, empty texts,
// count changes and whole-body fills.
TEST(TextGridStore, KeepsWhatAPlainTableKeeps)
{
    // A fixed seed repeats the same changes on each run, so the step number in a failure leads
    // back to the same state.
    QRandomGenerator random(11);
    TextGrid grid;
    // The model to compare with: all rows, heading included, where a row may be shorter than the
    // column count and what it lacks counts as empty. The grid is not set up here, so these five
    // rows, five columns and one fixed row have to match what a new grid starts with.
    std::vector<std::vector<QString>> expected(5);
    int columns = 5;
    int fixed = 1;
    // About one text in twenty is empty and one in twenty has 32768 to 32770 characters, just past
    // what 15 bits can count; the others are short.
    const auto text = [&]() {
        const int kind = random.bounded(20);
        if (kind == 0)
            return QString();
        if (kind == 1)
            return QString(0x8000 + random.bounded(3), QChar(0x0416));
        return QStringLiteral("т%1").arg(random.generate()).repeated(1 + random.bounded(12));
    };
    const auto check = [&](int step) {
        ASSERT_EQ(grid.rowCount(), int(expected.size())) << step;
        ASSERT_EQ(grid.columnCount(), columns) << step;
        // Goes one row past the end and one column past either side, where the grid must answer
        // with an empty text.
        for (int r = 0; r < grid.rowCount() + 1; ++r) {
            for (int c = -1; c <= columns; ++c) {
                const bool inside = r < int(expected.size()) && c >= 0 && c < columns &&
                                    size_t(c) < expected[size_t(r)].size();
                const QString want = inside ? expected[size_t(r)][size_t(c)] : QString();
                ASSERT_EQ(grid.cell(c, r), want) << "step " << step << " cell " << c << "," << r;
            }
        }
    };
    for (int step = 0; step < 3000; ++step) {
        // Of a hundred steps about ninety write cells, four change the rows, three the columns,
        // one the fixed row and two replace the body.
        const int action = random.bounded(100);
        if (action < 90) {
            // Most writes go to a few rows, as editing does.
            for (int k = 0; k < 20; ++k) {
                // May be one past the last row, as the column may be one past the last column.
                // Such a write must change nothing, so the condition below leaves the expected
                // rows alone.
                const int r = random.bounded(int(expected.size()) + 1);
                const int c = random.bounded(columns + 1);
                const QString t = text();
                grid.setCell(c, r, t);
                if (r < int(expected.size()) && c < columns) {
                    auto& row = expected[size_t(r)];
                    if (size_t(c) >= row.size())
                        row.resize(size_t(c) + 1);
                    row[size_t(c)] = t;
                }
            }
        } else if (action < 94) {
            const int count = random.bounded(40);
            grid.setRowCount(count);
            // A count of 0 still leaves one row.
            expected.resize(size_t(std::max(count, 1)));
        } else if (action < 97) {
            columns = 1 + random.bounded(7);
            grid.setColumnCount(columns);
            // Cut for good: when the columns come back later, these texts must read as empty.
            for (auto& row : expected)
                if (row.size() > size_t(columns))
                    row.resize(size_t(columns));
        } else if (action < 98) {
            // Only the role of row 0 changes, so the expected texts stay as they are.
            fixed = 1 - fixed;
            grid.setFixedRows(fixed);
        } else {
            std::vector<std::vector<QString>> body(size_t(random.bounded(30)));
            // A row gets from none to two more texts than there are columns, so both short and
            // overlong rows occur.
            for (auto& row : body)
                for (int c = 0, n = random.bounded(columns + 3); c < n; ++c)
                    row.push_back(text());
            // The rows expected afterwards: the heading if there is one, then the body cut to the
            // columns. It is built before the body is moved into the grid.
            std::vector<std::vector<QString>> all;
            if (fixed > 0)
                all.push_back(expected.front());
            for (const auto& row : body)
                all.emplace_back(row.begin(),
                                 row.begin() + std::min<ptrdiff_t>(ptrdiff_t(row.size()), columns));
            // No heading and no body rows still leave one empty row.
            if (all.empty())
                all.emplace_back();
            if (random.bounded(2) == 0) {
                grid.setBodyRows(std::move(body));
            } else {
                // Rows produced when asked for, with some columns kept from the rows before.
                std::vector<int> kept;
                // Takes in -1 and the column count as well, which are no columns and must have no
                // effect.
                for (int c = -1; c <= columns; ++c)
                    if (random.bounded(3) == 0)
                        kept.push_back(c);
                for (const int c : kept) {
                    if (c < 0 || c >= columns)
                        continue;
                    // A kept column holds on to its old text in rows that exist both before and
                    // after; rows past the old end take the produced text.
                    for (size_t r = size_t(fixed); r < std::min(all.size(), expected.size()); ++r) {
                        // Stops at the row added for an empty body, which stays empty even in a
                        // kept column.
                        if (r >= size_t(fixed) + body.size())
                            break;
                        auto& row = all[r];
                        if (row.size() <= size_t(c))
                            row.resize(size_t(c) + 1);
                        // Keeping an empty cell means empty, even where the source has a text for
                        // it.
                        row[size_t(c)] =
                            size_t(c) < expected[r].size() ? expected[r][size_t(c)] : QString();
                    }
                }
                grid.setBodySource(std::make_shared<ProducedRows>(std::move(body)), kept);
            }
            // Only now, because the kept columns above were still read from the old rows.
            expected = std::move(all);
        }
        check(step);
        // An ASSERT inside the lambda leaves only the lambda, so the loop has to stop by itself at
        // the first difference.
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

} // namespace
