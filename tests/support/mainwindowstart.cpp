/*
 * Creates the data components before the main window built on them, and on destruction deletes
 * added windows, then the main window, then the components.
 */
#include "tests/support/mainwindowstart.h"

#include "platform/session.h"
#include "shell/tform1.h"
#include "store/tables.h"

namespace testsupport {

MainWindowStart::MainWindowStart(platform::Session& session)
    : m_data(session.storeEnvironment()), m_window(new TForm1(session, m_data)),
      m_catalogTableRef(store::tables::catalogTableRef(session.programFolder))
{
    Form1 = m_window;
}

MainWindowStart::~MainWindowStart()
{
    for (auto deleteWindow = m_deleteFirst.rbegin(); deleteWindow != m_deleteFirst.rend();
         ++deleteWindow)
        (*deleteWindow)();
    // Form1 still points at the window while its destructor runs, and m_data, being a member,
    // outlives this body.
    delete m_window;
    Form1 = nullptr;
}

void MainWindowStart::openCatalogue()
{
    // The table reference was fixed at construction, so changing the session's programFolder later
    // has no effect here.
    m_data.Query1.Reopen(QStringLiteral("Select * from ") + m_catalogTableRef);
}

} // namespace testsupport
