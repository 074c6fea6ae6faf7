#pragma once

#include "store/codepage.h"
#include "store/value.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace store {

// One column of a table to create: C (width), N (width and decimals) or D.
struct ColumnDef
{
    QString name;
    char type = 'C';
    int width = 0;
    int decimals = 0;
};

// One field as the file describes it. A field whose type the engine does not read (memo,
// binary, VFP types, a fixed type with the wrong width) keeps its place and width with
// readable == false: it reads as Null and never stops the other fields.
struct FieldInfo
{
    QString name; // upper case as stored, at most 10 characters
    char type = 'C';
    int offset = 0; // inside the record, after the deletion flag byte
    int width = 0;
    int decimals = 0;
    bool readable = true;
};

// How a write waits for a table's lock while another copy of the program holds it: it tries
// again in short steps for at most limitMilliseconds, then gives up with a TableFileError that
// says the table is busy and nothing was written. A write that has to wait begins a wait with
// begin (the windows pass one that shows the wait and lets them repaint) and pauses through it
// between the tries; a pause that answers false ends the wait as the time limit does. Without
// begin the thread sleeps between the tries.
struct LockWaiting
{
    // One write's wait for the lock of one table; it ends when destroyed, the lock taken or not.
    class Wait
    {
    public:
        virtual ~Wait() = default;
        // Waits milliseconds before the next try; false once the storekeeper asked to stop.
        virtual bool pause(int milliseconds) = 0;
    };
    int limitMilliseconds = 10000;
    std::function<std::unique_ptr<Wait>(const QString& tablePath)> begin;
};
void setLockWaiting(const LockWaiting& waiting); // for the whole process
LockWaiting lockWaiting();

// How much of a save is done under one hold of a table's lock: a batch ends after this many rows
// or once it has held the lock this long, whichever comes first; what it wrote is then committed
// and the lock let go, so that another copy waiting to save (which the lock lets in first) waits
// about one batch at most.
struct SaveBatching
{
    int rows = 4000;
    int milliseconds = 250;
};
void setSaveBatching(const SaveBatching& batching); // for the whole process
SaveBatching saveBatching();

// Which record a checked write or delete is meant for: the record as the writer read it (flag
// byte first) and the indexes of the fields that identify it. Without key fields every byte of
// the record after its flag does.
struct RecordIdentity
{
    QByteArray asRead;
    QList<int> keyFields;
};

namespace fileio {
class LockedFile;
}

// The write lock of one table file, taken by DbfTable::lockForWriting and held until this is
// destroyed or released. Within one process the lock is shared: every DbfTable of the same file
// (a query's and a table component's) writes under a lock already held instead of waiting for
// it, so a save can hold it from a search to the post that follows.
//
// While the lock is held, the writes of this process to the file put their bytes into it at
// once, so that every table and set of the process sees them and the record count under the
// lock still comes from the file's size; the flushes to disk and the header's count and date
// wait for commit(). A save of many rows so flushes once per batch of rows, never once per row.
// Other copies wait for the lock for at most lockWaiting(): a save commits and lets go of it
// well within that.
class TableWriteLock
{
public:
    TableWriteLock();
    // As release(), but never throws: a commit that fails here takes what was written since the
    // last commit back (as commit() does) and its error is lost, so a save commits by itself
    // before it reports anything stored.
    ~TableWriteLock();
    TableWriteLock(TableWriteLock&&) noexcept;
    // Commits what the lock assigned to held (as the destructor does) before taking the other.
    TableWriteLock& operator=(TableWriteLock&&) noexcept;
    // Makes everything this process wrote to the file since the lock was taken or last
    // committed durable, in the order that a reader who trusts the header's count can trust:
    // the records and the end marker flushed to disk, then the header's count (the record slots
    // the file's size holds) and date written and flushed. Nothing written since: nothing is
    // done. When the disk refuses, everything written since the last commit is taken back (the
    // bytes it covered restored, the file cut to its length then, the header as then), so that
    // the file is byte for byte as at the last commit, and a TableFileError naming the file and
    // the cause is thrown; the lock stays held.
    void commit();
    // A place in what was written since the last commit, to take back to.
    struct Mark
    {
        bool inBatch = false; // false: nothing was written since the last commit
        qint64 size = 0;      // the file's length then
        qsizetype covered = 0;
        QByteArray count;
    };
    Mark mark() const;
    // Puts the file back byte for byte as it was at mark (what this process wrote since: its
    // records and end markers put back, the file cut to its length then); the writes before
    // mark stay for the commit. For a change whose journal record was appended first and whose
    // own write then failed. Tables of the process that read the taken-back bytes read them
    // again before they write (their writes re-read the file under the lock). A file that
    // cannot be put back: TableFileError.
    void takeBackTo(const Mark& mark);
    // Takes back everything written since the last commit, as a commit the disk refuses does.
    void takeBack();
    // A batch's writes are kept taken-back-able from its first write until its commit ends: a
    // copy that dies in between leaves nothing of the batch in the file once the next copy
    // takes the lock (none of it was reported stored). These three keep that open past the
    // commit: for a journal, whose records must not outlive a change of the table they
    // describe that did not reach the disk. commitKeepingTakeBack() is commit(), and the batch
    // can still be taken back, by takeBackCommitted() or, should this copy die first, by the
    // next holder of the lock, until discardTakeBack().
    void commitKeepingTakeBack();
    void takeBackCommitted();
    void discardTakeBack();
    // The batch's records describe changes of that table (a file name in the same folder), as a
    // journal's do: a copy that finds the batch left by a dead copy puts that table's batch back
    // first, so that no change outlives its record. Before the batch's first write.
    void describes(const QString& tableFileName);
    // commit(), then lets go of the lock (the file's lock itself once the last holder in the
    // process lets go). It is let go also when the commit throws.
    void release();
    bool held() const { return m_held != nullptr; }

