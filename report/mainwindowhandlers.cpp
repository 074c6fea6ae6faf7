// The main window's buttons that open the balance report and the card index.

#include "report/balancereport.h"
#include "report/tform2.h"
#include "report/tform3.h"
#include "shell/tform1.h"

void TForm1::BitBtn2Click()
{
    report::listBalances(*Query1, report::allBalancesStatement(), *Form2->StringGrid1);
    Form2->ListedStorekeeper.clear();
    m_session.dialogs->showModal(Form2);
}

void TForm1::BitBtn3Click()
{
    // The card index shows whatever Query1 holds: it opens on an empty grid.
    Query1->Close();
    m_session.dialogs->showModal(Form3);
}

void TForm1::connectReportHandlers()
{
    connect(BitBtn2, &QPushButton::clicked, this, &TForm1::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TForm1::BitBtn3Click);
}
