// Start-up only: the application object, the session, the windows, the run loop.

#include "app/startup.h"
#include "platform/application.h"
#include "platform/dialogs.h"
#include "platform/fonts.h"
#include "platform/locale.h"
#include "platform/session.h"
#include "platform/translations.h"
#include "shell/tform1.h"

#include <QDir>

int main(int argc, char** argv)
{
    platform::Application application(argc, argv);
    platform::installDesignedFonts();
    platform::installQtTranslations();
    platform::QtDialogServices dialogs;
    application.setDialogs(&dialogs);

    // The tables lie beside the executable, and the program works in that folder.
    const QString programFolder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    QDir::setCurrent(programFolder);

    platform::Session session{programFolder, platform::LocaleServices::system(), &dialogs};
    createWindows(session);
    Form1->show();
    const int result = application.exec();
    destroyWindows();
    return result;
}
