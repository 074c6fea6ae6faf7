/*
 * Renders two of the report room's windows, filled from a small balance table, and saves them as
 * pictures. The assertions check only that the files are written and that one modal window came
 * up; nobody compares the images here.
 */
#include "tests/report/reportfixture.h"

#include <QDir>
#include <QTest>

using namespace reporttest;

namespace {

class ScreenshotTest : public WindowsTest
{};

// Renders both windows with content, for a person to look at.
TEST_F(ScreenshotTest, BothWindowsRenderToPictures)
{
    const QString buildDir = qEnvironmentVariable("SKLAD_BUILD_DIR");
    if (buildDir.isEmpty())
        GTEST_SKIP() << "SKLAD_BUILD_DIR is set by ctest";
    // The second record has an empty weight, so the pictures also cover a blank number.
    writeBalances(test.folder(),
                  {{.card = "0012", .name = "Корпус КР-1 НИЖНИЙ", .storekeeper = "1"},
                   {.card = "0013", .name = "КОРПУС ВЕРХНИЙ", .storekeeper = "1", .weight = ""},
                   {.card = "0014", .name = "Шайба 10", .storekeeper = "2"}});
    createWindows();
    const QString folder = buildDir + "/screenshots";
    ASSERT_TRUE(QDir().mkpath(folder));

    // Installed before the click, because the modal window's picture is taken from inside this
    // handler.
    dialogs().setModalHandler([&](QWidget* window) {
        EXPECT_TRUE(window->grab().save(folder + "/report-" + window->objectName() + ".png"));
    });
    QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);

    Form3->show();
    Form3->ComboBox1->setCurrentIndex(0);
    Form3->RadioButton2->setChecked(true);
    typeText(Form3->Edit1, "корпус");
    QTest::keyClick(Form3->Edit1, Qt::Key_Return);
    EXPECT_TRUE(Form3->grab().save(folder + "/report-TForm3.png"));
    EXPECT_EQ(dialogs().modalWindows().size(), 1u);
}

} // namespace
