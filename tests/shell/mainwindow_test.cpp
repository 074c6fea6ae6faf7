// The main window's frame: its look, tab order, menu entries against their buttons, the three
// ways out of the program and the question before typed rows are dropped, resizing, and the
// about box.

#include "tests/shell/mainwindowfixture.h"

#include "platform/application.h"
#include "platform/textgrid.h"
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

using SaveAnswer = platform::DialogServices::SaveAnswer;
const QString saved = QStringLiteral("Данные сохранены на диск.");
const QString unsavedEntries = QStringLiteral("Введённые данные не сохранены. Сохранить?");

// The ways that drop the rows typed: a search that lists, the whole catalogue listed again, and
// the end of the program.
struct DroppingWay
{
    enum Effect
    {
        ListsFound, // the search box's "Крышка"
        ListsAll,
        Ends
    };
    const char* name;
    std::function<void()> act;
    Effect effect;
    bool ends() const { return effect == Ends; }
};
const QString searchedName = threeProducts[1].name;
const std::vector<DroppingWay> droppingWays = {
    {"Enter in the search box",
     [] {
         Form1->Edit2->setFocus();
         QTest::keyClick(Form1->Edit2, Qt::Key_Return);
     },
     DroppingWay::ListsFound},
    {"magnifier", [] { QTest::mouseClick(Form1->Image1, Qt::LeftButton); },
     DroppingWay::ListsFound},
    {"menu Результат поиска", [] { Form1->N9->trigger(); }, DroppingWay::ListsFound},
    {"Все записи", [] { QTest::mouseClick(Form1->BitBtn4, Qt::LeftButton); },
     DroppingWay::ListsAll},
    {"menu Все записи", [] { Form1->N10->trigger(); }, DroppingWay::ListsAll},
    {"Выход", [] { QTest::mouseClick(Form1->BitBtn5, Qt::LeftButton); }, DroppingWay::Ends},
    {"menu Выход", [] { Form1->N4->trigger(); }, DroppingWay::Ends},
    {"closing the window", [] { Form1->close(); }, DroppingWay::Ends},
};

// The program on a session of its own, the receipts window open beside the main window and
// the search box holding a name that is found.
struct Program
{
    Program()
    {
        writeCatalogue(session.folder(), threeProducts);
        createWindows(session.session());
        Form1->show();
        session.dialogs().showModeless(Form5);
        Form1->Edit2->setText(QStringLiteral("Крышка"));
    }
    ~Program() { destroyWindows(); }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    static void enter(int row, const QString& card, const QString& quantity,
                      const QString& storekeeper)
    {
        Form1->StringGrid1->setCell(0, row, card);
        Form1->StringGrid1->setCell(4, row, quantity);
        Form1->StringGrid1->setCell(5, row, storekeeper);
    }
    static QStringList grid()
    {
        QStringList texts;
        for (int row = 0; row < Form1->StringGrid1->rowCount(); ++row)
            for (int column = 0; column < 6; ++column)
                texts << Form1->StringGrid1->cell(column, row);
        return texts;
    }
    bool balancesStored() const
    {
        return QFileInfo::exists(session.path(QStringLiteral("OSGP.DBF")));
    }

    TestSession session;
};

// Every way that would drop typed rows asks first; each answer does what it says.
TEST_F(MainWindowFrameTest, TypedRowsAreAskedAboutBeforeTheyAreDropped)
{
    struct Answer
    {
        const char* name;
        SaveAnswer answer;
        bool refusedRow;      // a row typed that the save refuses
        QStringList messages; // what the save says
        bool goesOn;
    };
    const QList<Answer> answers = {
        {"Да, everything stored", SaveAnswer::Save, false, {saved}, true},
        {"Да, a row refused",
         SaveAnswer::Save,
         true,
         {saved, QStringLiteral("Вы не ввели некоторые поля!")},
         false},
        {"Нет", SaveAnswer::Discard, false, {}, true},
        {"Отмена", SaveAnswer::Stay, false, {}, false},
    };
    for (const DroppingWay& way : droppingWays) {
        for (const Answer& a : answers) {
            SCOPED_TRACE(std::string(way.name) + ", " + a.name);
            Program program;
            RecordingDialogs& dialogs = program.session.dialogs();
            Program::enter(0, QStringLiteral("0001"), QStringLiteral("5"), QStringLiteral("1"));
            if (a.refusedRow)
                Program::enter(2, QString(), QStringLiteral("7"), QString());
            const QStringList before = Program::grid();

            dialogs.answerNextQuestion(a.answer);
            const bool ended = endsTheProgram(way.act);

            dialogs.expectQuestions({unsavedEntries});
            dialogs.expectMessages(a.messages);
            EXPECT_EQ(program.balancesStored(), a.answer == SaveAnswer::Save);
            EXPECT_EQ(ended, way.ends() && a.goesOn);
            if (!a.goesOn || way.ends())
                EXPECT_EQ(Program::grid(), before);
            else if (way.effect == DroppingWay::ListsAll)
                EXPECT_EQ(Program::grid().mid(0, 6),
                          QStringList({QString(), threeProducts[0].name, QStringLiteral("шт"),
                                       QStringLiteral("12,5"), QString(), QString()}));
            else
                EXPECT_EQ(listedNames(), QStringList({searchedName}));
            dialogs.expectNothingShown();
        }
    }
}

