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
#include "store/dataset.h"
#include "store/journal.h"
#include "store/tables.h"
#include "tests/support/independentreaders.h"
#include "tests/support/mainwindowstart.h"
#include "tests/support/tablebuilder.h"
#include "tests/support/testsession.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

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
    // Debian's python3-dbfread lives in the system interpreter, which a python3 earlier on PATH
    // may not see.
    const testsupport::ReaderRun python = testsupport::runReader(
        testsupport::systemPython(),
        {QStringLiteral("-c"),
         QStringLiteral("import sys, dbfread\n"
                        "for r in dbfread.DBF(sys.argv[1], encoding='cp1251'):\n"
                        "    print(r['NKART'] + '|' + r['NCHTO'])"),
         path});
    if (!python.ok()) {
        ADD_FAILURE() << "dbfread failed: " << python.err.toStdString();
        return {};
    }
    return QString::fromUtf8(python.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// One journal record: when it was made and what it says.
struct JournalRecord
{
    QDateTime at;
    store::JournalEntry entry;
};

// Writes the records into JOURNAL.DBF of the folder, in this order, as the saves write them.
inline void writeJournal(const QString& folder, const std::vector<JournalRecord>& records)
{
    store::TQuery query(store::Environment{folder, store::TextFormat::russian(2026)});
    store::JournalWriter writer(
        folder,
        [&] {
            store::createTable(query, store::tables::journalCreateName,
                               store::tables::journalColumns);
        },
        store::Workstation{QStringLiteral("СКЛАД-1"), QStringLiteral("ardinova")});
    QDateTime at;
    writer.setClock([&at] { return at; });
    writer.hold();
    for (const JournalRecord& record : records) {
        at = record.at;
        writer.append(record.entry);
    }
    writer.release();
}

// A record of the balance table's (card) or the receipt table's (waybill) journal.
inline store::JournalEntry journalEntry(const QString& table, store::JournalOperation operation,
                                        const QString& storekeeper, const QString& key,
                                        const QString& product, std::optional<double> before,
                                        std::optional<double> after, const QString& reason = {})
{
    store::JournalEntry entry;
    entry.table = table;
    entry.operation = operation;
    entry.storekeeper = storekeeper;
    (table == store::tables::balanceFile ? entry.card : entry.waybill) = key;
    entry.product = product;
    entry.date = QDate(2026, 12, 1);
    entry.before = before;
    entry.after = after;
    entry.reason = reason;
    return entry;
}

// Six changes of December 2026, each at its own time of day (the time tells them apart): card
// 0012 «КОРПУС КР-1» of storekeeper 1 added, changed and deleted; a receipt of storekeeper 2
// added and partly taken back; another storekeeper's card 0012 of another product changed.
inline std::vector<JournalRecord> sixChanges()
{
    using store::JournalOperation;
    const QString balance = store::tables::balanceFile;
    const QString receipt = store::tables::receiptFile;
    const auto at = [](int day, int hour) {
        return QDateTime(QDate(2026, 12, day), QTime(hour, 0, 0));
    };
    return {
        {at(1, 8), journalEntry(balance, JournalOperation::Added, "1", "0012", "КОРПУС КР-1",
                                std::nullopt, 10)},
        {at(2, 9),
         journalEntry(receipt, JournalOperation::Added, "2", "0101", "БОЛТ М10", std::nullopt, 7)},
        {at(5, 10),
         journalEntry(balance, JournalOperation::Changed, "1", "0012", "КОРПУС КР-1", 10, 12)},
        {at(10, 11),
         journalEntry(balance, JournalOperation::Changed, "3", "0012", "ВТУЛКА ВТ-2", 5, 6)},
        {at(15, 12), journalEntry(receipt, JournalOperation::Reversed, "2", "0101", "БОЛТ М10", 7,
                                  3, "пересорт")},
        {at(20, 13), journalEntry(balance, JournalOperation::Deleted, "1", "0012", "КОРПУС КР-1",
                                  12, std::nullopt)},
    };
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
