// The main window's entry grid and menu on the xcb platform, with real mouse and keys: what a
// storekeeper does right after start, a whole row from the keyboard, a card cell passed through,
// the storekeeper picker's own keys, the menu keys, and the question before typed rows are dropped.

#include "platform/textgrid.h"
#include "tests/shell/mainwindowfixture.h"
#include "tests/support/independentreaders.h"
#include "tests/xcb/xinput.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QTime>

namespace {

const QString saved = QStringLiteral("Данные сохранены на диск.");
const QString unsavedEntries = QStringLiteral("Введённые данные не сохранены. Сохранить?");

class MainWindowXcb : public MainWindowTest
{
protected:
    void SetUp() override
    {
        if (const QString missing = xinput::missingServer(); !missing.isEmpty())
            GTEST_SKIP() << "no X server for the real-event tests: " << missing.toStdString();
        // Started as the program starts: the main window shown, the window system giving it
        // the focus.
        writeCatalogue(test.folder(), threeProducts);
        createWindows(test.session());
        Form1->show();
        Form1->activateWindow();
        ASSERT_TRUE(xinput::waitFor([] { return Form1->isActiveWindow(); }));
        xinput::settle();
        dialogs().expectNothingShown();
    }

    static platform::TextGrid* grid() { return Form1->StringGrid1; }
    static void clickCell(int column, int row)
    {
        xinput::click(grid(), grid()->cellRect(column, row).center());
    }
    static bool pickerListShown() { return Form1->ComboBox1->view()->isVisible(); }

    // Boxes come up as the program shows them and are answered by real input from outside
    // while their own loop waits, as a user answers them.
    void answerBoxesWithRealInput(RecordingDialogs::Answer answer)
    {
        dialogs().useRealBoxes(answer);
        dialogs().setBoxAnswerer([](QWidget* box, RecordingDialogs::Answer how,
                                    const QString& caption) {
            if (how == RecordingDialogs::Answer::Click) {
                for (QAbstractButton* button : static_cast<QMessageBox*>(box)->buttons()) {
                    if (button->text() == caption)
                        xinput::clickLater(button, button->rect().center());
                }
                return;
            }
            xinput::keysLater({how == RecordingDialogs::Answer::Enter ? QStringLiteral("Return")
                                                                      : QStringLiteral("Escape")});
        });
    }

    // The balance table's records, read by dbfread: each as the Python expression row makes of
    // its record r.
    QStringList storedRecords(const QString& row) const
    {
        QProcess python;
        python.start(testsupport::systemPython(),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sys, dbfread\n"
                                     "for r in dbfread.DBF(sys.argv[1], encoding='cp1251'):\n"
                                     "    print(%1)")
                          .arg(row),
                      test.path(QStringLiteral("OSGP.DBF"))});
        if (!python.waitForFinished(60000) || python.exitCode() != 0) {
            ADD_FAILURE() << "dbfread failed: " << python.readAllStandardError().toStdString();
            return {};
        }
        return QString::fromUtf8(python.readAllStandardOutput())
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QStringList storedCards() const
    {
        return storedRecords(QStringLiteral("'[' + r['NKART'] + ']'"));
    }
};

TEST_F(MainWindowXcb, FirstClickAfterStartOnTheCurrentCellOpensTheCardEditor)
{
    ASSERT_EQ(grid()->currentColumn(), 0);
    ASSERT_EQ(grid()->currentRow(), 0);
    clickCell(0, 0);
    ASSERT_TRUE(xinput::waitFor([] { return Form1->MaskEdit2->hasFocus(); }));
    xinput::type(QStringLiteral("0012"));
    clickCell(4, 1);
    EXPECT_TRUE(xinput::waitFor([] { return grid()->cell(0, 0) == "0012"; }))
        << grid()->cell(0, 0).toStdString();
    EXPECT_FALSE(Form1->MaskEdit2->isVisible());
}