// Nothing is asked where nothing typed would be lost: nothing typed, everything typed stored
// since, or a search that finds nothing and so keeps the grid.
TEST_F(MainWindowFrameTest, NothingIsAskedWhereNoTypedRowIsLost)
{
    for (const DroppingWay& way : droppingWays) {
        SCOPED_TRACE(way.name);
        {
            Program nothingTyped;
            EXPECT_EQ(endsTheProgram(way.act), way.ends());
            nothingTyped.session.dialogs().expectNothingShown();
        }
        {
            Program typedThenSaved;
            Program::enter(0, QStringLiteral("0001"), QStringLiteral("5"), QStringLiteral("1"));
            QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
            typedThenSaved.session.dialogs().expectMessages({saved});
            EXPECT_EQ(endsTheProgram(way.act), way.ends());
            typedThenSaved.session.dialogs().expectNothingShown();
        }
    }

    // A row changed after its save is typed again.
    Program changed;
    Program::enter(0, QStringLiteral("0001"), QStringLiteral("5"), QStringLiteral("1"));
    QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
    changed.session.dialogs().expectMessages({saved});
    Form1->StringGrid1->setCell(4, 0, QStringLiteral("6"));
    changed.session.dialogs().answerNextQuestion(SaveAnswer::Stay);
    EXPECT_FALSE(endsTheProgram([] { Form1->close(); }));
    changed.session.dialogs().expectQuestions({unsavedEntries});

    // A search that finds nothing keeps the grid, typed rows and all, and asks nothing.
    const QStringList before = Program::grid();
    Form1->Edit2->setText(QStringLiteral("Фланец"));
    QTest::mouseClick(Form1->Image1, Qt::LeftButton);
    EXPECT_EQ(Program::grid(), before);
    changed.session.dialogs().expectNothingShown();
}

// A card number typed in full into the card editor, the window then closed without leaving
// the editor: the number is an entry of its cell, and asked about.
TEST_F(MainWindowFrameTest, ACardNumberStillInItsEditorIsATypedEntry)
{
    Program program;
    platform::TextGrid* grid = Form1->StringGrid1;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->viewport()->mapFrom(grid, grid->cellRect(0, 1).center()));
    ASSERT_TRUE(Form1->MaskEdit2->isVisible());
    QTest::keyClicks(Form1->MaskEdit2, QStringLiteral("0012"));

    program.session.dialogs().answerNextQuestion(SaveAnswer::Stay);
    EXPECT_FALSE(endsTheProgram([] { Form1->close(); }));
    program.session.dialogs().expectQuestions({unsavedEntries});
    EXPECT_EQ(grid->cell(0, 1), QStringLiteral("0012"));
    EXPECT_TRUE(Form1->MaskEdit2->isVisible());
}

// A listing chosen from the menu while the card editor is still open, a number typed in it:
// asked about, then the editor is gone and the rows listed keep their cells empty.
TEST_F(MainWindowFrameTest, AListingFromTheMenuTakesTheOpenCardEditorAway)
{
    Program program;
    platform::TextGrid* grid = Form1->StringGrid1;
    for (const QString& typed : {QStringLiteral("0012"), QStringLiteral("77")}) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->viewport()->mapFrom(grid, grid->cellRect(0, 1).center()));
        ASSERT_TRUE(Form1->MaskEdit2->isVisible());
        QTest::keyClicks(Form1->MaskEdit2, typed);
        // Only a whole number is an entry to ask about.
        if (typed.size() == 4)
            program.session.dialogs().answerNextQuestion(SaveAnswer::Discard);
        Form1->N10->trigger();
        program.session.dialogs().expectQuestions(typed.size() == 4 ? QStringList{unsavedEntries}
                                                                    : QStringList{});
        EXPECT_FALSE(Form1->MaskEdit2->isVisible());
        grid->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(grid->cell(0, 1), QString()) << typed.toStdString();
    }
}

// The question is a real box in its own loop, shown from the window's close and from a key in
// the search box: Enter and Escape stay, "Нет" ends, "Да" saves and then lists.
TEST_F(MainWindowFrameTest, TheRealQuestionStaysOnEnterAndEscape)
{
    using Box = RecordingDialogs::Answer;
    Program program;
    RecordingDialogs& dialogs = program.session.dialogs();
    Program::enter(0, QStringLiteral("0001"), QStringLiteral("5"), QStringLiteral("1"));
    for (Box key : {Box::Enter, Box::Escape}) {
        dialogs.useRealBoxes(key);
        dialogs.answerNextQuestion(SaveAnswer::Stay);
        EXPECT_FALSE(endsTheProgram([] { Form1->close(); }));
        dialogs.expectQuestions({unsavedEntries});
    }

    dialogs.useRealBoxes(Box::Click);
    dialogs.answerNextQuestion(SaveAnswer::Save);
    EXPECT_FALSE(endsTheProgram([] {
        Form1->activateWindow();
        Form1->Edit2->setFocus();
        QTest::keyClick(Form1->Edit2, Qt::Key_Return);
    }));
    dialogs.expectShown({{RecordingDialogs::Kind::Question, unsavedEntries},
                         {RecordingDialogs::Kind::Message, saved}});
    EXPECT_EQ(listedNames(), QStringList({searchedName}));
    EXPECT_TRUE(program.balancesStored());

    Program::enter(0, QStringLiteral("0002"), QStringLiteral("3"), QStringLiteral("2"));
    dialogs.answerNextQuestion(SaveAnswer::Discard);
    EXPECT_TRUE(endsTheProgram([] { Form1->close(); }));
    dialogs.expectQuestions({unsavedEntries});
    EXPECT_EQ(dialogs.realBoxesAnswered(), 5);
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
