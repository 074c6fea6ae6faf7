#pragma once

#include <QApplication>
#include <functional>
#include <utility>

namespace platform {

class DialogServices;

// The application object. An error that a handler raises is shown in the standard error box; the
// handler ends where the error arose and the program goes on. Errors are store::Error (its
// Russian message is shown) and any other std::exception. Handlers are connected through
// guarded() below, so that their errors are caught where Qt calls them and never pass through
// Qt's own frames; an error that escapes an event handler all the same is caught in notify().
class Application : public QApplication
{
public:
    Application(int& argc, char** argv);
    ~Application() override;

    // Where errors are shown; without one, real message boxes.
    void setDialogs(DialogServices* dialogs) { m_dialogs = dialogs; }
    DialogServices* dialogs() const { return m_dialogs; }
    bool notify(QObject* receiver, QEvent* event) override;

    // The running application object when it is one of these, else null.
    static Application* instance();

    // Runs a piece of work (a window's creation handler) and shows an error it raises in the
    // standard error box instead of letting it end the program.
    static void runGuarded(DialogServices& dialogs, const std::function<void()>& work);

    // Runs a handler and shows an error it raises in the running application's standard error
    // box (a real message box without an application object or its dialogs).
    static void runHandler(const std::function<void()>& handler);

private:
    void showError(const QString& message);
    DialogServices* m_dialogs = nullptr;
};

// A handler as a slot whose errors are shown where Qt calls it: apply it where the handler is
// connected, connect(BitBtn1, &QPushButton::clicked, this, guarded(this, &TForm5::BitBtn1Click)).
// The slot takes the handler's own parameters, references included (a key a handler may clear).
template <typename Object, typename Class, typename Result, typename... Args>
auto guarded(Object* receiver, Result (Class::*handler)(Args...))
{
    return [receiver, handler](Args... args) {
        Application::runHandler([&] { (receiver->*handler)(std::forward<Args>(args)...); });
    };
}

// The same for a handler written in place that takes nothing from the signal.
template <typename Handler> auto guarded(Handler handler)
{
    return [handler] {
        Application::runHandler(handler);
    };
}

} // namespace platform
