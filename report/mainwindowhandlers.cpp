/*
 * Connects two buttons and a menu entry of the main window to handlers that each open a modal
 * window. The balance report and the card index are long-lived windows passed in by reference, so
 * what an earlier opening left in them or in Query1 has to be reset before showModal. The journal
 * is opened by showJournal with the storekeepers of ComboBox1 and no card.
 */
#include "report/mainwindowhandlers.h"

#include "platform/application.h"
#include "report/balancereport.h"
#include "report/journalwindow.h"
#include "report/tform2.h"
#include "report/tform3.h"
#include "shell/tform1.h"

namespace report {

MainWindowHandlers::MainWindowHandlers(TForm1& window, TForm2& reportWindow,
                                       TForm3& cardIndexWindow)
    : QObject(&window), m_window(window), m_reportWindow(reportWindow),
      m_cardIndexWindow(cardIndexWindow)
{
    connect(window.BitBtn2, &QPushButton::clicked, this,
            platform::guarded(this, &MainWindowHandlers::BitBtn2Click));
    connect(window.BitBtn3, &QPushButton::clicked, this,
            platform::guarded(this, &MainWindowHandlers::BitBtn3Click));
    connect(window.N14, &QAction::triggered, this,
            platform::guarded(this, &MainWindowHandlers::N14Click));
}

void MainWindowHandlers::BitBtn2Click()
{
    listBalances(*m_window.Query1, allBalancesStatement(), *m_reportWindow.StringGrid1);
    // An empty name makes the printout say "Все кладовщики"; without this, a name left by the card
    // index would head the full list.
    m_reportWindow.ListedStorekeeper.clear();
    m_window.session().dialogs->showModal(&m_reportWindow);
}

void MainWindowHandlers::BitBtn3Click()
{
    // The card index shows whatever Query1 holds: it opens on an empty grid.
    m_window.Query1->Close();
    m_window.session().dialogs->showModal(&m_cardIndexWindow);
}

void MainWindowHandlers::N14Click()
{
    showJournal(m_window.session(), storekeeperList(*m_window.ComboBox1), std::nullopt, &m_window);
}

} // namespace report