// Right after start, from the search box where the focus is: Tab twice to the grid's first
// cell, the card number (its first digit opens the card editor), Enter to the quantity, the
// quantity, Enter to the storekeeper, the storekeeper's number. Ten keys for the whole row;
// then F10 and Enter save it.
TEST_F(MainWindowXcb, AWholeRowGoesInFromTheKeyboardInTenKeysAndSavesThroughTheMenu)
{
    ASSERT_TRUE(Form1->Edit2->hasFocus());
    for (const char* key : {"Tab", "Tab", "0", "0", "4", "2", "Return", "7", "Return", "3"})
        xinput::keys({QString::fromLatin1(key)});
    EXPECT_TRUE(xinput::waitFor([] { return grid()->cell(5, 0) == "3"; }))
        << grid()->cell(5, 0).toStdString();
    EXPECT_EQ(grid()->cell(0, 0), "0042");
    EXPECT_EQ(grid()->cell(4, 0), "7");
    EXPECT_TRUE(grid()->hasFocus());

    xinput::keys({QStringLiteral("F10")});
    ASSERT_TRUE(xinput::waitFor([] { return Form1->N1->isVisible(); }));
    xinput::keys({QStringLiteral("Return")});
    EXPECT_TRUE(xinput::waitFor([] { return !Form1->N1->isVisible(); }));
    dialogs().expectMessages({saved});
    EXPECT_EQ(storedRecords(QStringLiteral("'|'.join([r['NKART'], str(int(r['OST'])), r['NKL'], "
                                           "r['NCHTO']])")),
              QStringList({QStringLiteral("0042|7|3|") + threeProducts[0].name}));
}

// A row typed in full, its card cell then passed through three ways with nothing typed: the
// number stays in the cell and is what the save stores.
TEST_F(MainWindowXcb, ACardCellPassedThroughKeepsItsNumberForTheSave)
{
    platform::MaskEdit* editor = Form1->MaskEdit2;
    clickCell(0, 0);
    ASSERT_TRUE(xinput::waitFor([&] { return editor->hasFocus(); }));
    xinput::type(QStringLiteral("0012"));
    clickCell(4, 0);
    clickCell(4, 0);
    xinput::type(QStringLiteral("25"));
    xinput::keys({QStringLiteral("Return")});
    clickCell(5, 0);
    ASSERT_TRUE(xinput::waitFor([] { return Form1->ComboBox1->hasFocus(); }));
    xinput::type(QStringLiteral("3"));
    ASSERT_TRUE(xinput::waitFor([] { return grid()->cell(5, 0) == "3"; }));
    ASSERT_EQ(grid()->cell(0, 0), "0012");

    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"clicked in, another cell clicked",
         [&] {
             clickCell(0, 0);
             ASSERT_TRUE(xinput::waitFor([&] { return editor->hasFocus(); }));
             clickCell(1, 1);
         }},
        {"arrowed in, Tab out",
         [&] {
             clickCell(1, 0);
             xinput::keys({QStringLiteral("Left")});
             ASSERT_TRUE(xinput::waitFor([&] { return editor->hasFocus(); }));
             xinput::keys({QStringLiteral("Tab")});
         }},
        {"clicked in, Escape, another cell clicked",
         [&] {
             clickCell(0, 0);
             ASSERT_TRUE(xinput::waitFor([&] { return editor->hasFocus(); }));
             xinput::keys({QStringLiteral("Escape")});
             clickCell(4, 1);
         }},
    };
    for (const auto& [name, way] : ways) {
        SCOPED_TRACE(name);
        way();
        EXPECT_TRUE(xinput::waitFor([&] { return !editor->isVisible(); }));
        EXPECT_EQ(grid()->cell(0, 0), "0012");
    }

    xinput::clickCentre(Form1->BitBtn1);
    dialogs().expectMessages({saved});
    EXPECT_EQ(storedCards(), QStringList({QStringLiteral("[0012]")}));
}

// "Выход" with a row typed asks: Escape stays with the row as it was, "Нет" ends the program
// and stores nothing.
TEST_F(MainWindowXcb, ExitWithATypedRowAsksEscapeStaysAndNoEnds)
{
    clickCell(4, 1);
    clickCell(4, 1);
    xinput::type(QStringLiteral("25"));
    xinput::keys({QStringLiteral("Return")});
    ASSERT_TRUE(xinput::waitFor([] { return grid()->cell(4, 1) == "25"; }));
    using SaveAnswer = platform::DialogServices::SaveAnswer;

    answerBoxesWithRealInput(RecordingDialogs::Answer::Escape);
    dialogs().answerNextQuestion(SaveAnswer::Stay);
    EXPECT_FALSE(endsTheProgram([] { xinput::clickCentre(Form1->BitBtn5); }));
    dialogs().expectQuestions({unsavedEntries});
    EXPECT_EQ(grid()->cell(4, 1), "25");

    answerBoxesWithRealInput(RecordingDialogs::Answer::Click);
    dialogs().answerNextQuestion(SaveAnswer::Discard);
    EXPECT_TRUE(endsTheProgram([] { xinput::clickCentre(Form1->BitBtn5); }));
    dialogs().expectQuestions({unsavedEntries});
    EXPECT_EQ(dialogs().realBoxesAnswered(), 2);
    EXPECT_FALSE(QFileInfo::exists(test.path(QStringLiteral("OSGP.DBF"))));
}

