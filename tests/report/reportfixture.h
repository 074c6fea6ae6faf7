#pragma once

// The main window with the report room's windows and handlers over a program folder that
// holds a small catalogue and, when the test asks, a balance table; the main window is shown,
// the others are left to the operations.

#include "platform/application.h"
#include "platform/session.h"
#include "report/mainwindowhandlers.h"
#include "report/tform2.h"
#include "report/tform3.h"
#include "shell/tform1.h"
#include "tests/support/independentreaders.h"
#include "tests/support/mainwindowstart.h"
#include "tests/support/tablebuilder.h"
#include "tests/support/testsession.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace reporttest {

// One balance record's raw field texts, in the table's field order.
struct Balance
{
    QString card;
    QString name;
    QString storekeeper;
    QString weight = QStringLiteral("1.250");
    QString date = QStringLiteral("20261215");
    QString unit = QStringLiteral("16");
    QString quantity = QStringLiteral("10");

    QStringList texts() const
    {
        return {card,
                date,
                QStringLiteral("ЧТО-") + card,
                name,
                QStringLiteral("12.50"),
                weight,
                storekeeper,
                QStringLiteral("72"),
                unit,
                QStringLiteral("01"),
                quantity,
                QStringLiteral("ЗК") + card};
    }
};

inline void writeBalances(const QString& folder, const QList<Balance>& balances)
{
    testsupport::TableBuilder table = testsupport::balanceTable();
    for (const Balance& balance : balances)
        table.record(balance.texts());
    table.write(folder);
}

// The records of a table as an independent reader sees them: "NKART|NCHTO" per record.
inline QStringList cardsOnDisk(const QString& path)
{
    QProcess python;
    python.setProcessEnvironment([] {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
        return env;
    }());
    // Debian's python3-dbfread lives in the system interpreter, which a python3 earlier on PATH
    // may not see.
    const QString interpreter = testsupport::systemPython();
    python.start(interpreter,
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, dbfread\n"
                                 "for r in dbfread.DBF(sys.argv[1], encoding='cp1251'):\n"
                                 "    print(r['NKART'] + '|' + r['NCHTO'])"),
                  path});
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        ADD_FAILURE() << "dbfread failed: " << python.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(python.readAllStandardOutput())
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Types text into a widget key by key, Cyrillic included.
inline void typeText(QWidget* widget, const QString& text)
{
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

// The main window and the report room's two windows with its handler object, made in the
// order start-up makes them.
struct ReportWindows
{
    explicit ReportWindows(platform::Session& session) : mainWindow(session)
    {
        TForm1& window = mainWindow.window();
        mainWindow.openCatalogue();
        TForm2& reportWindow = mainWindow.add(Form2, new TForm2(session, &window));
        platform::Application::runGuarded(*session.dialogs,
                                          [&reportWindow] { reportWindow.FormCreate(); });
        cardIndex =
            &mainWindow.add(Form3, new TForm3(session, mainWindow.data(), reportWindow, &window));
        report = &reportWindow;
        new report::MainWindowHandlers(window, reportWindow, *cardIndex);
    }

    testsupport::MainWindowStart mainWindow;
    TForm2* report = nullptr;
    TForm3* cardIndex = nullptr;
};

class WindowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::catalogueTable()
            .record({QStringLiteral("Корпус КР-1"), {}, QStringLiteral("12.50")})
            .write(test.folder());
    }

    // Creates the windows once the test has written its tables.
    void createWindows()
    {
        windows = std::make_unique<ReportWindows>(test.session());
        mainWindow().show();
    }

    TForm1& mainWindow() { return windows->mainWindow.window(); }
    TForm3& cardIndex() { return *windows->cardIndex; }

    void TearDown() override { windows.reset(); }

    RecordingDialogs& dialogs() { return test.dialogs(); }

    TestSession test;
    std::unique_ptr<ReportWindows> windows;
};

} // namespace reporttest
