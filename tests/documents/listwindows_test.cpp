// The lists' context menus in the running windows, reached as a person reaches them: a right
// click or the Menu key on the grid, Ctrl+P, a click on a heading; and the acceptance act from
// the accepted view. What is written is read back by other programs.

// Mouse events go through the window system's path, as a person's clicks do, so that a right
// click becomes a context menu event there.
#define QTEST_QPA_MOUSE_HANDLING

#include "app/startup.h"
#include "documents/listmenu.h"
#include "documents/messagelist.h"
#include "receipts/actdialog.h"
#include "receipts/tform5.h"
#include "report/journalwindow.h"
#include "tests/documents/readers.h"
#include "tests/report/reportfixture.h"

#include "platform/textgrid.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QGuiApplication>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

using namespace documentstest;
using namespace reporttest;

namespace {

// Chooses the entry of the context menu that the next event opens, with the keyboard, as a
// person would, once the menu is up. Records what the menu offered.
class MenuChoice
{
public:
    // Make one just before the click or key that opens the menu. The menu runs a nested event loop
    // inside that call, so the test's next line is reached only after the menu has closed; the
    // timer is what acts in between. The object has to live until then, since the timer's slot
    // uses it.
    explicit MenuChoice(QString entry) : m_entry(std::move(entry))
    {
        // Looks for the menu until it is up; the wait ends with the test's first nested loop
        // that shows no menu for two seconds.
        m_poll.setInterval(10);
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            // A try is counted only while no popup is up, so the 201st look, about two seconds on,
            // gives up. The timer stops before choose() because the chosen entry may run loops of
            // its own, in which another tick would come back here.
            if (QApplication::activePopupWidget() || ++m_tries > 200) {
                m_poll.stop();
                choose();
            }
        });
        m_poll.start();
    }
    // True once the entry was found and Return was sent to the menu. It says nothing of how the
    // entry's work ended, which the tests check through the messages and files.
    bool chosen() const { return m_chosen; }
    QStringList offered() const { return m_offered; }

private:
    void choose()
    {
        // After a timeout there is no popup, and a popup may be something other than a menu; both
        // leave chosen() false and offered() empty.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // Recorded before the entry is looked for, so offered() is filled even when the entry is
        // missing. Hidden entries and separators are left out, as a person can't pick them.
        for (QAction* action : menu->actions()) {
            if (!action->isVisible() || action->isSeparator())
                continue;
            m_offered << action->text();
        }
        const QList<QAction*> actions = menu->actions();
        const auto it = std::find_if(actions.begin(), actions.end(), [&](QAction* a) {
            return a->isVisible() && !a->isSeparator() && a->text() == m_entry;
        });
        // Without closing it here, the menu's nested loop would go on waiting and the test would
        // hang. A test that only wants to see the entries names one that doesn't exist and ends
        // here.
        if (it == actions.end()) {
            menu->close();
            return;
        }
        // Return triggers the highlighted entry, so the highlight has to be set first.
        menu->setActiveAction(*it);
        QTest::keyClick(menu, Qt::Key_Return);
        m_chosen = true;
    }
    QString m_entry;
    QTimer m_poll;
    int m_tries = 0;
    bool m_chosen = false;
    QStringList m_offered;
};

// Compared whole with what the menu offered, so the order, the wording and the one-character "…"
// all count, and an extra entry fails the test.
const QStringList listEntries = {"Печать…", "Сохранить как PDF…", "Сохранить в Excel (XLSX)…",
                                 "Сохранить как CSV…"};

// Reads the file with a reader that isn't the program's own: utf-8-sig drops a byte-order mark,
// and newline='' leaves the line ends to the csv module. Values stay text, so "12,5" and "0013"
// can be compared as written. Output that isn't JSON gives no rows, which the callers' size checks
// catch.
QList<QStringList> csvRows(const QString& path)
{
    const QString json =
        python("import csv, json, sys\n"
               "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
               "    print(json.dumps(list(csv.reader(f, delimiter=';')), ensure_ascii=False))",
               path);
    QList<QStringList> rows;
    for (const QJsonValue& row : QJsonDocument::fromJson(json.toUtf8()).array())
        rows << row.toVariant().toStringList();
    return rows;
}

// The row counts the heading as cell() does, while the model starts under it: with one fixed row,
// row 2 is model row 1. The point is in the viewport's coordinates, so the click has to go to
// grid.viewport().
QPoint cellCentre(const platform::TextGrid& grid, int column, int row)
{
    return grid.visualRect(grid.model()->index(row - grid.fixedRows(), column)).center();
}

