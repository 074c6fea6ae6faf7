/*
 * Gives each test session its own temporary program folder and sends the running application's
 * dialogs to the session's recorder until the session is destroyed.
 */
#include "tests/support/testsession.h"

#include "platform/application.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

QString folderOf(const QTemporaryDir& dir)
{
    if (!dir.isValid()) {
        ADD_FAILURE() << "no temporary folder: " << dir.errorString().toStdString();
        return {};
    }
    // The slash lets path() append a bare file name: "/tmp/x" becomes "/tmp/x/".
    QString path = QDir::fromNativeSeparators(dir.path());
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

} // namespace

TestSession::TestSession(QDate today)
    : m_session{folderOf(m_dir), platform::LocaleServices::russian(today), &m_dialogs}
{
    if (auto* application = platform::Application::instance()) {
        m_previousApplicationDialogs = application->dialogs();
        application->setDialogs(&m_dialogs);
    }
}

TestSession::~TestSession()
{
    if (auto* application = platform::Application::instance()) {
        // Restores the earlier dialogs only while ours are still installed, leaving a later
        // replacement alone.
        if (application->dialogs() == &m_dialogs)
            application->setDialogs(m_previousApplicationDialogs);
    }
}
