#pragma once

#include <QApplication>
#include <functional>

namespace platform {

class DialogServices;

// The application object. An error that escapes an event handler is caught here and shown in
// the standard error box; the handler ends where the error arose and the program goes on.
// Errors are store::Error (its Russian message is shown) and any other std::exception.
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

private:
    void showError(const QString& message);
    DialogServices* m_dialogs = nullptr;
};

} // namespace platform
