#pragma once

#include <QApplication>
#include <functional>

namespace platform {

class DialogServices;

// The application object. An error that escapes an event handler is caught here and shown in
// the standard error box; the handler ends where the error arose and the program goes on.
class Application : public QApplication
{
public:
    Application(int& argc, char** argv);
    void setDialogs(DialogServices* dialogs) { m_dialogs = dialogs; }
    bool notify(QObject* receiver, QEvent* event) override;

    // Runs a piece of work (a window's creation handler) and shows an error it raises in the
    // standard error box instead of letting it end the program.
    static void runGuarded(DialogServices& dialogs, const std::function<void()>& work);

private:
    DialogServices* m_dialogs = nullptr;
};

} // namespace platform
