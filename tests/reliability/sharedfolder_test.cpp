// Several copies of the program on one shared folder: the write lock that a save holds from a
// row's search to its post, the catch-up with what other copies added, four copies saving at
// once, copies killed in the middle of their saves, saves in batches under one lock, and writes
// that do not fit on the disk.
// The copies are processes of the saver program (saver.cpp) running the real save functions.
#include "store/conversions.h"
#include "store/dataset.h"
#include "store/dbftable.h"
#include "store/errors.h"
#include "store/tables.h"
#include "store/text.h"
#include "store/windowsapi.h"
#include "tests/support/independentreaders.h"
#include "tests/support/qtprinting.h"
#include "tests/support/tablebuilder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <QDir>
#include <algorithm>
#include <iostream>
#include <memory>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

using store::DbfTable;
using testsupport::fileBytes;

namespace {

const store::TextFormat format = store::TextFormat::russian(2026);

struct Folder
{
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
    QString folder() const { return dir.path() + QLatin1Char('/'); }
};

void writeCatalogue(const QString& folder, int products);

// The catalogue the saver's products come from, and both tables created as the program does.
void prepareFolder(const Folder& f, int products)
{
    writeCatalogue(f.folder(), products);
    store::TQuery query({f.folder(), format});
    store::createTable(query, store::tables::balanceCreateName, store::tables::balanceColumns);
    store::createTable(query, store::tables::receiptCreateName, store::tables::receiptColumns);
}

void writeCatalogue(const QString& folder, int products)
{
    testsupport::TableBuilder b(store::tables::catalogFile);
    b.field("NCHTO", 'C', 50).field("OCN", 'N', 12, 2).field("CHTO", 'C', 18);
    b.field("VES", 'N', 10, 3).field("EI", 'C', 2).field("CI", 'C', 2).field("KZK", 'C', 6);
    for (int n = 0; n < products; ++n)
        b.record({QStringLiteral("Изделие %1").arg(n), "1.50", QString::number(8000000 + n),
                  "0.500", "01", "03", "000001"});
    for (int k = 0; k < 10; ++k)
        b.record({QStringLiteral("Общее изделие %1").arg(k), "2.00", "7000000", "1.000", "01", "03",
                  "000002"});
    b.write(folder);
}

QString text(const DbfTable& t, QByteArrayView record, const char* field)
{
    const store::Value v = t.fieldValue(record, t.fieldIndex(QLatin1String(field)));
    return v.isNull() ? QString() : store::toText(v, format);
}

// The live records of a table as "FIELD=value|..." of the fields asked, in file order.
QStringList recordsOf(const QString& path, const QList<const char*>& fields)
{
    DbfTable t(path);
    QStringList out;
    t.forEachLive([&](qint64, QByteArrayView record) {
        QStringList parts;
        for (const char* f : fields)
            parts << text(t, record, f);
        out << parts.join(QLatin1Char('|'));
    });
    return out;
}

// The header's count, the count the size holds and whether the file ends in exactly the
// records and the end marker.
struct Layout
{
    qint64 headerCount = 0;
    qint64 physical = 0;
    bool clean = false;
};

Layout layoutOf(const QString& path)
{
    const QByteArray bytes = fileBytes(path);
    const auto* h = reinterpret_cast<const uchar*>(bytes.constData());
    Layout l;
    l.headerCount = qint64(h[4] | (h[5] << 8) | (h[6] << 16) | (quint32(h[7]) << 24));
    const qint64 headerLength = h[8] | (h[9] << 8);
    const qint64 recordLength = h[10] | (h[11] << 8);
    l.physical = (bytes.size() - headerLength) / recordLength;
    l.clean =
        bytes.size() == headerLength + l.physical * recordLength + 1 && bytes.endsWith('\x1A');
    return l;
}

// Names of the records dbfread finds in each table, as it reads them (by the header's count).
QHash<QString, QStringList> readWithDbfread(const QStringList& paths)
{
    // A list in the order of the paths: the reader may know them by other names (under Wine,
    // by their Unix paths).
    const testsupport::ReaderRun reader = testsupport::runReader(
        testsupport::systemPython(), QStringList{QStringLiteral("-c"), QStringLiteral(R"(
import dbfread, json, sys
print(json.dumps([[r['NCHTO'] for r in dbfread.DBF(p, encoding='cp1251',
                                                   char_decode_errors='strict')]
                  for p in sys.argv[1:]]))
)")} + paths);
    EXPECT_TRUE(reader.ok()) << "dbfread: " << reader.err.toStdString();
    QHash<QString, QStringList> names;
    const QJsonArray tables = QJsonDocument::fromJson(reader.out).array();
    for (qsizetype t = 0; t < tables.size() && t < paths.size(); ++t) {
        for (const QJsonValue& v : tables[t].toArray())
            names[paths[t]] << v.toString();
    }
    return names;
}

// ---- the journal of changes -----------------------------------------------------------------

// What the journal says of one change: the operation and the quantity before and after, as texts
// (empty for none).
struct Change
{
    QString operation, before, after;
};

// A receipt's key as recordsOf gives it: "NCHTO|DOST|NKL"; a balance's is its NCHTO.
QString keyOf(const DbfTable& t, QByteArrayView record, bool receipt)
{
    const QString name = store::withoutTrailingBlanks(text(t, record, "NCHTO")).toString();
    if (!receipt)
        return name;
    return name + QLatin1Char('|') + text(t, record, "DOST") + QLatin1Char('|') +
           store::withoutTrailingBlanks(text(t, record, "NKL")).toString();
}

// The journal's records of one table, by key, in the journal's order: read with the engine,
// which also sees a record whose header count a killed copy did not write.
QHash<QString, QList<Change>> journalOf(const QString& folder, const QString& table)
{
    const bool receipt = table == store::tables::receiptFile;
    QHash<QString, QList<Change>> changes;
    const DbfTable t(folder + store::tables::journalFile);
    t.forEachLive([&](qint64, QByteArrayView record) {
        if (store::withoutTrailingBlanks(text(t, record, "TABL")) == table)
            changes[keyOf(t, record, receipt)].append(
                {store::withoutTrailingBlanks(text(t, record, "OPER")).toString(),
                 text(t, record, "KOLDO"), text(t, record, "KOLPOSLE")});
    });
    return changes;
}

// The quantity of each record of a table (OST, NKOL), by key.
QHash<QString, QString> quantitiesOf(const QString& folder, const QString& table)
{
    const bool receipt = table == store::tables::receiptFile;
    QHash<QString, QString> quantities;
    const DbfTable t(folder + table);
    t.forEachLive([&](qint64, QByteArrayView record) {
        quantities.insert(keyOf(t, record, receipt), text(t, record, receipt ? "NKOL" : "OST"));
    });
    return quantities;
}

// Every record of the table is explained by the journal: the last journal record of its key
// holds its quantity after, and the journal has no key the table lacks. With oneInFlight (a copy
// was killed at any moment), the last record of a key may be ahead of the table by the one
// change the killed copy had appended and not yet written: the record before it (none, for an
// addition) then holds the table's quantity. Only the last record of a key is allowed that;
// once another save writes the key, the record ahead is followed by the real change. Returns the
// keys found ahead.
QSet<QString> expectExplainedByJournal(const QString& folder, const QString& table,
                                       bool oneInFlight)
{
    const QHash<QString, QList<Change>> journal = journalOf(folder, table);
    const QHash<QString, QString> quantities = quantitiesOf(folder, table);
    QSet<QString> ahead;
    for (auto it = quantities.begin(); it != quantities.end(); ++it)
        EXPECT_TRUE(journal.contains(it.key()))
            << "no journal record of " << it.key().toStdString();
    for (auto it = journal.begin(); it != journal.end(); ++it) {
        const QList<Change>& changes = it.value();
        const auto stored = quantities.constFind(it.key());
        if (stored != quantities.constEnd() && changes.last().after == stored.value())
            continue;
        const bool previousStored = changes.size() >= 2
                                        ? stored != quantities.constEnd() &&
                                              changes[changes.size() - 2].after == stored.value()
                                        : stored == quantities.constEnd();
        if (oneInFlight && previousStored)
            ahead.insert(it.key());
        else
            ADD_FAILURE() << table.toStdString() << " " << it.key().toStdString()
                          << ": the journal ends in " << changes.last().after.toStdString()
                          << ", the table holds "
                          << quantities.value(it.key(), QStringLiteral("nothing")).toStdString();
    }
    return ahead;
}

QStringList duplicates(const QStringList& keys)
{
    QSet<QString> seen;
    QStringList twice;
    for (const QString& k : keys) {
        if (seen.contains(k))
            twice << k;
        seen.insert(k);
    }
    return twice;
}

// ---- the lock and the catch-up --------------------------------------------------------------

bool lockedByAnotherOpening(const QString& path)
{
#ifdef Q_OS_WIN
    // Windows locks belong to the handle: a second handle cannot take a byte another holds.
    const HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()),
                                 GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    OVERLAPPED ov{};
    ov.Offset = 0x7FFFFFFE; // the header lock byte every copy takes
    const bool taken =
        LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov);
    if (taken)
        UnlockFileEx(h, 0, 1, 0, &ov);
    CloseHandle(h);
    return h != INVALID_HANDLE_VALUE && !taken;
#else
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR);
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0x7FFFFFFE; // the header lock byte every copy takes
    fl.l_len = 1;
    const int rc = ::fcntl(fd, F_OFD_GETLK, &fl);
    ::close(fd);
    return rc == 0 && fl.l_type != F_UNLCK;
#endif
}

