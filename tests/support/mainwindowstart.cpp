#include "tests/support/mainwindowstart.h"

#include "platform/session.h"
#include "shell/tform1.h"

namespace testsupport {

MainWindowStart::MainWindowStart(platform::Session& session)
    : m_data(session.storeEnvironment()), m_window(new TForm1(session, m_data))
{
    Form1 = m_window;
}

MainWindowStart::~MainWindowStart()
{
    delete m_window;
    Form1 = nullptr;
}

} // namespace testsupport
