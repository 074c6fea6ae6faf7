#include "platform/application.h"

#include "platform/dialogs.h"
#include "store/dbftable.h"
#include "store/errors.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <exception>

namespace platform {

namespace {

// The message of whatever was thrown, for the standard error box.
QString currentErrorMessage()
{
    try {
        throw;
    } catch (const store::Error& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("Непредвиденная ошибка программы.");
    }
}

// A save's wait for a table another copy of the program is writing. The windows go on painting
// and their timers run; keys and clicks wait, and a window is not closed under the save, so that
// no second handler starts meanwhile. A wait of more than about half a second shows its progress
// window, whose "Отмена" ends the wait as its time limit would.
class WindowsWait : public store::LockWaiting::Wait
{
public:
    explicit WindowsWait(std::unique_ptr<Progress> progress) : m_progress(std::move(progress)) {}

    bool pause(int milliseconds) override
    {
        struct CloseRefused : QObject
        {
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() != QEvent::Close)
                    return false;
                event->ignore();
                return true;
            }
        } closeRefused;
        QCoreApplication::instance()->installEventFilter(&closeRefused);
        QEventLoop loop;
        QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        // The progress window takes its "Отмена" here, the other windows being blocked by it.
        const bool goOn = m_progress->advance(0);
        QCoreApplication::instance()->removeEventFilter(&closeRefused);
        return goOn;
    }

private:
    std::unique_ptr<Progress> m_progress;
};

// A wait on another thread has no windows to keep going.
class SleepingWait : public store::LockWaiting::Wait
{
public:
    bool pause(int milliseconds) override
    {
        QThread::msleep(ulong(milliseconds));
        return true;
    }
};

} // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    store::LockWaiting waiting = store::lockWaiting();
    waiting.begin = [](const QString& tablePath) -> std::unique_ptr<store::LockWaiting::Wait> {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            return std::make_unique<SleepingWait>();
        DialogServices* dialogs = instance() ? instance()->dialogs() : nullptr;
        // A wait ends the moment the other copy lets go, not at a step: its bar is a busy one.
        return std::make_unique<WindowsWait>(
            dialogs ? dialogs->progress(
                          QStringLiteral("Таблица %1 занята другой копией программы, ожидание…")
                              .arg(store::shownPath(tablePath)),
                          0, true)
                    : std::make_unique<SilentProgress>());
    };
    store::setLockWaiting(waiting);
}

Application::~Application()
{
    store::LockWaiting waiting = store::lockWaiting();
    waiting.begin = nullptr;
    store::setLockWaiting(waiting);
}

Application* Application::instance()
{
    return dynamic_cast<Application*>(QCoreApplication::instance());
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // A close whose handler failed does not go on: the window stays open.
        if (event->type() == QEvent::Close)
            event->ignore();
        showError(currentErrorMessage());
    }
    return event->isAccepted();
}

void Application::showError(const QString& message)
{
    if (m_dialogs) {
        m_dialogs->error(message);
        return;
    }
    QtDialogServices fallback;
    fallback.error(message);
}

void Application::runGuarded(DialogServices& dialogs, const std::function<void()>& work)
{
    try {
        work();
    } catch (...) {
        dialogs.error(currentErrorMessage());
    }
}

void Application::runHandler(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (...) {
        const QString message = currentErrorMessage();
        if (Application* application = instance()) {
            application->showError(message);
            return;
        }
        QtDialogServices fallback;
        fallback.error(message);
    }
}

} // namespace platform
