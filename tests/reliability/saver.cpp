// One copy of the program's saving, run as a process of its own by the reliability tests: it
// drives the real balance and receipt saves (balance::saveBalances, receipts::saveReceipts) on
// a program folder, with dialog services that answer every message at once and report each
// "Данные сохранены на диск." on standard output, flushed, before the save goes on.
//
//   saver saves <folder> <copy> <first> <count>
//       count times: a balance save of two rows (the copy's own product "Изделие <first+i>"
//       and the shared product "Общее изделие <i mod 10>") and a receipt save of the same two
//       products for storekeeper 1. Prints "ready", then "B <product> <card> <quantity>" for
//       each balance row reported saved and "R <first+i>" for each receipt save reported saved.
//   saver limited <folder> <bytes> balance|receipts
//       sets the file size limit to the current size of the table plus bytes (a disk that is
//       full), then runs one save of one new product; prints every message and error shown.
//   saver race <root> <copy> <copies> <rounds>
//       for each round r: waits until every copy has reached the program folder <root>/<r>/
//       (which has a catalogue and no own tables yet), then makes the first balance save of the
//       product "Изделие <copy>" and the first receipt save of it; prints "B <r>" and "R <r>"
//       for each save reported saved, and "error: ..." for each error.
//   saver hold <folder> <table> [seconds]
//       takes the write lock of the table, prints "held" and keeps it for that many seconds, or
//       until standard input closes.
//   saver accept <folder> <waybill> <product> <outstanding> <accepted>
//       one receipt save of one row for storekeeper 1; prints every message and error shown.
//   saver batches <folder> <table> <first> <batches> <rows> [pause]
//       the engine alone, through a table component on the table (fields NCHTO, N, TAIL; its
//       first record counts the others in N): prints "ready", waits for a line on standard
//       input, then for each batch, under the table's lock held from a catch-up with what other
//       copies added to the commit, appends up to rows records "Строка <n>" (N = n, TAIL = n
//       three times) for the next numbers from first, fewer once the lock has been held as long
//       as a save holds it, and raises the count by as many; prints "C <first number of the
//       batch> <rows appended> <flushes to disk> <count found>" once it is
//       committed, and pauses for pause milliseconds (10 if not given) without the lock. Prints
//       "W <milliseconds>" at the end: the longest it waited for the lock.
//   saver appends <table> <count> held|own
//       appends count blank records, all under one held lock and its commit, or each under a
//       lock of its own; prints the seconds they took.
//   saver contend <folder> <copy> <copies> <rows> <batch rows>
//       waits until every copy has reached the folder, then makes one receipt save of that many
//       rows of waybill 1 "Общее изделие", each accepting 1 for storekeeper 1, in batches of
//       that many rows; prints "stored <n>" (the rows reported stored), and "error: ..." for
//       each error.
//   saver reverse <folder> <copy> <copies> <waybill> <product> <date> <accepted> <quantity>
//       waits until every copy has reached the folder, then reverses that many of the receipt
//       of storekeeper 1 that the accepted view shows with that waybill number, product, date
//       (dd.MM.yyyy) and accepted quantity, for the reason "Сторно <copy>"; prints
//       "message: ..." with how it ended, and "error: ..." for each error.
//   saver journaled <folder> <copy> <rounds> <rows> <batch rows>
//       waits until copies 0 and 1 have reached the folder, then for each round r a balance
//       save of rows rows (the shared products "Общее изделие <k>", k from 0, quantity
//       copy * 1000 + r + 1, storekeeper copy + 1) and a receipt save of the same products
//       (accepting 1 each for storekeeper 1), in batches of that many rows; prints
//       "B <product>|<quantity>" for each balance row and "R <product>" for each receipt row
//       reported stored, and "error: ..." for each error.
#include "balance/balancesave.h"
#include "platform/textgrid.h"
#include "receipts/receiptsave.h"
#include "receipts/reversal.h"
#include "store/dataset.h"
#include "store/dbftable.h"
#include "store/errors.h"
#include "store/lockedfile.h"
#include "store/tables.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringList>
#include <QThread>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