// Three cards under the report's tests. Their quantities add up to 7 + 12 + 30 = 49, and at the
// price of 12,5 each to 612,50. Storekeeper 1 holds "Шайба" and "Втулка", storekeeper 3 "Болт", so
// a list of one storekeeper has two rows. A change to these lines changes the numbers expected
// below.
class ReportLists : public WindowsTest
{
protected:
    void SetUp() override
    {
        WindowsTest::SetUp();
        writeBalances(test.folder(),
                      {{.card = "0012", .name = "Шайба", .storekeeper = "1", .quantity = "7"},
                       {.card = "0013", .name = "Болт", .storekeeper = "3", .quantity = "12"},
                       {.card = "0014", .name = "Втулка", .storekeeper = "1", .quantity = "30"}});
        // Comes after the balances are written, so that whatever the windows read while they are
        // made finds the data in place.
        createWindows();
    }
    QString file(const QString& name) const { return test.path(name); }

    // Opens the report of every balance and runs the check while it is shown and active.
    void withReport(const std::function<void(platform::TextGrid&)>& check)
    {
        // Shows that the check ran at all: if the report didn't open, the expectations inside the
        // check would be skipped and the test would pass with nothing tested.
        bool shown = false;
        dialogs().setModalHandler([&](QWidget* window) {
            if (window != Form2)
                return;
            shown = true;
            Form2->activateWindow();
            // Keys go to the focused widget of the active window, so both are settled before the
            // check sends any. A failed ASSERT leaves only this handler, not the test.
            ASSERT_TRUE(QTest::qWaitForWindowActive(Form2));
            Form2->StringGrid1->setFocus();
            check(*Form2->StringGrid1);
        });
        // The report is shown and handled inside this click, so when it returns the check has been
        // made.
        QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);
        EXPECT_TRUE(shown);
    }
};

// The sort comes before the save, and the file is read back after the report has closed. The cards
// are written as "Шайба", "Болт", "Втулка", so the order "Болт", "Втулка", "Шайба" in the file can
// come only from the click on the heading.
TEST_F(ReportLists, RightClickSavesTheReportAsCsvInTheOrderAHeadingClickSorted)
{
    const QString csv = file("остатки.csv");
    withReport([&](platform::TextGrid& grid) {
        QHeaderView* header = grid.horizontalHeader();
        const QPoint nameHeading(header->sectionViewportPosition(5) + 20, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, nameHeading);
        EXPECT_EQ(grid.cell(5, 1), "Болт") << "sorted by name";

        // The answer has to wait ready before the menu is opened, because the file name is asked
        // for while the choice is being carried out.
        dialogs().answerNextSaveFile(csv);
        MenuChoice choice("Сохранить как CSV…");
        QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, cellCentre(grid, 1, 2));
        EXPECT_TRUE(choice.chosen());
        EXPECT_EQ(choice.offered(), listEntries);
        // Lets the events still queued after the menu be handled while the report is open.
        QCoreApplication::processEvents();
    });
    // Taking the requests also shows that the name was asked for once; the suggested name joins
    // the list's name to the test's day, written year first so that it suits a file name.
    const auto requests = dialogs().takeFileRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].suggestedPath.endsWith("Остатки 2026-12-22.csv"))
        << requests[0].suggestedPath.toStdString();
    EXPECT_TRUE(QFileInfo(requests[0].suggestedPath).absoluteDir().exists())
        << "a folder that is there: " << requests[0].suggestedPath.toStdString();
    dialogs().expectMessages({"Файл сохранён: " + QDir::toNativeSeparators(csv)});
    const QList<QStringList> rows = csvRows(csv);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].value(5), "Наименование ЧТО");
    QStringList names;
    for (int r = 1; r < 4; ++r)
        names << rows[r].value(5);
    EXPECT_EQ(names, QStringList({"Болт", "Втулка", "Шайба"}));
    // The card and the price have moved with the name, and the card number has kept its leading
    // zero.
    EXPECT_EQ(rows[1].value(0), "0013");
    EXPECT_EQ(rows[1].value(6), "12,5") << "the decimal comma";
    EXPECT_EQ(rows[1].value(2), "15.12.2026");
}

