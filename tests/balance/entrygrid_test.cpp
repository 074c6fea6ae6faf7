// The entry grid of the main window: the catalogue listing, "Все записи", the search by name,
// the card-number editor, the storekeeper picker and the digit filter, driven through the
// real widgets.

#include "tests/balance/balancewindow.h"

#include "balance/entrygrid.h"
#include "store/dataset.h"

#include <QComboBox>
#include <QFile>
#include <QFocusEvent>
#include <functional>

namespace {

using EntryGridTest = BalanceWindowTest;

const QString unsavedEntries = QStringLiteral("Введённые данные не сохранены. Сохранить?");

// A mouse click on a cell of the entry grid.
void clickCell(int column, int row)
{
    platform::TextGrid* grid = Form1->StringGrid1;
    const QRect cell = grid->cellRect(column, row);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->viewport()->mapFrom(grid, cell.center()));
}

void enterRow(int row, const QString& card, const QString& quantity, const QString& keeper)
{
    Form1->StringGrid1->setCell(0, row, card);
    Form1->StringGrid1->setCell(4, row, quantity);
    Form1->StringGrid1->setCell(5, row, keeper);
}

TEST_F(EntryGridTest, ListsOneRowPerRecordWithUnitAndPrice)
{
    startWith(threeProducts);
    ASSERT_EQ(Form1->StringGrid1->rowCount(), 3);
    const QStringList prices = {QStringLiteral("12,5"), QStringLiteral("3"),
                                QStringLiteral("1250,75")};
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(rowTexts(row),
                  QStringList({QString(), threeProducts[row].name, QStringLiteral("шт"),
                               prices[row], QString(), QString()}));
    }
    const QList<int> widths = {60, Form1->StringGrid1->width() - 395, 60, 64, 64, 119};
    for (int column = 0; column < 6; ++column)
        EXPECT_EQ(Form1->StringGrid1->columnWidth(column), widths[column]) << column;
    EXPECT_EQ(Form1->StringGrid1->defaultRowHeight(), Form1->ComboBox1->height());
}

TEST_F(EntryGridTest, ARecordWithoutNameOrPriceListsEmptyCellsAndTheRowsStayInStep)
{
    // A stopped listing would leave later rows showing stale names, which a save would then
    // store for the wrong products.
    startWith({{QString(), QStringLiteral("5.00")},
               {QStringLiteral("АБВГ.1 Без цены"), QString()},
               {QStringLiteral("АБВГ.2 Шасси"), QStringLiteral("7.25")}});
    dialogs().expectNothingShown();
    EXPECT_EQ(rowTexts(0), QStringList({QString(), QString(), QStringLiteral("шт"),
                                        QStringLiteral("5"), QString(), QString()}));
    EXPECT_EQ(rowTexts(1), QStringList({QString(), QStringLiteral("АБВГ.1 Без цены"),
                                        QStringLiteral("шт"), QString(), QString(), QString()}));
    EXPECT_EQ(rowTexts(2),
              QStringList({QString(), QStringLiteral("АБВГ.2 Шасси"), QStringLiteral("шт"),
                           QStringLiteral("7,25"), QString(), QString()}));
}

TEST_F(EntryGridTest, TheListingKeepsOrClearsTheEnteredValuesAndDropsRowsNoLongerListed)
{
    startWith(threeProducts);
    enterRow(0, QStringLiteral("0001"), QStringLiteral("5"), QStringLiteral("2"));
    enterRow(2, QStringLiteral("0003"), QStringLiteral("9"), QStringLiteral("4"));

    store::TQuery query(test.session().storeEnvironment());
    query.SQL.Add(QStringLiteral("Select * from ") + Form1->CatalogTableRef +
                  QStringLiteral(" where NCHTO like :P"));
    query.SetParamText(QStringLiteral("P"), QStringLiteral("АБВГ%"));
    query.Open();
    const store::TextFormat format = test.session().locale.textFormat();

    balance::listCatalogue(query, *Form1->StringGrid1, false, format);
    EXPECT_EQ(Form1->StringGrid1->rowCount(), 2);
    EXPECT_EQ(rowTexts(0),
              QStringList({QStringLiteral("0001"), threeProducts[0].name, QStringLiteral("шт"),
                           QStringLiteral("12,5"), QStringLiteral("5"), QStringLiteral("2")}));

    balance::listCatalogue(query, *Form1->StringGrid1, true, format);
    EXPECT_EQ(rowTexts(0), QStringList({QString(), threeProducts[0].name, QStringLiteral("шт"),
                                        QStringLiteral("12,5"), QString(), QString()}));
    EXPECT_EQ(Form1->StringGrid1->cell(0, 2), QString());
}

