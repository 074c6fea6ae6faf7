// The journal of changes: what a save appends comes back field for field in an independent
// reader, a record whose change failed is taken back alone, and a journal that cannot be written
// says so before anything is changed.
#include "store/dataset.h"
#include "store/errors.h"
#include "store/journal.h"
#include "store/tables.h"
#include "tests/support/independentreaders.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#ifndef Q_OS_WIN
#include <pwd.h>
#include <unistd.h>
#endif

using namespace store;

namespace {

class JournalTest : public ::testing::Test
{
protected:
    QString folder() const { return dir.path() + QLatin1Char('/'); }
    QString journalPath() const { return folder() + tables::journalFile; }
    // The window's CreateTable, as the saves pass it.
    std::function<void()> create()
    {
        return [this] {
            createTable(query, tables::journalCreateName, tables::journalColumns);
        };
    }
    JournalWriter writer()
    {
        JournalWriter w(folder(), create(),
                        Workstation{QStringLiteral("СКЛАД-2"), QStringLiteral("Ардинова")});
        w.setClock([] { return QDateTime(QDate(2026, 12, 25), QTime(9, 5, 7)); });
        return w;
    }
    QTemporaryDir dir;
    TQuery query{Environment{dir.path() + QLatin1Char('/'), TextFormat::russian(2026)}};
};

JournalEntry balanceChange(double before, double after)
{
    JournalEntry e;
    e.table = tables::balanceFile;
    e.operation = JournalOperation::Changed;
    e.storekeeper = QStringLiteral("3");
    e.card = QStringLiteral("1002");
    e.product = QStringLiteral("ПРУЖИНА 8-12 «Ё»");
    e.date = QDate(2026, 12, 24);
    e.before = before;
    e.after = after;
    return e;
}

TEST_F(JournalTest, EveryOperationComesBackFieldForFieldInDbfread)
{
    {
        JournalWriter w = writer();
        EXPECT_TRUE(QFile::exists(journalPath())) << "made when missing";
        w.hold();
        w.append(balanceChange(25, 30));
        JournalEntry added;
        added.table = tables::receiptFile;
        added.operation = JournalOperation::Added;
        added.storekeeper = QStringLiteral("0");
        added.waybill = QStringLiteral("1234");
        added.product = QStringLiteral("Болт М10");
        added.after = 7;
        w.append(added);
        JournalEntry reversed = added;
        reversed.operation = JournalOperation::Reversed;
        reversed.before = 7;
        reversed.after = 0;
        reversed.reason = QStringLiteral("принято по ошибке; возврат в цех");
        w.append(reversed);
        JournalEntry deleted = balanceChange(30, 0);
        deleted.operation = JournalOperation::Deleted;
        deleted.after.reset();
        w.append(deleted);
        w.release();
    }
    QString error;
    const QJsonArray records = testsupport::dbfreadRecords(journalPath(), &error);
    ASSERT_EQ(records.size(), 4) << error.toStdString();
    const QJsonObject first = records[0].toObject();
    EXPECT_EQ(first["DATA"].toString(), "2026-12-25");
    EXPECT_EQ(first["VREMYA"].toString(), "09:05:07");
    EXPECT_EQ(first["KOMP"].toString(), QStringLiteral("СКЛАД-2"));
    EXPECT_EQ(first["POLZ"].toString(), QStringLiteral("Ардинова"));
    EXPECT_EQ(first["NKL"].toString(), "3");
    EXPECT_EQ(first["TABL"].toString(), "OSGP.DBF");
    EXPECT_EQ(first["OPER"].toString(), QStringLiteral("изменено"));
    EXPECT_EQ(first["NKART"].toString(), "1002");
    EXPECT_EQ(first["NCHTO"].toString(), QStringLiteral("ПРУЖИНА 8-12 «Ё»"));
    EXPECT_EQ(first["DOST"].toString(), "2026-12-24");
    EXPECT_EQ(first["KOLDO"].toInt(), 25);
    EXPECT_EQ(first["KOLPOSLE"].toInt(), 30);
    const QJsonObject second = records[1].toObject();
    EXPECT_EQ(second["OPER"].toString(), QStringLiteral("добавлено"));
    EXPECT_EQ(second["TABL"].toString(), "Prin.dbf");
    EXPECT_EQ(second["NAKL"].toString(), "1234");
    EXPECT_TRUE(second["KOLDO"].isNull()) << "no quantity before an addition";
    EXPECT_TRUE(second["DOST"].isNull());
    const QJsonObject third = records[2].toObject();
    EXPECT_EQ(third["OPER"].toString(), QStringLiteral("сторно"));
    EXPECT_EQ(third["PRICH"].toString(), QStringLiteral("принято по ошибке; возврат в цех"));
    EXPECT_EQ(third["KOLPOSLE"].toInt(), 0);
    EXPECT_EQ(records[3].toObject()["OPER"].toString(), QStringLiteral("удалено"));
    EXPECT_TRUE(records[3].toObject()["KOLPOSLE"].isNull()) << "nothing after a deletion";
}

// The change a record was appended for failed: that record alone goes, the batch before it is
// committed, and a second writer (another copy) appends after it.
TEST_F(JournalTest, ARecordWhoseChangeFailedIsTakenBackAlone)
{
    {
        JournalWriter w = writer();
        w.hold();
        w.append(balanceChange(1, 2));
        const TableWriteLock::Mark mark = w.mark();
        w.append(balanceChange(2, 3));
        w.takeBackTo(mark);
        w.release();
    }
    {
        JournalWriter other = writer();
        other.append(balanceChange(2, 4)); // without a held lock: locked and flushed by itself
    }
    const QJsonArray records = testsupport::dbfreadRecords(journalPath());
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].toObject()["KOLPOSLE"].toInt(), 2);
    EXPECT_EQ(records[1].toObject()["KOLPOSLE"].toInt(), 4);
}

TEST_F(JournalTest, AJournalThatCannotBeWrittenSaysSoNamingItBeforeAnyChange)
{
    {
        JournalWriter w = writer();
    }
    QFile file(journalPath());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // A header that counts more records than the file holds is damage the engine refuses.
    file.resize(bytes.size() - 1); // the end marker gone: a header of fields and no end
    file.seek(0);
    bytes[0] = '\x77'; // no table version the engine knows
    file.write(bytes.left(1));
    file.close();
    try {
        JournalWriter w = writer();
        ADD_FAILURE() << "a damaged journal was opened for writing";
    } catch (const JournalError& e) {
        EXPECT_TRUE(e.message().contains(QDir::toNativeSeparators(journalPath()))) << e.what();
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Журнал изменений"))) << e.what();
    }
}

#ifndef Q_OS_WIN
// Started without a login's environment, the copy still names its user: the account it runs as.
TEST(Workstation, NamesTheAccountWhenTheEnvironmentDoesNot)
{
    const QByteArray user = qgetenv("USER");
    const QByteArray logname = qgetenv("LOGNAME");
    qunsetenv("USER");
    qunsetenv("LOGNAME");
    const Workstation here = Workstation::ofThisProcess();
    if (!user.isNull())
        qputenv("USER", user);
    if (!logname.isNull())
        qputenv("LOGNAME", logname);
    const passwd* account = getpwuid(geteuid());
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(here.user, QString::fromLocal8Bit(account->pw_name));
    EXPECT_FALSE(here.computer.isEmpty());
}
#endif

} // namespace