TEST_F(ReportLists, MenuKeySavesXlsxAndCtrlPShowsThePrintPreview)
{
    const QString xlsx = file("остатки.xlsx");
    const QString preview = file("просмотр.pdf");
    withReport([&](platform::TextGrid& grid) {
        dialogs().answerNextSaveFile(xlsx);
        MenuChoice choice("Сохранить в Excel (XLSX)…");
        QTest::keyClick(&grid, Qt::Key_Menu);
        EXPECT_TRUE(choice.chosen());
        QCoreApplication::processEvents();

        // The offscreen platform leaves the closed menu the active window; a desktop gives the
        // activation back to the report.
        Form2->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form2));
        grid.setFocus();
        // Given before Ctrl+P, since the preview is opened and painted into this file while the
        // key is handled.
        dialogs().setPreviewOutput(preview);
        QTest::keyClick(&grid, Qt::Key_P, Qt::ControlModifier);
        QCoreApplication::processEvents();
    });
    ASSERT_EQ(dialogs().takeFileRequests().size(), 1u);
    dialogs().expectMessages({"Файл сохранён: " + QDir::toNativeSeparators(xlsx)});
    // Row 6 is the first under the headings; F, G and L are the grid's columns 5, 6 and 11,
    // counted from 0. repr() tells a number from a text: a quantity stored as text would print as
    // '7' with its quotes.
    const QString cells = python("import sys, openpyxl\n"
                                 "s = openpyxl.load_workbook(sys.argv[1]).active\n"
                                 "print(repr(s['L6'].value), repr(s['G6'].value), s['F6'].value)",
                                 xlsx);
    EXPECT_EQ(cells.trimmed(), "7 12.5 Шайба") << "quantity and price as numbers";

    EXPECT_EQ(dialogs().takePreviews(), QStringList({preview}));
    const QString text = pdfText(preview);
    EXPECT_TRUE(text.contains("Остатки по складу готовой продукции"));
    EXPECT_TRUE(text.contains("Все кладовщики"));
    EXPECT_TRUE(text.contains("Дата печати: 22.12.2026"));
    EXPECT_TRUE(text.contains("Втулка"));
    EXPECT_TRUE(text.contains("Итого"));
    // The total needs all three cards, and 49 × 12,5 gives the 612,50 of the line below it.
    EXPECT_TRUE(text.contains("49")) << "7 + 12 + 30";
    EXPECT_TRUE(text.contains("Сумма остатков по ценам: 612,50"));
    EXPECT_TRUE(text.contains("Лист 1 из 1"));
}

// A printout stopped while its cells are measured, before the preview, opens no preview.
TEST_F(ReportLists, PrintoutStoppedWhileMeasuringShowsNoPreview)
{
    withReport([&](platform::TextGrid& grid) {
        // An output is set although no preview should open: if one did, it would be recorded, and
        // the empty list expected below would show it.
        dialogs().setPreviewOutput(file("просмотр.pdf"));
        // Stopping from step 0 refuses the very first step, which falls in the measuring, before
        // the preview.
        dialogs().answerStopFrom(0);
        QTest::keyClick(&grid, Qt::Key_P, Qt::ControlModifier);
        QCoreApplication::processEvents();
    });
    EXPECT_EQ(dialogs().takePreviews(), QStringList());
    dialogs().expectMessages({"Печать остановлена."});
}

// A real progress dialog for the work of a save: "Отмена" is clicked with the mouse as soon as
// it is up, and each step of the work lets the dialog take its events, as the program's dialog
// does.
class ClickedOffProgress : public platform::Progress
{
public:
    explicit ClickedOffProgress(const QString& what)
    {
        m_dialog.setLabelText(what);
        m_dialog.setCancelButtonText(QStringLiteral("Отмена"));
        // A QProgressDialog otherwise holds itself back for a few seconds, longer than this small
        // save takes, and there would be nothing to click.
        m_dialog.setMinimumDuration(0);
        m_dialog.show();
        // Queued, so the click doesn't happen in the constructor but when advance() first handles
        // events, that is, in the middle of the work. The dialog is the context of the call: if it
        // is gone by then, the call is dropped with it.
        QMetaObject::invokeMethod(
            &m_dialog,
            [this] {
                auto* cancel = m_dialog.findChild<QPushButton*>();
                ASSERT_TRUE(cancel);
                QTest::mouseClick(cancel, Qt::LeftButton);
            },
            Qt::QueuedConnection);
    }
    bool advance(qint64) override
    {
        // The events have to be handled before the question below: the queued click is delivered
        // here, and only then does wasCanceled() turn true. The false returned is what tells the
        // writer to stop.
        QCoreApplication::processEvents();
        return !m_dialog.wasCanceled();
    }
    void setText(const QString& what) override { m_dialog.setLabelText(what); }

private:
    QProgressDialog m_dialog;
};

// Answers file names and records messages as its base does, but hands out a progress that gets
// cancelled. The test puts it in the session's place of dialogs for the length of one save.
class StoppingDialogs : public RecordingDialogs
{
public:
    std::unique_ptr<platform::Progress> progress(const QString& what, qint64,
                                                 bool stoppable) override
    {
        // A save that didn't offer a stop would have no "Отмена" to click, so the request itself
        // is checked.
        EXPECT_TRUE(stoppable) << what.toStdString();
        ++progresses;
        return std::make_unique<ClickedOffProgress>(what);
    }
    int progresses = 0;
};