TEST(WriteLock, IsHeldUntilReleasedAndSharedByEveryTableOfTheFileInTheProcess)
{
    Folder f;
    const QString path = f.path("T.DBF");
    DbfTable::create(path, {{"NAME", 'C', 8, 0}});
    DbfTable a(path);
    DbfTable b(path);
    {
        store::TableWriteLock lock = a.lockForWriting();
        EXPECT_TRUE(lockedByAnotherOpening(path));
        // The other table of the same file writes under it instead of waiting for it, and its
        // write does not drop it.
        QByteArray record = b.blankRecord();
        b.encodeField(record, 0, store::Value::text("один"), format);
        EXPECT_EQ(b.appendRecord(record), 1);
        EXPECT_EQ(a.appendRecord(record), 2);
        EXPECT_TRUE(lockedByAnotherOpening(path));
        store::TableWriteLock again = b.lockForWriting();
        lock.release();
        EXPECT_TRUE(lockedByAnotherOpening(path)) << "still held by the second holder";
    }
    EXPECT_FALSE(lockedByAnotherOpening(path));
    EXPECT_EQ(recordsOf(path, {"NAME"}), QStringList({"один", "один"}));
}

TEST(CatchUp, BringsInWhatOthersAppendedAndRereadsWhatTheyChanged)
{
    Folder f;
    const QString path = f.path("T.DBF");
    DbfTable::create(path, {{"NAME", 'C', 8, 0}, {"N", 'N', 4, 0}});
    DbfTable other(path);
    const auto put = [&](const QString& name, int n, qint64 recno = 0) {
        QByteArray record = other.blankRecord();
        other.encodeField(record, 0, store::Value::text(name), format);
        other.encodeField(record, 1, store::Value::number(n), format);
        if (recno)
            other.writeRecord(recno, record);
        else
            other.appendRecord(record);
    };
    put("первая", 1);

    store::TTable table({f.folder(), format});
    table.SetTableName(path);
    table.Open();
    store::TQuery whole({f.folder(), format});
    whole.SQL.Add("select * from 'T.DBF'");
    whole.Open();
    store::TQuery filtered({f.folder(), format});
    filtered.SQL.Add("select * from 'T.DBF' where N >= :n");
    filtered.SetParamNumber("n", 0);
    filtered.Open();

    EXPECT_EQ(table.CatchUp().added, 0);
    put("вторая", 2);
    put("третья", 3);
    other.deleteRecord(3);
    put("четыре", 4);
    for (store::DataSet* set :
         {static_cast<store::DataSet*>(&table), static_cast<store::DataSet*>(&whole)}) {
        EXPECT_EQ(set->CatchUp().added, 2);
        ASSERT_EQ(set->RecordCount(), 3);
        EXPECT_EQ(set->valueAt(2, "NAME"), store::Value::text("вторая  "));
        EXPECT_EQ(set->valueAt(3, "N"), store::Value::number(4));
        EXPECT_EQ(set->CatchUp().added, 0);
    }
    EXPECT_THROW(filtered.CatchUp(), store::DataSetError);

    put("новая", 10, 1);
    table.SetRecNo(1);
    EXPECT_EQ(table.FieldText("N"), "1") << "the view is as read until it is read again";
    EXPECT_TRUE(table.RereadCurrent());
    EXPECT_EQ(table.FieldText("N"), "10");
    other.deleteRecord(2);
    table.SetRecNo(2);
    EXPECT_FALSE(table.RereadCurrent());
    EXPECT_EQ(table.RecordCount(), 2);
    EXPECT_EQ(table.FieldText("NAME"), "четыре");
}

// ---- copies as processes ---------------------------------------------------------------------

QProcess* startSaver(const QStringList& args, QObject* parent = nullptr)
{
    auto* p = new QProcess(parent);
    p->setProcessChannelMode(QProcess::SeparateChannels);
    p->start(QStringLiteral(SKLAD_SAVER), args);
    EXPECT_TRUE(p->waitForStarted(30000));
    return p;
}

