#include "platform/application.h"
#include "store/errors.h"
#include "tests/support/testsession.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// An error thrown in a click handler ends that handler only: the standard error box shows its
// message, what the handler did before stays done, and the next click works.
TEST(Application, AnErrorEscapingAHandlerIsShownAndTheProgramGoesOn)
{
    ASSERT_NE(platform::Application::instance(), nullptr);
    TestSession session;
    QPushButton button(QStringLiteral("Сохранить"));
    button.show();
    int clicks = 0;
    int steps = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] {
        ++clicks;
        ++steps;
        if (clicks == 1)
            throw store::ConversionError(
                QStringLiteral("Пустое значение поля OCN не переводится в текст"));
        if (clicks == 2)
            throw std::runtime_error("disk full");
        ++steps;
    });

    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(session.dialogs().takeError(),
              QStringLiteral("Пустое значение поля OCN не переводится в текст"));
    EXPECT_EQ(steps, 1);
    EXPECT_FALSE(button.isDown());

    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(session.dialogs().takeError(), QStringLiteral("disk full"));

    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 3);
    EXPECT_EQ(steps, 4);
    session.dialogs().expectNothingShown();
}

// A handler connected through guarded() has its error shown where the signal calls it: the
// button's other handlers still run, and a key the handler cleared before failing stays cleared.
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
    QObject::connect(&button, &QPushButton::clicked, [&] { laterHandlerRan = true; });

    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(session.dialogs().takeError(), QStringLiteral("Нет таблицы OSTATKI.DBF"));
    EXPECT_EQ(window.saves, 1);
    EXPECT_TRUE(laterHandlerRan);
    EXPECT_FALSE(button.isDown());

    QChar key = QLatin1Char('\r');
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
    platform::Application::runGuarded(dialogs, [&] { after = true; });
    EXPECT_TRUE(after);
    dialogs.expectErrors({QStringLiteral("Нет таблицы KACZCH.DBF")});
}

// The recording dialogs themselves: what is shown must be taken.
TEST(RecordingDialogs, AMessageNoTestTookFailsTheTest)
{
    EXPECT_NONFATAL_FAILURE(
        {
            RecordingDialogs dialogs;
            dialogs.message(QStringLiteral("Данные сохранены на диск."));
        },
        "Данные сохранены на диск.");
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
    dialogs.setModalHandler(
        [&](QWidget* shown) { visibleInHandler = shown == &window && shown->isVisible(); });
    dialogs.showModal(&window);
    EXPECT_TRUE(visibleInHandler);
    EXPECT_FALSE(window.isVisible());
    ASSERT_EQ(dialogs.modalWindows().size(), 1u);
    EXPECT_EQ(dialogs.modalWindows().front(), &window);

    dialogs.showModeless(&window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(dialogs.modelessWindows().size(), 1u);
}

} // namespace
