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
#include "store/datacomponents.h"

#include <memory>

namespace {
// The program's one set of data components; the windows that reach the tables get it from here.
std::unique_ptr<store::DataComponents> dataComponents;
} // namespace

void createWindows(platform::Session& session)
{
    platform::DialogServices& dialogs = *session.dialogs;

    dataComponents = std::make_unique<store::DataComponents>(session.storeEnvironment());
    store::DataComponents& data = *dataComponents;

    Form1 = new TForm1(session, data);
    auto* balanceHandlers = new balance::MainWindowHandlers(*Form1);
    platform::Application::runGuarded(dialogs,
                                      [balanceHandlers] { balanceHandlers->FormCreate(); });

    // The secondary windows are top-level windows of their own that belong to the main window.
    Form2 = new TForm2(session, Form1);
    platform::Application::runGuarded(dialogs, [] { Form2->FormCreate(); });
    Form3 = new TForm3(session, data, *Form2, Form1);
    Form4 = new TForm4(session, Form1);
    Form5 = new TForm5(session, data, Form1);
    platform::Application::runGuarded(dialogs, [] { Form5->FormCreate(); });

    // The main window's buttons of the other rooms, connected once their windows exist.
    new report::MainWindowHandlers(*Form1, *Form2, *Form3);
    new receipts::MainWindowHandlers(*Form1, *Form5);
}

void destroyWindows()
{
    // The secondary windows are children of the main window; they go first, and the data
    // components every window reaches the tables by go last.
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
    dataComponents.reset();
}