QStringList lines(const QByteArray& out)
{
    // (Windows ends each line the saver prints with CR LF.)
    return QString::fromUtf8(out)
        .remove(QLatin1Char('\r'))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(SharedFolder, FourCopiesSavingAtOnceLoseNothingAndNeverAddAProductTwice)
{
    constexpr int copies = 4;
    constexpr int saves = 500;
    Folder f;
    prepareFolder(f, copies * saves);
    QObject owner;
    std::vector<QProcess*> running;
    for (int c = 0; c < copies; ++c)
        running.push_back(startSaver({"saves", f.folder(), QString::number(c),
                                      QString::number(c * saves), QString::number(saves)},
                                     &owner));
    QStringList reported;
    for (QProcess* p : running) {
        ASSERT_TRUE(p->waitForFinished(600000));
        const QByteArray errors = p->readAllStandardError();
        EXPECT_EQ(p->exitCode(), 0) << errors.toStdString();
        reported << lines(p->readAllStandardOutput());
    }
    EXPECT_EQ(reported.filter(QRegularExpression("^B ")).size(), copies * saves * 2);
    EXPECT_EQ(reported.filter(QRegularExpression("^R ")).size(), copies * saves);
    EXPECT_TRUE(reported.filter(QStringLiteral("error")).isEmpty())
        << reported.filter(QStringLiteral("error")).join("\n").toStdString();

    // Balances: one record per product; a copy's own product holds what its save reported.
    const QString balances = f.path(store::tables::balanceFile);
    const QStringList stored = recordsOf(balances, {"NCHTO", "NKART", "OST"});
    EXPECT_EQ(stored.size(), copies * saves + 10);
    QStringList names;
    for (const QString& r : stored)
        names << r.section(QLatin1Char('|'), 0, 0);
    EXPECT_EQ(duplicates(names), QStringList());
    const QSet<QString> storedSet(stored.begin(), stored.end());
    for (const QString& line : reported.filter(QRegularExpression("^B Изделие "))) {
        const QString record = line.mid(2);
        EXPECT_TRUE(storedSet.contains(record)) << record.toStdString();
    }
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(names.count(QStringLiteral("Общее изделие %1").arg(k)), 1);

    // Receipts: one record per product, date and storekeeper; every acceptance of the shared
    // products added up, none overwritten by another copy.
    const QString receipts = f.path(store::tables::receiptFile);
    const QStringList accepted = recordsOf(receipts, {"NCHTO", "DOST", "NKL", "NKOL"});
    EXPECT_EQ(accepted.size(), copies * saves + 10);
    QStringList keys;
    for (const QString& r : accepted)
        keys << r.section(QLatin1Char('|'), 0, 2);
    EXPECT_EQ(duplicates(keys), QStringList());
    for (int n = 0; n < copies * saves; ++n)
        EXPECT_TRUE(accepted.contains(QStringLiteral("Изделие %1|22.12.2026|1|1").arg(n))) << n;
    for (int k = 0; k < 10; ++k)
        EXPECT_TRUE(accepted.contains(
            QStringLiteral("Общее изделие %1|22.12.2026|1|%2").arg(k).arg(copies * saves / 10)))
            << k;

    for (const QString& path : {balances, receipts}) {
        const Layout l = layoutOf(path);
        EXPECT_EQ(l.headerCount, copies * saves + 10) << path.toStdString();
        EXPECT_EQ(l.physical, copies * saves + 10) << path.toStdString();
        EXPECT_TRUE(l.clean) << path.toStdString();
    }
    const auto read = readWithDbfread({balances, receipts});
    EXPECT_EQ(read.value(balances), names);
    QStringList acceptedNames;
    for (const QString& r : accepted)
        acceptedNames << r.section(QLatin1Char('|'), 0, 0);
    EXPECT_EQ(read.value(receipts), acceptedNames);
}

TEST(SharedFolder, KilledCopiesLeaveTablesThatOpenAndKeepEveryReportedRecord)
{
    constexpr int kills = 100;
    constexpr int savesPerRun = 5;
    Folder f;
    prepareFolder(f, (kills * 3 + 2) * savesPerRun);
    const QString balances = f.path(store::tables::balanceFile);
    const QString receipts = f.path(store::tables::receiptFile);
    QStringList reportedBalances; // "name|card|quantity" of the copies' own products
    QSet<int> reportedReceipts;
    int killed = 0, runs = 0, headerBehind = 0;
    QRandomGenerator random(20261222);

    const auto check = [&] {
        // Both tables open in the engine; no product (no receipt key) is there twice.
        QStringList stored, accepted;
        try {
            stored = recordsOf(balances, {"NCHTO", "NKART", "OST"});
            accepted = recordsOf(receipts, {"NCHTO", "DOST", "NKL", "NKOL"});
        } catch (const store::Error& e) {
            ADD_FAILURE() << "run " << runs << ": " << e.what();
            return;
        }
        QStringList names, keys;
        for (const QString& r : stored)
            names << r.section(QLatin1Char('|'), 0, 0);
        for (const QString& r : accepted)
            keys << r.section(QLatin1Char('|'), 0, 2);
        EXPECT_EQ(duplicates(names), QStringList()) << "run " << runs;
        EXPECT_EQ(duplicates(keys), QStringList()) << "run " << runs;
        const QSet<QString> storedSet(stored.begin(), stored.end());
        for (const QString& r : reportedBalances)
            EXPECT_TRUE(storedSet.contains(r)) << "run " << runs << ": lost " << r.toStdString();
        for (int n : reportedReceipts)
            EXPECT_TRUE(accepted.contains(QStringLiteral("Изделие %1|22.12.2026|1|1").arg(n)))
                << "run " << runs << ": lost receipt " << n;
        // An independent reader opens both too, and sees no record that is not whole.
        const auto read = readWithDbfread({balances, receipts});
        for (const QString& path : {balances, receipts}) {
            const Layout l = layoutOf(path);
            EXPECT_LE(l.headerCount, l.physical) << path.toStdString();
            // It reads to the end of the file, so it also sees a whole record whose header
            // count the killed copy did not write.
            EXPECT_GE(read.value(path).size(), l.headerCount) << path.toStdString();
            EXPECT_LE(read.value(path).size(), l.physical) << path.toStdString();
            if (l.headerCount != l.physical || !l.clean)
                ++headerBehind;
        }
        // The journal explains both tables. It may be ahead of them by the records of the batch
        // the killed copy had in flight, or of one it was putting back for a copy killed before
        // it, until the next copy takes the locks (a reported change missing from a table is
        // found above).
        for (const QString& table : {store::tables::balanceFile, store::tables::receiptFile})
            expectExplainedByJournal(f.folder(), table, true);
    };

    // How long a copy takes for its saves here (a sanitizer build is many times slower), so
    // that the kills fall anywhere in them.
    qint64 runTime = 0;
    {
        QElapsedTimer timer;
        std::unique_ptr<QProcess> p(
            startSaver({"saves", f.folder(), "0", QString::number(kills * 3 * savesPerRun),
                        QString::number(savesPerRun)}));
        ASSERT_TRUE(p->waitForReadyRead(60000));
        timer.start();
        ASSERT_TRUE(p->waitForFinished(600000));
        runTime = timer.nsecsElapsed() / 1000;
        for (const QString& line : lines(p->readAllStandardOutput())) {
            if (line.startsWith("B Изделие "))
                reportedBalances << line.mid(2);
            else if (line.startsWith("R "))
                reportedReceipts.insert(line.mid(2).toInt());
        }
    }

    while (killed < kills && runs < kills * 3) {
        const int first = runs * savesPerRun;
        std::unique_ptr<QProcess> p(startSaver(
            {"saves", f.folder(), "0", QString::number(first), QString::number(savesPerRun)}));
        ++runs;
        ASSERT_TRUE(p->waitForReadyRead(60000));
        ASSERT_TRUE(p->canReadLine());
        ASSERT_EQ(p->readLine().trimmed(), "ready");
        QThread::usleep(random.bounded(quint64(runTime)));
        if (p->state() == QProcess::Running) {
            p->kill(); // SIGKILL, or TerminateProcess on Windows: no chance to tidy up
            ++killed;
        }
        p->waitForFinished(60000);
        for (const QString& line : lines(p->readAllStandardOutput())) {
            if (line.startsWith("B Изделие "))
                reportedBalances << line.mid(2);
            else if (line.startsWith("R "))
                reportedReceipts.insert(line.mid(2).toInt());
        }
        check();
        if (HasFailure())
            return;
    }
    EXPECT_GE(killed, kills);
    EXPECT_FALSE(reportedBalances.isEmpty());
    std::printf("%d copies started, %d killed; %lld balances and %lld receipts reported, all "
                "kept; %d times a header count behind its file after a kill\n",
                runs, killed, qint64(reportedBalances.size()), qint64(reportedReceipts.size()),
                headerBehind);

    // The next copy's write reconciles a header count left behind under its lock.
    std::unique_ptr<QProcess> last(startSaver(
        {"saves", f.folder(), "0", QString::number((kills * 3 + 1) * savesPerRun), "1"}));
    ASSERT_TRUE(last->waitForFinished(60000));
    EXPECT_EQ(last->exitCode(), 0);
    for (const QString& path : {balances, receipts}) {
        const Layout l = layoutOf(path);
        EXPECT_EQ(l.headerCount, l.physical) << path.toStdString();
        EXPECT_TRUE(l.clean) << path.toStdString();
    }
    // A copy killed between the journal's end of a batch and the table's leaves the journal
    // ahead of the table by that batch: counted, as the header counts are.
    qsizetype journalAhead = 0;
    for (const QString& table : {store::tables::balanceFile, store::tables::receiptFile})
        journalAhead += expectExplainedByJournal(f.folder(), table, true).size();
    std::printf("after the last copy, %lld keys with a journal record ahead of the table\n",
                qint64(journalAhead));
}

// Two copies saving the same products at once, in batches: every record of both tables is
// explained by the journal, which has exactly one record for each write the copies reported, in
// the order the writes were made (each record's quantity before is the one after of the record
// before it, the first an addition).
// A copy that dies at any step of a save before it reported a row (its PC switched off, the
// program killed) leaves nothing of that save once the next copy takes the tables' locks: the
// balances, the receipts and the journal are byte for byte as before it, and nothing is left
// beside them.
TEST(SharedFolder, ACopyKilledAtAnyStepOfASaveLeavesNothingOfItOnceAnotherTakesTheLocks)
{
    Folder f;
    prepareFolder(f, 10);
    {
        // records in every table first, so that the save edits as well as appends
        std::unique_ptr<QProcess> first(startSaver({"saves", f.folder(), "0", "0", "1"}));
        ASSERT_TRUE(first->waitForFinished(60000));
        ASSERT_EQ(first->exitCode(), 0);
    }
    const QStringList tables = {store::tables::balanceFile, store::tables::receiptFile,
                                store::tables::journalFile};
    const auto copyFolder = [&](const Folder& to) {
        for (const QString& name : QDir(f.folder()).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(f.path(name), to.path(name)));
    };
    const auto saverAt = [](const Folder& in, const QByteArray& steps) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SKLAD_SAVER_STEPS"), QString::fromLatin1(steps));
        p->setProcessEnvironment(env);
        p->start(QStringLiteral(SKLAD_SAVER), {"saves", in.folder(), "0", "1", "1"});
        EXPECT_TRUE(p->waitForStarted(30000));
        return p;
    };

    // The disk steps of the balance save (the shared product's record edited, the copy's own
    // appended, their journal records) before it reports its first row, and of both saves
    // before the receipt save reports.
    int steps = 0;
    int stepsWithReceipts = 0;
    qsizetype balanceRecordsReported = 0; // the journal's, once the balance save is through
    {
        Folder probe;
        copyFolder(probe);
        const std::unique_ptr<QProcess> p = saverAt(probe, "count");
        ASSERT_TRUE(p->waitForFinished(60000));
        for (const QList<Change>& changes : journalOf(probe.folder(), store::tables::balanceFile))
            balanceRecordsReported += changes.size();
        int done = 0;
        for (const QString& line : lines(p->readAllStandardOutput())) {
            if (line.startsWith(QLatin1String("S ")))
                done = line.mid(2).toInt();
            else if (line.startsWith(QLatin1String("B ")) && steps == 0)
                steps = done;
            else if (line.startsWith(QLatin1String("R ")) && stepsWithReceipts == 0)
                stepsWithReceipts = done;
        }
    }
    ASSERT_GE(steps, 6);
    ASSERT_GE(stepsWithReceipts, steps + 6);
    const auto killedBefore = [&](const Folder& run, int k) {
        const std::unique_ptr<QProcess> p = saverAt(run, QByteArray::number(k));
        bool paused = false;
        while (!paused && p->waitForReadyRead(30000)) {
            while (p->canReadLine())
                paused = paused || p->readLine().trimmed() == "paused";
        }
        EXPECT_TRUE(paused) << "step " << k;
        p->kill();
        p->waitForFinished(30000);
    };
    const auto filesBeside = [](const Folder& run) {
        return QDir(run.folder()).entryList(QDir::Files).size();
    };
    const auto journalRecordsOf = [](const Folder& run, const QString& table) {
        qsizetype records = 0;
        for (const QList<Change>& changes : journalOf(run.folder(), table))
            records += changes.size();
        return records;
    };

    for (int k = 1; k <= steps; ++k) {
        Folder run;
        copyFolder(run);
        QHash<QString, QByteArray> before;
        for (const QString& table : tables)
            before.insert(table, fileBytes(run.path(table)));
        killedBefore(run, k);
        // The next copy takes the locks as a save does: a table's, then the journal's.
        for (const QString& table : {store::tables::balanceFile, store::tables::receiptFile}) {
            DbfTable t(run.path(table));
            const store::TableWriteLock lock = t.lockForWriting();
            DbfTable journal(run.path(store::tables::journalFile));
            const store::TableWriteLock journalLock = journal.lockForWriting();
        }
        for (const QString& table : tables)
            EXPECT_EQ(fileBytes(run.path(table)), before.value(table))
                << table.toStdString() << " after a kill before step " << k << " of " << steps;
        EXPECT_EQ(filesBeside(run), filesBeside(f))
            << "a file is left beside the tables after step " << k;
    }

    // Killed in its receipt save, after the balance save was reported: the next copy saves
    // balances only, so it takes the balance table's lock and the journal's. The journal's
    // records of the receipts describe the receipt table, which is put back with them: the
    // journal keeps the balance save's records alone.
    for (int k = steps + 1; k <= stepsWithReceipts; ++k) {
        Folder run;
        copyFolder(run);
        const QByteArray receiptsBefore = fileBytes(run.path(store::tables::receiptFile));
        const qsizetype receiptRecordsBefore = journalRecordsOf(run, store::tables::receiptFile);
        killedBefore(run, k);
        {
            DbfTable t(run.path(store::tables::balanceFile));
            const store::TableWriteLock lock = t.lockForWriting();
            DbfTable journal(run.path(store::tables::journalFile));
            const store::TableWriteLock journalLock = journal.lockForWriting();
        }
        EXPECT_EQ(fileBytes(run.path(store::tables::receiptFile)), receiptsBefore)
            << "after a kill before step " << k << " of " << stepsWithReceipts;
        EXPECT_EQ(journalRecordsOf(run, store::tables::receiptFile), receiptRecordsBefore)
            << "after a kill before step " << k << " of " << stepsWithReceipts;
        EXPECT_EQ(journalRecordsOf(run, store::tables::balanceFile), balanceRecordsReported);
        EXPECT_EQ(filesBeside(run), filesBeside(f))
            << "a file is left beside the tables after step " << k;
    }
}

