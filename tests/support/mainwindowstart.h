#pragma once

#include "store/datacomponents.h"

#include <QString>

class TForm1;

namespace platform {
struct Session;
}

namespace testsupport {

// The data components and the main window over a session, made as start-up makes them but
// without any room's windows or handlers: a room's fixture adds its own, so that its tests
// link that room alone. Sets the program-wide Form1 while it lives. A room's fixture deletes
// the windows it added before this goes, as start-up deletes the secondary windows first.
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

private:
    store::DataComponents m_data;
    TForm1* m_window;
    QString m_catalogTableRef;
};

} // namespace testsupport