const QDate today(2026, 12, 22);
const QString saved = QStringLiteral("Данные сохранены на диск.");

// The disk steps (writes and flushes of the tables) done so far, with SKLAD_SAVER_STEPS set.
int diskSteps = 0;
bool countingSteps = false;

void say(const QString& line)
{
    if (countingSteps)
        std::printf("S %d\n", diskSteps);
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Answers every message at once; on "saved" it reports what the save just stored.
class QuietDialogs : public platform::DialogServices
{
public:
    std::function<void(const QString&)> onMessage;
    void message(const QString& text) override
    {
        if (onMessage)
            onMessage(text);
    }
    bool confirm(const QString&) override { return true; }
    void error(const QString& text) override { say(QStringLiteral("error: ") + text); }
    void showModal(QWidget*) override {}
    void showModeless(QWidget*) override {}
};

struct Copy
{
    explicit Copy(const QString& folder)
        : session{folder, platform::LocaleServices::russian(today), &dialogs},
          query(session.storeEnvironment()), table(session.storeEnvironment())
    {
        query.SetRequestLive(true);
    }

    void saveBalance(const QList<QStringList>& rows) // card, name, quantity, storekeeper
    {
        platform::TextGrid grid;
        grid.setFixedRows(0);
        grid.setColumnCount(6);
        grid.setRowCount(int(rows.size()));
        for (int r = 0; r < rows.size(); ++r) {
            grid.setCell(0, r, rows[r][0]);
            grid.setCell(1, r, rows[r][1]);
            grid.setCell(4, r, rows[r][2]);
            grid.setCell(5, r, rows[r][3]);
        }
        balance::saveBalances({query, table,
                               [this](const QString& name, const QString& columns) {
                                   store::createTable(query, name, columns);
                               }},
                              grid, today.toString(QStringLiteral("dd.MM.yy")),
                              store::tables::catalogTableRef(session.programFolder), session,
                              shown);
    }

    void saveReceipt(const QStringList& products)
    {
        platform::TextGrid grid;
        grid.setColumnCount(7);
        grid.setRowCount(int(products.size()) + 1);
        for (int r = 0; r < products.size(); ++r) {
            const QStringList cells = {QStringLiteral("1"),
                                       products[r],
                                       today.toString(QStringLiteral("dd.MM.yyyy")),
                                       QStringLiteral("1000"),
                                       QStringLiteral("1"),
                                       QString(),
                                       QStringLiteral("01")};
            for (int c = 0; c < cells.size(); ++c)
                grid.setCell(c, r + 1, cells[c]);
        }
        receipts::saveReceipts({query, table,
                                [this](const QString& name, const QString& columns) {
                                    store::createTable(query, name, columns);
                                }},
                               grid, receipts::Storekeeper{true, 1}, session, shown);
    }

    QuietDialogs dialogs;
    platform::MessageFeedback shown{dialogs};
    platform::Session session;
    store::TQuery query;
    store::TTable table;
};

int saves(const QString& folder, int copy, int first, int count)
{
    Copy c(folder);
    say(QStringLiteral("ready"));
    for (int i = 0; i < count; ++i) {
        const QString own = QStringLiteral("Изделие %1").arg(first + i);
        const QString shared = QStringLiteral("Общее изделие %1").arg(i % 10);
        const QList<QStringList> rows = {
            {QStringLiteral("%1").arg((first + i) % 10000, 4, 10, QLatin1Char('0')), own,
             QString::number(i % 1000 + 1), QString::number(copy % 5 + 1)},
            {QStringLiteral("%1").arg(copy, 4, 10, QLatin1Char('0')), shared,
             QString::number(copy * 1000 + i), QString::number(copy % 5 + 1)},
        };
        int row = 0;
        c.dialogs.onMessage = [&](const QString& text) {
            // A count replaced by another is named after the same words.
            if (text.startsWith(saved))
                say(QStringLiteral("B %1|%2|%3").arg(rows[row][1], rows[row][0], rows[row][2]));
            ++row;
        };
        c.saveBalance(rows);
        c.dialogs.onMessage = [&](const QString& text) {
            if (text == saved)
                say(QStringLiteral("R %1").arg(first + i));
        };
        c.saveReceipt({own, shared});
    }
    return 0;
}

int limited(const QString& folder, qint64 bytes, const QString& what)
{
    const QString table = folder + (what == QLatin1String("balance") ? store::tables::balanceFile
                                                                     : store::tables::receiptFile);
#ifdef Q_OS_UNIX
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {};
    limit.rlim_cur = limit.rlim_max = rlim_t(QFileInfo(table).size() + bytes);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 2;
#else
    Q_UNUSED(bytes)
    return 2; // Windows has no file size limit to play a full disk with
#endif
    Copy c(folder);
    c.dialogs.onMessage = [](const QString& text) {
        say(QStringLiteral("message: ") + text);
    };
    try {
        if (what == QLatin1String("balance"))
            c.saveBalance({{QStringLiteral("0001"), QStringLiteral("Изделие 1"),
                            QStringLiteral("5"), QStringLiteral("1")}});
        else
            c.saveReceipt({QStringLiteral("Изделие 1")});
    } catch (const store::Error& e) {
        say(QStringLiteral("error: ") + e.message());
    }
    return 0;
}

// Every copy marks its arrival at a round with a file of its own and goes on once all have
// arrived, so that the first saves of the round really meet.
void meet(const QString& folder, int copy, int copies)
{
    QFile mark(folder + QStringLiteral("arrived-%1").arg(copy));
    mark.open(QIODevice::WriteOnly);
    mark.close();
    while (true) {
        int arrived = 0;
        for (int c = 0; c < copies; ++c)
            arrived += QFileInfo::exists(folder + QStringLiteral("arrived-%1").arg(c)) ? 1 : 0;
        if (arrived == copies)
            return;
        QThread::usleep(200);
    }
}

int race(const QString& root, int copy, int copies, int rounds)
{
    for (int r = 0; r < rounds; ++r) {
        const QString folder = root + QString::number(r) + QLatin1Char('/');
        Copy c(folder);
        const QString product = QStringLiteral("Изделие %1").arg(copy);
        meet(folder, copy, copies);
        try {
            c.dialogs.onMessage = [&](const QString& text) {
                say(text.startsWith(saved) ? QStringLiteral("B %1").arg(r)
                                           : QStringLiteral("message %1: %2").arg(r).arg(text));
            };
            c.saveBalance({{QStringLiteral("%1").arg(copy + 1, 4, 10, QLatin1Char('0')), product,
                            QString::number(copy + 1), QStringLiteral("1")}});
        } catch (const store::Error& e) {
            say(QStringLiteral("error: ") + e.message());
        }
        try {
            c.dialogs.onMessage = [&](const QString& text) {
                say(text == saved ? QStringLiteral("R %1").arg(r)
                                  : QStringLiteral("message %1: %2").arg(r).arg(text));
            };
            c.saveReceipt({product});
        } catch (const store::Error& e) {
            say(QStringLiteral("error: ") + e.message());
        }
    }
    return 0;
}

int hold(const QString& folder, const QString& table, int seconds)
{
    try {
        store::DbfTable file(folder + table);
        const store::TableWriteLock lock = file.lockForWriting();
        say(QStringLiteral("held"));
        if (seconds > 0) {
            QThread::sleep(ulong(seconds));
            return 0;
        }
        char buffer[64];
        while (std::fgets(buffer, sizeof buffer, stdin)) {
        }
    } catch (const store::Error& e) {
        say(QStringLiteral("error: ") + e.message());
        return 1;
    }
    return 0;
}

int accept(const QString& folder, const QStringList& row)
{
    Copy c(folder);
    c.dialogs.onMessage = [](const QString& text) {
        say(QStringLiteral("message: ") + text);
    };
    platform::TextGrid grid;
    grid.setColumnCount(7);
    grid.setRowCount(2);
    const QStringList cells = {row[0],
                               row[1],
                               today.toString(QStringLiteral("dd.MM.yyyy")),
                               row[2],
                               row[3],
                               QString(),
                               QStringLiteral("01")};
    for (int col = 0; col < cells.size(); ++col)
        grid.setCell(col, 1, cells[col]);
    try {
        receipts::saveReceipts({c.query, c.table,
                                [&](const QString& name, const QString& columns) {
                                    store::createTable(c.query, name, columns);
                                }},
                               grid, receipts::Storekeeper{true, 1}, c.session, c.shown);
    } catch (const store::Error& e) {
        say(QStringLiteral("error: ") + e.message());
    }
    return 0;
}

int batches(const QString& folder, const QString& tableName, int first, int count, int rows,
            int pause)
{
    qint64 longestWait = 0;
    int flushes = 0;
    store::fileio::setDiskStepRecorder([&](const store::fileio::DiskStep& step) {
        flushes += step.kind == store::fileio::DiskStep::Flush ? 1 : 0;
    });
    store::TTable table({folder, store::TextFormat::russian(today.year())});
    try {
        table.SetTableName(folder + tableName);
        table.Open();
        say(QStringLiteral("ready"));
        char buffer[64];
        if (!std::fgets(buffer, sizeof buffer, stdin))
            return 1;
        // A batch ends after its rows or, as the program's saves end theirs, once it has held
        // the lock for the saves' time, so that a slow build holds it no longer than they do.
        const int heldAtMost = store::saveBatching().milliseconds;
        int from = first;
        for (int b = 0; b < count; ++b) {
            QElapsedTimer waited;
            waited.start();
            store::TableWriteLock lock = table.LockTable();
            longestWait = qMax(longestWait, waited.elapsed());
            // Counted from the lock on: taking it puts back what a killed copy left, with a
            // flush of its own.
            flushes = 0;
            QElapsedTimer held;
            held.start();
            table.CatchUp();
            int written = 0;
            for (; written < rows && (written == 0 || !held.hasExpired(heldAtMost)); ++written) {
                const int n = from + written;
                table.Insert();
                table.SetFieldText(QStringLiteral("NCHTO"), QStringLiteral("Строка %1").arg(n));
                table.SetFieldValue(QStringLiteral("N"), store::Value::number(n));
                table.SetFieldText(QStringLiteral("TAIL"), QString::number(n).repeated(3));
                table.Post();
            }
            table.SetRecNo(1);
            table.RereadCurrent(); // another copy raised it since
            const double counted = table.FieldByName(QStringLiteral("N")).numberValue();
            table.Edit();
            table.SetFieldValue(QStringLiteral("N"), store::Value::number(counted + written));
            table.Post();
            lock.commit();
            say(QStringLiteral("C %1 %2 %3 %4")
                    .arg(from)
                    .arg(written)
                    .arg(flushes)
                    .arg(qint64(counted)));
            lock.release();
            from += written;
            // Between its batches a save may let the windows repaint; another copy waiting
            // for the lock must get it also when the save goes straight on.
            if (pause > 0)
                QThread::msleep(ulong(pause));
        }
        say(QStringLiteral("W %1").arg(longestWait));
    } catch (const store::Error& e) {
        say(QStringLiteral("error: ") + e.message());
        return 1;
    }
    return 0;
}

int appends(const QString& path, int count, bool held)
{
    try {
        store::DbfTable table(path);
        const QByteArray record = table.blankRecord();
        QElapsedTimer timer;
        timer.start();
        store::TableWriteLock lock;
        if (held)
            lock = table.lockForWriting();
        for (int i = 0; i < count; ++i)
            table.appendRecord(record);
        lock.release();
        say(QString::number(double(timer.nsecsElapsed()) / 1e9, 'f', 3));
    } catch (const store::Error& e) {
        say(QStringLiteral("error: ") + e.message());
        return 1;
    }
    return 0;
}

// Counts the rows the save reports stored.
class CountingFeedback : public platform::Feedback
{
public:
    void report(const platform::Outcome& outcome) override
    {
        if (outcome.kind == platform::Outcome::Kind::Stored)
            ++stored;
    }
    int stored = 0;
};

int contend(const QString& folder, int copy, int copies, int rows, int batchRows)
{
    store::setSaveBatching({.rows = batchRows});
    Copy c(folder);
    platform::TextGrid grid;
    grid.setColumnCount(7);
    grid.setRowCount(rows + 1);
    for (int r = 1; r <= rows; ++r) {
        const QStringList cells = {QStringLiteral("1"),
                                   QStringLiteral("Общее изделие"),
                                   today.toString(QStringLiteral("dd.MM.yyyy")),
                                   QStringLiteral("1000"),
                                   QStringLiteral("1"),
                                   QString(),
                                   QStringLiteral("01")};
        for (int col = 0; col < cells.size(); ++col)
            grid.setCell(col, r, cells[col]);
    }
    CountingFeedback counted;
    meet(folder, copy, copies);
    try {
        receipts::saveReceipts({c.query, c.table,
                                [&](const QString& name, const QString& columns) {
                                    store::createTable(c.query, name, columns);
                                }},
                               grid, receipts::Storekeeper{true, 1}, c.session, counted);
    } catch (const store::Error& e) {
        say(QStringLiteral("error: ") + e.message());
    }
    say(QStringLiteral("stored %1").arg(counted.stored));
    return 0;
}

int reverse(const QString& folder, int copy, int copies, const QStringList& receipt)
{
    Copy c(folder);
    meet(folder, copy, copies);
    try {
        const receipts::ReversalResult result = receipts::reverseReceipt(
            {c.query, c.table,
             [&](const QString& name, const QString& columns) {
                 store::createTable(c.query, name, columns);
             }},
            c.session, {receipt[0], receipt[1], receipt[2], receipt[3], QStringLiteral("1")},
            {receipt[4].toLongLong(), QStringLiteral("Сторно %1").arg(copy)});
        say(QStringLiteral("message: ") + result.message);
    } catch (const store::Error& e) {
        say(QStringLiteral("error: ") + e.message());
    }
    return 0;
}

// Reports each row a save stores by what the copy put in it.
class RowFeedback : public platform::Feedback
{
public:
    std::function<void(int row)> stored;
    void report(const platform::Outcome& outcome) override
    {
        if (outcome.kind == platform::Outcome::Kind::Stored)
            stored(outcome.row);
    }
};

int journaled(const QString& folder, int copy, int rounds, int rows, int batchRows)
{
    store::setSaveBatching({.rows = batchRows});
    Copy c(folder);
    meet(folder, copy, 2);
    RowFeedback feedback;
    platform::Session& session = c.session;
    const auto product = [](int k) {
        return QStringLiteral("Общее изделие %1").arg(k);
    };
    try {
        for (int r = 0; r < rounds; ++r) {
            platform::TextGrid balances;
            balances.setFixedRows(0);
            balances.setColumnCount(6);
            balances.setRowCount(rows);
            const QString quantity = QString::number(copy * 1000 + r + 1);
            for (int k = 0; k < rows; ++k) {
                balances.setCell(0, k, QStringLiteral("%1").arg(k, 4, 10, QLatin1Char('0')));
                balances.setCell(1, k, product(k));
                balances.setCell(4, k, quantity);
                balances.setCell(5, k, QString::number(copy + 1));
            }
            feedback.stored = [&](int row) {
                say(QStringLiteral("B %1|%2").arg(product(row), quantity));
            };
            balance::saveBalances({c.query, c.table,
                                   [&](const QString& name, const QString& columns) {
                                       store::createTable(c.query, name, columns);
                                   }},
                                  balances, today.toString(QStringLiteral("dd.MM.yy")),
                                  store::tables::catalogTableRef(folder), session, feedback);

            platform::TextGrid accepted;
            accepted.setColumnCount(7);
            accepted.setRowCount(rows + 1);
            for (int k = 0; k < rows; ++k) {
                const QStringList cells = {QStringLiteral("1"),
                                           product(k),
                                           today.toString(QStringLiteral("dd.MM.yyyy")),
                                           QStringLiteral("100000"),
                                           QStringLiteral("1"),
                                           QString(),
                                           QStringLiteral("01")};
                for (int col = 0; col < cells.size(); ++col)
                    accepted.setCell(col, k + 1, cells[col]);
            }
            feedback.stored = [&](int row) {
                say(QStringLiteral("R %1").arg(product(row - 1)));
            };
            receipts::saveReceipts({c.query, c.table,
                                    [&](const QString& name, const QString& columns) {
                                        store::createTable(c.query, name, columns);
                                    }},
                                   accepted, receipts::Storekeeper{true, 1}, session, feedback);
        }
    } catch (const store::Error& e) {
        say(QStringLiteral("error: ") + e.message());
    }
    return 0;
}

} // namespace