TEST_F(EntryGridTest, AllRecordsListsTheWholeCatalogueAgainWithTheEntriesCleared)
{
    startWith(threeProducts);
    Form1->Edit2->setText(QStringLiteral("Крышка"));
    QTest::mouseClick(Form1->Image1, Qt::LeftButton);
    ASSERT_EQ(Form1->StringGrid1->rowCount(), 1);
    enterRow(0, QStringLiteral("0007"), QStringLiteral("3"), QStringLiteral("5"));

    dialogs().answerNextQuestion(platform::DialogServices::SaveAnswer::Discard);
    QTest::mouseClick(Form1->BitBtn4, Qt::LeftButton);
    dialogs().expectQuestions({unsavedEntries});
    EXPECT_EQ(listedNames(),
              QStringList({threeProducts[0].name, threeProducts[1].name, threeProducts[2].name}));
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(Form1->StringGrid1->cell(0, row), QString());
        EXPECT_EQ(Form1->StringGrid1->cell(4, row), QString());
        EXPECT_EQ(Form1->StringGrid1->cell(5, row), QString());
    }
    EXPECT_TRUE(Form1->Query1->Active());
    dialogs().expectNothingShown();
}

const QList<CatalogueRecord> mixedCase = {
    {QStringLiteral("АБВГ.1 Корпус"), QStringLiteral("1.00")},
    {QStringLiteral("АБВГ.2 КОРПУС"), QStringLiteral("2.00")},
    {QStringLiteral("АБВГ.3 Крышка"), QStringLiteral("3.00")},
    {QStringLiteral("ЕЖЗИ.4 плата ёлочная"), QStringLiteral("4.00")},
    {QStringLiteral("ЁЖИК.5 Bolt M8"), QStringLiteral("5.00")},
};