// A save stopped with "Отмена" of its progress writes nothing: the file saved earlier under
// that name stays as it was, no temporary file is left beside it, and the program says so.
TEST_F(ReportLists, StoppedSaveLeavesTheEarlierFileAndNoPart)
{
    const std::pair<const char*, const char*> saves[] = {
        {"Сохранить как PDF…", "остатки.pdf"},
        {"Сохранить в Excel (XLSX)…", "остатки.xlsx"},
        {"Сохранить как CSV…", "остатки.csv"}};
    for (const auto& [entryText, name] : saves) {
        const char* entry = entryText; // a name of its own, which the lambda below may take
        SCOPED_TRACE(entry);
        const QString target = file(name);
        QFile earlier(target);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("сохранено раньше");
        earlier.close();
        // Listed with the earlier file already there and with hidden files, so a leftover
        // temporary file shows up in the comparison even if its name starts with a dot.
        const QStringList filesBefore = QDir(test.folder()).entryList(QDir::Files | QDir::Hidden);
        StoppingDialogs stopping;
        withReport([&](platform::TextGrid& grid) {
            // Swapped only once the report is open, because the report's own opening goes through
            // the recording dialogs and their modal handler. They are put back before the report
            // closes: "stopping" ends with this round of the loop, and the session must not keep a
            // pointer to it.
            platform::DialogServices* recording = test.session().dialogs;
            test.session().dialogs = &stopping;
            stopping.answerNextSaveFile(target);
            MenuChoice choice(entry);
            QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, cellCentre(grid, 1, 2));
            EXPECT_TRUE(choice.chosen());
            // Has to come before the dialogs are put back, so that anything the save still has
            // queued reaches the stopping ones.
            QCoreApplication::processEvents();
            test.session().dialogs = recording;
        });
        // One progress for one save; none would mean that the work ended with no chance to stop
        // it.
        EXPECT_EQ(stopping.progresses, 1);
        EXPECT_EQ(stopping.takeFileRequests().size(), 1u);
        stopping.expectMessages(
            {"Сохранение остановлено: файл " + QDir::toNativeSeparators(target) + " не записан."});
        // The bytes are compared, not just the file's presence: a writer that opened the target
        // directly would have emptied it before the stop.
        ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
        EXPECT_EQ(earlier.readAll(), QByteArray("сохранено раньше"));
        earlier.close();
        EXPECT_EQ(QDir(test.folder()).entryList(QDir::Files | QDir::Hidden), filesBefore);
    }
}

// On the X server the Menu key comes as a context menu event and as the key itself: one press
// opens the menu once.
TEST_F(ReportLists, MenuKeyOfTheXServerOpensTheMenuOnce)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs the X server's own key events (the documents_tests_xcb entry)";
    const QString csv = file("остатки.csv");
    withReport([&](platform::TextGrid&) {
        dialogs().answerNextSaveFile(csv);
        MenuChoice choice("Сохранить как CSV…");
        // The key is sent by another process through the X server, since QTest's own key events
        // would skip the doubling this test is about.
        ASSERT_EQ(QProcess::execute("xdotool", {"key", "Menu"}), 0);
        // The key arrives at its own time, so the loop waits up to 300 × 10 ms, longer than the
        // two seconds in which MenuChoice gives up.
        for (int i = 0; i < 300 && !choice.chosen(); ++i)
            QTest::qWait(10);
        EXPECT_TRUE(choice.chosen());
        // A second menu would come from an event handled after the first has closed; half a second
        // gives it time to appear.
        QTest::qWait(500);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a second menu opened";
        QCoreApplication::processEvents();
    });
    EXPECT_EQ(dialogs().takeFileRequests().size(), 1u);
    dialogs().expectMessages({"Файл сохранён: " + QDir::toNativeSeparators(csv)});
    EXPECT_EQ(csvRows(csv).size(), 4);
}

