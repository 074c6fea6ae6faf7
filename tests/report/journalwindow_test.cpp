// "Журнал изменений": the journal written by store::JournalWriter listed newest first, field
// for field; the filters, alone and together, applied by Enter in each of them; one card's
// history from the card index; a journal that is not there yet and one that does not read.

#include "tests/report/reportfixture.h"

#include "platform/maskedit.h"
#include "platform/textgrid.h"
#include "report/journalwindow.h"
#include "store/dataset.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

using namespace reporttest;

namespace {

// The hour of each listed record, which tells the six changes apart.
QStringList listedHours(const platform::TextGrid& grid)
{
    QStringList hours;
    for (int r = grid.fixedRows(); r < grid.rowCount(); ++r)
        hours << grid.cell(1, r).left(2);
    return hours;
}

QStringList rowTexts(const platform::TextGrid& grid, int row)
{
    QStringList texts;
    for (int c = 0; c < grid.columnCount(); ++c)
        texts << grid.cell(c, row);
    return texts;
}

const QStringList storekeepers = {"1. Ардинова О.Т.", "2. Бранцева Р.Г.", "3. Гольдина Ф.Ш.",
                                  "4. Дервенко Я.Ю.", "5. Жилкова Ц.Э."};

class JournalWindowTest : public ::testing::Test
{
protected:
    void SetUp() override { writeJournal(test.folder(), sixChanges()); }

