// The main window's frame: its look, tab order, menu entries against their buttons, the three
// ways out of the program, resizing, and the about box.

#include "tests/shell/mainwindowfixture.h"

#include "platform/application.h"
#include "receipts/tform5.h"
#include "report/tform3.h"
#include "shell/tform4.h"

#include <QFileInfo>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTimer>
#include <functional>

namespace {

using MainWindowFrameTest = MainWindowTest;

TEST_F(MainWindowFrameTest, HasTheDesignedLook)
{
    startWith(threeProducts);
    EXPECT_EQ(Form1->centralWidget()->size(), QSize(761, 439));
    EXPECT_EQ(Form1->palette().color(QPalette::Window), QColor(166, 202, 240));
    const QFont title = Form1->Label9->font();
    EXPECT_EQ(title.pixelSize(), 27);
    EXPECT_TRUE(title.bold() && title.italic());
    EXPECT_EQ(Form1->Edit2->font().pixelSize(), 11);
    EXPECT_EQ(Form1->BitBtn1->font().pixelSize(), 16);
    EXPECT_EQ(Form1->Image1->toolTip(), QStringLiteral("Найти"));

    const QStringList menu = {Form1->N1->title(), Form1->N5->title(), Form1->N8->title(),
                              Form1->N11->title()};
    // The designed captions, each with its underlined letter for Alt.
    EXPECT_EQ(menu, QStringList({QStringLiteral("&Файл"), QStringLiteral("&Переход"),
                                 QStringLiteral("П&оказать"), QStringLiteral("По&мощь")}));
    QStringList entries;
    for (QAction* entry : {Form1->N2, Form1->N4, Form1->N6, Form1->N7, Form1->N13, Form1->N9,
                           Form1->N10, Form1->N12})
        entries << entry->text();
    EXPECT_EQ(entries, QStringList({"&Сохранить", "&Выход", "&Остатки", "О&главление", "П&риход",
                                    "&Результат поиска", "&Все записи", "&О программе..."}));
    EXPECT_TRUE(Form1->N3->isSeparator());
    for (QAction* entry : {Form1->N2, Form1->N4, Form1->N6, Form1->N7, Form1->N13, Form1->N9,
                           Form1->N10, Form1->N12})
        EXPECT_FALSE(entry->icon().isNull()) << entry->objectName().toStdString();
}

TEST_F(MainWindowFrameTest, TabGoesThroughTheControlsInTheDesignedOrder)
{
    startWith(threeProducts);
    // The two editors are hidden, so Tab passes them by.
    const std::vector<QWidget*> order = {Form1->MaskEdit1, Form1->StringGrid1, Form1->BitBtn2,
                                         Form1->BitBtn3,   Form1->BitBtn4,     Form1->BitBtn5,
                                         Form1->BitBtn6,   Form1->BitBtn1,     Form1->Edit2};
    ASSERT_EQ(QApplication::focusWidget(), Form1->Edit2);
    for (QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
}

// What a click showed: the texts and the windows.
struct Effect
{
    std::vector<RecordingDialogs::Shown> shown;
    std::vector<QWidget*> modal, modeless;
    bool operator==(const Effect&) const = default;
};

Effect effectOf(RecordingDialogs& dialogs, const std::function<void()>& action)
{
    dialogs.forgetWindows();
    action();
    Effect effect;
    effect.shown = dialogs.takeAll();
    for (const auto& window : dialogs.modalWindows())
        effect.modal.push_back(window.data());
    for (const auto& window : dialogs.modelessWindows())
        effect.modeless.push_back(window.data());
    dialogs.forgetWindows();
    return effect;
}

TEST_F(MainWindowFrameTest, EachMenuEntryClicksItsButton)
{
    startWith(threeProducts);
    const std::vector<std::pair<QAction*, QPushButton*>> pairs = {
        {Form1->N2, Form1->BitBtn1},  {Form1->N6, Form1->BitBtn2},  {Form1->N7, Form1->BitBtn3},
        {Form1->N13, Form1->BitBtn6}, {Form1->N10, Form1->BitBtn4},
    };
    for (const auto& pair : pairs) {
        QAction* const entry = pair.first;
        QPushButton* const button = pair.second;
        SCOPED_TRACE(entry->objectName().toStdString());
        const Effect byButton =
            effectOf(dialogs(), [&] { QTest::mouseClick(button, Qt::LeftButton); });
        // Pressed comes first: a handler that fails still shows the button was clicked.
        QSignalSpy clicks(button, &QPushButton::pressed);
        // A menu entry chosen with the mouse runs under the application's error box, as the
        // button's click does.
        const Effect byMenu = effectOf(dialogs(), [&] {
            platform::Application::runGuarded(dialogs(), [&] { entry->trigger(); });
        });
        EXPECT_EQ(clicks.count(), 1);
        EXPECT_EQ(byMenu, byButton);
    }
}

TEST_F(MainWindowFrameTest, TheOpeningEntriesShowTheirWindows)
{
    startWith(threeProducts);
    Form1->N12->trigger();
    ASSERT_EQ(dialogs().modalWindows().size(), 1u);
    EXPECT_EQ(dialogs().modalWindows()[0], Form4);
    dialogs().forgetWindows();

    Form1->N7->trigger();
    ASSERT_EQ(dialogs().modalWindows().size(), 1u);
    EXPECT_EQ(dialogs().modalWindows()[0], Form3);
    // The card index starts from a closed query.
    EXPECT_FALSE(Form1->Query1->Active());
}

TEST_F(MainWindowFrameTest, SearchResultEntrySearchesWithWhateverTheBoxHolds)
{
    startWith(threeProducts);
    Form1->Edit2->setText(QStringLiteral("Крышка"));
    Form1->N9->trigger();
    EXPECT_EQ(listedNames(), QStringList({threeProducts[1].name}));

    Form1->Edit2->clear();
    Form1->N9->trigger();
    EXPECT_EQ(listedNames().size(), 3);
    dialogs().expectNothingShown();
}

// Runs the program's run loop until something ends it; false when nothing did.
bool endsTheProgram(const std::function<void()>& action)
{
    QTimer::singleShot(0, action);
    // Only a guard against a loop nothing ends; it measures nothing.
    QTimer::singleShot(10000, [] { QCoreApplication::exit(99); });
    return QCoreApplication::exec() == 0;
}

TEST_F(MainWindowFrameTest, ExitButtonExitEntryAndClosingEndTheProgramWithoutSaving)
{
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"button",
         [] {
             QTest::mouseClick(Form1->BitBtn5, Qt::LeftButton);
         }},
        {"menu",
         [] {
             Form1->N4->trigger();
         }},
        {"close",
         [] {
             Form1->close();
         }},
    };
    for (const auto& [name, way] : ways) {
        SCOPED_TRACE(name);
        TestSession session;
        writeCatalogue(session.folder(), threeProducts);
        createWindows(session.session());
        Form1->show();
        // Something entered and not saved, and the receipts window open beside.
        Form1->StringGrid1->setCell(0, 0, QStringLiteral("0001"));
        Form1->StringGrid1->setCell(4, 0, QStringLiteral("5"));
        Form1->StringGrid1->setCell(5, 0, QStringLiteral("1"));
        session.dialogs().showModeless(Form5);
        EXPECT_TRUE(endsTheProgram(way));
        EXPECT_FALSE(QFileInfo::exists(session.path(QStringLiteral("OSGP.DBF"))));
        session.dialogs().expectNothingShown();
        destroyWindows();
    }
}

