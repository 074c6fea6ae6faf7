#pragma once

// The main window with the receipts window and the receipts room's handler, made in the order
// start-up makes them, without the other rooms' windows.

#include "platform/application.h"
#include "platform/session.h"
#include "receipts/mainwindowhandlers.h"
#include "receipts/tform5.h"
#include "shell/tform1.h"
#include "tests/support/mainwindowstart.h"

class ReceiptsWindows
{
public:
    explicit ReceiptsWindows(platform::Session& session) : m_mainWindow(session)
    {
        m_mainWindow.openCatalogue();
        Form5 = new TForm5(session, m_mainWindow.data(), &m_mainWindow.window());
        platform::Application::runGuarded(*session.dialogs, [] { Form5->FormCreate(); });
        new receipts::MainWindowHandlers(m_mainWindow.window(), *Form5);
    }
    ~ReceiptsWindows()
    {
        delete Form5;
        Form5 = nullptr;
    }
    ReceiptsWindows(const ReceiptsWindows&) = delete;
    ReceiptsWindows& operator=(const ReceiptsWindows&) = delete;

private:
    testsupport::MainWindowStart m_mainWindow;
};