TEST_F(EntryGridTest, EnterInTheSearchBoxFindsTheNameWhateverItsLetterCaseAndYo)
{
    struct Case
    {
        const char* name;
        QString text;
        QStringList listed; // empty: nothing found, the grid as it was and the line says so
    };
    const QList<Case> cases = {
        {"as stored", QStringLiteral("Корпус"), {mixedCase[0].name, mixedCase[1].name}},
        {"small letters", QStringLiteral("корпус"), {mixedCase[0].name, mixedCase[1].name}},
        {"capitals", QStringLiteral("КРЫШ"), {mixedCase[2].name}},
        {"mixed", QStringLiteral("кОрПуС"), {mixedCase[0].name, mixedCase[1].name}},
        {"ё for е", QStringLiteral("ёжз"), {mixedCase[3].name}},
        {"е for ё", QStringLiteral("елочн"), {mixedCase[3].name}},
        {"Е for Ё", QStringLiteral("ЕЖИК"), {mixedCase[4].name}},
        {"latin", QStringLiteral("bolt m8"), {mixedCase[4].name}},
        {"empty text",
         QString(),
         {mixedCase[0].name, mixedCase[1].name, mixedCase[2].name, mixedCase[3].name,
          mixedCase[4].name}},
        {"nothing found", QStringLiteral("Фланец"), {}},
        // The text is a value, never part of the statement; inside the LIKE pattern its % and
        // _ are the dialect's wildcards, everything else is itself.
        {"quotes", QStringLiteral("' or NCHTO like '"), {}},
        {"percent", QStringLiteral("абвг%ышка"), {mixedCase[2].name}},
        {"underscore", QStringLiteral("_ КОРПУС"), {mixedCase[0].name, mixedCase[1].name}},
        {"semicolon", QStringLiteral("Корпус'; select * from KACZCH"), {}},
    };
    startWith(mixedCase);
    bool typedRowLeft = false; // by a search that found nothing
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (typedRowLeft)
            dialogs().answerNextQuestion(platform::DialogServices::SaveAnswer::Discard);
        QTest::mouseClick(Form1->BitBtn4, Qt::LeftButton);
        dialogs().takeQuestions();
        EXPECT_EQ(Form1->Label10->text(), QString()) << "the listing clears the line";
        typedRowLeft = c.listed.isEmpty();
        enterRow(0, QStringLiteral("0001"), QStringLiteral("5"), QStringLiteral("2"));
        const QStringList before = rowTexts(0);

        Form1->Edit2->setFocus();
        Form1->Edit2->clear();
        typeText(Form1->Edit2, c.text);
        // Typing alone does not search.
        EXPECT_EQ(rowTexts(0), before);
        // A search that lists drops the row typed: the storekeeper lets it go.
        if (!c.listed.isEmpty())
            dialogs().answerNextQuestion(platform::DialogServices::SaveAnswer::Discard);
        QTest::keyClick(Form1->Edit2, Qt::Key_Return);

        if (c.listed.isEmpty()) {
            EXPECT_EQ(Form1->StringGrid1->rowCount(), 5);
            EXPECT_EQ(rowTexts(0), before);
            EXPECT_EQ(Form1->Label10->text(),
                      QStringLiteral("Ничего не найдено: «%1»").arg(c.text));
            EXPECT_TRUE(Form1->Label10->isVisible());
        } else {
            dialogs().expectQuestions({unsavedEntries});
            EXPECT_EQ(listedNames(), c.listed);
            EXPECT_EQ(Form1->StringGrid1->cell(0, 0), QString());
            EXPECT_EQ(Form1->Label10->text(), QString());
        }
        EXPECT_EQ(Form1->Edit2->text(), c.text);
        dialogs().expectNothingShown();
    }

    // A search that finds something after one that found nothing clears the line.
    ASSERT_FALSE(Form1->Label10->text().isEmpty());
    Form1->Edit2->setText(QStringLiteral("ПЛАТА"));
    dialogs().answerNextQuestion(platform::DialogServices::SaveAnswer::Discard);
    QTest::keyClick(Form1->Edit2, Qt::Key_Return);
    dialogs().expectQuestions({unsavedEntries});
    EXPECT_EQ(Form1->Label10->text(), QString());
    EXPECT_EQ(listedNames(), QStringList({mixedCase[3].name}));
}

TEST_F(EntryGridTest, TheMagnifierSearchesAndASearchThatCannotOpenShowsTheErrorAndKeepsTheGrid)
{
    startWith(threeProducts);
    Form1->Edit2->setText(QStringLiteral("ПЛАТА"));
    QTest::mouseClick(Form1->Image1, Qt::LeftButton);
    EXPECT_EQ(listedNames(), QStringList({threeProducts[2].name}));

    enterRow(0, QStringLiteral("0001"), QStringLiteral("5"), QStringLiteral("2"));
    const QStringList before = rowTexts(0);
    ASSERT_TRUE(QFile::remove(test.path(QStringLiteral("KACZCH.DBF"))));
    QTest::mouseClick(Form1->Image1, Qt::LeftButton);
    EXPECT_FALSE(dialogs().takeError().isEmpty());
    EXPECT_EQ(rowTexts(0), before);
    QTest::mouseClick(Form1->BitBtn4, Qt::LeftButton);
    EXPECT_FALSE(dialogs().takeError().isEmpty());
    EXPECT_EQ(rowTexts(0), before);
}