// SKLAD_SAVER_STEPS=count: every line said is preceded by "S <disk steps done so far>".
// SKLAD_SAVER_STEPS=<n>: the copy stops before its n-th disk step, says "paused" and waits there
// to be killed, as a copy the storekeeper's PC lost in the middle of a save.
void watchDiskSteps()
{
    const QByteArray setting = qgetenv("SKLAD_SAVER_STEPS");
    if (setting.isEmpty())
        return;
    countingSteps = setting == "count";
    const int pauseAt = countingSteps ? 0 : setting.toInt();
    store::fileio::setDiskStepRecorder([pauseAt](const store::fileio::DiskStep&) {
        if (++diskSteps != pauseAt)
            return;
        say(QStringLiteral("paused"));
        for (;;)
            QThread::sleep(60);
    });
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    watchDiskSteps();
    const QStringList args = app.arguments();
    if (args.size() == 6 && args[1] == QLatin1String("saves"))
        return saves(args[2], args[3].toInt(), args[4].toInt(), args[5].toInt());
    if (args.size() == 5 && args[1] == QLatin1String("limited"))
        return limited(args[2], args[3].toLongLong(), args[4]);
    if (args.size() == 6 && args[1] == QLatin1String("race"))
        return race(args[2], args[3].toInt(), args[4].toInt(), args[5].toInt());
    if ((args.size() == 4 || args.size() == 5) && args[1] == QLatin1String("hold"))
        return hold(args[2], args[3], args.size() == 5 ? args[4].toInt() : 0);
    if (args.size() == 7 && args[1] == QLatin1String("accept"))
        return accept(args[2], args.mid(3));
    if ((args.size() == 7 || args.size() == 8) && args[1] == QLatin1String("batches"))
        return batches(args[2], args[3], args[4].toInt(), args[5].toInt(), args[6].toInt(),
                       args.size() == 8 ? args[7].toInt() : 10);
    if (args.size() == 5 && args[1] == QLatin1String("appends"))
        return appends(args[2], args[3].toInt(), args[4] == QLatin1String("held"));
    if (args.size() == 7 && args[1] == QLatin1String("contend"))
        return contend(args[2], args[3].toInt(), args[4].toInt(), args[5].toInt(), args[6].toInt());
    if (args.size() == 10 && args[1] == QLatin1String("reverse"))
        return reverse(args[2], args[3].toInt(), args[4].toInt(), args.mid(5));
    if (args.size() == 7 && args[1] == QLatin1String("journaled"))
        return journaled(args[2], args[3].toInt(), args[4].toInt(), args[5].toInt(),
                         args[6].toInt());
    std::fputs(
        "usage: saver saves <folder> <copy> <first> <count> | "
        "saver limited <folder> <bytes> balance|receipts | "
        "saver race <root> <copy> <copies> <rounds> | saver hold <folder> <table> [seconds] | "
        "saver accept <folder> <waybill> <product> <outstanding> <accepted> | "
        "saver batches <folder> <table> <first> <batches> <rows> [pause] | "
        "saver appends <table> <count> held|own | "
        "saver contend <folder> <copy> <copies> <rows> <batch rows> | "
        "saver journaled <folder> <copy> <rounds> <rows> <batch rows>\n",
        stderr);
    return 2;
}
