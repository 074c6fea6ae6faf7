/*
 * Pins down what happens when a handler throws, and checks the recording dialogs that make this
 * observable. Errors reach the dialogs by three ways: through the application object when an event
 * handler lets one escape, through guarded() around a connected method, and through runGuarded()
 * around a callable. After each failure the tests go on using the same objects, to show that the
 * program survived. Taking a recorded error removes it, so a later check for an empty record
 * covers just what came since.
 */
#include "platform/application.h"
#include "store/errors.h"
#include "tests/support/testsession.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// An error that escapes an event handler all the same (one no connection guards) is caught by the
// application object: the standard error box shows it, the next event is handled, and a close
// whose handler failed leaves the window open.
TEST(Application, AnErrorEscapingAnEventHandlerIsShownAndTheProgramGoesOn)
{
    ASSERT_NE(platform::Application::instance(), nullptr);
    TestSession session;
    struct Receiver : QObject
    {
        int events = 0;
        bool event(QEvent* event) override
        {
            // Other events go to QObject, so the count covers just the two sent by this test.
            if (event->type() != QEvent::User)
                return QObject::event(event);
            if (++events == 1)
                throw store::ConversionError(
                    QStringLiteral("Пустое значение поля OCN не переводится в текст"));
            return true;
        }
    } receiver;
    QEvent first(QEvent::User);
    // sendEvent() delivers through the notify() of the application object, which is where an
    // exception can be caught. If it were not, it would leave this call and end the test.
    QCoreApplication::sendEvent(&receiver, &first);
    EXPECT_EQ(session.dialogs().takeError(),
              QStringLiteral("Пустое значение поля OCN не переводится в текст"));
    QEvent second(QEvent::User);
    QCoreApplication::sendEvent(&receiver, &second);
    EXPECT_EQ(receiver.events, 2);

    struct Window : QWidget
    {
        // A QCloseEvent starts out accepted and Qt hides a window whose close event stays
        // accepted, so the window can stay open below only if the failure causes the event to be
        // refused.
        void closeEvent(QCloseEvent*) override { throw std::runtime_error("disk full"); }
    } window;
    window.show();
    window.close();
    EXPECT_EQ(session.dialogs().takeError(), QStringLiteral("disk full"));
    EXPECT_TRUE(window.isVisible());
    session.dialogs().expectNothingShown();
}

// A handler connected through guarded() has its error shown where the signal calls it, and the
// program goes on: the button's other handlers still run, the button is released, the next click
// works, and a key the handler cleared before failing stays cleared.
TEST(Application, AGuardedHandlersErrorIsShownWhereTheSignalCallsIt)
{
    TestSession session;
    struct Window
    {
        int saves = 0;
        void BitBtn1Click()
        {
            ++saves;
            throw store::TableFileError(QStringLiteral("Нет таблицы OSTATKI.DBF"));
        }
        // The key is taken by reference, so the guard has to pass the caller's own variable on;
        // with a copy the cleared key would be lost.
        void Edit1KeyPress(QChar& key)
        {
            key = QChar();
            throw std::runtime_error("disk full");
        }
    } window;
    QPushButton button(QStringLiteral("Сохранить"));
    button.show();
    bool laterHandlerRan = false;
    QObject::connect(&button, &QPushButton::clicked, &button,
                     platform::guarded(&window, &Window::BitBtn1Click));
    // Qt calls the handlers of a signal in the order they were connected, so this one runs only if
    // the error of the first does not leave the signal.
    QObject::connect(&button, &QPushButton::clicked, [&] { laterHandlerRan = true; });

    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(session.dialogs().takeError(), QStringLiteral("Нет таблицы OSTATKI.DBF"));
    EXPECT_EQ(window.saves, 1);
    EXPECT_TRUE(laterHandlerRan);
    EXPECT_FALSE(button.isDown());
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(session.dialogs().takeError(), QStringLiteral("Нет таблицы OSTATKI.DBF"));
    EXPECT_EQ(window.saves, 2);

    QChar key = QLatin1Char('\r');
    // Called directly, without a signal, to show that the wrapper itself catches the error and
    // that the change made before the throw survives.
    platform::guarded(&window, &Window::Edit1KeyPress)(key);
    EXPECT_TRUE(key.isNull());
    EXPECT_EQ(session.dialogs().takeError(), QStringLiteral("disk full"));
    session.dialogs().expectNothingShown();
}

