// The main window's entry grid and menu on the xcb platform, with real mouse and keys: what a
// storekeeper does right after start, the storekeeper picker's own keys, and the menu keys.

#include "platform/textgrid.h"
#include "tests/shell/mainwindowfixture.h"
#include "tests/xcb/xinput.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QTime>

namespace {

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
