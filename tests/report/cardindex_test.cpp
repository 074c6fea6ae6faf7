/*
 * Works the card index window with keys and clicks over a balance table in the test folder,
 * covering search, column widths and deletion. A search fills Query1 of the main window, which the
 * grid shows, so closing that query empties the grid. CardIndexTest writes the table and offers
 * helpers that choose a storekeeper, type a search and read the rows back. CardDeleteTest builds
 * on it: it lists the cards of storekeeper 1, clicks the second and keeps the bytes of the file,
 * so that a test can tell whether a deletion reached the disk.
 */
#include "tests/report/reportfixture.h"

#include "report/datagrid.h"
#include "store/dataset.h"
#include "store/errors.h"
#include "store/tables.h"
#include "tests/support/independentreaders.h"
#include "tests/support/tablebuilder.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

using namespace reporttest;

namespace {

class CardIndexTest : public WindowsTest
{
protected:
    void SetUp() override
    {
        WindowsTest::SetUp();
        // Number 0012 belongs to two storekeepers, so a search that ignored the storekeeper would
        // find two rows. Other records carry quotes in the number and name, the same word in both
        // letter cases, and storekeeper 0 for typed text. Quantity 37 marks card 0120 for the
        // journal check.
        writeBalances(
            test.folder(),
            {
                {.card = "0012", .name = "Корпус КР-1", .storekeeper = "1"},
                {.card = "0120", .name = "КОРПУС БОЛЬШОЙ", .storekeeper = "1", .quantity = "37"},
                {.card = "0012", .name = "КОРПУС ЧУЖОЙ", .storekeeper = "2"},
                {.card = "1'2\"", .name = "БОЛТ \"М10\" O'NEIL", .storekeeper = "1"},
                {.card = "0300", .name = "ВТУЛКА ABC", .storekeeper = "1"},
                {.card = "0301", .name = "втулка малая", .storekeeper = "1"},
                {.card = "0400", .name = "КОРПУС СТРАННЫЙ", .storekeeper = "0"},
            });
        createWindows();
        // Shown without a modal loop, so the tests can send keys and clicks directly.
        cardIndex().show();
    }

    // Also serves for a name that is not in the list: the index becomes -1 and the text stays as
    // typed. Setting the text first would lose it to the index change.
    void chooseStorekeeper(const QString& text)
    {
        cardIndex().ComboBox1->setCurrentIndex(cardIndex().ComboBox1->findText(text));
        cardIndex().ComboBox1->setEditText(text);
    }

    // Types the text but starts no search; the caller presses Enter or clicks the magnifier. A
    // failed ASSERT in here leaves this helper only, and the calling test goes on.
    void typeSearch(bool byName, const QString& text)
    {
        QTest::mouseClick(byName ? cardIndex().RadioButton2 : cardIndex().RadioButton1,
                          Qt::LeftButton);
        // Typed keys are added to what the box holds, so the text of the previous search has to go
        // first.
        cardIndex().Edit1->clear();
        typeText(cardIndex().Edit1, text);
        ASSERT_EQ(cardIndex().Edit1->text(), text);
    }

