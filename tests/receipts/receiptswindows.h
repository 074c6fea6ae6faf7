#pragma once

// The main window with the receipts window and the receipts room's handler, made in the order
// start-up makes them, without the other rooms' windows.

#include "platform/application.h"
#include "platform/session.h"
#include "receipts/mainwindowhandlers.h"
#include "receipts/tform5.h"
#include "shell/tform1.h"
#include "tests/support/mainwindowstart.h"

struct ReceiptsWindows
{
    explicit ReceiptsWindows(platform::Session& session) : mainWindow(session)
    {
        TForm1& window = mainWindow.window();
        mainWindow.openCatalogue();
        TForm5& receiptsWindow =
            mainWindow.add(Form5, new TForm5(session, mainWindow.data(), &window));
        receipts = &receiptsWindow;
        platform::Application::runGuarded(*session.dialogs,
                                          [&receiptsWindow] { receiptsWindow.FormCreate(); });
        new receipts::MainWindowHandlers(window, receiptsWindow);
    }

    testsupport::MainWindowStart mainWindow;
    TForm5* receipts = nullptr;
};
