#include "app/startup.h"

#include "balance/mainwindowhandlers.h"
#include "platform/application.h"
#include "platform/session.h"
#include "receipts/mainwindowhandlers.h"
#include "receipts/tform5.h"
#include "report/mainwindowhandlers.h"
#include "report/tform2.h"
#include "report/tform3.h"
#include "shell/tform1.h"
#include "shell/tform4.h"

void createWindows(platform::Session& session)
{
    platform::DialogServices& dialogs = *session.dialogs;

    Form1 = new TForm1(session);
    auto* balanceHandlers = new balance::MainWindowHandlers(*Form1);
    platform::Application::runGuarded(dialogs,
                                      [balanceHandlers] { balanceHandlers->FormCreate(); });

    // The secondary windows are top-level windows of their own that belong to the main window.
    Form2 = new TForm2(session, Form1);
    platform::Application::runGuarded(dialogs, [] { Form2->FormCreate(); });
    Form3 = new TForm3(session, Form1);
    Form4 = new TForm4(session, Form1);
    Form5 = new TForm5(session, Form1);
    platform::Application::runGuarded(dialogs, [] { Form5->FormCreate(); });

    // The main window's buttons of the other rooms, connected once their windows exist.
    new report::MainWindowHandlers(*Form1, *Form2, *Form3);
    new receipts::MainWindowHandlers(*Form1, *Form5);
}

void destroyWindows()
{
    // The secondary windows are children of the main window; they go first so that none of
    // them outlives the data components it reaches through Form1.
    delete Form5;
    Form5 = nullptr;
    delete Form4;
    Form4 = nullptr;
    delete Form3;
    Form3 = nullptr;
    delete Form2;
    Form2 = nullptr;
    delete Form1;
    Form1 = nullptr;
}
