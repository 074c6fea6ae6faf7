/*
 * Connects one button of the main window to the receipts window. Both that button and the check
 * made before the program ends go through MayDropTypedEntries, so the entries held unstored are
 * asked about first.
 */
#include "receipts/mainwindowhandlers.h"

#include "platform/application.h"
#include "receipts/tform5.h"
#include "shell/tform1.h"

namespace receipts {

MainWindowHandlers::MainWindowHandlers(TForm1& window, TForm5& receiptsWindow)
    : QObject(&window), m_window(window), m_receiptsWindow(receiptsWindow)
{
    connect(window.BitBtn6, &QPushButton::clicked, this,
            platform::guarded(this, &MainWindowHandlers::BitBtn6Click));
    // Before the program ends, the receipts window asks about the entries it holds unstored.
    window.addEndCheck([&receiptsWindow] {
        // Starts as false, so the check answers yes only when MayDropTypedEntries itself did.
        bool mayEnd = false;
        platform::Application::runHandler([&] { mayEnd = receiptsWindow.MayDropTypedEntries(); });
        return mayEnd;
    });
}

void MainWindowHandlers::BitBtn6Click()
{
    if (!m_receiptsWindow.MayDropTypedEntries())
        return;
    m_receiptsWindow.LoadWorksheet();
    m_window.session().dialogs->showModeless(&m_receiptsWindow);
}

} // namespace receipts