    // The grid's rows as "card|name".
    QStringList gridRows()
    {
        const QAbstractItemModel* model = cardIndex().DBGrid1->model();
        QStringList rows;
        // A closed query has no rows in the model, which gives an empty list.
        for (int r = 0; r < model->rowCount(); ++r)
            rows << model->index(r, 0).data().toString() + "|" +
                        model->index(r, 1).data().toString();
        return rows;
    }
};

TEST_F(CardIndexTest, EnterAndTheMagnifierSearchInTheChosenMode)
{
    struct Case
    {
        const char* title;
        QString storekeeper;
        bool byName;
        QString text;
        QStringList rows;
    };
    // Card numbers are compared whole, so "12" finds neither 0012 nor 0120, while a name matches
    // anywhere. "корп%ой" finds "КОРПУС БОЛЬШОЙ", where "ПУС БОЛЬШ" stands for the percent sign,
    // but not "Корпус КР-1", which has no "ой" after it. An empty name lists the five cards of
    // storekeeper 1 out of the seven records.
    const Case cases[] = {
        {"whole card number", "1. Ардинова О.Т.", false, "0012", {"0012|Корпус КР-1"}},
        {"other storekeeper", "2. Бранцева Р.Г.", false, "0012", {"0012|КОРПУС ЧУЖОЙ"}},
        {"part of a number", "1. Ардинова О.Т.", false, "12", {}},
        {"quotes in a number", "1. Ардинова О.Т.", false, "1'2\"", {"1'2\"|БОЛТ \"М10\" O'NEIL"}},
        {"typed storekeeper", "Иванова", false, "0400", {"0400|КОРПУС СТРАННЫЙ"}},
        {"name anywhere",
         "1. Ардинова О.Т.",
         true,
         "орпус",
         {"0012|Корпус КР-1", "0120|КОРПУС БОЛЬШОЙ"}},
        {"every letter case",
         "1. Ардинова О.Т.",
         true,
         "втулка",
         {"0300|ВТУЛКА ABC", "0301|втулка малая"}},
        {"latin", "1. Ардинова О.Т.", true, "abc", {"0300|ВТУЛКА ABC"}},
        {"quotes in a name",
         "1. Ардинова О.Т.",
         true,
         "\"м10\" o'neil",
         {"1'2\"|БОЛТ \"М10\" O'NEIL"}},
        // In the name's LIKE pattern % and _ are wildcards; the card number is compared whole.
        {"percent in a name", "1. Ардинова О.Т.", true, "корп%ой", {"0120|КОРПУС БОЛЬШОЙ"}},
        {"underscore in a name",
         "1. Ардинова О.Т.",
         true,
         "в_улка",
         {"0300|ВТУЛКА ABC", "0301|втулка малая"}},
        {"percent in a number", "1. Ардинова О.Т.", false, "00%2", {}},
        {"semicolon in a name", "1. Ардинова О.Т.", true, "корпус; delete", {}},
        {"empty text lists all",
         "1. Ардинова О.Т.",
         true,
         "",
         {"0012|Корпус КР-1", "0120|КОРПУС БОЛЬШОЙ", "1'2\"|БОЛТ \"М10\" O'NEIL", "0300|ВТУЛКА ABC",
          "0301|втулка малая"}},
    };
    for (const Case& c : cases) {
        // Each case runs twice, since both ways of starting a search must give the same rows.
        for (bool byEnter : {true, false}) {
            SCOPED_TRACE(std::string(c.title) + (byEnter ? " (Enter)" : " (magnifier)"));
            // Closed so that rows of the previous run cannot pass for this one's, and so that a
            // search started by mere typing would be noticed below.
            mainWindow().Query1->Close();
            chooseStorekeeper(c.storekeeper);
            typeSearch(c.byName, c.text);
            EXPECT_FALSE(mainWindow().Query1->Active()) << "typing must not search";
            if (byEnter)
                QTest::keyClick(cardIndex().Edit1, Qt::Key_Return);
            else
                QTest::mouseClick(cardIndex().Image1, Qt::LeftButton);
            EXPECT_EQ(gridRows(), c.rows);
            // The search must leave the typed text as it was, whatever folding or quoting the
            // query needs.
            EXPECT_EQ(cardIndex().Edit1->text(), c.text);
        }
    }
    EXPECT_TRUE(cardIndex().isVisible()) << "Enter must not close the window";
}

// The name search finds a name whatever the letter case of the text and of the name, "ё" as
// "е" both ways; a search that finds nothing leaves the grid empty and says so in its line.
TEST_F(CardIndexTest, TheNameSearchIgnoresLetterCaseAndYoAndSaysWhenItFindsNothing)
{
    // Storekeeper 3 has no card in the table from SetUp, so the rows found for that number come
    // from here. Card 0005 belongs to storekeeper 2 and serves the searches that must find
    // nothing.
    writeBalances(test.folder(),
                  {
                      {.card = "0001", .name = "Шестерёнка Z-12", .storekeeper = "3"},
                      {.card = "0002", .name = "ШЕСТЕРЕНКА", .storekeeper = "3"},
                      {.card = "0003", .name = "шестеренка ёлочная", .storekeeper = "3"},
                      {.card = "0004", .name = "Ёрш ЕЛОВЫЙ", .storekeeper = "3"},
                      {.card = "0005", .name = "шестерня", .storekeeper = "2"},
                  });
    // All three become "шестеренка" once letter case and ё are evened out, so each spelling typed
    // below must find the same three rows.
    const QStringList gears = {"0001|Шестерёнка Z-12", "0002|ШЕСТЕРЕНКА",
                               "0003|шестеренка ёлочная"};
    const struct
    {
        const char* title;
        bool byName;
        QString text;
        QStringList rows; // none: the line names the text
    } cases[] = {
        {"small letters", true, "шестеренка", gears},
        {"capitals", true, "ШЕСТЕРЕНКА", gears},
        {"mixed", true, "шЕсТеРеНкА", gears},
        {"ё for е", true, "шестерёнка", gears},
        {"Ё for е", true, "ЁЛОЧ", {"0003|шестеренка ёлочная"}},
        {"е for ё", true, "ерш", {"0004|Ёрш ЕЛОВЫЙ"}},
        {"latin", true, "z-12", {"0001|Шестерёнка Z-12"}},
        {"another storekeeper's", true, "шестерня", {}},
        {"no such name", true, "фланец", {}},
        {"no such card", false, "0005", {}},
    };
    chooseStorekeeper("3. Гольдина Ф.Ш.");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        typeSearch(c.byName, c.text);
        QTest::keyClick(cardIndex().Edit1, Qt::Key_Return);
        EXPECT_EQ(gridRows(), c.rows);
        // The text is quoted as typed: "фланец" gives "Ничего не найдено: «фланец»". A search with
        // rows must clear the line left by an earlier one.
        EXPECT_EQ(cardIndex().Label5->text(),
                  c.rows.isEmpty() ? QStringLiteral("Ничего не найдено: «%1»").arg(c.text)
                                   : QString());
        // The label stays visible even when its text is empty.
        EXPECT_EQ(cardIndex().Label5->isVisible(), true);
        // An empty result is told in the line alone, without a message box.
        dialogs().expectNothingShown();
    }
    // The line speaks of the last search only: the window opened again starts without it.
    cardIndex().hide();
    // The last case left "Ничего не найдено: «0005»" in the line, so an empty text here comes from
    // the reopening.
    cardIndex().show();
    EXPECT_EQ(cardIndex().Label5->text(), QString());
}