TEST(Application, RunGuardedShowsTheErrorOfACreationHandler)
{
    RecordingDialogs dialogs;
    bool after = false;
    platform::Application::runGuarded(
        dialogs, [] { throw store::TableFileError(QStringLiteral("Нет таблицы KACZCH.DBF")); });
    // A second call with a callable that does not throw shows that it is run normally and adds no
    // error to the one expected below.
    platform::Application::runGuarded(dialogs, [&] { after = true; });
    EXPECT_TRUE(after);
    dialogs.expectErrors({QStringLiteral("Нет таблицы KACZCH.DBF")});
}

// The recording dialogs themselves: what is shown must be taken.
TEST(RecordingDialogs, AMessageNoTestTookFailsTheTest)
{
    // The macro wants exactly one failure whose text contains the given string. The dialogs live
    // inside the block, so they are also destroyed there, and a failure raised at that point still
    // counts.
    EXPECT_NONFATAL_FAILURE(
        {
            RecordingDialogs dialogs;
            dialogs.message(QStringLiteral("Данные сохранены на диск."));
        },
        "Данные сохранены на диск.");
    // Without a queued answer confirm() fails the test and returns false. Taking the confirmation
    // afterwards keeps it from causing a second failure, which the macro would not accept.
    EXPECT_NONFATAL_FAILURE(
        {
            RecordingDialogs dialogs;
            EXPECT_FALSE(dialogs.confirm(QStringLiteral("Удалить?")));
            dialogs.takeConfirms();
        },
        "no answer queued");
}

TEST(RecordingDialogs, RecordsInOrderAndAnswersFromTheQueue)
{
    RecordingDialogs dialogs;
    // Answers are used first in, first out, and only by confirmations: the message and the error
    // shown between them consume none, so the second question gets false.
    dialogs.answerNextConfirm(true);
    dialogs.answerNextConfirm(false);
    dialogs.message(QStringLiteral("один"));
    EXPECT_TRUE(dialogs.confirm(QStringLiteral("два")));
    dialogs.error(QStringLiteral("три"));
    EXPECT_FALSE(dialogs.confirm(QStringLiteral("четыре")));
    using Kind = RecordingDialogs::Kind;
    dialogs.expectShown({{Kind::Message, "один"},
                         {Kind::Confirm, "два"},
                         {Kind::Error, "три"},
                         {Kind::Confirm, "четыре"}});
    EXPECT_TRUE(dialogs.nothingShown());
}

TEST(RecordingDialogs, ModalShowingRunsTheHandlerOnTheShownWindowThenClosesIt)
{
    RecordingDialogs dialogs;
    QWidget window;
    bool visibleInHandler = false;
    // The handler has to be set before showModal(), which runs it while the window is visible and
    // has closed the window by the time it returns.
    dialogs.setModalHandler(
        [&](QWidget* shown) { visibleInHandler = shown == &window && shown->isVisible(); });
    dialogs.showModal(&window);
    EXPECT_TRUE(visibleInHandler);
    EXPECT_FALSE(window.isVisible());
    // Stops the test here if the list is empty, as front() below would then be undefined.
    ASSERT_EQ(dialogs.modalWindows().size(), 1u);
    EXPECT_EQ(dialogs.modalWindows().front(), &window);

    dialogs.showModeless(&window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(dialogs.modelessWindows().size(), 1u);
}

} // namespace