// The card and storekeeper columns take only what their editor and picker write, never the
// grid's own editor.
TEST_F(EntryGridTest, EditingIsOnOnlyInTheQuantityColumn)
{
    startWith(threeProducts);
    for (int column = 0; column < 6; ++column) {
        clickCell(column, 1);
        EXPECT_EQ(Form1->StringGrid1->editingEnabled(), column == 4) << column;
        EXPECT_EQ(Form1->StringGrid1->currentColumn(), column);
        // Back to the grid from an editor, as the storekeeper would.
        if (column == 0)
            QTest::keyClick(Form1->MaskEdit2, Qt::Key_Tab);
        if (column == 5)
            QTest::keyClick(Form1->ComboBox1, Qt::Key_Tab);
    }
    dialogs().expectNothingShown();
}

TEST_F(EntryGridTest, TheCardEditorCoversItsCellShowsItsNumberAndWritesANumberTyped)
{
    startWith(threeProducts);
    Form1->StringGrid1->setCell(0, 1, QStringLiteral("1234"));
    clickCell(0, 1);
    platform::MaskEdit* editor = Form1->MaskEdit2;
    ASSERT_TRUE(editor->isVisible());
    EXPECT_TRUE(editor->hasFocus());
    EXPECT_EQ(editor->text(), QStringLiteral("1234"));
    const QRect cell = Form1->StringGrid1->cellRect(0, 1).translated(Form1->StringGrid1->pos());
    EXPECT_EQ(editor->geometry(),
              QRect(cell.x() + 1, cell.y() + 1, cell.width() + 1, cell.height() + 1));

    // Typing goes over the shown number place by place.
    QTest::keyClicks(editor, QStringLiteral("0042"));
    clickCell(4, 1);
    EXPECT_EQ(Form1->StringGrid1->cell(0, 1), QStringLiteral("0042"));
    EXPECT_FALSE(editor->isVisible());
    EXPECT_TRUE(Form1->StringGrid1->hasFocus());
    dialogs().expectNothingShown();
}

// What is typed over a number the editor shows replaces it whole: a part typed is no number,
// and leaving is refused until it is complete or taken back.
TEST_F(EntryGridTest, TheCardEditorReplacesTheShownNumberWhole)
{
    startWith(threeProducts);
    platform::TextGrid& grid = *Form1->StringGrid1;
    platform::MaskEdit* editor = Form1->MaskEdit2;
    grid.setCell(0, 1, QStringLiteral("4321"));
    clickCell(0, 1);
    QTest::keyClicks(editor, QStringLiteral("12"));
    clickCell(4, 1);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(grid.cell(0, 1), QStringLiteral("4321"));
    EXPECT_TRUE(dialogs().takeError().contains(QStringLiteral("12__")));
    QTest::keyClick(editor, Qt::Key_Escape);
    clickCell(4, 1);
    EXPECT_EQ(grid.cell(0, 1), QStringLiteral("4321"));

    dialogs().expectNothingShown();
}

// An entry cell selected and left again with nothing typed or chosen keeps what it held,
// whether it held something or not, however the storekeeper came and went.
TEST_F(EntryGridTest, PassingThroughAnEntryCellLeavesItAsItWas)
{
    struct Way
    {
        const char* name;
        std::function<void(int column)> in;
        std::function<void()> out;
    };
    const auto tabAway = [] {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    };
    const QList<Way> ways = {
        {"clicked in, another cell clicked",
         [](int column) {
             clickCell(column, 1);
             if (column == balance::QuantityColumn) // the second click opens the grid's own editor
                 clickCell(column, 1);
         },
         [] {
             clickCell(balance::NameColumn, 2);
         }},
        {"arrowed in, Tab out",
         [](int column) {
             // From the nearest column without an editor, through the quantity column.
             const int from =
                 column == balance::CardColumn ? balance::NameColumn : balance::PriceColumn;
             clickCell(from, 1);
             for (int at = from; at != column; at += column < from ? -1 : 1)
                 QTest::keyClick(Form1->StringGrid1, column < from ? Qt::Key_Left : Qt::Key_Right);
         },
         tabAway},
        {"clicked in, Escape, Tab out",
         [](int column) {
             clickCell(column, 1);
             if (column == balance::QuantityColumn)
                 clickCell(column, 1);
         },
         [&] {
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
             tabAway();
         }},
    };
    const QList<std::pair<int, QString>> entries = {{balance::CardColumn, QStringLiteral("0042")},
                                                    {balance::QuantityColumn, QStringLiteral("25")},
                                                    {balance::StorekeeperColumn, "3"}};
    startWith(threeProducts);
    for (const Way& way : ways) {
        for (const auto& [column, number] : entries) {
            for (const QString& held : {number, QString()}) {
                SCOPED_TRACE(std::string(way.name) + ", column " + std::to_string(column) +
                             ", held \"" + held.toStdString() + "\"");
                Form1->StringGrid1->setCell(column, 1, held);
                way.in(column);
                EXPECT_EQ(Form1->StringGrid1->currentColumn(), column);
                way.out();
                EXPECT_EQ(Form1->StringGrid1->cell(column, 1), held);
                EXPECT_FALSE(Form1->MaskEdit2->isVisible());
                EXPECT_FALSE(Form1->ComboBox1->isVisible());
            }
        }
    }
    dialogs().expectNothingShown();
}