// The journal's list sorts by a heading click (stably, over its newest-first order) and saves
// what it shows through its context menu.
TEST_F(ReportLists, JournalSortsByAHeadingAndSavesAsCsvInThatOrder)
{
    // Written after the windows are made but before the journal is opened, which is when the test
    // needs it.
    writeJournal(test.folder(), sixChanges());
    const QString csv = file("журнал.csv");
    bool shown = false;
    dialogs().setModalHandler([&](QWidget* window) {
        auto* journal = qobject_cast<report::JournalWindow*>(window);
        ASSERT_NE(journal, nullptr);
        shown = true;
        journal->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(journal));
        platform::TextGrid& grid = *journal->Grid;
        QHeaderView* header = grid.horizontalHeader();
        // Column 9 holds the names. The save below has to follow this click, as the file takes the
        // order on show.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(9) + 20, header->height() / 2));
        dialogs().answerNextSaveFile(csv);
        MenuChoice choice("Сохранить как CSV…");
        QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, cellCentre(grid, 1, 2));
        EXPECT_TRUE(choice.chosen());
        EXPECT_EQ(choice.offered(), listEntries);
        QCoreApplication::processEvents();
    });
    // Opens the journal; the handler above runs before this returns, which is why "shown" can be
    // checked at once.
    Form1->N14->trigger();
    ASSERT_TRUE(shown);
    const auto requests = dialogs().takeFileRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].suggestedPath.endsWith("Журнал изменений 2026-12-22.csv"))
        << requests[0].suggestedPath.toStdString();
    dialogs().expectMessages({"Файл сохранён: " + QDir::toNativeSeparators(csv)});
    const QList<QStringList> rows = csvRows(csv);
    ASSERT_EQ(rows.size(), 7);
    EXPECT_EQ(rows[0].value(9), "Наименование");
    // The first two characters of column 1 are the hour, "12" of "12:00:00", and tell apart the
    // changes that share a name.
    QStringList names;
    for (int r = 1; r < rows.size(); ++r)
        names << rows[r].value(9) + " " + rows[r].value(1).left(2);
    // Equal names keep the newest-first order: the bolts stay 12 before 09, the housings 13, 10,
    // 08. An unstable sort could mix the hours within a name.
    EXPECT_EQ(names, QStringList({"БОЛТ М10 12", "БОЛТ М10 09", "ВТУЛКА ВТ-2 11", "КОРПУС КР-1 13",
                                  "КОРПУС КР-1 10", "КОРПУС КР-1 08"}));
    EXPECT_EQ(rows[1],
              QStringList({"15.12.2026", "12:00:00", "СКЛАД-1", "ardinova", "2", "Prin.dbf",
                           "сторно", "", "0101", "БОЛТ М10", "01.12.2026", "7", "3", "пересорт"}));
}

TEST_F(ReportLists, OneStorekeepersReportSaysWhoseItIs)
{
    const QString pdf = file("кладовщик.pdf");
    Form3->ComboBox1->setCurrentIndex(0);
    // Two windows pass through this handler: the selection in Form3 first, whose button leads to
    // the report in Form2, where the save is made.
    dialogs().setModalHandler([&](QWidget* window) {
        if (window == Form3) {
            QTest::mouseClick(Form3->BitBtn2, Qt::LeftButton);
            return;
        }
        if (window != Form2)
            return;
        dialogs().answerNextSaveFile(pdf);
        MenuChoice choice("Сохранить как PDF…");
        QTest::keyClick(Form2->StringGrid1, Qt::Key_Menu);
        EXPECT_TRUE(choice.chosen());
        QCoreApplication::processEvents();
    });
    QTest::mouseClick(Form1->BitBtn3, Qt::LeftButton);
    dialogs().takeFileRequests();
    dialogs().expectMessages({"Файл сохранён: " + QDir::toNativeSeparators(pdf)});
    const QString text = pdfText(pdf);
    // The storekeeper's line stands where the report of every balance says "Все кладовщики". Of
    // the three cards two are storekeeper 1's, hence two rows and no "Болт".
    EXPECT_TRUE(text.contains("Кладовщик: 1. Ардинова О.Т."));
    EXPECT_TRUE(text.contains("Шайба"));
    EXPECT_FALSE(text.contains("Болт")) << "another storekeeper's card";
    EXPECT_TRUE(text.contains("Строк: 2"));
}

TEST_F(ReportLists, CardIndexListsTheCardsFound)
{
    const QString csv = file("карточки.csv");
    dialogs().setModalHandler([&](QWidget* window) {
        if (window != Form3)
            return;
        // The storekeeper, the kind of search and the empty text have to be set before the click
        // on Image1, which searches with them. An empty text narrows nothing, so both cards of
        // storekeeper 1 are listed.
        Form3->ComboBox1->setCurrentIndex(0);
        Form3->RadioButton2->setChecked(true);
        Form3->Edit1->clear();
        QTest::mouseClick(Form3->Image1, Qt::LeftButton);
        dialogs().answerNextSaveFile(csv);
        MenuChoice choice("Сохранить как CSV…");
        QTest::keyClick(Form3->DBGrid1, Qt::Key_Menu);
        EXPECT_TRUE(choice.chosen());
        QCoreApplication::processEvents();
    });
    QTest::mouseClick(Form1->BitBtn3, Qt::LeftButton);
    // The file's name and the messages are taken off the record without a check, since this test
    // is about the rows alone.
    dialogs().takeFileRequests();
    dialogs().takeMessages();
    const QList<QStringList> rows = csvRows(csv);
    // The heading and two cards: "Болт" belongs to storekeeper 3 and must not be among them.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], QStringList({"№ карт.", "Черт N – Наименование"}));
    EXPECT_EQ(rows[1], QStringList({"0012", "Шайба"}));
    EXPECT_EQ(rows[2], QStringList({"0014", "Втулка"}));
}

