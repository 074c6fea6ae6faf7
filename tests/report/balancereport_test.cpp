/*
 * Runs the balance report through its windows and reads the grid of Form2 to see what was listed.
 * A button on Form1 starts the report for all balances, and one on Form3 starts it for the
 * storekeeper in the combo box. The report is modal, so BalanceReportTest installs a handler that
 * notes the card column in shownCards while the window is open and then closes it. Its table is
 * written before the windows are created. Two smaller fixtures leave the table to the test, one
 * for blank fields and one for a table that is not there.
 */
#include "report/balancereport.h"
#include "tests/report/reportfixture.h"

#include "platform/textgrid.h"
#include "store/dataset.h"

#include <QTest>

using namespace reporttest;

namespace {

// The grid's cell takes the column first and the row second, the reverse of a Qt model index.
QStringList rowTexts(const platform::TextGrid& grid, int row)
{
    QStringList texts;
    for (int c = 0; c < grid.columnCount(); ++c)
        texts << grid.cell(c, row);
    return texts;
}

QStringList cardColumn(const platform::TextGrid& grid)
{
    QStringList cards;
    // Row 0 holds the headings, so a report without records gives an empty list here.
    for (int r = 1; r < grid.rowCount(); ++r)
        cards << grid.cell(0, r);
    return cards;
}

// One text for each of the 12 columns, in column order. Tests compare it with row 0 after a fill
// too, since refilling must keep the headings.
const QStringList headings = {"№ карт.",    "Цех-сдатчик ЧТО",  "Дата ост.", "Код заказа",
                              "Код ЧТО",    "Наименование ЧТО", "Цена",      "Вес",
                              "№ кладовщ.", "№ склада",         "Ед. изм.",  "Кол-во на остатке"};

class BalanceReportTest : public WindowsTest
{
protected:
    void SetUp() override
    {
        WindowsTest::SetUp();
        // Storekeepers 1, 3, 1 and 0 make the filtered reports differ: two cards for 1, one for 3,
        // none for 5, and one for number 0. The units "кг" and blank are there for the unit column
        // check.
        writeBalances(test.folder(),
                      {{.card = "0012", .name = "Корпус КР-1", .storekeeper = "1"},
                       {.card = "0013", .name = "Втулка", .storekeeper = "3", .unit = "кг"},
                       {.card = "0014", .name = "Шайба", .storekeeper = "1", .unit = ""},
                       {.card = "0015", .name = "Запись без кладовщика", .storekeeper = "0"}});
        createWindows();
        // What the report shows while it is open.
        dialogs().setModalHandler([this](QWidget* window) {
            // The handler is called for other modal windows as well; those are left alone.
            if (window != Form2)
                return;
            // Joining the cards makes one entry per showing, so an empty report adds an empty
            // string and is still counted.
            shownCards.append(cardColumn(*Form2->StringGrid1).join(QLatin1Char(',')));
            QTest::mouseClick(Form2->BitBtn1, Qt::LeftButton);
            EXPECT_FALSE(Form2->isVisible()) << "\"Закрыть\" closes the report";
        });
    }

    // The one-storekeeper report for the storekeeper typed or chosen in the card index.
    void reportForStorekeeper(const QString& comboText)
    {
        // A text that is no entry gives index -1, which leaves nothing selected. The edit text is
        // set afterwards because changing the index rewrites it.
        Form3->ComboBox1->setCurrentIndex(Form3->ComboBox1->findText(comboText));
        Form3->ComboBox1->setEditText(comboText);
        QTest::mouseClick(Form3->BitBtn2, Qt::LeftButton);
    }

