// Every window at its designed size, in the Russian locale, with the fonts and the style the
// program draws with: each caption shows whole and no two controls overlap unless the design
// places one over the other.

#include "tests/layout/layoutcheck.h"
#include "tests/layout/windowtables.h"

#include "app/startup.h"
#include "platform/fonts.h"
#include "platform/pictures.h"
#include "platform/textgrid.h"
#include "receipts/tform5.h"
#include "report/tform2.h"
#include "report/tform3.h"
#include "shell/tform1.h"
#include "shell/tform4.h"
#include "tests/support/testsession.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Joins the faults into one failure message, one a line.
std::string listed(const QStringList& faults)
{
    // The leading line break puts the first fault on a line of its own, below whatever text the
    // caller wrote before it, such as "worksheet:".
    return (QStringLiteral("\n") + faults.join(QLatin1Char('\n'))).toStdString();
}

class LayoutTest : public ::testing::Test
{
protected:
    // The tables are in the session's folder before the windows are created on that session. The
    // test body runs only once the main window is exposed, so its controls have their final fonts
    // and sizes when they are measured.
    void SetUp() override
    {
        windowtables::write(test.folder());
        createWindows(test.session());
        Form1->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
    }
    // Runs before the member test is destroyed, so the windows go while their session still
    // exists.
    void TearDown() override { destroyWindows(); }

    // Shows a secondary window as the user gets it (not modally, so the test goes on) and
    // checks it.
    static QStringList shownFaults(QWidget* window, const layoutcheck::Overlaps& overlaps = {})
    {
        window->show();
        // ASSERT_TRUE cannot be used in a function that returns a value. A window that does not
        // come up is recorded as a failure, and its faults are listed all the same.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return layoutcheck::faults(window, overlaps);
    }

    TestSession test;
};

TEST_F(LayoutTest, MainWindowShowsEveryCaptionWhole)
{
    // The designed size is that of the area inside the window, so the central widget is measured,
    // which leaves out the menu bar.
    EXPECT_EQ(Form1->centralWidget()->size(), QSize(761, 439));
    const QStringList faults = layoutcheck::faults(Form1);
    EXPECT_TRUE(faults.isEmpty()) << listed(faults);
}

TEST_F(LayoutTest, BalanceReportShowsEveryCaptionWhole)
{
    // Compared before the window is shown or filled, so this is the size it was created with.
    EXPECT_EQ(Form2->size(), QSize(799, 449));
    Form1->BitBtn2->click(); // fills the report; the recording dialogs close it again
    const QStringList faults = shownFaults(Form2);
    EXPECT_TRUE(faults.isEmpty()) << listed(faults);
}

TEST_F(LayoutTest, CardIndexShowsEveryCaptionWhole)
{
    EXPECT_EQ(Form3->size(), QSize(679, 467));
    const QStringList faults = shownFaults(Form3);
    EXPECT_TRUE(faults.isEmpty()) << listed(faults);
}

TEST_F(LayoutTest, AboutBoxShowsEveryCaptionWhole)
{
    EXPECT_EQ(Form4->size(), QSize(313, 281));
    // The title stands over the header strip; the credits picture and the button over the
    // footer strip.
    const QStringList faults =
        shownFaults(Form4, {{QStringLiteral("Label1"), QStringLiteral("Image3")},
                            {QStringLiteral("Image1"), QStringLiteral("Image2")},
                            {QStringLiteral("Button1"), QStringLiteral("Image2")}});
    EXPECT_TRUE(faults.isEmpty()) << listed(faults);
}

TEST_F(LayoutTest, ReceiptsWindowShowsEveryCaptionWholeInBothViews)
{
    EXPECT_EQ(Form5->size(), QSize(733, 489));
    Form1->BitBtn6->click();
    // Seven columns mark the worksheet and eight the accepted view. Asserting both counts makes
    // sure the view did change, as otherwise the same one would be measured twice.
    ASSERT_EQ(Form5->StringGrid1->columnCount(), 7);
    QStringList faults = shownFaults(Form5);
    EXPECT_TRUE(faults.isEmpty()) << "worksheet:" << listed(faults);

    Form5->BitBtn3Click();
    ASSERT_EQ(Form5->StringGrid1->columnCount(), 8);
    // The window is already on the screen from the first check, so it is measured directly without
    // showing it again.
    faults = layoutcheck::faults(Form5);
    EXPECT_TRUE(faults.isEmpty()) << "accepted view:" << listed(faults);
}

