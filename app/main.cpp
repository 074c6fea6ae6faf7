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
#include <QIcon>

int main(int argc, char** argv)
{
    platform::Application application(argc, argv);
    platform::installDesignedFonts();
    platform::installQtTranslations();
    platform::QtDialogServices dialogs;
    application.setDialogs(&dialogs);
    // The program's icon on every window, in the title bar and the task bar.
    QIcon icon;
    for (const int size : {16, 32, 48, 256})
        icon.addFile(QStringLiteral(":/icon/sklad-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);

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
