// The progress dialog of long work on the xcb platform, answered with real keys and clicks while
// the work runs: "Отмена" and Esc stop work that may be stopped, and do nothing to work that may
// not; while it shows, the program's windows take no clicks that would start other work. A save
// that waits for a table another copy of the program holds says so in it, and "Отмена" ends the
// wait.

#include "app/startup.h"
#include "platform/application.h"
#include "platform/dialogs.h"
#include "receipts/tform5.h"
#include "shell/tform1.h"
#include "store/dataset.h"
#include "store/dbftable.h"
#include "store/tables.h"
#include "tests/support/tablebuilder.h"
#include "tests/support/testsession.h"
#include "tests/xcb/xinput.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

const QString jobText = QStringLiteral("Проверка: шаг за шагом");

struct JobEnd
{
    qint64 done = 0;
    bool stopped = false;
    bool shownWhenStopped = false; // the dialog was still up when the work heard "stop"
};

// Work of many short steps through the real progress dialog: runs to its last step or until it
// is told to stop. The first time the dialog is up, whileShown runs (as the storekeeper, who
// sees it); the work goes on after it.
JobEnd runJob(bool stoppable, qint64 steps, const std::function<void(QProgressDialog&)>& whileShown)
{
    platform::QtDialogServices services;
    const std::unique_ptr<platform::Progress> progress =
        services.progress(jobText, steps, stoppable);
    QPointer<QProgressDialog> dialog;
    for (qint64 step = 1; step <= steps; ++step) {
        QThread::usleep(500); // the step's work
        if (!progress->advance(step))
            return {step, true, dialog && dialog->isVisible()};
        if (!dialog) {
            dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
            if (dialog) {
                EXPECT_TRUE(xinput::waitFor([&] { return dialog->isActiveWindow(); }));
                whileShown(*dialog);
            }
        }
    }
    EXPECT_TRUE(dialog) << "the dialog came up";
    return {steps, false, false};
}

QList<QPushButton*> buttonsOf(QProgressDialog& dialog)
{
    return dialog.findChildren<QPushButton*>();
}

class ProgressXcb : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const QString missing = xinput::missingServer(); !missing.isEmpty())
            GTEST_SKIP() << "no X server for the real-event tests: " << missing.toStdString();
        testsupport::catalogueTable().record({"Болт", {}, "1.00"}).write(test.folder());
        testsupport::waybillTable().record({"100", "Болт", "10", "01", "1"}).write(test.folder());
        createWindows(test.session());
        Form1->show();
        Form1->activateWindow();
        ASSERT_TRUE(xinput::waitFor([] { return Form1->isActiveWindow(); }));
    }
    void TearDown() override { destroyWindows(); }

    void openReceipts()
    {
        xinput::clickCentre(Form1->BitBtn6);
        ASSERT_TRUE(xinput::waitFor([] { return Form5->isVisible(); }));
        Form5->activateWindow();
        ASSERT_TRUE(xinput::waitFor([] { return Form5->isActiveWindow(); }));
        xinput::settle();
        test.dialogs().expectNothingShown();
    }

    TestSession test;
};

TEST_F(ProgressXcb, CancelAndEscStopWorkThatMayBeStopped)
{
    for (const QString& how : {QStringLiteral("Escape"), QStringLiteral("Отмена")}) {
        SCOPED_TRACE(how.toStdString());
        Form1->activateWindow();
        ASSERT_TRUE(xinput::waitFor([] { return Form1->isActiveWindow(); }));
        const JobEnd end = runJob(true, 40000, [&](QProgressDialog& dialog) {
            EXPECT_EQ(dialog.windowTitle(), "Склад");
            EXPECT_EQ(dialog.labelText(), jobText);
            EXPECT_EQ(dialog.windowModality(), Qt::WindowModal);
            const QList<QPushButton*> buttons = buttonsOf(dialog);
            ASSERT_EQ(buttons.size(), 1);
            EXPECT_EQ(buttons[0]->text(), "Отмена");
            if (how == QStringLiteral("Escape"))
                xinput::keysLater({how});
            else
                xinput::clickLater(buttons[0], buttons[0]->rect().center());
        });
        EXPECT_TRUE(end.stopped);
        EXPECT_LT(end.done, 40000);
        EXPECT_TRUE(end.shownWhenStopped) << "it stays up until the work has stopped";
        EXPECT_FALSE(QApplication::activeModalWidget()) << "and goes with the work";
        xinput::settle();
    }
    test.dialogs().expectNothingShown();
}

TEST_F(ProgressXcb, WorkThatMayNotBeStoppedHasNoCancelAndIgnoresEsc)
{
    bool escSent = false;
    const JobEnd end = runJob(false, 3000, [&](QProgressDialog& dialog) {
        EXPECT_TRUE(buttonsOf(dialog).isEmpty());
        xinput::keys({QStringLiteral("Escape")});
        escSent = true;
        EXPECT_TRUE(dialog.isVisible());
    });
    EXPECT_TRUE(escSent);
    EXPECT_FALSE(end.stopped);
    EXPECT_EQ(end.done, 3000);
    xinput::settle();
    EXPECT_FALSE(QApplication::activeModalWidget());
}