TEST_F(LayoutTest, JournalWindowShowsEveryCaptionWhole)
{
    // The list of faults starts out empty and would pass even if no window came up. This flag is
    // what proves that the check ran.
    bool opened = false;
    QStringList faults;
    // The journal window is reached through the handler, which is given it while the menu command
    // below is being carried out. The faults are kept as text, so they can be read after the
    // handler has returned.
    test.dialogs().setModalHandler([&](QWidget* window) {
        opened = true;
        faults = shownFaults(window);
    });
    Form1->N14->trigger(); // "Показать" - "Журнал изменений"
    ASSERT_TRUE(opened);
    EXPECT_TRUE(faults.isEmpty()) << listed(faults);
}

// The in-cell editors stand over their grid, inside it, and show their entries whole there.
TEST_F(LayoutTest, InCellEditorsStandInsideTheirGrids)
{
    // Pairs of object names that may overlap. An editor lying over its grid is the design here;
    // other overlaps in the window are still reported.
    const layoutcheck::Overlaps overMain = {{"MaskEdit2", "StringGrid1"},
                                            {"ComboBox1", "StringGrid1"}};
    Form1->StringGrid1->setCurrentCell(5, 0);
    ASSERT_TRUE(Form1->ComboBox1->isVisible());
    // geometry() is relative to the parent widget, so the comparison holds for a grid and an
    // editor that share one parent.
    EXPECT_TRUE(Form1->StringGrid1->geometry().contains(Form1->ComboBox1->geometry()));
    QStringList faults = layoutcheck::faults(Form1, overMain);
    EXPECT_TRUE(faults.isEmpty()) << "storekeeper picker:" << listed(faults);
    // Put away before the next cell is chosen, so that the second check sees the card editor
    // without the picker.
    Form1->ComboBox1->hide();
    Form1->StringGrid1->setCurrentCell(0, 0);
    ASSERT_TRUE(Form1->MaskEdit2->isVisible());
    EXPECT_TRUE(Form1->StringGrid1->geometry().contains(Form1->MaskEdit2->geometry()));
    faults = layoutcheck::faults(Form1, overMain);
    EXPECT_TRUE(faults.isEmpty()) << "card editor:" << listed(faults);

    Form1->BitBtn6->click();
    // The column comes first, then the row: column 2 of row 1, the first row under the heading
    // row.
    Form5->StringGrid1->setCurrentCell(2, 1);
    ASSERT_TRUE(Form5->MaskEdit1->isVisible());
    EXPECT_TRUE(Form5->StringGrid1->geometry().contains(Form5->MaskEdit1->geometry()));
    faults = layoutcheck::faults(Form5, {{"MaskEdit1", "StringGrid1"}});
    EXPECT_TRUE(faults.isEmpty()) << "date editor:" << listed(faults);
}

