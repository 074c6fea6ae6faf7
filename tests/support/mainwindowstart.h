#pragma once

#include "store/datacomponents.h"

#include <QString>
#include <functional>
#include <vector>

class TForm1;

namespace platform {
struct Session;
}

namespace testsupport {

// The data components and the main window over a session, made as start-up makes them but
// without any room's windows or handlers: a room's fixture adds its own, so that its tests
// link that room alone. Sets the program-wide Form1 while it lives.
class MainWindowStart
{
public:
    explicit MainWindowStart(platform::Session& session);
    ~MainWindowStart();
    MainWindowStart(const MainWindowStart&) = delete;
    MainWindowStart& operator=(const MainWindowStart&) = delete;

    store::DataComponents& data() { return m_data; }
    TForm1& window() { return *m_window; }

    // Opens Query1 on the catalogue, where the main window's own start leaves it, for a room
    // whose handlers find it so.
    void openCatalogue();

    // Makes window a room's window under its program-wide reference (Form2, Form5, ...). It is
    // deleted and the reference cleared before the main window, the last one added first, as
    // start-up deletes the windows.
    template <class Window> Window& add(Window*& reference, Window* window)
    {
        reference = window;
        m_deleteFirst.push_back([&reference] {
            delete reference;
            reference = nullptr;
        });
        return *window;
    }

private:
    store::DataComponents m_data;
    TForm1* m_window;
    QString m_catalogTableRef;
    std::vector<std::function<void()>> m_deleteFirst;
};

} // namespace testsupport