TEST_F(MainWindowXcb, ClickOnTheCurrentQuantityCellTakesDigits)
{
    clickCell(4, 1);
    clickCell(4, 1);
    xinput::type(QStringLiteral("25"));
    xinput::keys({QStringLiteral("Return")});
    EXPECT_TRUE(xinput::waitFor([] { return grid()->cell(4, 1) == "25"; }))
        << grid()->cell(4, 1).toStdString();
}

TEST_F(MainWindowXcb, FirstStorekeeperChosenWithTheMouseLandsInItsCell)
{
    clickCell(5, 0);
    ASSERT_TRUE(xinput::waitFor([] { return Form1->ComboBox1->hasFocus(); }));
    QComboBox* picker = Form1->ComboBox1;
    xinput::click(picker, QPoint(picker->width() - 6, picker->height() / 2));
    ASSERT_TRUE(xinput::waitFor(pickerListShown)) << "the list did not drop";
    QAbstractItemView* list = picker->view();
    xinput::click(list->viewport(), list->visualRect(list->model()->index(2, 0)).center());
    EXPECT_TRUE(xinput::waitFor([] { return grid()->cell(5, 0) == "3"; }))
        << grid()->cell(5, 0).toStdString();
    EXPECT_FALSE(picker->isVisible());
}

TEST_F(MainWindowXcb, AltDownDropsThePickersList)
{
    clickCell(5, 1);
    ASSERT_TRUE(xinput::waitFor([] { return Form1->ComboBox1->hasFocus(); }));
    xinput::keys({QStringLiteral("alt+Down")});
    EXPECT_TRUE(xinput::waitFor(pickerListShown));
    EXPECT_EQ(grid()->currentRow(), 1);
    EXPECT_TRUE(Form1->ComboBox1->isVisible());
    // Down and Enter in the open list choose an entry.
    xinput::keys({QStringLiteral("Down")});
    const int entry = Form1->ComboBox1->view()->currentIndex().row();
    ASSERT_GE(entry, 0);
    xinput::keys({QStringLiteral("Return")});
    EXPECT_TRUE(xinput::waitFor([&] { return grid()->cell(5, 1) == QString::number(entry + 1); }))
        << grid()->cell(5, 1).toStdString();
    EXPECT_EQ(grid()->currentRow(), 1);
}

TEST_F(MainWindowXcb, DigitsTypedAfterThePickerClosesStayOutOfTheCell)
{
    clickCell(5, 2);
    ASSERT_TRUE(xinput::waitFor([] { return Form1->ComboBox1->hasFocus(); }));
    xinput::type(QStringLiteral("19"));
    EXPECT_TRUE(xinput::waitFor([] { return !Form1->ComboBox1->isVisible(); }));
    xinput::settle(300);
    EXPECT_EQ(grid()->cell(5, 2), "1");
    xinput::type(QStringLiteral("002"));
    xinput::settle(300);
    EXPECT_EQ(grid()->cell(5, 2), "1");
}

TEST_F(MainWindowXcb, F10AndAltReachTheMenu)
{
    clickCell(4, 0);
    xinput::keys({QStringLiteral("F10")});
    EXPECT_TRUE(xinput::waitFor([] { return Form1->MainMenu1->activeAction() != nullptr; }))
        << "F10 did not reach the menu bar";
    EXPECT_EQ(Form1->MainMenu1->activeAction(), Form1->N1->menuAction());
    xinput::keys({QStringLiteral("Escape"), QStringLiteral("Escape")});
    EXPECT_TRUE(xinput::waitFor([] { return Form1->MainMenu1->activeAction() == nullptr; }));

    xinput::keys({QStringLiteral("alt")});
    EXPECT_TRUE(xinput::waitFor([] { return Form1->MainMenu1->activeAction() != nullptr; }))
        << "Alt did not reach the menu bar";
    xinput::keys({QStringLiteral("Escape"), QStringLiteral("Escape")});
    EXPECT_TRUE(xinput::waitFor([] { return Form1->MainMenu1->activeAction() == nullptr; }));

    // Alt with an entry's underlined letter opens that entry: "Переход" by its "П".
    xinput::keys({QStringLiteral("alt+Cyrillic_pe")});
    EXPECT_TRUE(xinput::waitFor([] { return Form1->N5->isVisible(); }))
        << "Alt+П did not open the menu";
    xinput::keys({QStringLiteral("Escape"), QStringLiteral("Escape")});
}

} // namespace