// The check itself finds each kind of fault, and names the window, the control and the
// pixels.
TEST(LayoutCheck, FindsCutCaptionsOverlapsAndStrayTexts)
{
    // A window built to be wrong: its controls each carry a flaw the check has to report. The
    // object names and the title matter, as the expected messages are put together from them.
    QMainWindow window;
    window.setObjectName(QStringLiteral("Probe"));
    window.setWindowTitle(QStringLiteral("Проба"));
    // Set on the window, the font passes down to the child widgets, which set none of their own.
    // The narrow and low sizes below are chosen against its 19 pixels.
    QFont font(QStringLiteral("Arial Narrow"));
    font.setPixelSize(19);
    window.setFont(font);
    auto* central = new QWidget(&window);
    window.setCentralWidget(central);
    window.resize(400, 300);

    auto* narrow = new QLabel(QStringLiteral("Выбор кладовщика"), central);
    narrow->setObjectName(QStringLiteral("Narrow"));
    narrow->setGeometry(0, 0, 60, 23);
    auto* low = new QLabel(QStringLiteral("Склад"), central);
    low->setObjectName(QStringLiteral("Low"));
    // Wide enough for the word but only 8 pixels high, so the text is cut in height and not in
    // width.
    low->setGeometry(200, 0, 100, 8);
    auto* button = new QPushButton(QStringLiteral("Поиск по накладным"), central);
    button->setObjectName(QStringLiteral("Button"));
    button->setGeometry(0, 40, 60, 33);
    auto* covering = new QPushButton(QStringLiteral("ОК"), central);
    covering->setObjectName(QStringLiteral("Covering"));
    // Button covers x 0 to 59 and y 40 to 72, this one x 50 to 109 and y 50 to 82. They share x 50
    // to 59 and y 50 to 72, which is the 10 x 23 pixels expected below.
    covering->setGeometry(50, 50, 60, 33);
    auto* box = new QGroupBox(QStringLiteral("Поиск по"), central);
    box->setObjectName(QStringLiteral("Box"));
    box->setGeometry(150, 100, 200, 100);
    auto* option = new QCheckBox(QStringLiteral("№ карт."), box);
    option->setObjectName(QStringLiteral("Option"));
    // At the very top of the group box, so this one control lies over both the frame's top line
    // and the title, and two faults are expected from it.
    option->setGeometry(8, 0, 100, 20);
    auto* combo = new QComboBox(central);
    combo->setObjectName(QStringLiteral("Combo"));
    combo->setEditable(true);
    combo->addItem(QStringLiteral("1. Ардинова О.Т."));
    combo->setGeometry(0, 220, 50, 21);
    // A plain table view: the program's grids widen a column to its heading themselves.
    auto* grid = new QTableWidget(1, 1, central);
    grid->setObjectName(QStringLiteral("Grid"));
    grid->setGeometry(0, 250, 150, 50);
    grid->setHorizontalHeaderLabels({QStringLiteral("Сдаваемое кол-во")});
    // Far narrower than the heading text, so that the heading and not the cell is at fault.
    grid->setColumnWidth(0, 40);
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("Файл"));
    file->setObjectName(QStringLiteral("File"));
    file->addAction(QStringLiteral("Сохранить"));
    QAction* separator = file->addAction(QStringLiteral("-"));
    separator->setObjectName(QStringLiteral("Line"));
    // Making the action a separator does not clear its text, so the "-" stays and a style may draw
    // it.
    separator->setSeparator(true);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const QStringList faults = layoutcheck::faults(&window);
    // Compares beginnings, because the pixel counts that follow "needs " depend on the fonts and
    // the style. The overlap of two buttons comes from fixed rectangles, so its numbers are
    // written out in full.
    const auto found = [&](const QString& start) {
        return std::any_of(faults.begin(), faults.end(),
                           [&](const QString& fault) { return fault.startsWith(start); });
    };
    const QString prefix = QStringLiteral("Probe «Проба»: ");
    EXPECT_TRUE(found(prefix + QStringLiteral("label Narrow «Выбор кладовщика» needs ")))
        << listed(faults);
    EXPECT_TRUE(found(prefix + QStringLiteral("label Low «Склад» is cut at its top edge by ")))
        << listed(faults);
    EXPECT_TRUE(found(prefix + QStringLiteral("button Button «Поиск по накладным» needs ")))
        << listed(faults);
    EXPECT_TRUE(found(prefix + QStringLiteral("Button and Covering overlap by 10 x 23 px")))
        << listed(faults);
    EXPECT_TRUE(found(prefix + QStringLiteral("Option overlaps the top line of the frame Box")))
        << listed(faults);
    EXPECT_TRUE(found(prefix + QStringLiteral("Option overlaps the title of Box")))
        << listed(faults);
    EXPECT_TRUE(found(prefix + QStringLiteral("combo box Combo entry «1. Ардинова О.Т.» needs ")))
        << listed(faults);
    EXPECT_TRUE(
        found(prefix + QStringLiteral("heading of Grid column 0 «Сдаваемое кол-во» needs ")))
        << listed(faults);
    EXPECT_TRUE(found(prefix + QStringLiteral("separator Line of the menu «Файл» draws the text "
                                              "«-»")))
        << listed(faults);

    // A list that drops down in another size than its box.
    QFont small = combo->view()->font();
    small.setPixelSize(9);
    combo->view()->setFont(small);
    const QStringList popupFaults = layoutcheck::faults(&window);
    EXPECT_TRUE(std::any_of(popupFaults.begin(), popupFaults.end(), [](const QString& fault) {
        // Both pieces have to stand in the same message: found in two different ones they would
        // prove nothing about the list.
        return fault.contains(QStringLiteral("drops down in")) &&
               fault.contains(QStringLiteral(" 9 px"));
    })) << listed(popupFaults);
}