TEST_F(CardIndexTest, SearchWithoutStorekeeperOnlyAsks)
{
    // With the query closed, any search that went ahead would show as an active query.
    mainWindow().Query1->Close();
    // No storekeeper is chosen when the program starts.
    EXPECT_EQ(cardIndex().ComboBox1->currentIndex(), -1);
    EXPECT_EQ(cardIndex().ComboBox1->currentText(), "");
    // An empty text is a valid search that lists all cards, so the missing storekeeper is the only
    // thing that can stop it.
    typeSearch(true, "");
    QTest::keyClick(cardIndex().Edit1, Qt::Key_Return);
    QTest::mouseClick(cardIndex().Image1, Qt::LeftButton);
    // One message for Enter and one for the magnifier.
    dialogs().expectMessages({"Выберите сначала кладовщика", "Выберите сначала кладовщика"});
    EXPECT_FALSE(mainWindow().Query1->Active());
    EXPECT_EQ(cardIndex().DBGrid1->model()->rowCount(), 0);
}

TEST_F(CardIndexTest, GridIsEmptyAfterTheReportAndOnEveryOpening)
{
    // SetUp has already shown the window, but here the main window has to open it modally.
    cardIndex().hide();
    int openings = 0;
    // Called for every modal window, including the report started from within the first opening.
    // That nested call must return at once, or it would be counted as another opening.
    dialogs().setModalHandler([&](QWidget* window) {
        if (window != &cardIndex())
            return;
        ++openings;
        EXPECT_EQ(cardIndex().DBGrid1->model()->rowCount(), 0) << "opening " << openings;
        if (openings == 1) {
            chooseStorekeeper("1. Ардинова О.Т.");
            typeSearch(true, "корпус");
            QTest::keyClick(cardIndex().Edit1, Qt::Key_Return);
            EXPECT_EQ(gridRows(), QStringList({"0012|Корпус КР-1", "0120|КОРПУС БОЛЬШОЙ"}));
            QTest::mouseClick(cardIndex().BitBtn2, Qt::LeftButton); // the report, then back here
            // The report uses the same query and closes it, so the rows found before it are gone.
            EXPECT_EQ(cardIndex().DBGrid1->model()->rowCount(), 0);
            // The storekeeper, mode and text are still in place, so Enter alone brings the two
            // rows back.
            QTest::keyClick(cardIndex().Edit1, Qt::Key_Return);
            EXPECT_EQ(cardIndex().DBGrid1->model()->rowCount(), 2);
            QTest::mouseClick(cardIndex().BitBtn1, Qt::LeftButton);
            EXPECT_FALSE(cardIndex().isVisible());
        } else {
            // The choices outlast the window's closing; only the rows are cleared between
            // openings.
            EXPECT_EQ(cardIndex().ComboBox1->currentText(), "1. Ардинова О.Т.");
            EXPECT_TRUE(cardIndex().RadioButton2->isChecked());
            EXPECT_EQ(cardIndex().Edit1->text(), "корпус");
        }
    });

    // The button and the menu entry each open the window once.
    QTest::mouseClick(mainWindow().BitBtn3, Qt::LeftButton);
    mainWindow().N7->trigger();

    EXPECT_EQ(openings, 2);
    // The card index, the report opened from it, and the card index again.
    ASSERT_EQ(dialogs().modalWindows().size(), 3u);
    EXPECT_EQ(dialogs().modalWindows()[1], Form2);
}

