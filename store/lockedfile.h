#pragma once

#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QFile>
#include <QString>

#include <functional>

namespace store {

struct LockWaiting;

// The table file as the operating system holds it: the byte every copy locks before it writes,
// and the file opened for writing under that lock (byte-range locks on Windows, open-file-
// description locks elsewhere). Used by the table file code alone.
namespace fileio {

class LockWait;

// Every copy of the program takes this one byte before it touches a table. It lies beyond any
// data a table can hold: Windows byte-range locks are mandatory, so a lock on real header or
// record bytes would make other stations' reads fail while a record is being written. It is
// also the place FoxPro-compatible programs lock for their header, so they queue with us.
constexpr qint64 kLockOffset = 0x7FFFFFFE;

// A copy that finds the lock taken holds this byte while it waits, so that a copy letting go
// of the lock between the batches of a long save gives it way instead of taking it again at
// once. It is the byte just above kLockOffset, the last one below 2 GB: beyond any data too,
// and taken by no dBASE program for a record. The byte below would not do: FoxPro-compatible
// programs lock record n at kLockOffset - n, so kLockOffset - 1 is their lock of record 1, and
// their whole-file lock ends there too. The Clipper schemes lock from 1,000,000,000 up to
// 2,000,000,000 or above 2 GB, the dBASE one one byte a record down from 0xEFFFFFFE.
constexpr qint64 kWaitMarkOffset = kLockOffset + 1;

#ifdef Q_OS_WIN
// A copy that is just putting a new table in place holds it open for the rename for a moment,
// and Windows refuses other openings meanwhile (a virus scanner does the same): an opening
// refused so is tried again, for at most about a second.
constexpr int kSharingRetries = 100;
constexpr int kSharingRetryMilliseconds = 10;

// Whether the last system call failed because another opening of the file refused sharing.
bool sharingViolation();
#endif

// What the storekeeper is told when the system refuses a read or write.
// (Windows' C runtime sets the same codes.)
QString systemError(int error);

// One thing asked of the disk by the table file code: bytes written at an offset, or everything
// written so far flushed to the disk.
struct DiskStep
{
    enum Kind
    {
        Write,
        Flush
    };
    Kind kind = Write;
    qint64 offset = 0;
    qint64 length = 0;
};

// Has every write and flush of every locked file told to recorder, in the order they are done,
// so that the order a crash could cut can be checked; an empty recorder stops it. The recorder
// is told before the step is done: one that throws a TableFileError plays a disk that refuses
// that step. The program never sets one. Set it only while no table is being written.
void setDiskStepRecorder(std::function<void(const DiskStep&)> recorder);

// Flushes what was written to an open file to the disk, as LockedFile::flushToDisk() does
// for a table: an empty text when it is done, else what failed and why.
QString flushOpenFileToDisk(QFile& file);

// The file opened for writing and held under the table's lock until destroyed. Waits for the
// lock as lockWaiting() says; every failure is a TableFileError naming the table.
class LockedFile
{
public:
    explicit LockedFile(const QString& path);
    // Takes the lock only when it is free at once, without waiting; locked() tells.
    struct TryOnce
    {};
    LockedFile(const QString& path, TryOnce);
    ~LockedFile();
    bool locked() const { return m_locked; }
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    qint64 size();
    QByteArray read(qint64 offset, qint64 length);
    // Every byte or an error: a short write (the disk filled up half-way) is an error too.
    void write(qint64 offset, QByteArrayView bytes);
    void truncate(qint64 size);
    void flushToDisk();
    [[noreturn]] void fail(const QString& what) const;
    const QString& path() const { return m_path; }

private:
    void openForWriting();
    // Takes one byte of the file without waiting: false when another opening holds it, or
    // when the system refuses the lock for another reason, which failure then names.
    bool tryLockByte(qint64 offset, QString* failure = nullptr);
    void unlockByte(qint64 offset);
    // Whether another opening of the file holds the byte, found without keeping it.
    bool lockedByAnother(qint64 offset);
    // Before taking the lock: while another copy marks that it waits for it, lets it have its
    // turn first, for at most about a second, as the copy's waits go; true when it did.
    bool giveWayToWaitingCopy(LockWait& wait, const QDeadlineTimer& deadline);
    // The lock is tried in short steps rather than waited for in the system: a copy that
    // holds it for ever (hung, or on a PC that lost the network) must not hold this one with
    // it, and the windows go on painting between the tries. A wait past the time limit, or one
    // the storekeeper stopped, gives up.
    void waitOrGiveUp(LockWait& wait, const QDeadlineTimer& deadline, int milliseconds) const;
    // Gives up waiting: the table is busy, nothing was written.
    [[noreturn]] void giveUpBusy() const;

    QString m_path;
    QFile m_file;
#ifdef Q_OS_WIN
    void* m_handle = nullptr; // the system handle of m_file
#endif
    bool m_locked = false;
};

} // namespace fileio

} // namespace store
