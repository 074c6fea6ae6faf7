#pragma once

#include "store/dbftable.h"
#include "store/errors.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace store {

// What a journal record says was done to a record of the balance or receipt table.
enum class JournalOperation
{
    Added,    // "добавлено"
    Changed,  // "изменено"
    Deleted,  // "удалено"
    Reversed, // "сторно": an acceptance taken back in part or whole
};
QString journalOperationText(JournalOperation operation);

// Who makes the changes of this copy of the program: the PC's name and the system user.
struct Workstation
{
    QString computer;
    QString user;
    // As the system names them (on Windows the PC's network name and the login).
    static Workstation ofThisProcess();
};

// One change, as its journal record holds it.
struct JournalEntry
{
    QString table; // the file name: tables::balanceFile or tables::receiptFile
    JournalOperation operation = JournalOperation::Added;
    QString storekeeper; // the storekeeper number as text ("1" to "5"; "0" when none was chosen)
    QString card;        // NKART of a balance record
    QString waybill;     // NAKL of a receipt record
    QString product;     // NCHTO
    QDate date;          // DOST of the record
    std::optional<double> before; // the quantity (OST, NKOL) before; none before an addition
    std::optional<double> after;  // and after; none after a deletion
    QString reason;
};

// A journal record or the journal itself that cannot be written: the message names the journal
// and the cause; the change it was to describe is not made.
class JournalError : public TableFileError
{
public:
    using TableFileError::TableFileError;
};

// Appends the journal records of a save to JOURNAL.DBF of the program folder. The journal is
// written under the lock of the table whose change it describes: a save holds that table's lock
// first, then the journal's (always in that order, so that two copies never wait on each other
// crosswise), appends a change's record before it writes the change itself, and commits the
// journal before the table, so that a kill at any moment never leaves a change on disk without
// its record, and whatever a save reports stored has its record on disk. The journal is only
// ever appended to.
class JournalWriter
{
public:
    // Opens the journal to be appended to; create makes it when the file is missing (the
    // window's CreateTable, as for the other own tables; another copy making it at the same time
    // is no error). A journal that cannot be made, opened or read as a sound table: JournalError
    // naming it, before anything is changed.
    JournalWriter(const QString& programFolder, const std::function<void()>& create,
                  Workstation by = Workstation::ofThisProcess());
    ~JournalWriter();
    JournalWriter(JournalWriter&&) noexcept;
    JournalWriter& operator=(JournalWriter&&) noexcept;

    const QString& path() const;

    // Takes the journal's lock, once the described table's is held; a journal that may not be
    // written (read-only, damaged, locked too long by another copy): JournalError.
    void hold();
    bool held() const;
    // A place to take the records appended after it back to (see takeBackTo).
    TableWriteLock::Mark mark() const;
    // Appends the record of one change, stamped with the time now and this workstation, under
    // hold(); it reaches the disk at commit(). A value that does not fit its field is cut to it
    // (texts) or refused (a quantity): JournalError, nothing appended.
    void append(const JournalEntry& entry);
    // The records appended since mark taken back: the change they describe failed.
    void takeBackTo(const TableWriteLock::Mark& mark);
    // Puts what was appended since the last commit on disk; a commit the disk refuses takes it
    // back and throws JournalError, and the caller takes back the table's changes too.
    void commit();
    // As commit(), with the records left taken-back-able until discardTakeBack(), as
    // TableWriteLock's functions of the same names do (for commitWithJournal).
    void commitKeepingTakeBack();
    void takeBackCommitted();
    void discardTakeBack();
    // commit(), then lets go of the lock.
    void release();

    // For the tests: the clock that stamps the records (default: the system's local time).
    void setClock(std::function<QDateTime()> clock);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Ends a batch of changes to a table and their journal records: the journal is put on disk
// first, then the table, so that no change reaches the disk without its record. A journal commit
// the disk refuses takes the table's batch back too, and its JournalError escapes: nothing of the
// batch is kept in either file. A table commit the disk refuses takes the journal's records back
// in turn, and a copy that dies before both are on disk leaves neither, once the next copy takes
// the locks.
void commitWithJournal(JournalWriter& journal, TableWriteLock& table);

} // namespace store