// The receipts window with waybill lines and receipts of two workshops, storekeepers and dates.
class ReceiptLists : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::catalogueTable().record({"Болт", {}, "1.00"}).write(test.folder());
        // "Болт М10" stands on two waybills at different prices, 12.50 on 1001 and 13.00 on 1005,
        // so an act that looked a price up by the product's name could be caught taking the wrong
        // one.
        testsupport::waybillTable()
            .record({"1002", "Шайба", "100", "01", "0.35"})
            .record({"1001", "Болт М10", "40", "01", "12.50"})
            .record({"1005", "Болт М10", "40", "01", "13.00"})
            .record({"2001", "Втулка", "10", "03", "1000.01"})
            .write(test.folder());
        // Two of these belong in the act of 22.12.2026: 4 bolts of waybill 1005 and 30 washers of
        // 1002. The other three must be left out of it. The accepted quantities 4, 30, 10, 1 and 3
        // all differ, so sorting by them has one right order.
        testsupport::receiptTable()
            .record({"1", "1005", "Болт М10", "20261222", "40", "4", "1"})
            .record({"1", "1002", "Шайба", "20261222", "100", "30", "1"})
            .record({"2", "1001", "Болт М10", "20261222", "40", "10", "1"})
            .record({"1", "2001", "Втулка", "20261222", "10", "1", "3"})
            .record({"1", "1001", "Болт М10", "20261221", "40", "3", "1"})
            .write(test.folder());
        createWindows(test.session());
        Form1->show();
        // Form5 stays open after this click returns, so the tests work on it directly and need no
        // modal handler for it.
        QTest::mouseClick(Form1->BitBtn6, Qt::LeftButton);
        Form5->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form5));
    }
    // The windows go first, while the session they were created with still exists; "test" is
    // destroyed after this.
    void TearDown() override { destroyWindows(); }
    RecordingDialogs& dialogs() { return test.dialogs(); }
    platform::TextGrid& grid() { return *Form5->StringGrid1; }
    QStringList column(int c) const
    {
        QStringList texts;
        for (int r = 1; r < Form5->StringGrid1->rowCount(); ++r)
            texts << Form5->StringGrid1->cell(c, r);
        return texts;
    }
    // The section's position is read at each click, so the helper works in the worksheet and in
    // the accepted view alike.
    void clickHeading(int column)
    {
        QHeaderView* header = grid().horizontalHeader();
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(column) + 10, header->height() / 2));
    }
    TestSession test;
};

TEST_F(ReceiptLists, AcceptedViewSortsByHeadingsTheWorksheetDoesNot)
{
    const QStringList loaded = column(0);
    clickHeading(0);
    EXPECT_EQ(column(0), loaded) << "the worksheet keeps the waybill order";

    // Switches to the accepted view, where headings do sort; the grid is the same one, with other
    // rows.
    QTest::mouseClick(Form5->BitBtn3, Qt::LeftButton);
    clickHeading(4); // "Принято", numbers
    // As text these would run 1, 10, 3, 30, 4.
    EXPECT_EQ(column(4), QStringList({"1", "3", "4", "10", "30"}));
    clickHeading(4);
    EXPECT_EQ(column(4), QStringList({"30", "10", "4", "3", "1"}));
    clickHeading(2); // dates
    EXPECT_EQ(column(2).first(), "21.12.2026");
    clickHeading(1); // names
    EXPECT_EQ(column(1), QStringList({"Болт М10", "Болт М10", "Болт М10", "Втулка", "Шайба"}));
    // A row's texts move with it: the storekeeper and money of each receipt stay its own.
    for (int r = 1; r < grid().rowCount(); ++r) {
        // There is one such row, and four sorts have moved it about; its column 6 must still be
        // its own.
        if (grid().cell(1, r) == "Втулка") {
            EXPECT_EQ(grid().cell(6, r), "3");
        }
    }
    dialogs().expectNothingShown();
}