    struct Held;

private:
    friend class DbfTable;
    std::shared_ptr<Held> m_held;
};

// The file level of the table engine: one dBASE III/IV (or FoxPro-compatible) table file.
//
// Opening reads the header and the field descriptors and checks them against each other and
// against the file's size before any record is read; a file that does not add up is refused
// with a TableFileError naming the file and the fault, and such a file is never written.
// Records are numbered from 1 in file order. Reads see the file as it was at open() or the last
// refresh(); the writes below re-read what they need under the file's lock.
class DbfTable
{
public:
    // The full path of a table: nameOrPath itself when it is absolute, else programFolder +
    // nameOrPath. When that exact file is missing, a file in the same folder whose name differs
    // only in letter case is taken. Nothing found: TableFileError naming the file.
    static QString resolvePath(const QString& nameOrPath, const QString& programFolder);
    // The same lookup without the error: an empty text when no such table file is there.
    static QString findPath(const QString& nameOrPath, const QString& programFolder);

    // Writes a new, empty table: dBASE III, Windows-1251 driver byte, today's header date, the
    // end marker. An existing file or an invalid column list: TableFileError. It is built under
    // a name of its own beside its place ("~<name>.<process>-<random>.tmp") and renamed into
    // place; such files left by killed copies and untouched for ten minutes are removed first.
    static void create(const QString& path, const QList<ColumnDef>& columns);

    explicit DbfTable(const QString& path); // opens for reading; TableFileError when bad
    // A statement that keeps only some records reads the header alone and streams the records
    // through scan(): such a table holds no record (recordSlots() is 0 until a refresh() or
    // catchUp() reads the file whole); its writes work as on any other.
    enum class Reading
    {
        Whole,
        HeaderOnly
    };
    DbfTable(const QString& path, Reading reading);
    ~DbfTable();
    DbfTable(const DbfTable&) = delete;
    DbfTable& operator=(const DbfTable&) = delete;

    const QString& path() const;
    const QList<FieldInfo>& fields() const;
    int fieldIndex(const QString& name) const; // case-insensitive; -1 when absent
    // For a field that a statement or a lookup by name reads: one of a type the engine does not
    // read (a memo, a binary number) would read as Null on every record, so it is refused with
    // a TableFileError naming the table, the field and its type letter. Other such fields are
    // never looked at and stop nothing.
    void requireReadable(int field) const;
    // From the language-driver byte: 0xC9 Windows-1251, 0x65 and 0x26 DOS 866; any other byte
    // defers to a "<name>.cpg" side file naming 866, else Windows-1251.
    CodePage codePage() const;
    int recordLength() const; // including the deletion flag byte

    // Re-reads the header and the file's size, so that records written since are seen.
    void refresh();
    // Reads only what was appended to the file since this view was taken (by this copy or any
    // other) and the header. Returns the number of record slots held before, so records
    // before+1..recordSlots() are the new ones. A file whose layout changed or that shrank (a
    // pack or a backup put back by another program) is read again whole: then none, since no
    // record number held before can be trusted.
    std::optional<qint64> catchUp();
    // One record as the file holds it now, as another copy may have written it since; the
    // records held are left as they were. Empty when the file ends before it (another program
    // packed or replaced the table); a file that cannot be read: TableFileError.
    QByteArray recordInFile(qint64 recno) const;
    // Whether record holds the key fields of meant as it was read (without key fields: every
    // byte after the flag). Character fields compare as the engine compares their values, the
    // others by value. The flag byte does not count.
    bool holdsKey(QByteArrayView record, const RecordIdentity& meant) const;
    // Record slots in the file when it was opened (or last refreshed or caught up).
    qint64 fileSlots() const;
    // How many times this view has read the file again whole since it was opened: by refresh(),
    // by a catchUp() or by a write that found the file shorter than the part held (another
    // program packed it or put a backup back). A record number known from before such a read
    // may name another record now.
    int wholeReads() const;
    // Reads the record slots 1..fileSlots() from the file as it is now, in file order, through
    // one reused page-aligned buffer, and calls chunk for each run of whole records read
    // (deleted ones included), first being the number of the run's first record. The file's
    // layout changed since it was opened: TableFileError.
    void
    scan(const std::function<void(qint64 first, const char* records, qint64 count)>& chunk) const;
    // The records as they are now, for readers that keep them (a grid's rows): the snapshot
    // never changes, whatever this table reads or writes afterwards. Cheap: the records are
    // shared, and this table holds apart any record it changes while they are.
    std::shared_ptr<const DbfTable> snapshot() const;

