// Escape closes every secondary window as its "Закрыть" does, from wherever the focus is,
// except where a control takes Escape for itself: an open list or an edit in a grid cell.

#include "app/startup.h"
#include "receipts/tform5.h"
#include "report/tform2.h"
#include "report/tform3.h"
#include "shell/tform1.h"
#include "shell/tform4.h"
#include "tests/layout/windowtables.h"
#include "tests/support/testsession.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Escape as a person presses it: sent to the control with the focus, going up to its window
// unless a control takes it.
void pressEscape(QWidget* focused)
{
    focused->setFocus();
    QTest::keyClick(focused, Qt::Key_Escape);
}

class EscapeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        windowtables::write(test.folder());
        createWindows(test.session());
        Form1->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
    }
    void TearDown() override { destroyWindows(); }

    // Opens the receipts window with its worksheet and a storekeeper chosen.
    void openReceipts()
    {
        QTest::mouseClick(Form1->BitBtn6, Qt::LeftButton);
        ASSERT_TRUE(Form5->isVisible());
        Form5->ComboBox1->setCurrentIndex(0);
        ASSERT_EQ(Form5->StringGrid1->rowCount(), 3);
        ASSERT_EQ(Form5->StringGrid1->cell(3, 1), QStringLiteral("12"));
    }

    TestSession test;
};

TEST_F(EscapeTest, ClosesTheModalWindowsFromTheirGridsAndFields)
{
    struct Case
    {
        const char* name;
        std::function<void()> open;
        std::function<QWidget*()> focused;
        std::function<QWidget*()> window;
    };
    const std::vector<Case> cases = {
        {"balance report, its grid", [] { QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton); },
         [] { return Form2->StringGrid1; },
         [] {
             return Form2;
         }},
        {"card index, its search field", [] { QTest::mouseClick(Form1->BitBtn3, Qt::LeftButton); },
         [] { return Form3->Edit1; },
         [] {
             return Form3;
         }},
        {"card index, its grid", [] { QTest::mouseClick(Form1->BitBtn3, Qt::LeftButton); },
         [] { return Form3->DBGrid1; },
         [] {
             return Form3;
         }},
        {"about box", [] { Form1->N12->trigger(); }, [] { return Form4->Button1; },
         [] {
             return Form4;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool closedByEscape = false;
        test.dialogs().setModalHandler([&](QWidget* window) {
            ASSERT_EQ(window, c.window());
            ASSERT_TRUE(window->isVisible());
            pressEscape(c.focused());
            closedByEscape = !window->isVisible();
        });
        c.open();
        EXPECT_TRUE(closedByEscape);
    }
    test.dialogs().expectNothingShown();
}

TEST_F(EscapeTest, ClosesTheReceiptsWindowAsCloseDoes)
{
    openReceipts();
    Form5->StringGrid1->setCell(4, 1, QStringLiteral("3"));
    // The quantity typed goes once the storekeeper has agreed to drop it.
    test.dialogs().answerNextQuestion(platform::DialogServices::SaveAnswer::Discard);
    pressEscape(Form5->StringGrid1);
    test.dialogs().expectQuestions({QStringLiteral("Введённые данные не сохранены. Сохранить?")});
    EXPECT_FALSE(Form5->isVisible());
    // What "Закрыть" leaves: the heading row and two empty rows of seven columns.
    EXPECT_EQ(Form5->StringGrid1->rowCount(), 3);
    EXPECT_EQ(Form5->StringGrid1->columnCount(), 7);
    EXPECT_EQ(Form5->StringGrid1->cell(3, 1), QString());
    EXPECT_EQ(Form5->StringGrid1->cell(4, 1), QString());

    // From the storekeeper box too, while its list is closed.
    openReceipts();
    pressEscape(Form5->ComboBox1->lineEdit());
    EXPECT_FALSE(Form5->isVisible());
    test.dialogs().expectNothingShown();
}

TEST_F(EscapeTest, ClosesTheReceiptsWindowWithoutAskingForAStorekeeper)
{
    // Leaving the window is not taking goods: no storekeeper needs to be chosen for it.
    QTest::mouseClick(Form1->BitBtn6, Qt::LeftButton);
    ASSERT_TRUE(Form5->isVisible());
    ASSERT_TRUE(Form5->ComboBox1->currentText().isEmpty());
    pressEscape(Form5->StringGrid1);
    EXPECT_FALSE(Form5->isVisible());
    test.dialogs().expectNothingShown();
}

TEST_F(EscapeTest, AnOpenListOrCellEditTakesEscapeForItself)
{
    openReceipts();
    platform::TextGrid& grid = *Form5->StringGrid1;

    // The accepted quantity being typed: Escape takes the typing back.
    grid.setFocus();
    grid.setCurrentCell(4, 1);
    QTest::keyClick(&grid, Qt::Key_7);
    ASSERT_NE(grid.inPlaceEditor(), nullptr);
    QTest::keyClick(grid.inPlaceEditor(), Qt::Key_Escape);
    EXPECT_EQ(grid.inPlaceEditor(), nullptr);
    EXPECT_EQ(grid.cell(4, 1), QString());
    EXPECT_TRUE(Form5->isVisible());

    // The date being edited over its cell.
    grid.setCurrentCell(2, 1);
    ASSERT_TRUE(Form5->MaskEdit1->isVisible());
    QTest::keyClick(Form5->MaskEdit1, Qt::Key_Escape);
    EXPECT_TRUE(Form5->isVisible());

    // The storekeeper list dropped down: Escape closes the list only.
    Form5->ComboBox1->showPopup();
    QAbstractItemView* list = Form5->ComboBox1->view();
    ASSERT_TRUE(list->isVisible());
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_FALSE(list->isVisible());
    EXPECT_TRUE(Form5->isVisible());
    EXPECT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(grid.cell(3, 1), QStringLiteral("12"));
    test.dialogs().expectNothingShown();
}

} // namespace