// The number column keeps its 70 pixels and the name column takes the whole change: 405 + 100 =
// 505, then 505 - 150 = 355.
TEST_F(CardIndexTest, NameColumnFollowsTheGridWidth)
{
    EXPECT_EQ(cardIndex().DBGrid1->columnWidth(0), 70);
    EXPECT_EQ(cardIndex().DBGrid1->columnWidth(1), 405);
    cardIndex().resize(cardIndex().width() + 100, cardIndex().height() + 40);
    EXPECT_EQ(cardIndex().DBGrid1->width(), 598);
    EXPECT_EQ(cardIndex().DBGrid1->columnWidth(0), 70);
    EXPECT_EQ(cardIndex().DBGrid1->columnWidth(1), 505);
    cardIndex().resize(cardIndex().width() - 150, cardIndex().height());
    EXPECT_EQ(cardIndex().DBGrid1->columnWidth(1), 355);
}

class CardDeleteTest : public CardIndexTest
{
protected:
    // The base SetUp has to come first, as it writes the table and creates the windows. A failed
    // ASSERT in SetUp keeps the test body from running, so the tests can rely on five rows with
    // card 0120 current.
    void SetUp() override
    {
        CardIndexTest::SetUp();
        chooseStorekeeper("1. Ардинова О.Т.");
        typeSearch(true, "");
        QTest::keyClick(cardIndex().Edit1, Qt::Key_Return);
        ASSERT_EQ(cardIndex().DBGrid1->model()->rowCount(), 5);
        // The second card of the result, chosen with the mouse.
        report::DataGrid& grid = *cardIndex().DBGrid1;
        // An item view takes mouse events on its viewport, and visualRect gives its rectangle in
        // the viewport's coordinates.
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                          grid.visualRect(grid.model()->index(1, 1)).center());
        // Records are counted from 1 and model rows from 0, so row 1 is record 2. This is the card
        // that Ctrl+Delete will ask about.
        ASSERT_EQ(mainWindow().Query1->RecNo(), 2);
        before = testsupport::fileBytes(test.path("OSGP.DBF"));
    }

    // The balance file as it was before the deletion key; the tests that keep the card compare the
    // whole file with it.
    QByteArray before;
};