TEST_F(ReceiptLists, AcceptanceActFromTheAcceptedViewAsPdf)
{
    // The worksheet offers the lists' entries only; the Menu key opens the menu too.
    MenuChoice worksheetMenu("(none: just look)");
    QTest::keyClick(&grid(), Qt::Key_Menu);
    EXPECT_EQ(worksheetMenu.offered(), listEntries);
    dialogs().expectNothingShown();

    QTest::mouseClick(Form5->BitBtn3, Qt::LeftButton);
    const QString pdf = test.path("акт.pdf");
    // Set before the menu is opened, because the act's dialog comes up as a result of the choice.
    // The dialog's defaults are checked before anything in it is changed.
    dialogs().setModalHandler([&](QWidget* window) {
        auto* act = qobject_cast<receipts::ActDialog*>(window);
        ASSERT_TRUE(act);
        EXPECT_EQ(act->DateEdit->date(), QDate(2026, 12, 22)) << "today at first";
        EXPECT_EQ(act->WorkshopBox->currentText(), "01");
        act->StorekeeperBox->setCurrentIndex(0);
        dialogs().answerNextSaveFile(pdf);
        QTest::mouseClick(act->PdfButton, Qt::LeftButton);
    });
    MenuChoice choice("Акт приёма-передачи…");
    QTest::mouseClick(grid().viewport(), Qt::RightButton, {}, cellCentre(grid(), 1, 1));
    ASSERT_TRUE(choice.chosen());
    // The accepted view adds its two entries after the four of the lists, which the worksheet's
    // menu above did not have.
    EXPECT_EQ(choice.offered(), listEntries + QStringList({"Акт приёма-передачи…", "Сторно…"}));
    // Handles what the choice has left in the queue before the dialogs are counted.
    QCoreApplication::processEvents();
    ASSERT_EQ(dialogs().modalWindows().size(), 1u);
    dialogs().takeFileRequests();
    dialogs().expectMessages({"Файл сохранён: " + QDir::toNativeSeparators(pdf)});

    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains("Акт приёма-передачи готовой продукции"));
    EXPECT_TRUE(text.contains("от 22.12.2026"));
    EXPECT_TRUE(text.contains("цех-изготовитель 01"));
    // Storekeeper 1, workshop 01, 22.12.2026: the bolts of waybill 1005 at its own price and
    // the washers; not storekeeper 2's, not workshop 03's, not the day before.
    EXPECT_TRUE(text.contains("1005")) << text.toStdString();
    // 4 bolts at 13,00 make 52,00; at the price of waybill 1001 they would make 50,00.
    EXPECT_TRUE(text.contains("13,00"));
    EXPECT_TRUE(text.contains("52,00"));
    EXPECT_TRUE(text.contains("10,50")) << "30 washers at 0,35";
    EXPECT_FALSE(text.contains("Втулка"));
    EXPECT_FALSE(text.contains("12,50"));
    EXPECT_TRUE(text.contains("Строк: 2"));
    EXPECT_TRUE(text.contains("34")) << "4 + 30 pieces";
    // 52,00 + 10,50, the sum which the words below repeat.
    EXPECT_TRUE(text.contains("62,50"));
    // The words may be broken over lines in the PDF; simplified() turns each run of blanks and
    // line ends into one space before the search.
    EXPECT_TRUE(text.simplified().contains("Шестьдесят два рубля 50 копеек"));
    EXPECT_TRUE(text.contains("Сдал:"));
    EXPECT_TRUE(text.contains("Принял:"));
    EXPECT_TRUE(text.contains("/Ардинова О.Т./"));
}

TEST_F(ReceiptLists, ActWithoutReceiptsSaysSoAndPrintsNothing)
{
    QTest::mouseClick(Form5->BitBtn3, Qt::LeftButton);
    dialogs().setModalHandler([&](QWidget* window) {
        auto* act = qobject_cast<receipts::ActDialog*>(window);
        ASSERT_TRUE(act);
        // No receipt bears this day, so the act is empty whoever is chosen. The workshop is left
        // at the dialog's own choice, 01, which the message then names.
        act->DateEdit->setDate(QDate(2026, 12, 1));
        act->StorekeeperBox->setCurrentIndex(4);
        QTest::mouseClick(act->PrintButton, Qt::LeftButton);
    });
    MenuChoice choice("Акт приёма-передачи…");
    QTest::mouseClick(grid().viewport(), Qt::RightButton, {}, cellCentre(grid(), 1, 1));
    ASSERT_TRUE(choice.chosen());
    QCoreApplication::processEvents();
    dialogs().expectMessages(
        {"За 01.12.2026 кладовщик Жилкова Ц.Э. не принимал продукцию цеха 01: акт не составлен"});
    // The message replaces the printout: not even an empty preview may open.
    EXPECT_TRUE(dialogs().takePreviews().isEmpty());
}

