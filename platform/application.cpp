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

} // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    // While a save waits for a table another copy is writing, the windows go on painting and
    // their timers run; keys and clicks wait, and a window is not closed under the save, so that
    // no second handler starts meanwhile.
    store::LockWaiting waiting = store::lockWaiting();
    waiting.pause = [](int milliseconds) {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
            QThread::msleep(ulong(milliseconds));
            return;
        }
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
        QCoreApplication::instance()->removeEventFilter(&closeRefused);
    };
    store::setLockWaiting(waiting);
}

Application::~Application()
{
    store::LockWaiting waiting = store::lockWaiting();
    waiting.pause = nullptr;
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