TEST_F(EntryGridTest, AnIncompleteCardNumberCannotBeLeftUntilEscapeTakesItBack)
{
    startWith(threeProducts);
    clickCell(0, 1);
    platform::MaskEdit* editor = Form1->MaskEdit2;
    QTest::keyClicks(editor, QStringLiteral("12"));

    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_TRUE(dialogs().takeError().startsWith(QStringLiteral("Неверный ввод")));
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(editor->hasFocus());
    // A click on another cell does not take the typed digits elsewhere either.
    clickCell(0, 2);
    dialogs().takeErrors();
    EXPECT_EQ(Form1->StringGrid1->currentRow(), 1);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(Form1->StringGrid1->cell(0, 1), QString());

    QTest::keyClick(editor, Qt::Key_Escape);
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(Form1->StringGrid1->cell(0, 1), QString());
    EXPECT_FALSE(editor->isVisible());
    dialogs().expectNothingShown();
}

TEST_F(EntryGridTest, ThePickerWritesTheChosenStorekeeperAndLeavingItUnchosenKeepsTheCell)
{
    startWith(threeProducts);
    QComboBox* picker = Form1->ComboBox1;
    Form1->StringGrid1->setCell(5, 1, QStringLiteral("2"));
    clickCell(5, 1);
    ASSERT_TRUE(picker->isVisible());
    EXPECT_TRUE(picker->hasFocus());
    EXPECT_EQ(picker->currentText(), QString());
    const QRect cell = Form1->StringGrid1->cellRect(5, 1).translated(Form1->StringGrid1->pos());
    EXPECT_EQ(picker->geometry(),
              QRect(cell.x() + 1, cell.y() + 1, cell.width() + 1, cell.height() + 1));

    // Opening the list, or a window coming up, is no leaving.
    for (Qt::FocusReason reason : {Qt::PopupFocusReason, Qt::ActiveWindowFocusReason}) {
        QFocusEvent focusOut(QEvent::FocusOut, reason);
        QApplication::sendEvent(picker, &focusOut);
        EXPECT_TRUE(picker->isVisible()) << reason;
    }

    // Left without a choice: the number stays.
    QTest::keyClick(picker, Qt::Key_Tab);
    EXPECT_EQ(Form1->StringGrid1->cell(5, 1), QStringLiteral("2"));
    EXPECT_FALSE(picker->isVisible());

    // Text that names no storekeeper writes nothing.
    clickCell(5, 1);
    QTest::keyClicks(picker, QStringLiteral("9"));
    QTest::keyClick(picker, Qt::Key_Tab);
    EXPECT_EQ(Form1->StringGrid1->cell(5, 1), QStringLiteral("2"));

    // Chosen from the list, by keyboard.
    clickCell(5, 0);
    QTest::keyClick(picker, Qt::Key_Down);
    EXPECT_EQ(Form1->StringGrid1->cell(5, 0), QStringLiteral("1"));
    EXPECT_FALSE(picker->isVisible());
    EXPECT_TRUE(Form1->StringGrid1->hasFocus());

    // Typing the storekeeper's number picks that entry.
    clickCell(5, 2);
    QTest::keyClicks(picker, QStringLiteral("3"));
    EXPECT_EQ(Form1->StringGrid1->cell(5, 2), QStringLiteral("3"));
    EXPECT_FALSE(picker->isVisible());
    // Digits typed on after the picker has closed do not overwrite what it wrote.
    ASSERT_TRUE(Form1->StringGrid1->hasFocus());
    QTest::keyClicks(Form1->StringGrid1, QStringLiteral("9002"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(Form1->StringGrid1->cell(5, 2), QStringLiteral("3"));
    dialogs().expectNothingShown();
}

// Right after start the current cell is the card cell of row 0, which no one has selected yet:
// a click on it opens the card editor all the same.
TEST_F(EntryGridTest, AClickOnTheCurrentCellOpensItsEditor)
{
    startWith(threeProducts);
    ASSERT_EQ(Form1->StringGrid1->currentColumn(), 0);
    ASSERT_EQ(Form1->StringGrid1->currentRow(), 0);
    clickCell(0, 0);
    ASSERT_TRUE(Form1->MaskEdit2->isVisible());
    EXPECT_TRUE(Form1->MaskEdit2->hasFocus());
    QTest::keyClicks(Form1->MaskEdit2, QStringLiteral("0012"));
    QTest::keyClick(Form1->MaskEdit2, Qt::Key_Tab);
    EXPECT_EQ(Form1->StringGrid1->cell(0, 0), QStringLiteral("0012"));
    dialogs().expectNothingShown();
}

TEST_F(EntryGridTest, OnlyDigitsBackspaceAndEnterReachTheCells)
{
    startWith(threeProducts);
    clickCell(4, 0);
    QTest::keyClicks(Form1->StringGrid1, QStringLiteral("1a2 b,3-"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    typeText(QApplication::focusWidget(), QStringLiteral("4х"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(Form1->StringGrid1->cell(4, 0), QStringLiteral("124"));
    dialogs().expectNothingShown();
}

// The card cell is entered through its editor however the storekeeper comes to it: a digit
// typed on it opens the editor with that digit over the number shown (also on the first cell
// right after start, which no one has selected), F2 opens it showing the number.
TEST_F(EntryGridTest, ADigitOrF2OnTheCardCellOpensItsEditor)
{
    startWith(threeProducts);
    platform::TextGrid& grid = *Form1->StringGrid1;
    platform::MaskEdit* editor = Form1->MaskEdit2;
    grid.setFocus(Qt::TabFocusReason);
    ASSERT_FALSE(editor->isVisible());
    QTest::keyClicks(&grid, QStringLiteral("a7"));
    ASSERT_TRUE(editor->isVisible());
    EXPECT_TRUE(editor->hasFocus());
    QTest::keyClicks(editor, QStringLiteral("012"));
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(grid.cell(0, 0), QStringLiteral("7012"));

    // Back on the card cell after the editor has been left: the digit replaces the number.
    ASSERT_TRUE(grid.hasFocus());
    QTest::keyClicks(&grid, QStringLiteral("5"));
    ASSERT_TRUE(editor->hasFocus());
    EXPECT_EQ(editor->text(), QStringLiteral("5   "));
    QTest::keyClick(editor, Qt::Key_Escape);
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(grid.cell(0, 0), QStringLiteral("7012"));

    ASSERT_TRUE(grid.hasFocus());
    QTest::keyClick(&grid, Qt::Key_F2);
    ASSERT_TRUE(editor->hasFocus());
    EXPECT_EQ(editor->selectedText(), QStringLiteral("7012"));
    dialogs().expectNothingShown();
}

// Enter goes along the row as the storekeeper fills it in: from the card editor to the quantity,
// from the quantity's editor to the storekeeper picker. The card editor lets an incomplete
// number go no more on Enter than when it is left.
TEST_F(EntryGridTest, EnterMovesFromTheCardToTheQuantityToTheStorekeeper)
{
    startWith(threeProducts);
    platform::TextGrid& grid = *Form1->StringGrid1;
    platform::MaskEdit* editor = Form1->MaskEdit2;
    clickCell(0, 1);
    QTest::keyClicks(editor, QStringLiteral("12"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(dialogs().takeError().startsWith(QStringLiteral("Неверный ввод")));
    EXPECT_TRUE(editor->hasFocus());
    EXPECT_EQ(grid.currentColumn(), 0);
    EXPECT_EQ(grid.cell(0, 1), QString());

    QTest::keyClicks(editor, QStringLiteral("34"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(grid.cell(0, 1), QStringLiteral("1234"));
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(grid.currentColumn(), 4);
    EXPECT_EQ(grid.currentRow(), 1);

    ASSERT_TRUE(grid.hasFocus());
    QTest::keyClicks(&grid, QStringLiteral("25"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(grid.cell(4, 1), QStringLiteral("25"));
    EXPECT_EQ(grid.currentColumn(), 5);
    EXPECT_EQ(grid.currentRow(), 1);
    EXPECT_TRUE(Form1->ComboBox1->hasFocus());
    EXPECT_EQ(grid.inPlaceEditor(), nullptr);
    dialogs().expectNothingShown();
}

TEST_F(EntryGridTest, AQuantityTypedWithEveryDigitArrivesWhole)
{
    startWith(threeProducts);
    clickCell(4, 0);
    QTest::keyClicks(Form1->StringGrid1, QStringLiteral("9876543210"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(Form1->StringGrid1->cell(4, 0), QStringLiteral("9876543210"));
    dialogs().expectNothingShown();
}

// The card editor's refusal is a real box shown from its focus-out event, and a failing search
// shows the standard error box from the search box's Enter: both answered from inside their
// loops, the editors still there afterwards.
TEST_F(EntryGridTest, RealBoxesFromTheCardEditorAndTheSearchBox)
{
    startWith(threeProducts);
    dialogs().useRealBoxes(RecordingDialogs::Answer::Enter);
    clickCell(0, 1);
    platform::MaskEdit* editor = Form1->MaskEdit2;
    QTest::keyClicks(editor, QStringLiteral("12"));
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_TRUE(dialogs().takeError().startsWith(QStringLiteral("Неверный ввод")));
    EXPECT_TRUE(editor->isVisible());
    // The window gets the focus back from the closed box (the offscreen platform does not
    // give it back by itself), and with it the editor.
    Form1->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    EXPECT_TRUE(editor->hasFocus());
    QTest::keyClicks(editor, QStringLiteral("34"));
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(Form1->StringGrid1->cell(0, 1), QStringLiteral("1234"));

    ASSERT_TRUE(QFile::remove(test.path(QStringLiteral("KACZCH.DBF"))));
    Form1->Edit2->setFocus();
    QTest::keyClick(Form1->Edit2, Qt::Key_Return);
    EXPECT_FALSE(dialogs().takeError().isEmpty());
    EXPECT_EQ(dialogs().realBoxesAnswered(), 2);
    EXPECT_EQ(Form1->StringGrid1->cell(0, 1), QStringLiteral("1234"));
    dialogs().expectNothingShown();
}

TEST(BalanceDateText, DayMonthAndTwoDigitYearInTheMaskLayout)
{
    struct Case
    {
        QDate date;
        QString format;
        QChar separator;
        QString expected;
    };
    const QList<Case> cases = {
        {QDate(2026, 12, 22), QStringLiteral("dd.MM.yyyy"), QLatin1Char('.'),
         QStringLiteral("22.12.26")},
        {QDate(2005, 3, 7), QStringLiteral("dd.MM.yyyy"), QLatin1Char('.'),
         QStringLiteral("07.03.05")},
        {QDate(2005, 3, 7), QStringLiteral("d.M.yyyy"), QLatin1Char('.'),
         QStringLiteral(" 7. 3.05")},
        // Month first where the date is read back month first.
        {QDate(2026, 1, 5), QStringLiteral("MM/dd/yyyy"), QLatin1Char('/'),
         QStringLiteral("01/05/26")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(balance::balanceDateText(c.date, c.format, c.separator), c.expected)
            << c.format.toStdString();
}

} // namespace