TEST_F(CardDeleteTest, ConfirmedCtrlDeleteRemovesTheCardFromTheFile)
{
    // The answer has to be ready before the key, because the question is asked while the key is
    // being handled.
    dialogs().answerNextConfirm(true);
    QTest::keyClick(cardIndex().DBGrid1, Qt::Key_Delete, Qt::ControlModifier);

    dialogs().expectConfirms({"Удалить карточку № 0120 «КОРПУС БОЛЬШОЙ»?"});
    EXPECT_EQ(gridRows(), QStringList({"0012|Корпус КР-1", "1'2\"|БОЛТ \"М10\" O'NEIL",
                                       "0300|ВТУЛКА ABC", "0301|втулка малая"}));
    // Six of the seven records remain, in their old order. The cards of storekeepers 2 and 0,
    // which the grid does not show, must be untouched.
    EXPECT_EQ(cardsOnDisk(test.path("OSGP.DBF")),
              QStringList({"0012|Корпус КР-1", "0012|КОРПУС ЧУЖОЙ", "1'2\"|БОЛТ \"М10\" O'NEIL",
                           "0300|ВТУЛКА ABC", "0301|втулка малая", "0400|КОРПУС СТРАННЫЙ"}));
    // Its journal record, with what the record held: the query itself read neither OST nor DOST.
    QString error;
    const QJsonArray journal =
        testsupport::dbfreadRecords(test.path(store::tables::journalFile), &error);
    // The first record is read next, so an unreadable or empty journal has to end the test here.
    ASSERT_EQ(journal.size(), 1) << error.toStdString();
    const QJsonObject r = journal[0].toObject();
    EXPECT_EQ(r["TABL"].toString(), "OSGP.DBF");
    EXPECT_EQ(r["OPER"].toString(), QStringLiteral("удалено"));
    EXPECT_EQ(r["NKL"].toString(), "1");
    EXPECT_EQ(r["NKART"].toString(), "0120");
    EXPECT_EQ(r["NCHTO"].toString(), QStringLiteral("КОРПУС БОЛЬШОЙ"));
    EXPECT_EQ(r["DOST"].toString(), "2026-12-15");
    // Only this card was written with quantity 37, so the value shows that the journal took it
    // from the right record.
    EXPECT_EQ(r["KOLDO"].toInt(), 37);
    // After a deletion there is no quantity left, and the field is blank, not zero.
    EXPECT_TRUE(r["KOLPOSLE"].isNull());
}

// A journal the engine will not write stops the deletion in the error box, naming it; the card
// stays in the file and in the grid.
TEST_F(CardDeleteTest, ADamagedJournalKeepsTheCard)
{
    const QString journal = test.path(store::tables::journalFile);
    QFile file(journal);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Forty equal bytes in place of a journal, which the engine must refuse.
    file.write(QByteArray(40, '\x03'));
    file.close();
    dialogs().answerNextConfirm(true);
    QTest::keyClick(cardIndex().DBGrid1, Qt::Key_Delete, Qt::ControlModifier);

    // The question still comes first; the journal stops the deletion after the user has agreed to
    // it.
    dialogs().expectConfirms({"Удалить карточку № 0120 «КОРПУС БОЛЬШОЙ»?"});
    const QString error = dialogs().takeError();
    EXPECT_TRUE(error.contains(QStringLiteral("Журнал изменений"))) << error.toStdString();
    EXPECT_TRUE(error.contains(store::shownPath(journal))) << error.toStdString();
    EXPECT_EQ(cardIndex().DBGrid1->model()->rowCount(), 5);
    EXPECT_EQ(testsupport::fileBytes(test.path("OSGP.DBF")), before);
}