// A save's messages past the fifth box go into one list, which comes when the work has ended,
// before the box of its end; the list's own context menu keeps it as a CSV file.
TEST(SaveMessages, PastFiveBoxesTheRestAreListedAndTheListSavesAsCsv)
{
    TestSession test;
    RecordingDialogs& dialogs = test.dialogs();
    // Every box is real, in its own loop, answered from inside it.
    dialogs.useRealBoxes();
    const QString noQuantity = QStringLiteral("Вы не ввели количество!");
    const QString noCard = QStringLiteral("Вы не ввели № карты!");
    const QString saved = QStringLiteral("Данные сохранены на диск.");
    // A message of two lines is one line of the list, its lines as its sentences.
    const QString tooMuch = QStringLiteral("Вы не можете принимать больше сдаваемого кол-ва\n"
                                           "Накладная № 5, «Изделие 8»: ещё не принято 3");
    // The grid of the window whose save it is: a heading row, a product in column 1.
    platform::TextGrid grid;
    grid.setFixedRows(1);
    grid.setColumnCount(2);
    grid.setRowCount(10);
    for (int row = 1; row < grid.rowCount(); ++row)
        grid.setCell(1, row, QStringLiteral("Изделие %1").arg(row));
    // Shows the first messages as boxes and hands the later ones to the list. The 1 is the grid's
    // column from which the list takes the product's name for a row.
    platform::MessageFeedback feedback(dialogs, {},
                                       documents::saveMessageList(test.session(), grid, 1));
    const QString csv = test.path(QStringLiteral("сообщения.csv"));
    int lists = 0;
    // The list is handled while it is open: its place after five boxes, its menu, its save and its
    // closing by Esc. The count of lists outside shows that it came once.
    dialogs.setModalHandler([&](QWidget* window) {
        ++lists;
        auto* list = dynamic_cast<documents::MessageListWindow*>(window);
        ASSERT_TRUE(list);
        EXPECT_EQ(list->windowTitle(), "Сообщения сохранения");
        EXPECT_EQ(dialogs.realBoxesAnswered(), 5) << "the list comes after the five boxes";
        list->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(list));
        platform::TextGrid& shown = *list->grid();
        shown.setFocus();
        dialogs.answerNextSaveFile(csv);
        MenuChoice choice("Сохранить как CSV…");
        QTest::mouseClick(shown.viewport(), Qt::RightButton, {}, cellCentre(shown, 1, 1));
        EXPECT_TRUE(choice.chosen());
        EXPECT_EQ(choice.offered(), listEntries);
        QCoreApplication::processEvents();
        QTest::keyClick(&shown, Qt::Key_Escape);
        EXPECT_FALSE(list->isVisible()) << "Esc closes the list";
    });

    // Eight rows with a message (row 7 stored on the way, rows 9 and 10 without one), then the end.
    feedback.finishAfter([&] {
        using Kind = platform::Outcome::Kind;
        // Odd rows lack the quantity, even ones the card. Rows 1 to 5 use up the five boxes, so
        // row 6, with its missing card, is the first in the list.
        for (int row = 1; row <= 6; ++row)
            feedback.report({row, Kind::Refused, row % 2 ? noQuantity : noCard});
        feedback.report({7, Kind::Stored, saved});
        feedback.report({8, Kind::Refused, tooMuch});
        // An outcome with an empty message gets neither a box nor a line in the list.
        feedback.report({9, Kind::Stored, QString()});
        // The end belongs to no row; it is kept out of the list and shown in its own box after it.
        feedback.report({platform::Outcome::noRow, Kind::Saved, saved});
    });

    EXPECT_EQ(lists, 1);
    const QString fileSaved =
        QStringLiteral("Файл сохранён: %1").arg(QDir::toNativeSeparators(csv));
    // The message of the saved CSV stands between the fifth box and the last one, because it is
    // shown while the list is still open.
    EXPECT_EQ(dialogs.takeMessages(),
              QStringList({noQuantity, noCard, noQuantity, noCard, noQuantity, fileSaved, saved}));
    // Five for the rows, one for the saved file, one for the end.
    EXPECT_EQ(dialogs.realBoxesAnswered(), 7);
    EXPECT_EQ(dialogs.takeFileRequests().size(), 1u);
    // Rows 6, 7 and 8, with their products taken from the grid. The line break in the message of
    // row 8 has become ". ", so the message fills one line of the file.
    EXPECT_EQ(csvRows(csv), QList<QStringList>({{"Строка", "Изделие", "Сообщение"},
                                                {"6", "Изделие 6", noCard},
                                                {"7", "Изделие 7", saved},
                                                {"8", "Изделие 8",
                                                 "Вы не можете принимать больше сдаваемого "
                                                 "кол-ва. Накладная № 5, «Изделие 8»: ещё не "
                                                 "принято 3"}}));
}

} // namespace