    // Opens the file for writing and takes its write lock (waiting as lockWaiting() says while
    // another copy of the program holds it); appends and writes of this process go under it
    // until it is released, and reach the disk at its commits (see TableWriteLock). A table that
    // is read but never written (see appendRecord), no write access or a lock still held by
    // another copy: TableFileError naming the file.
    [[nodiscard]] TableWriteLock lockForWriting();

    // Record slots 1..recordSlots(), deleted ones included: as many whole records as the
    // file's size holds. The header's count is not trusted: a writer that stopped between the
    // record and the header leaves it short, a broken one leaves it beyond the data.
    qint64 recordSlots() const;
    bool isDeleted(qint64 recno) const;
    // The whole record, flag byte first; valid until the next refresh() or write. A record
    // number outside 1..recordSlots(): TableFileError.
    QByteArrayView record(qint64 recno) const;

    // Calls f(recno, record) for every live record in file order.
    template <typename F> void forEachLive(F&& f) const
    {
        const qint64 n = recordSlots();
        for (qint64 recno = 1; recno <= n; ++recno) {
            if (!isDeleted(recno))
                f(recno, record(recno));
        }
    }

    // The value of one field of a record: C as text (trailing blanks kept, blank reads as
    // empty text), N and F as a number (blank or unreadable: Null), D as a date (blank, zeros or
    // an impossible date: Null), L as a logical (unset: Null), an unreadable field as Null.
    Value fieldValue(QByteArrayView record, int field) const;
    // The text of a C field decoded with the table's code page, trailing blanks removed.
    QString fieldText(QByteArrayView record, int field) const;

    // A record of blanks, not deleted, for Insert.
    QByteArray blankRecord() const;
    // Stores a value into a record buffer as the field's type holds it: a text into a C field is
    // cut to the width; a text into N or D is converted with format; Null blanks the field. A
    // number that does not fit the width, or a text that does not convert: ConversionError
    // naming the field (and the width), and the buffer is unchanged.
    void encodeField(QByteArray& record, int field, const Value& value,
                     const TextFormat& format) const;

    // Writes under the file's byte-range lock: the record count is re-read from the file under
    // the lock, the record written, then the end marker. Under a lock of its own (no
    // TableWriteLock of the file held in this process) the write then flushes the record to
    // disk, writes the header's count and date and flushes again before it lets go; under a held
    // TableWriteLock the flushes and the header wait for its commit(). Returns the record
    // number. A write that fails (a full disk, a file size limit) leaves the file as it was
    // before it and throws a TableFileError naming the file and the cause; what earlier writes
    // under a held lock put there stays, for its commit.
    // Afterwards this table's view is refreshed. A file whose structure is in doubt (no end of
    // its field list, an unfinished transaction) is read but never written: TableFileError.
    qint64 appendRecord(const QByteArray& record);
    void writeRecord(qint64 recno, const QByteArray& record);
    void deleteRecord(qint64 recno);
    // The same for a writer that read the record some time before: under the lock the record
    // at recno is read again, and written (deleted) there only while it still holds the key
    // fields of meant and is not deleted. Otherwise another program packed, sorted or restored
    // the table since: the one live record of the file that holds them is written (deleted)
    // instead. Returns the number of the record written. None, or more than one of them with
    // key fields: RecordChangedError naming the file, and nothing is written. The file is
    // searched only when the record at recno is not the one meant.
    qint64 writeRecord(qint64 recno, const QByteArray& record, const RecordIdentity& meant);
    qint64 deleteRecord(qint64 recno, const RecordIdentity& meant);

private:
    struct Impl;
    // Under the lock: the number of the record meant, as the file now holds it.
    qint64 meantRecord(fileio::LockedFile& file, qint64 count, qint64 recno,
                       const RecordIdentity& meant) const;
    explicit DbfTable(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

} // namespace store
