/*
 * Sends real mouse and keyboard input by running xdotool as a separate process. The immediate
 * calls wait for that process while Qt events keep being handled, then pause so the program can
 * react. The delayed calls start a detached process and return at once, which lets a message box
 * enter its own loop before the input arrives.
 */
#include "tests/xcb/xinput.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <QWidget>

namespace xinput {

QString missingServer()
{
    // The environment variable is looked at first, so its text becomes the skip reason whatever
    // platform Qt has loaded.
    const QString reason = qEnvironmentVariable("SKLAD_NO_XSERVER");
    if (!reason.isEmpty())
        return reason;
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        return QStringLiteral("not on the xcb platform (run through tests/support/with-xvfb)");
    return {};
}

bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForStarted(5000))
        return false;
    QElapsedTimer waited;
    waited.start();
    // Waits in short qWait steps, not one blocking wait, because the windows receiving the input
    // live in this same thread and must go on handling events.
    while (process.state() != QProcess::NotRunning && waited.elapsed() < 20000)
        QTest::qWait(5);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void click(QWidget* widget, QPoint local)
{
    // xdotool moves the pointer in screen coordinates, so the widget's own point is converted
    // first.
    const QPoint global = widget->mapToGlobal(local);
    // (mousemove --sync would wait for ever when the pointer is there already.)
    xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
             QStringLiteral("sleep"), QStringLiteral("0.05"), QStringLiteral("click"),
             QStringLiteral("1")});
    settle();
}

void clickCentre(QWidget* widget)
{
    click(widget, widget->rect().center());
}

void keys(const QStringList& names)
{
    xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")} +
            names);
    settle();
}

void type(const QString& text)
{
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("80"), text});
    settle();
}

void clickLater(QWidget* widget, QPoint local)
{
    // The target is fixed here, before the 0.2 s delay, so the widget must already be shown in its
    // final place.
    const QPoint global = widget->mapToGlobal(local);
    QProcess::startDetached(QStringLiteral("xdotool"),
                            {QStringLiteral("sleep"), QStringLiteral("0.2"),
                             QStringLiteral("mousemove"), QString::number(global.x()),
                             QString::number(global.y()), QStringLiteral("sleep"),
                             QStringLiteral("0.05"), QStringLiteral("click"), QStringLiteral("1")});
}

void keysLater(const QStringList& names)
{
    // A moment first: a user reads the box before answering it.
    QProcess::startDetached(QStringLiteral("xdotool"),
                            QStringList{QStringLiteral("sleep"), QStringLiteral("0.2"),
                                        QStringLiteral("key"), QStringLiteral("--delay"),
                                        QStringLiteral("60")} +
                                names);
}

bool waitFor(const std::function<bool()>& condition, int milliseconds)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        // Tests the condition once more at the deadline, since the last qWait may have handled the
        // very event that makes it true.
        if (waited.elapsed() > milliseconds)
            return condition();
        QTest::qWait(10);
    }
    return true;
}

void settle(int milliseconds)
{
    QTest::qWait(milliseconds);
}

} // namespace xinput