// While work of the receipts window or of the main window shows its dialog, clicks on the
// buttons of either window start nothing: no box asks for a storekeeper, no balance table is
// made by a save. Once the work is done they do again.
TEST_F(ProgressXcb, WhileTheDialogShowsNeitherWindowTakesClicks)
{
    openReceipts();
    const QString balanceTable = test.path(store::tables::balanceFile);
    for (QWidget* window : {static_cast<QWidget*>(Form5), static_cast<QWidget*>(Form1)}) {
        window->activateWindow();
        ASSERT_TRUE(xinput::waitFor([window] { return window->isActiveWindow(); }));
        runJob(false, 3000, [&](QProgressDialog& dialog) {
            EXPECT_EQ(dialog.parentWidget(), window);
            xinput::clickCentre(Form5->BitBtn2); // "Сохранить" without a storekeeper
            xinput::clickCentre(Form1->BitBtn1); // the balance save
            xinput::settle();
        });
        xinput::settle();
        test.dialogs().expectNothingShown();
        EXPECT_FALSE(QFileInfo::exists(balanceTable));
    }
    xinput::clickCentre(Form5->BitBtn2);
    EXPECT_TRUE(xinput::waitFor([&] { return !test.dialogs().nothingShown(); }));
    test.dialogs().expectMessages({QStringLiteral("Выбирете сначала кладовщика")});
}

// The recording dialogs, with the program's own progress windows.
class RealProgressDialogs : public RecordingDialogs
{
public:
    std::unique_ptr<platform::Progress> progress(const QString& what, qint64 total,
                                                 bool stoppable) override
    {
        return platform::QtDialogServices().progress(what, total, stoppable);
    }
};

// A save of the main window meets the balance table held by another copy of the program, which
// keeps it far longer than the wait's time limit would let this copy wait: after about half a
// second the wait shows its progress window, which names the table; "Отмена" clicked in it ends
// the wait at once, as the time limit would: the table is busy and nothing is written.
TEST_F(ProgressXcb, ASaveWaitingForATableAnotherCopyHoldsShowsItAndStopsOnCancel)
{
    RealProgressDialogs dialogs;
    platform::Application* application = platform::Application::instance();
    ASSERT_TRUE(application);
    platform::DialogServices* recording = application->dialogs();
    application->setDialogs(&dialogs);
    test.session().dialogs = &dialogs;
    const store::LockWaiting savedWaiting = store::lockWaiting();
    store::LockWaiting waiting = savedWaiting;
    waiting.limitMilliseconds = 120000;
    store::setLockWaiting(waiting);
    const auto restore = qScopeGuard([&] {
        store::setLockWaiting(savedWaiting);
        test.session().dialogs = recording;
        application->setDialogs(recording);
    });

    store::TQuery query(test.session().storeEnvironment());
    store::createTable(query, store::tables::balanceCreateName, store::tables::balanceColumns);
    const QString path = test.path(store::tables::balanceFile);
    const QByteArray before = testsupport::fileBytes(path);
    QProcess holder;
    holder.start(QStringLiteral(SKLAD_SAVER),
                 {"hold", test.folder(), store::tables::balanceFile, "20"});
    ASSERT_TRUE(holder.waitForReadyRead(30000));
    ASSERT_EQ(holder.readLine().trimmed(), QByteArray("held"));

    Form1->StringGrid1->setCell(0, 0, "0001");
    Form1->StringGrid1->setCell(4, 0, "5");
    Form1->StringGrid1->setCell(5, 0, "1");
    QString shownText;
    bool cancelOffered = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        watch.stop();
        shownText = dialog->labelText();
        const QList<QPushButton*> buttons = buttonsOf(*dialog);
        cancelOffered = buttons.size() == 1 && buttons[0]->text() == QStringLiteral("Отмена");
        if (cancelOffered)
            xinput::clickLater(buttons[0], buttons[0]->rect().center());
    });
    watch.start(20);
    xinput::clickCentre(Form1->BitBtn1);
    ASSERT_TRUE(xinput::waitFor([&] { return !dialogs.nothingShown(); }, 30000));
    watch.stop();
    const bool heldStill = holder.state() == QProcess::Running;
    holder.kill();
    holder.waitForFinished(30000);

    EXPECT_EQ(shownText,
              QStringLiteral("Таблица %1 занята другой копией программы, ожидание…").arg(path));
    EXPECT_TRUE(cancelOffered);
    EXPECT_TRUE(heldStill) << "the wait ended before the other copy let go";
    EXPECT_EQ(dialogs.takeError(),
              QStringLiteral("Таблица %1 занята: в неё сейчас записывает другая копия "
                             "программы. Ничего не записано; повторите сохранение.")
                  .arg(path));
    dialogs.expectNothingShown();
    EXPECT_EQ(testsupport::fileBytes(path), before);
    EXPECT_FALSE(QApplication::activeModalWidget()) << "the wait's window went with it";
}

} // namespace