    TestSession test;
};

TEST_F(JournalWindowTest, ListsEveryRecordNewestFirstFieldForField)
{
    report::JournalWindow window(test.session(), storekeepers);
    window.readJournal();
    const platform::TextGrid& grid = *window.Grid;
    EXPECT_EQ(listedHours(grid), QStringList({"13", "12", "11", "10", "09", "08"}));
    EXPECT_EQ(rowTexts(grid, 0),
              QStringList({"Дата", "Время", "Компьютер", "Пользователь", "Кладовщик", "Таблица",
                           "Операция", "№ карт.", "№ накладной", "Наименование", "Дата записи",
                           "Было", "Стало", "Причина"}));
    // A deletion has no quantity after it, a reversal its reason.
    EXPECT_EQ(rowTexts(grid, 1),
              QStringList({"20.12.2026", "13:00:00", "СКЛАД-1", "ardinova", "1", "OSGP.DBF",
                           "удалено", "0012", "", "КОРПУС КР-1", "01.12.2026", "12", "", ""}));
    EXPECT_EQ(rowTexts(grid, 2),
              QStringList({"15.12.2026", "12:00:00", "СКЛАД-1", "ardinova", "2", "Prin.dbf",
                           "сторно", "", "0101", "БОЛТ М10", "01.12.2026", "7", "3", "пересорт"}));
    EXPECT_EQ(grid.cell(11, 6), "") << "an addition has no quantity before it";
    EXPECT_EQ(window.CountLabel->text(), "Показано записей: 6 из 6");
    test.dialogs().expectNothingShown();
}

TEST_F(JournalWindowTest, FiltersAloneAndTogetherAppliedByEnterInAFilter)
{
    report::JournalWindow window(test.session(), storekeepers);
    window.readJournal();
    struct Case
    {
        const char* what;
        QString from, to;
        int storekeeper, table, operation;
        QString name;
        QWidget* enterIn;
        QStringList hours;
    };
    const std::vector<Case> cases = {
        {"from a day on", "05.12.2026", "", 0, 0, 0, "", window.FromEdit, {"13", "12", "11", "10"}},
        {"up to a day", "", "05.12.2026", 0, 0, 0, "", window.ToEdit, {"10", "09", "08"}},
        {"a range", "02.12.2026", "10.12.2026", 0, 0, 0, "", window.ToEdit, {"11", "10", "09"}},
        {"storekeeper", "", "", 2, 0, 0, "", window.StorekeeperBox, {"12", "09"}},
        {"table", "", "", 0, 2, 0, "", window.TableBox, {"12", "09"}},
        {"operation", "", "", 0, 0, 2, "", window.OperationBox, {"11", "10"}},
        {"name in another letter case", "", "", 0, 0, 0, "болт", window.NameEdit, {"12", "09"}},
        {"name anywhere", "", "", 0, 0, 0, "КР-1", window.NameEdit, {"13", "10", "08"}},
        {"together", "02.12.2026", "", 1, 1, 0, "корпус", window.NameEdit, {"13", "10"}},
        {"nothing passes", "", "", 0, 1, 4, "", window.OperationBox, {}},
        {"every filter back to all",
         "",
         "",
         0,
         0,
         0,
         "",
         window.NameEdit,
         {"13", "12", "11", "10", "09", "08"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [edit, text] : {std::pair{window.FromEdit, c.from}, {window.ToEdit, c.to}})
            text.isEmpty() ? edit->clear() : edit->setText(text);
        window.StorekeeperBox->setCurrentIndex(c.storekeeper);
        window.TableBox->setCurrentIndex(c.table);
        window.OperationBox->setCurrentIndex(c.operation);
        window.NameEdit->setText(c.name);
        QTest::keyClick(c.enterIn, Qt::Key_Return);
        EXPECT_EQ(listedHours(*window.Grid), c.hours);
        EXPECT_EQ(window.CountLabel->text(),
                  QStringLiteral("Показано записей: %1 из 6").arg(c.hours.size()));
    }
    test.dialogs().expectNothingShown();

    // A date that does not read says so and keeps what is listed.
    window.FromEdit->setText("31.02.2026");
    window.StorekeeperBox->setCurrentIndex(2);
    window.ShowButton->click();
    test.dialogs().expectMessages({"Неверная дата: 31.02.2026"});
    EXPECT_EQ(listedHours(*window.Grid).size(), 6);
}

// The name filter finds a name as the other windows' name searches do: whatever the letter case
// of the text typed and of the name stored, and ё as е both ways.
TEST_F(JournalWindowTest, TheNameFilterIgnoresLetterCaseAndYo)
{
    writeJournal(test.folder(),
                 {{QDateTime(QDate(2026, 12, 21), QTime(14, 0, 0)),
                   journalEntry(store::tables::balanceFile, store::JournalOperation::Added, "1",
                                "0016", "Пружина ёлочная", std::nullopt, 4)}});
    report::JournalWindow window(test.session(), storekeepers);
    window.readJournal();
    for (const char* typed : {"ПРУЖИНА ЕЛОЧ", "пружина", "Ёлочная", "ЕЛОЧНАЯ"}) {
        SCOPED_TRACE(typed);
        window.NameEdit->setText(QString::fromUtf8(typed));
        QTest::keyClick(window.NameEdit, Qt::Key_Return);
        EXPECT_EQ(listedHours(*window.Grid), QStringList({"14"}));
    }
}

// A card's history is its balance record's: the product's records in the balance table, also
// those from before a save gave it another card number; another product under the same card
// number of another storekeeper is not in it.
TEST_F(JournalWindowTest, CardHistoryListsThatCardOfTheBalanceTableAlone)
{
    writeJournal(test.folder(),
                 {{QDateTime(QDate(2026, 12, 21), QTime(14, 0, 0)),
                   journalEntry(store::tables::balanceFile, store::JournalOperation::Added, "1",
                                "0015", "КОРПУС КР-1", std::nullopt, 4)}});
    report::JournalWindow window(test.session(), storekeepers,
                                 report::JournalCard{"0015", "КОРПУС КР-1"});
    window.readJournal();
    EXPECT_EQ(listedHours(*window.Grid), QStringList({"14", "13", "10", "08"}));
    report::JournalWindow first(test.session(), storekeepers,
                                report::JournalCard{"0012", "КОРПУС КР-1"});
    first.readJournal();
    EXPECT_EQ(listedHours(*first.Grid), QStringList({"14", "13", "10", "08"}));
    EXPECT_EQ(first.TitleLabel->text(), "История карты № 0012 «КОРПУС КР-1»");
    EXPECT_EQ(first.windowTitle(), "Журнал изменений: карта № 0012");
    // The other filters narrow the card's records further.
    first.OperationBox->setCurrentIndex(2);
    first.ShowButton->click();
    EXPECT_EQ(listedHours(*first.Grid), QStringList({"10"}));
}

// The window as the menu entry opens it, over the main window.
class JournalMenuTest : public WindowsTest
{
protected:
    // Chooses "Журнал изменений" and runs check while the window is shown.
    void withJournal(const std::function<void(report::JournalWindow&)>& check)
    {
        bool shown = false;
        dialogs().setModalHandler([&](QWidget* window) {
            auto* journal = qobject_cast<report::JournalWindow*>(window);
            ASSERT_NE(journal, nullptr);
            shown = true;
            check(*journal);
        });
        mainWindow().N14->trigger();
        EXPECT_TRUE(shown);
    }
};

TEST_F(JournalMenuTest, MissingJournalShowsAnEmptyListThatSaysSo)
{
    createWindows();
    withJournal([](report::JournalWindow& journal) {
        EXPECT_EQ(journal.Grid->rowCount(), 1) << "the headings alone";
        EXPECT_EQ(journal.CountLabel->text(), "Журнал изменений пока пуст.");
    });
    dialogs().expectNothingShown();
    EXPECT_FALSE(QFile::exists(test.path("JOURNAL.DBF"))) << "reading makes no journal";
}

TEST_F(JournalMenuTest, DamagedJournalShowsTheEngineErrorAndNoWindow)
{
    writeJournal(test.folder(), sixChanges());
    QFile file(test.path("JOURNAL.DBF"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(8));
    file.write("\xff\xff"); // a header longer than the file
    file.close();
    createWindows();
    dialogs().setModalHandler([](QWidget*) { ADD_FAILURE() << "no window for a damaged journal"; });
    mainWindow().N14->trigger();
    EXPECT_TRUE(dialogs().takeError().contains("JOURNAL.DBF"));
}

// The card index asks for the chosen card's history; with none chosen it says so.
TEST_F(JournalMenuTest, CardIndexOpensTheChosenCardsHistory)
{
    writeBalances(test.folder(), {{.card = "0012", .name = "КОРПУС КР-1", .storekeeper = "1"}});
    writeJournal(test.folder(), sixChanges());
    createWindows();
    QStringList titles;
    dialogs().setModalHandler([&](QWidget* window) {
        if (auto* journal = qobject_cast<report::JournalWindow*>(window)) {
            titles << journal->TitleLabel->text();
            EXPECT_EQ(listedHours(*journal->Grid), QStringList({"13", "10", "08"}));
            return;
        }
        ASSERT_EQ(window, &cardIndex());
        TForm3& index = cardIndex();
        index.BitBtn3->click();
        dialogs().expectMessages({"Выберите карточку в списке"});
        index.ComboBox1->setCurrentIndex(0);
        index.Edit1->setText("0012");
        index.Image1Click();
        index.BitBtn3->click();
        index.DBGrid1->setFocus();
        QTest::keyClick(index.DBGrid1, Qt::Key_Return);
    });
    mainWindow().BitBtn3->click();
    EXPECT_EQ(titles, QStringList(2, "История карты № 0012 «КОРПУС КР-1»"));
    dialogs().expectNothingShown();
}

} // namespace
