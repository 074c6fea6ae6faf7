#pragma once

// The main window with the balance room's handlers, made as start-up makes them, without the
// other rooms' windows.

#include "balance/mainwindowhandlers.h"
#include "platform/application.h"
#include "platform/session.h"
#include "tests/support/mainwindowstart.h"
#include "tests/support/mainwindowtest.h"

struct BalanceWindow
{
    explicit BalanceWindow(platform::Session& session) : mainWindow(session)
    {
        auto* handlers = new balance::MainWindowHandlers(mainWindow.window());
        platform::Application::runGuarded(*session.dialogs, [handlers] { handlers->FormCreate(); });
    }

    testsupport::MainWindowStart mainWindow;
};

using BalanceWindowTest = MainWindowTestOn<BalanceWindow>;
