#include "store/journal.h"

#include "store/errors.h"
#include "store/schemas.h"
#include "store/tables.h"

#include <QSysInfo>
#include <QTime>

#ifndef Q_OS_WIN
#include <pwd.h>
#include <unistd.h>
#endif

namespace store {

QString journalOperationText(JournalOperation operation)
{
    switch (operation) {
    case JournalOperation::Added:
        return QStringLiteral("добавлено");
    case JournalOperation::Changed:
        return QStringLiteral("изменено");
    case JournalOperation::Deleted:
        return QStringLiteral("удалено");
    case JournalOperation::Reversed:
        return QStringLiteral("сторно");
    }
    return {};
}

Workstation Workstation::ofThisProcess()
{
    Workstation here;
#ifdef Q_OS_WIN
    here.computer = qEnvironmentVariable("COMPUTERNAME");
    here.user = qEnvironmentVariable("USERNAME");
#else
    here.user = qEnvironmentVariable("USER");
    if (here.user.isEmpty())
        here.user = qEnvironmentVariable("LOGNAME");
    // A program started without a login's environment (by a service or a desktop launcher
    // that clears it) is still someone's.
    if (here.user.isEmpty()) {
        if (const passwd* account = getpwuid(geteuid()))
            here.user = QString::fromLocal8Bit(account->pw_name);
    }
#endif
    if (here.computer.isEmpty())
        here.computer = QSysInfo::machineHostName();
    return here;
}

namespace {

// The fields of a journal record, in the order of the created table.
enum JournalField
{
    Data,
    Vremya,
    Komp,
    Polz,
    Nkl,
    Tabl,
    Oper,
    Nkart,
    Nakl,
    Nchto,
    Dost,
    Koldo,
    Kolposle,
    Prich,
    FieldCount
};

const char* const fieldNames[FieldCount] = {"DATA", "VREMYA", "KOMP",     "POLZ", "NKL",
                                            "TABL", "OPER",   "NKART",    "NAKL", "NCHTO",
                                            "DOST", "KOLDO",  "KOLPOSLE", "PRICH"};

// Runs body, with an error of the engine said as one of the journal's.
template <typename Body> auto asJournalError(const QString& what, Body&& body)
{
    try {
        return body();
    } catch (const JournalError&) {
        throw;
    } catch (const Error& error) {
        throw JournalError(what + QStringLiteral(": ") + error.message());
    }
}

} // namespace

struct JournalWriter::Impl
{
    QString path;
    Workstation by;
    std::unique_ptr<DbfTable> table;
    int fields[FieldCount] = {};
    TableWriteLock lock;
    std::function<QDateTime()> clock = [] {
        return QDateTime::currentDateTime();
    };

    QString failure() const
    {
        return QStringLiteral("Журнал изменений %1 не записан").arg(shownPath(path));
    }
};

JournalWriter::JournalWriter(const QString& programFolder, const std::function<void()>& create,
                             Workstation by)
    : d(std::make_unique<Impl>())
{
    d->by = std::move(by);
    d->path = programFolder + tables::journalFile;
    asJournalError(QStringLiteral("Журнал изменений %1 не открыт").arg(shownPath(d->path)), [&] {
        tables::ensureTable(programFolder, tables::journalFile, create);
        d->path = DbfTable::resolvePath(tables::journalFile, programFolder);
        // Only appended to: its records are never read here.
        d->table = std::make_unique<DbfTable>(d->path, DbfTable::Reading::HeaderOnly);
        for (int f = 0; f < FieldCount; ++f) {
            d->fields[f] = d->table->fieldIndex(QString::fromLatin1(fieldNames[f]));
            if (d->fields[f] < 0)
                throw TableFileError(
                    QStringLiteral("в таблице нет поля %1").arg(QLatin1String(fieldNames[f])));
        }
    });
}

JournalWriter::~JournalWriter() = default;
JournalWriter::JournalWriter(JournalWriter&&) noexcept = default;
JournalWriter& JournalWriter::operator=(JournalWriter&&) noexcept = default;

const QString& JournalWriter::path() const
{
    return d->path;
}

void JournalWriter::hold()
{
    if (d->lock.held())
        return;
    asJournalError(d->failure(), [&] { d->lock = d->table->lockForWriting(); });
}

bool JournalWriter::held() const
{
    return d->lock.held();
}

TableWriteLock::Mark JournalWriter::mark() const
{
    return d->lock.mark();
}

void JournalWriter::append(const JournalEntry& entry)
{
    asJournalError(d->failure(), [&] {
        const DbfTable& t = *d->table;
        const QDateTime now = d->clock();
        QByteArray record = t.blankRecord();
        const TextFormat format;
        const auto put = [&](JournalField field, const Value& value) {
            t.encodeField(record, d->fields[field], value, format);
        };
        const auto text = [&](JournalField field, const QString& value) {
            put(field, Value::text(value));
        };
        const auto quantity = [&](JournalField field, const std::optional<double>& value) {
            put(field, value ? Value::number(*value) : Value());
        };
        put(Data, Value::date(now.date()));
        text(Vremya, now.time().toString(QStringLiteral("HH:mm:ss")));
        text(Komp, d->by.computer);
        text(Polz, d->by.user);
        text(Nkl, entry.storekeeper);
        text(Tabl, entry.table);
        text(Oper, journalOperationText(entry.operation));
        text(Nkart, entry.card);
        text(Nakl, entry.waybill);
        text(Nchto, entry.product);
        put(Dost, entry.date.isValid() ? Value::date(entry.date) : Value());
        quantity(Koldo, entry.before);
        quantity(Kolposle, entry.after);
        text(Prich, entry.reason);
        d->lock.describes(entry.table);
        d->table->appendRecord(record);
    });
}

void JournalWriter::takeBackTo(const TableWriteLock::Mark& mark)
{
    asJournalError(d->failure(), [&] { d->lock.takeBackTo(mark); });
}

void JournalWriter::commit()
{
    asJournalError(d->failure(), [&] { d->lock.commit(); });
}

void JournalWriter::commitKeepingTakeBack()
{
    asJournalError(d->failure(), [&] { d->lock.commitKeepingTakeBack(); });
}

void JournalWriter::takeBackCommitted()
{
    asJournalError(d->failure(), [&] { d->lock.takeBackCommitted(); });
}

void JournalWriter::discardTakeBack()
{
    asJournalError(d->failure(), [&] { d->lock.discardTakeBack(); });
}

void JournalWriter::release()
{
    asJournalError(d->failure(), [&] { d->lock.release(); });
}

void JournalWriter::setClock(std::function<QDateTime()> clock)
{
    d->clock = std::move(clock);
}

void commitWithJournal(JournalWriter& journal, TableWriteLock& table)
{
    // The journal's records stay taken-back-able until the table's batch is on the disk too,
    // so that neither outlives the other: not by a table that refuses its commit, nor by a copy
    // that dies between the two.
    try {
        journal.commitKeepingTakeBack();
    } catch (const JournalError&) {
        table.takeBack();
        throw;
    }
    try {
        table.commitKeepingTakeBack();
    } catch (const TableFileError&) {
        try {
            journal.takeBackCommitted();
        } catch (const JournalError&) {
            // the table's error is the one to report; the next holder takes the records back
        }
        throw;
    }
    // The journal's first: a copy that dies between the two leaves the table's batch to be put
    // back and the journal's records of it, ahead of the table, never a change without them.
    journal.discardTakeBack();
    table.discardTakeBack();
}

} // namespace store