    QStringList shownCards; // one entry per showing of the report
};

TEST_F(BalanceReportTest, HeadingsAndWidthsAreInPlaceFromStartUp)
{
    platform::TextGrid& grid = *Form2->StringGrid1;
    EXPECT_EQ(grid.columnCount(), 12);
    EXPECT_EQ(grid.fixedRows(), 1);
    EXPECT_EQ(rowTexts(grid, 0), headings);
    QList<int> widths;
    for (int c = 0; c < 12; ++c)
        widths << grid.columnWidth(c);
    // Column 8 is 1 px wider than designed, so that its heading "№ кладовщ." shows whole.
    EXPECT_EQ(widths, QList<int>({44, 92, 64, 92, 112, 304, 64, 64, 67, 54, 46, 96}));
}

TEST_F(BalanceReportTest, AllBalancesListsEveryRecordAndLeavesTheQueryOpen)
{
    QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);

    // The list is indexed on the next line, so a wrong size has to end the test here.
    ASSERT_EQ(dialogs().modalWindows().size(), 1u);
    EXPECT_EQ(dialogs().modalWindows()[0], Form2);
    EXPECT_EQ(shownCards, QStringList({"0012,0013,0014,0015"}));
    const platform::TextGrid& grid = *Form2->StringGrid1;
    EXPECT_EQ(rowTexts(grid, 1),
              QStringList({"0012", "01", "15.12.2026", "ЗК0012", "ЧТО-0012", "Корпус КР-1", "12,5",
                           "1,25", "1", "72", "шт", "10"}));
    // Cards 0013 and 0014 are stored with "кг" and a blank unit, yet the report is expected to
    // show "шт" in column 10 of every row.
    for (int r = 1; r < grid.rowCount(); ++r)
        EXPECT_EQ(grid.cell(10, r), "шт") << "row " << r;
    EXPECT_EQ(rowTexts(grid, 0), headings);
    // This report leaves the query open, while the one-storekeeper report closes it.
    EXPECT_TRUE(Form1->Query1->Active());
    EXPECT_FALSE(Form2->isVisible());

    // The menu entry runs the same report.
    Form1->N6->trigger();
    EXPECT_EQ(shownCards.size(), 2);
    EXPECT_EQ(shownCards.back(), shownCards.front());
}

TEST_F(BalanceReportTest, OneStorekeeperListsOnlyThatStorekeepersRecords)
{
    struct Case
    {
        QString comboText;
        QString cards;
    };
    // A typed "3" does not pick "3. Гольдина Ф.Ш.", because findText compares the whole entry by
    // default. It therefore lists card 0015 of storekeeper 0, not card 0013.
    const Case cases[] = {
        {"1. Ардинова О.Т.", "0012,0014"},
        {"3. Гольдина Ф.Ш.", "0013"},
        {"5. Жилкова Ц.Э.", ""},
        // Typed text names no entry: storekeeper number 0.
        {"Петрова", "0015"},
        {"3", "0015"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comboText.toStdString());
        shownCards.clear();
        // Attached anew for each case, so that the check after the report does not depend on how
        // the previous case left the grid.
        Form3->DBGrid1->setDataSource(Form1->DataSource1);
        reportForStorekeeper(c.comboText);
        EXPECT_EQ(shownCards, QStringList({c.cards}));
        EXPECT_FALSE(Form1->Query1->Active());
        EXPECT_EQ(Form3->DBGrid1->dataSource(), Form1->DataSource1);
    }
    // The statement stays in the query after it closes. The last case typed "3", hence number 0 in
    // the condition.
    EXPECT_EQ(Form1->Query1->SQL.text(), "Select * from 'OSGP.DBF' where NKL = '0'");
}