TEST(SharedFolder, TwoCopiesSavingAtOnceLeaveEveryWriteInTheJournalInOrder)
{
    constexpr int rounds = 15;
    constexpr int rows = 10;
    Folder f;
    prepareFolder(f, 0);
    QObject owner;
    std::vector<QProcess*> running;
    for (int c = 0; c < 2; ++c)
        running.push_back(startSaver({"journaled", f.folder(), QString::number(c),
                                      QString::number(rounds), QString::number(rows), "3"},
                                     &owner));
    QHash<QString, int> writes; // "B <product>" and "R <product>": the rows reported stored
    for (QProcess* p : running) {
        ASSERT_TRUE(p->waitForFinished(600000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        for (const QString& line : lines(p->readAllStandardOutput())) {
            EXPECT_FALSE(line.startsWith("error")) << line.toStdString();
            ++writes[line.section(QLatin1Char('|'), 0, 0)];
        }
    }
    for (int k = 0; k < rows; ++k) {
        const QString product = QStringLiteral("Общее изделие %1").arg(k);
        EXPECT_EQ(writes.value("B " + product), 2 * rounds) << product.toStdString();
        EXPECT_EQ(writes.value("R " + product), 2 * rounds) << product.toStdString();
    }

    for (const QString& table : {store::tables::balanceFile, store::tables::receiptFile}) {
        EXPECT_TRUE(expectExplainedByJournal(f.folder(), table, false).isEmpty());
        const bool receipt = table == store::tables::receiptFile;
        const QHash<QString, QList<Change>> journal = journalOf(f.folder(), table);
        EXPECT_EQ(journal.size(), rows) << table.toStdString();
        for (auto it = journal.begin(); it != journal.end(); ++it) {
            const QString product = it.key().section(QLatin1Char('|'), 0, 0);
            const QList<Change>& changes = it.value();
            EXPECT_EQ(changes.size(), writes.value((receipt ? "R " : "B ") + product))
                << it.key().toStdString();
            EXPECT_EQ(changes[0].operation, QStringLiteral("добавлено")) << it.key().toStdString();
            EXPECT_EQ(changes[0].before, QString()) << it.key().toStdString();
            for (int i = 1; i < changes.size(); ++i) {
                EXPECT_EQ(changes[i].operation, QStringLiteral("изменено"))
                    << it.key().toStdString() << i;
                EXPECT_EQ(changes[i].before, changes[i - 1].after) << it.key().toStdString() << i;
            }
        }
    }
}

// ---- batches under one lock ------------------------------------------------------------------

// The table the saver's "batches" copies write through the engine alone: record 1 counts the
// rows, each row is "Строка <n>" with N = n and TAIL = n three times.
QString makeBatchTable(const Folder& f)
{
    const QString path = f.path("ROWS.DBF");
    DbfTable::create(path, {{"NCHTO", 'C', 20, 0}, {"N", 'N', 10, 0}, {"TAIL", 'C', 30, 0}});
    DbfTable t(path);
    QByteArray record = t.blankRecord();
    t.encodeField(record, 0, store::Value::text(QStringLiteral("Счётчик")), format);
    t.encodeField(record, 1, store::Value::number(0), format);
    t.appendRecord(record);
    return path;
}

// What a batch table holds: the names in file order, the row numbers, the count of record 1,
// and the records that are not whole rows (a record torn by a write cut short).
struct BatchTable
{
    QStringList names;
    QList<int> rows;
    int counted = -1;
    QStringList torn;
};

BatchTable readBatchTable(const QString& path)
{
    BatchTable b;
    const DbfTable t(path);
    t.forEachLive([&](qint64 recno, QByteArrayView record) {
        const QString name = t.fieldText(record, 0);
        const store::Value n = t.fieldValue(record, 1);
        b.names << name;
        if (recno == 1) {
            b.counted = n.isNull() ? -1 : int(n.numberValue());
            return;
        }
        const int row = n.isNull() ? -1 : int(n.numberValue());
        if (name != QStringLiteral("Строка %1").arg(row) ||
            t.fieldText(record, 2) != QString::number(row).repeated(3))
            b.torn << QStringLiteral("%1: %2|%3|%4")
                          .arg(recno)
                          .arg(name, text(t, record, "N"), t.fieldText(record, 2));
        b.rows << row;
    });
    return b;
}

// The "C <first> <rows> <flushes> <count found>" lines of a batches copy: the rows it reported
// committed, how often a batch flushed other than once for its records and once for its header,
// and the count each batch found in record 1; and its "W <milliseconds>" line, the longest it
// waited for the lock.
struct Committed
{
    QList<int> rows;
    int flushedOtherwise = 0;
    QList<int> found;
    QList<int> batchRows; // the rows of each batch
    qint64 longestWait = -1;
};

void readCommitted(const QByteArray& out, Committed& into)
{
    for (const QString& line : lines(out)) {
        const QStringList parts = line.split(QLatin1Char(' '));
        if (parts.size() == 2 && parts[0] == QLatin1String("W"))
            into.longestWait = parts[1].toLongLong();
        if (parts.size() != 5 || parts[0] != QLatin1String("C"))
            continue;
        for (int n = parts[1].toInt(); n < parts[1].toInt() + parts[2].toInt(); ++n)
            into.rows << n;
        into.flushedOtherwise += parts[3] == QLatin1String("2") ? 0 : 1;
        into.found << parts[4].toInt();
        into.batchRows << parts[2].toInt();
    }
}

// A copy killed at any moment of a save made in batches under one lock: the table opens in the
// engine and in dbfread, every row of a batch it reported committed is there, no record is torn,
// and the count of record 1 is never behind what was committed nor ahead of the rows there.
TEST(Batches, KilledCopiesLoseNothingTheyReportedCommittedAndTearNoRecord)
{
    constexpr int kills = 40;
    constexpr int batches = 8;
    constexpr int rows = 25;
    Folder f;
    const QString path = makeBatchTable(f);
    Committed committed;
    int killed = 0, runs = 0;
    QRandomGenerator random(20261225);
    const auto run = [&](qint64 killAfterMicroseconds) {
        std::unique_ptr<QProcess> p(
            startSaver({"batches", f.folder(), "ROWS.DBF", QString::number(runs * batches * rows),
                        QString::number(batches), QString::number(rows)}));
        ++runs;
        EXPECT_TRUE(p->waitForReadyRead(60000));
        EXPECT_EQ(p->readLine().trimmed(), "ready");
        QElapsedTimer timer;
        timer.start();
        p->write("go\n");
        p->waitForBytesWritten(10000);
        if (killAfterMicroseconds >= 0) {
            QThread::usleep(quint64(killAfterMicroseconds));
            if (p->state() == QProcess::Running) {
                p->kill();
                ++killed;
            }
        }
        EXPECT_TRUE(p->waitForFinished(600000));
        readCommitted(p->readAllStandardOutput(), committed);
        return timer.nsecsElapsed() / 1000;
    };
    const qint64 runTime = run(-1); // how long a whole run takes here, for the kills to fall in
    while (killed < kills && runs < kills * 3) {
        run(qint64(random.bounded(quint64(qMax<qint64>(runTime, 1)))));
        BatchTable stored;
        try {
            stored = readBatchTable(path);
        } catch (const store::Error& e) {
            FAIL() << "run " << runs << ": " << e.what();
        }
        EXPECT_EQ(stored.torn, QStringList()) << "run " << runs;
        const QSet<int> there(stored.rows.cbegin(), stored.rows.cend());
        EXPECT_EQ(there.size(), stored.rows.size()) << "run " << runs << ": a row twice";
        for (int n : committed.rows)
            ASSERT_TRUE(there.contains(n)) << "run " << runs << ": lost row " << n;
        EXPECT_GE(stored.counted, committed.rows.size()) << "run " << runs;
        EXPECT_LE(stored.counted, stored.rows.size()) << "run " << runs;
        const Layout l = layoutOf(path);
        EXPECT_LE(l.headerCount, l.physical);
        EXPECT_GE(l.headerCount, committed.rows.size() + 1) << "run " << runs;
        const QStringList read = readWithDbfread({path}).value(path);
        EXPECT_GE(read.size(), l.headerCount) << "run " << runs;
        EXPECT_EQ(read, stored.names.mid(0, read.size())) << "run " << runs;
        if (HasFailure())
            return;
    }
    EXPECT_GE(killed, kills);
    EXPECT_EQ(committed.flushedOtherwise, 0) << "a batch flushes its records and header once";
    std::printf("%d batch copies started, %d killed; %lld rows reported committed, all kept\n",
                runs, killed, qint64(committed.rows.size()));

    // The next copy's first batch counts under its lock what the killed ones left uncounted.
    run(-1);
    const Layout l = layoutOf(path);
    EXPECT_EQ(l.headerCount, l.physical);
    EXPECT_TRUE(l.clean);
}

// Two copies saving in batches into one table at once: each batch holds the lock from its
// catch-up to its commit, so no row is lost or stored twice and the count of record 1, raised
// by every batch from what it reads there, ends at exactly the rows saved.
TEST(Batches, TwoCopiesSavingBatchesAtOnceLoseNothingAndCountExactly)
{
    constexpr int batches = 40;
    constexpr int rows = 25;
    Folder f;
    const QString path = makeBatchTable(f);
    QObject owner;
    std::vector<QProcess*> copies;
    for (int c = 0; c < 2; ++c) {
        copies.push_back(startSaver({"batches", f.folder(), "ROWS.DBF", QString::number(c * 100000),
                                     QString::number(batches), QString::number(rows)},
                                    &owner));
        ASSERT_TRUE(copies.back()->waitForReadyRead(60000));
        ASSERT_EQ(copies.back()->readLine().trimmed(), "ready");
    }
    for (QProcess* p : copies) {
        p->write("go\n");
        ASSERT_TRUE(p->waitForBytesWritten(10000));
    }
    Committed committed;
    for (QProcess* p : copies) {
        ASSERT_TRUE(p->waitForFinished(600000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        readCommitted(p->readAllStandardOutput(), committed);
    }
    constexpr int saved = 2 * batches * rows;
    EXPECT_EQ(committed.rows.size(), saved);
    EXPECT_EQ(committed.flushedOtherwise, 0) << "a batch flushes its records and header once";
    const BatchTable stored = readBatchTable(path);
    EXPECT_EQ(stored.torn, QStringList());
    QList<int> sorted = stored.rows;
    std::sort(sorted.begin(), sorted.end());
    QList<int> expected;
    for (int c = 0; c < 2; ++c) {
        for (int n = 0; n < batches * rows; ++n)
            expected << c * 100000 + n;
    }
    EXPECT_EQ(sorted, expected);
    EXPECT_EQ(stored.counted, saved);
    const Layout l = layoutOf(path);
    EXPECT_EQ(l.headerCount, saved + 1);
    EXPECT_EQ(l.physical, saved + 1);
    EXPECT_TRUE(l.clean);
    EXPECT_EQ(readWithDbfread({path}).value(path), stored.names);
    int turns = 0; // how often the file goes over from one copy's batches to the other's
    for (int i = 1; i < stored.rows.size(); ++i)
        turns += (stored.rows[i] >= 100000) != (stored.rows[i - 1] >= 100000) ? 1 : 0;
    std::cout << "two copies saving batches: the file turns from one to the other " << turns
              << " times" << std::endl;
    EXPECT_GT(turns, 1) << "the copies never met";
}

// Three copies saving batches that take the lock again at once, with no pause between them: a
// copy letting go gives way to one waiting for it, so they take turns. Each sees the others'
// rows appear while it saves (a copy that ran after the others would find all their rows at its
// first batch and no more after), and none waits for the lock much longer than a few batches of
// the others, never anywhere near a save refused as busy. A batch ends after its 8,000 rows
// (about 0.2 s here) or, as the saves end theirs, after 250 ms under the lock.
TEST(Batches, CopiesSavingWithoutAPauseTakeTurnsAndNoneWaitsLong)
{
    constexpr int copies = 3;
    constexpr int batches = 16;
    constexpr int rows = 8000;
    Folder f;
    const QString path = makeBatchTable(f);
    QObject owner;
    std::vector<QProcess*> running;
    for (int c = 0; c < copies; ++c) {
        running.push_back(
            startSaver({"batches", f.folder(), "ROWS.DBF", QString::number(c * 1000000),
                        QString::number(batches), QString::number(rows), "0"},
                       &owner));
        ASSERT_TRUE(running.back()->waitForReadyRead(60000));
        ASSERT_EQ(running.back()->readLine().trimmed(), "ready");
    }
    for (QProcess* p : running) {
        p->write("go\n");
        ASSERT_TRUE(p->waitForBytesWritten(10000));
    }
    int savedByAll = 0;
    for (int c = 0; c < copies; ++c) {
        QProcess* p = running[std::size_t(c)];
        ASSERT_TRUE(p->waitForFinished(600000));
        const QByteArray out = p->readAllStandardOutput();
        EXPECT_EQ(p->exitCode(), 0) << out.toStdString();
        Committed own;
        readCommitted(out, own);
        savedByAll += int(own.rows.size());
        ASSERT_EQ(own.found.size(), batches) << "copy " << c;
        // What the others had stored when this one began its first and its last batch.
        const int othersAtFirst = own.found.first();
        const int ownBeforeLast = int(own.rows.size()) - own.batchRows.last();
        const int othersAtLast = own.found.last() - ownBeforeLast;
        std::cout << "copy " << c << ": the others' rows at its first batch " << othersAtFirst
                  << ", at its last " << othersAtLast << "; longest wait for the lock "
                  << own.longestWait << " ms" << std::endl;
        EXPECT_GT(othersAtLast, othersAtFirst)
            << "copy " << c << " saw none of the others' rows appear";
        EXPECT_GE(own.longestWait, 0) << "copy " << c;
        EXPECT_LT(own.longestWait, 3000) << "copy " << c;
    }
    EXPECT_EQ(readBatchTable(path).counted, savedByAll);
}

#ifdef Q_OS_UNIX // a full disk is played by the file size limit, which Windows lacks
TEST(FullDisk, AWriteThatDoesNotFitIsReportedAndNoPartOfTheRecordStays)
{
    for (const char* what : {"balance", "receipts"}) {
        const QString table = QLatin1String(what) == QLatin1String("balance")
                                  ? store::tables::balanceFile
                                  : store::tables::receiptFile;
        const int recordLength = [&] {
            Folder f;
            prepareFolder(f, 1);
            return DbfTable(f.path(table)).recordLength();
        }();
        // Nothing fits; part of the record fits; the record fits but not its end marker (it
        // goes where the old end marker was).
        for (int room : {0, 10, recordLength - 1}) {
            SCOPED_TRACE(std::string(what) + ", room " + std::to_string(room));
            Folder f;
            prepareFolder(f, 3);
            const QString path = f.path(table);
            // The journal of changes is written first: made, and smaller with the save's record
            // than the table (filled with blank records), so that the table is the file refused.
            {
                store::TQuery query({f.folder(), format});
                store::createTable(query, store::tables::journalCreateName,
                                   store::tables::journalColumns);
                DbfTable filled(path);
                for (int i = 0; i < 8; ++i)
                    filled.appendRecord(filled.blankRecord());
            }
            const QByteArray before = fileBytes(path);
            std::unique_ptr<QProcess> p(
                startSaver({"limited", f.folder(), QString::number(room), what}));
            ASSERT_TRUE(p->waitForFinished(60000));
            ASSERT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
            const QStringList shown = lines(p->readAllStandardOutput());
            ASSERT_EQ(shown.size(), 1) << shown.join("\n").toStdString();
            EXPECT_EQ(shown[0], QStringLiteral("error: Таблица %1: ошибка записи: файл достиг "
                                               "наибольшего допустимого размера")
                                    .arg(QDir::toNativeSeparators(path)));
            EXPECT_EQ(fileBytes(path), before);
        }
    }
}

#endif

// The first saves of four copies meet on a folder that has no own tables yet: one copy creates
// each table, the others take it, and every copy's record is in it.
TEST(SharedFolder, CopiesMakingTheFirstSaveAtOnceAllStoreIntoTheOneTableMade)
{
    constexpr int copies = 4;
    constexpr int rounds = 100;
    QTemporaryDir root;
    const QString rootPath = root.path() + QLatin1Char('/');
    for (int r = 0; r < rounds; ++r) {
        ASSERT_TRUE(QDir().mkpath(rootPath + QString::number(r)));
        writeCatalogue(rootPath + QString::number(r) + QLatin1Char('/'), copies);
    }
    QObject owner;
    std::vector<QProcess*> running;
    for (int c = 0; c < copies; ++c)
        running.push_back(startSaver({"race", rootPath, QString::number(c), QString::number(copies),
                                      QString::number(rounds)},
                                     &owner));
    QStringList reported;
    for (QProcess* p : running) {
        ASSERT_TRUE(p->waitForFinished(600000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        reported << lines(p->readAllStandardOutput());
    }
    const QStringList failures = reported.filter(QRegularExpression("^(error|message)"));
    int lost = 0;
    for (int r = 0; r < rounds; ++r) {
        SCOPED_TRACE(r);
        const QString folder = rootPath + QString::number(r) + QLatin1Char('/');
        QStringList balances, receipts;
        try {
            balances = recordsOf(folder + store::tables::balanceFile, {"NCHTO"});
            receipts = recordsOf(folder + store::tables::receiptFile, {"NCHTO"});
        } catch (const store::Error& e) {
            ADD_FAILURE() << e.what();
        }
        lost += int(2 * copies - balances.size() - receipts.size());
        for (int c = 0; c < copies; ++c) {
            EXPECT_EQ(balances.count(QStringLiteral("Изделие %1").arg(c)), 1) << c;
            EXPECT_EQ(receipts.count(QStringLiteral("Изделие %1").arg(c)), 1) << c;
        }
        // Nothing but the tables is left of their making.
        EXPECT_EQ(QDir(folder).entryList({QStringLiteral("~*")}, QDir::Files | QDir::Hidden),
                  QStringList());
    }
    std::cout << "racing first saves: " << copies << " copies x " << rounds << " rounds, "
              << failures.size() << " errors, " << lost << " records lost" << std::endl;
    EXPECT_TRUE(failures.isEmpty()) << failures.join("\n").toStdString();
    EXPECT_EQ(reported.filter(QRegularExpression("^B ")).size(), copies * rounds);
    EXPECT_EQ(reported.filter(QRegularExpression("^R ")).size(), copies * rounds);
    EXPECT_EQ(lost, 0);
}

// A copy that holds a table's lock and does not let go (hung, or on a PC cut off the network)
// holds a save up for the time the lock is waited for, never longer; reading is not held up.
TEST(WriteLock, HeldByAnotherCopyForEverIsWaitedForABoundedTimeThenTheSaveIsRefused)
{
    Folder f;
    prepareFolder(f, 1);
    const QString path = f.path(store::tables::balanceFile);
    std::unique_ptr<QProcess> holder(startSaver({"hold", f.folder(), store::tables::balanceFile}));
    ASSERT_TRUE(holder->waitForReadyRead(30000));
    ASSERT_EQ(holder->readLine().trimmed(), QByteArray("held"));
    const QByteArray before = fileBytes(path);

    DbfTable table(path);
    EXPECT_EQ(table.recordSlots(), 0) << "reading waits for no lock";
    QElapsedTimer waited;
    waited.start();
    try {
        table.appendRecord(table.blankRecord());
        ADD_FAILURE() << "written under another copy's lock";
    } catch (const store::TableFileError& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Таблица %1 занята: в неё сейчас записывает другая копия "
                                 "программы. Ничего не записано; повторите сохранение.")
                      .arg(QDir::toNativeSeparators(path)));
    }
    const double seconds = double(waited.elapsed()) / 1000;
    std::cout << "lock held by another copy: refused after " << seconds << " s" << std::endl;
    EXPECT_GE(seconds, store::lockWaiting().limitMilliseconds / 1000.0);
    EXPECT_EQ(fileBytes(path), before);

    holder->closeWriteChannel();
    ASSERT_TRUE(holder->waitForFinished(30000));
    EXPECT_EQ(table.appendRecord(table.blankRecord()), 1) << "written once the lock is free";
}

// The program as started (this process runs with its own application object, and nothing here
// sets another wait) waits about ten seconds for a lock another copy holds: long enough for any
// other copy's save to end, short enough for a storekeeper to wait for. The other copy lets go
// after 25 s, so a much longer wait would see the save through instead of refusing it.
TEST(WriteLock, TheProgramWaitsAboutTenSecondsForAnotherCopysLock)
{
    Folder f;
    prepareFolder(f, 1);
    const QString path = f.path(store::tables::balanceFile);
    std::unique_ptr<QProcess> holder(
        startSaver({"hold", f.folder(), store::tables::balanceFile, "25"}));
    ASSERT_TRUE(holder->waitForReadyRead(30000));
    ASSERT_EQ(holder->readLine().trimmed(), QByteArray("held"));

    DbfTable table(path);
    QElapsedTimer waited;
    waited.start();
    EXPECT_THROW(table.appendRecord(table.blankRecord()), store::TableFileError);
    const double seconds = double(waited.elapsed()) / 1000;
    EXPECT_GE(seconds, 8.0);
    EXPECT_LE(seconds, 20.0);
    holder->kill();
    holder->waitForFinished(30000);
}

#ifdef Q_OS_UNIX // a full disk is played by the file size limit, which Windows lacks
TEST(FullDisk, ATableThatCannotBeMadeSaysWhyAndLeavesNothingBehind)
{
    for (const char* what : {"balance", "receipts"}) {
        SCOPED_TRACE(what);
        Folder f;
        writeCatalogue(f.folder(), 1);
        std::unique_ptr<QProcess> p(startSaver({"limited", f.folder(), "100", what}));
        ASSERT_TRUE(p->waitForFinished(60000));
        ASSERT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        const QStringList shown = lines(p->readAllStandardOutput());
        ASSERT_EQ(shown.size(), 2) << shown.join("\n").toStdString();
        EXPECT_EQ(shown[0], QStringLiteral("error: Ошибка открытия таблицы"));
        EXPECT_TRUE(shown[1].contains("файл достиг наибольшего допустимого размера"))
            << shown[1].toStdString();
        EXPECT_EQ(QDir(f.folder()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{store::tables::catalogFile});
    }
}
#endif

#ifdef Q_OS_UNIX // Unix rights and users; the saver's "limited" mode is Unix-only too
// The storekeeper's account lacks a right on the program folder: the messages say which, in
// Russian. The copy runs as an unprivileged user where the tests run as the superuser, whom no
// right stops.
TEST(NoRights, TheMessagesNameTheMissingRightInRussian)
{
    const auto runSaver = [](const QStringList& args) {
        QProcess p;
        if (::geteuid() == 0)
            p.start(QStringLiteral("setpriv"),
                    QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", SKLAD_SAVER} +
                        args);
        else
            p.start(QStringLiteral(SKLAD_SAVER), args);
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return lines(p.readAllStandardOutput());
    };
    Folder f;
    writeCatalogue(f.folder(), 1);
    const QFile::Permissions all = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                   QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                   QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    const QFile::Permissions noWrite = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                       QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

    ASSERT_TRUE(QFile::setPermissions(f.dir.path(), noWrite));
    QStringList shown = runSaver({"limited", f.folder(), "1000000000", "balance"});
    ASSERT_EQ(shown.size(), 2) << shown.join("\n").toStdString();
    EXPECT_EQ(shown[0], QStringLiteral("error: Ошибка открытия таблицы"));
    EXPECT_EQ(shown[1], QStringLiteral("Нельзя создать таблицу %1: нет права записи в папку "
                                       "программы")
                            .arg(f.path(store::tables::balanceFile)));

    ASSERT_TRUE(QFile::setPermissions(f.dir.path(), all));
    store::TQuery query({f.folder(), format});
    store::createTable(query, store::tables::balanceCreateName, store::tables::balanceColumns);
    const QString catalogue = f.path(store::tables::catalogFile);
    ASSERT_TRUE(QFile::setPermissions(catalogue, QFile::WriteOwner));
    shown = runSaver({"limited", f.folder(), "1000000000", "balance"});
    ASSERT_EQ(shown.size(), 1) << shown.join("\n").toStdString();
    EXPECT_EQ(shown[0], QStringLiteral("error: Нельзя открыть таблицу %1: нет прав на чтение файла")
                            .arg(catalogue));
}

#endif

} // namespace