// Controls the style or the font engine would cut at their designed heights grow downwards to
// the height that shows them whole; those that fit keep their designed sizes.
TEST(CaptionRoom, ControlsThatCutTheirCaptionGrowAndTheRestKeepTheirSize)
{
    QDialog window;
    window.setObjectName(QStringLiteral("Probe"));
    window.setWindowTitle(QStringLiteral("Проба"));
    window.resize(450, 200);
    const auto control = [&](QWidget* widget, const char* name, const char* family, int pixels,
                             const QRect& place) {
        // The parent is set before the geometry, because setParent moves a widget to the top left
        // corner of its new parent. The dialog also owns the widget from here on and deletes it.
        widget->setParent(&window);
        widget->setObjectName(QString::fromLatin1(name));
        QFont font{QString::fromLatin1(family)};
        font.setPixelSize(pixels);
        widget->setFont(font);
        widget->setGeometry(place);
        return widget;
    };
    const QString title = QStringLiteral("Оглавление картотеки по складу ГП");
    // The same caption in the same font stands in two labels, 21 and 40 pixels high. The first has
    // to grow and the second has to stay as it is.
    QWidget* low = control(new QLabel(title), "Low", "Arial", 24, {0, 0, 404, 21});
    QWidget* fits = control(new QLabel(title), "Fits", "Arial", 24, {0, 40, 404, 40});
    QWidget* option = control(new QRadioButton(QStringLiteral("Черт N – Наименование")), "Option",
                              "Arial Narrow", 16, {0, 100, 217, 12});
    auto* button = new platform::PictureButton;
    button->setText(QStringLiteral("Вся номенклатура ТП"));
    button->setPicture(platform::Picture::List);
    // The icon is 29 pixels high and the button 26, so the picture needs more height as well as
    // the text.
    button->setIconSize(QSize(29, 29));
    control(button, "Button", "Arial Narrow", 16, {0, 130, 185, 26});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QStringList before = layoutcheck::faults(&window);
    // Makes sure the three controls really are cut before they grow. If a font or style showed
    // them whole already, the checks after the growth would pass without proving anything.
    for (const char* name : {"Low", "Option", "Button"})
        ASSERT_TRUE(before.join(QLatin1Char('\n')).contains(QLatin1String(name)))
            << "the probe " << name << " shows whole already:" << listed(before);

    platform::growToShowCaptionsWhole(&window);
    const QStringList faults = layoutcheck::faults(&window);
    EXPECT_TRUE(faults.isEmpty()) << listed(faults);
    // The whole rectangle is compared, so a label that had room enough may not change in height
    // either.
    EXPECT_EQ(fits->geometry(), QRect(0, 40, 404, 40));
    const std::pair<const QWidget*, QRect> grown[] = {
        {low, {0, 0, 404, 21}}, {option, {0, 100, 217, 12}}, {button, {0, 130, 185, 26}}};
    // Growing downwards leaves the top left corner and the width alone. The new height is not
    // compared, as it depends on the font and the style; the empty list of faults above shows that
    // it is enough.
    for (const auto& [widget, designed] : grown) {
        EXPECT_EQ(widget->pos(), designed.topLeft()) << widget->objectName().toStdString();
        EXPECT_EQ(widget->width(), designed.width()) << widget->objectName().toStdString();
    }
}

} // namespace