TEST_F(MainWindowFrameTest, ResizingMovesTheRightAndBottomControlsAndNarrowsTheNameColumn)
{
    startWith(threeProducts);
    const auto position = [](QWidget* control) {
        return control->pos();
    };
    const int nameWidth = Form1->StringGrid1->columnWidth(1);
    const QSize gridSize = Form1->StringGrid1->size();
    const QPoint label7 = position(Form1->Label7), label8 = position(Form1->Label8);
    const QPoint exit = position(Form1->BitBtn5), save = position(Form1->BitBtn1);
    const QPoint edit2 = position(Form1->Edit2);

    Form1->resize(Form1->width() - 100, Form1->height() + 40);
    QTRY_COMPARE(Form1->StringGrid1->size(), gridSize + QSize(-100, 40));

    EXPECT_EQ(Form1->StringGrid1->columnWidth(1), nameWidth - 100);
    EXPECT_EQ(Form1->StringGrid1->columnWidth(1), Form1->StringGrid1->width() - 395);
    EXPECT_EQ(position(Form1->Label7), label7 - QPoint(100, 0));
    EXPECT_EQ(position(Form1->Edit2), edit2 - QPoint(100, 0));
    EXPECT_EQ(position(Form1->Label8), label8);
    EXPECT_EQ(position(Form1->BitBtn5), exit + QPoint(-100, 40));
    EXPECT_EQ(position(Form1->BitBtn1), save + QPoint(0, 40));
}

TEST_F(MainWindowFrameTest, TheAboutBoxFitsItsContentsAndClosesByOkAsByTheTitleBar)
{
    startWith(threeProducts);
    EXPECT_EQ(Form4->windowTitle(), QStringLiteral("О программе"));
    EXPECT_EQ(Form4->size(), QSize(313, 281));
    EXPECT_EQ(Form4->pos(), QPoint(460, 340));
    EXPECT_EQ(Form4->Label1->text(), QStringLiteral("Склад"));
    EXPECT_EQ(Form4->Button1->text(), QStringLiteral("ОК"));

    bool shownInside = false;
    dialogs().setModalHandler([&](QWidget* window) {
        shownInside = window->isVisible();
        QTest::mouseClick(Form4->Button1, Qt::LeftButton);
    });
    Form1->N12->trigger();
    EXPECT_TRUE(shownInside);
    EXPECT_FALSE(Form4->isVisible());

    dialogs().setModalHandler([](QWidget* window) { window->close(); });
    Form1->N12->trigger();
    EXPECT_FALSE(Form4->isVisible());
    dialogs().expectNothingShown();
}

} // namespace