// The same grid is filled with four records, one, none and four again, so rows left from a longer
// report would show up in a shorter one.
TEST_F(BalanceReportTest, EachFillShowsOnlyItsOwnRows)
{
    platform::TextGrid& grid = *Form2->StringGrid1;
    QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);
    // Four records and the heading row.
    EXPECT_EQ(grid.rowCount(), 5);

    reportForStorekeeper("3. Гольдина Ф.Ш.");
    EXPECT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(grid.cell(0, 1), "0013");

    reportForStorekeeper("5. Жилкова Ц.Э.");
    EXPECT_EQ(grid.rowCount(), 1);
    // With no records the grid shrinks to its heading row, which must remain a fixed one.
    EXPECT_EQ(grid.fixedRows(), 1);
    EXPECT_EQ(rowTexts(grid, 0), headings);

    QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);
    EXPECT_EQ(shownCards, QStringList({"0012,0013,0014,0015", "0013", "", "0012,0013,0014,0015"}));
    EXPECT_EQ(rowTexts(grid, 0), headings);
}

TEST_F(BalanceReportTest, NoStorekeeperChosenStopsWithAMessage)
{
    // The query is opened by hand with all four records. A report that went ahead would close it,
    // so finding it still open below shows that the refusal came before the query was touched.
    Form1->Query1->Close();
    Form1->Query1->SQL.Clear();
    Form1->Query1->SQL.Add(report::allBalancesStatement());
    Form1->Query1->Open();
    // Both the index and the text must be empty: a text without an entry counts as storekeeper 0
    // and would run the report.
    Form3->ComboBox1->setCurrentIndex(-1);
    Form3->ComboBox1->setEditText(QString());

    QTest::mouseClick(Form3->BitBtn2, Qt::LeftButton);

    dialogs().expectMessages({"Выбирете сначала кладовщика"});
    EXPECT_TRUE(dialogs().modalWindows().empty());
    EXPECT_TRUE(Form1->Query1->Active());
    EXPECT_EQ(Form3->DBGrid1->dataSource(), Form1->DataSource1);
    EXPECT_EQ(Form3->DBGrid1->model()->rowCount(), 4);
}

// Has no SetUp of its own, so the test can write its table before the windows are created.
class BlankFieldReportTest : public WindowsTest
{};

TEST_F(BlankFieldReportTest, BlankFieldsShowAsEmptyCellsAndTheReportOpens)
{
    writeBalances(test.folder(), {{.card = "0012", .name = "Корпус", .storekeeper = "1"},
                                  {.card = "0013",
                                   .name = "",
                                   .storekeeper = "1",
                                   .weight = "",
                                   .date = "",
                                   .quantity = ""}});
    createWindows();

    QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);

    EXPECT_EQ(dialogs().modalWindows().size(), 1u);
    const platform::TextGrid& grid = *Form2->StringGrid1;
    ASSERT_EQ(grid.rowCount(), 3);
    // Row 2 is the second record. The date, name, weight and quantity are empty in columns 2, 5, 7
    // and 11, and the values around them keep their places.
    EXPECT_EQ(rowTexts(grid, 2), QStringList({"0013", "01", "", "ЗК0013", "ЧТО-0013", "", "12,5",
                                              "", "1", "72", "шт", ""}));
}

class MissingBalanceTableTest : public WindowsTest
{};

TEST_F(MissingBalanceTableTest, BothReportsShowTheErrorAndNotTheWindow)
{
    // No balance table is written before this, so opening the query has to fail in both reports.
    createWindows();

    QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);
    EXPECT_TRUE(dialogs().takeError().contains("OSGP.DBF"));
    EXPECT_TRUE(dialogs().modalWindows().empty());

    // A storekeeper must be chosen, or the report would stop at its message before reaching the
    // table.
    Form3->ComboBox1->setCurrentIndex(1);
    QTest::mouseClick(Form3->BitBtn2, Qt::LeftButton);
    EXPECT_TRUE(dialogs().takeError().contains("OSGP.DBF"));
    EXPECT_TRUE(dialogs().modalWindows().empty());
    // The failed report must leave the query closed and the card index grid attached to its data
    // source again.
    EXPECT_FALSE(Form1->Query1->Active());
    EXPECT_EQ(Form3->DBGrid1->dataSource(), Form1->DataSource1);
}

} // namespace