TEST_F(CardDeleteTest, CancelledOrPlainDeleteLeavesTheFileAlone)
{
    dialogs().answerNextConfirm(false);
    QTest::keyClick(cardIndex().DBGrid1, Qt::Key_Delete, Qt::ControlModifier);
    // Delete without Ctrl must not even ask, so the two keys together leave a single question.
    QTest::keyClick(cardIndex().DBGrid1, Qt::Key_Delete);

    dialogs().expectConfirms({"Удалить карточку № 0120 «КОРПУС БОЛЬШОЙ»?"});
    EXPECT_EQ(cardIndex().DBGrid1->model()->rowCount(), 5);
    EXPECT_EQ(testsupport::fileBytes(test.path("OSGP.DBF")), before);
}

// The real question, answered with Enter from inside its own loop: one key must not delete.
TEST_F(CardDeleteTest, EnterOrEscapeOnTheRealQuestionKeepsTheCard)
{
    platform::QtDialogServices real;
    // The session now asks through real message boxes in place of the recording ones.
    test.session().dialogs = &real;
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Enter" : "Escape");
        QString asked;
        // The key click below does not return until the box closes, so the answer must be queued
        // beforehand. The timer then fires inside the box's own event loop.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // A failure here leaves the lambda only; asked then stays empty and the comparison
            // after the key fails too.
            ASSERT_NE(box, nullptr) << "no question asked";
            asked = box->text();
            QWidget* focused = QApplication::focusWidget();
            // The key goes to the focused widget of the box, as it would from a keyboard, or to
            // the box itself when the focus is elsewhere.
            QTest::keyClick(focused && focused->window() == box ? focused : box, key);
        });
        QTest::keyClick(cardIndex().DBGrid1, Qt::Key_Delete, Qt::ControlModifier);

        EXPECT_EQ(asked, "Удалить карточку № 0120 «КОРПУС БОЛЬШОЙ»?");
        EXPECT_EQ(cardIndex().DBGrid1->model()->rowCount(), 5);
        EXPECT_EQ(testsupport::fileBytes(test.path("OSGP.DBF")), before);
    }
    // The real services are local to this test, so the session must not keep pointing at them when
    // the fixture is taken down.
    test.session().dialogs = &dialogs();
}

} // namespace

namespace {

// The same handlers with the real boxes, answered from inside their own loops: the question of
// Ctrl+Delete comes from the grid's key event, the storekeeper message from the search box's.
TEST_F(CardDeleteTest, RealBoxesFromTheGridAndSearchKeys)
{
    dialogs().useRealBoxes(RecordingDialogs::Answer::Click);
    dialogs().answerNextConfirm(false);
    QTest::keyClick(cardIndex().DBGrid1, Qt::Key_Delete, Qt::ControlModifier);
    dialogs().expectConfirms({"Удалить карточку № 0120 «КОРПУС БОЛЬШОЙ»?"});
    EXPECT_EQ(testsupport::fileBytes(test.path("OSGP.DBF")), before);
    // The refused question changed nothing, so the same card is still current and the second key
    // asks about it again.
    dialogs().answerNextConfirm(true);
    QTest::keyClick(cardIndex().DBGrid1, Qt::Key_Delete, Qt::ControlModifier);
    dialogs().expectConfirms({"Удалить карточку № 0120 «КОРПУС БОЛЬШОЙ»?"});
    // Five cards less the one deleted.
    EXPECT_EQ(cardIndex().DBGrid1->model()->rowCount(), 4);

    // With neither an entry nor a text, Enter in the search box has to bring up the storekeeper
    // message.
    cardIndex().ComboBox1->setCurrentIndex(-1);
    cardIndex().ComboBox1->setEditText("");
    QTest::keyClick(cardIndex().Edit1, Qt::Key_Return);
    dialogs().expectMessages({"Выберите сначала кладовщика"});
    // Two deletion questions and one storekeeper message.
    EXPECT_EQ(dialogs().realBoxesAnswered(), 3);
    EXPECT_TRUE(cardIndex().isVisible());
}

} // namespace
