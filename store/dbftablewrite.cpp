#include "store/dbftable.h"

#include "store/dbfformat.h"
#include "store/dbfheader.h"
#include "store/dbftableimpl.h"
#include "store/errors.h"
#include "store/lockedfile.h"
#include "store/text.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <mutex>
#include <new>
#include <optional>

// Writing a table file under its lock, and following what this copy and others wrote since it
// was read.
namespace store {

namespace {

using fileio::LockedFile;
using namespace dbfformat;

// Reads of a file opened only for reading, in the form the lock's file offers them.
class ReadingFile
{
public:
    explicit ReadingFile(QFile& file) : m_file(file) {}
    qint64 size() { return m_file.size(); }
    QByteArray read(qint64 offset, qint64 length)
    {
        if (!m_file.seek(offset))
            return {};
        return m_file.read(length);
    }

private:
    QFile& m_file;
};

// The identity of a table file for the lock this process holds on it.
QString lockKeyOf(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

// The last byte of the file under the lock, with the file refused when its last record is cut
// short: every write of this program ends in whole records under this lock, so such a tail
// is damage, never another copy half-way through its write.
char lastByteOfWholeRecords(LockedFile& file, const QString& path, qint64 headerLength,
                            qint64 recordLength)
{
    const qint64 size = file.size();
    const QByteArray last = size > headerLength ? file.read(size - 1, 1) : QByteArray();
    const char lastByte = last.isEmpty() ? 0 : last.at(0);
    const QString cut = dbfheader::cutRecordReasonOf(size, headerLength, recordLength, lastByte);
    if (!cut.isEmpty())
        throw TableFileError(
            QStringLiteral("Таблица %1 открыта только для чтения: %2").arg(shownPath(path), cut));
    return lastByte;
}

// Bytes of the file at an offset: what a write put there, or what it covered.
using Patches = QList<std::pair<qint64, QByteArray>>;

// The bytes of the header that every write rewrites: the date (1-3) and the record count (4-7).
constexpr qint64 kCountAndDateAt = 1;
constexpr qint64 kCountAndDateLength = 7;

// The bytes a batch covers, kept in a file beside the table ("~<name>.undo") from before its
// first write until its commit has ended, so that a copy that dies in the middle of a batch
// (killed, or its PC switched off) leaves nothing of it in the table once another copy takes
// the lock: none of it was reported stored. The file holds the table's length and header count
// at the batch's start, then each write's covered bytes, in write order, each written before
// the write itself; put back last first, they give the table as at the batch's start.
class UndoFile
{
public:
    explicit UndoFile(const QString& tablePath);
    static QString pathFor(const QString& tablePath);

    // Before one of the batch's writes: the table's length and count at the batch's start
    // (taken at the batch's first write), then what the write covers inside the file.
    void recordBefore(qint64 sizeAtStart, QByteArrayView countAtStart, qint64 offset,
                      QByteArrayView covered);
    // The file name of the table whose changes the batch describes (a journal's), to be put
    // back first: see TableWriteLock::describes().
    void setDescribed(const QString& tableFileName) { m_described = tableFileName; }
    // On the disk before the batch's own records are flushed, should the power fail between.
    void flushToDisk();
    // The batch is committed or taken back: nothing is left to put back. One that can be
    // neither emptied nor removed: TableFileError (the next holder would put the batch back).
    void discard();
    // Closed and left in place, for putBackWhatWasLeft().
    void close() { m_file.close(); }
    bool started() const { return m_file.isOpen(); }

private:
    [[noreturn]] void fail(const QString& what) const;
    QString m_tablePath;
    QString m_described;
    QFile m_file;
};

// With the table's lock held: puts the table back as the undo file beside it says, when a copy
// that died in a batch left one, and removes that file.
void putBackWhatWasLeft(LockedFile& table, const QString& tablePath);

// The start of an undo file: its mark, the table's length and its header's date and count at
// the batch's start, and the length and UTF-8 bytes of the described table's file name.
constexpr QByteArrayView kUndoMagic("SKLADUNDO1");
constexpr qsizetype kUndoHeaderSize = kUndoMagic.size() + 8 + kCountAndDateLength + 2;

QByteArray le64Bytes(quint64 v)
{
    QByteArray b(8, '\0');
    for (int i = 0; i < 8; ++i)
        b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

quint64 le64Of(const char* p)
{
    quint64 v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | uchar(p[i]);
    return v;
}

UndoFile::UndoFile(const QString& tablePath) : m_tablePath(tablePath), m_file(pathFor(tablePath)) {}

QString UndoFile::pathFor(const QString& tablePath)
{
    const QFileInfo info(tablePath);
    return info.dir().filePath(QLatin1Char('~') + info.fileName() + QStringLiteral(".undo"));
}

void UndoFile::fail(const QString& what) const
{
    throw TableFileError(QStringLiteral("Таблица %1: файл отката %2 не записан: %3")
                             .arg(shownPath(m_tablePath), shownPath(m_file.fileName()), what));
}

void UndoFile::recordBefore(qint64 sizeAtStart, QByteArrayView countAtStart, qint64 offset,
                            QByteArrayView covered)
{
    QByteArray bytes;
    if (!m_file.isOpen()) {
        // Unbuffered: each part is in the file before the table's write that it precedes.
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            fail(m_file.errorString());
        const QByteArray described = m_described.toUtf8().left(0xFFFF);
        bytes = kUndoMagic.toByteArray() + le64Bytes(quint64(sizeAtStart)) +
                countAtStart.toByteArray() + le64Bytes(quint64(described.size())).first(2) +
                described;
    }
    if (!covered.isEmpty()) {
        bytes += le64Bytes(quint64(offset));
        bytes += le64Bytes(quint64(covered.size())).first(4);
        bytes += covered.toByteArray();
    }
    if (!bytes.isEmpty() && m_file.write(bytes) != bytes.size())
        fail(m_file.errorString());
}

void UndoFile::flushToDisk()
{
    if (!m_file.isOpen())
        return;
    const QString failure = fileio::flushOpenFileToDisk(m_file);
    if (!failure.isEmpty())
        fail(failure);
}

void UndoFile::discard()
{
    if (!m_file.isOpen())
        return;
    // Emptied first: one that cannot be removed (another program holding it open) must not put
    // back a batch that reached the disk, and an empty one puts back nothing.
    const bool emptied = m_file.resize(0);
    m_file.close();
    if (!m_file.remove() && !emptied)
        throw TableFileError(
            QStringLiteral("Таблица %1: файл отката %2 не удалён: %3")
                .arg(shownPath(m_tablePath), shownPath(m_file.fileName()), m_file.errorString()));
}

} // namespace

struct TableWriteLock::Held
{
    explicit Held(const QString& path) : file(path), undo(path) { putBackWhatWasLeft(file, path); }
    ~Held();
    LockedFile file;
    UndoFile undo;

    // What the writes since the last commit did, to be made durable or taken back.
    struct Batch
    {
        qint64 sizeBefore = 0;  // the file's length at the last commit
        QByteArray countBefore; // the header's date and count then
        Patches covered;        // what the writes covered inside sizeBefore, in write order
        QByteArray count;       // the date and count to write at the commit
    };
    std::optional<Batch> pending;

    // A write under the lock went into the file: the file then had sizeBefore bytes and the
    // header header; covered is what it wrote over, countAfter the date and count it leaves.
    void wrote(qint64 sizeBefore, const QByteArray& header, const Patches& covered,
               const QByteArray& countAfter);
    // keepUndo: the batch stays in the undo file, to be taken back by takeBackCommitted() or
    // by the next holder should this copy die, until discardUndo().
    void commit(bool keepUndo = false);
    void takeBackCommitted();
    void discardUndo() { undo.discard(); }
    // Puts the file back as it was when mark was taken: the bytes covered since, the last
    // covered first, then the file cut to its length then.
    void takeBackTo(const Mark& mark);
};

void TableWriteLock::Held::wrote(qint64 sizeBefore, const QByteArray& header,
                                 const Patches& covered, const QByteArray& countAfter)
{
    if (!pending)
        pending = Batch{sizeBefore, header.mid(kCountAndDateAt, kCountAndDateLength), {}, {}};
    // Kept whole, also past the length at the last commit (an end marker that a later append
    // covered), so that the batch can be taken back to any mark inside it.
    pending->covered.append(covered);
    pending->count = countAfter;
}

void TableWriteLock::Held::commit(bool keepUndo)
{
    if (!pending) {
        // A write that failed and was put back may have started the undo file.
        if (!keepUndo)
            undo.discard();
        return;
    }
    try {
        undo.flushToDisk();
        // The header follows the data, so a reader that trusts the count never counts a
        // record that is not on disk yet.
        file.flushToDisk();
        file.write(kCountAndDateAt, pending->count);
        file.flushToDisk();
    } catch (const TableFileError&) {
        // No part of a batch that is not on disk whole may stay for a later commit to count:
        // the file goes back to what the last commit left.
        try {
            const QByteArray countBefore = pending->countBefore;
            takeBackTo(Mark{});
            file.write(kCountAndDateAt, countBefore);
            file.flushToDisk();
            undo.discard();
        } catch (const TableFileError&) {
            // the first error is the one to report; the undo file stays for the next holder
        }
        pending.reset();
        throw;
    }
    pending.reset();
    if (!keepUndo)
        undo.discard();
}

void TableWriteLock::Held::takeBackCommitted()
{
    commit(true);
    undo.close();
    putBackWhatWasLeft(file, file.path());
}

void TableWriteLock::Held::takeBackTo(const Mark& mark)
{
    if (!pending)
        return;
    const qsizetype from = qMin(mark.covered, pending->covered.size());
    for (qsizetype i = pending->covered.size() - 1; i >= from; --i)
        file.write(pending->covered[i].first, pending->covered[i].second);
    if (!mark.inBatch) {
        file.truncate(pending->sizeBefore);
        pending.reset();
        undo.discard();
        return;
    }
    file.truncate(mark.size);
    pending->covered.resize(from);
    pending->count = mark.count;
}

TableWriteLock::Held::~Held()
{
    try {
        commit();
    } catch (const TableFileError&) {
        // taken back by the commit; whoever held the lock reported nothing of it as stored
    }
}

namespace {

std::mutex& heldLocksMutex()
{
    static std::mutex m;
    return m;
}

QHash<QString, std::weak_ptr<TableWriteLock::Held>>& heldLocks()
{
    static QHash<QString, std::weak_ptr<TableWriteLock::Held>> locks;
    return locks;
}

std::shared_ptr<TableWriteLock::Held> heldLockOf(const QString& key)
{
    const std::lock_guard<std::mutex> guard(heldLocksMutex());
    const auto it = heldLocks().constFind(key);
    return it == heldLocks().constEnd() ? nullptr : it->lock();
}

// The parts of an undo file from at on, put back last first, then the table cut to its length
// at the batch's start and its header's date and count as then. A part cut short at the end was
// being written when the copy died, before the table's write that it precedes.
void putBackParts(LockedFile& table, const QByteArray& bytes, qsizetype from, qint64 sizeAtStart,
                  QByteArrayView countAtStart)
{
    QList<std::pair<qint64, QByteArrayView>> parts;
    for (qsizetype at = from; at + 12 <= bytes.size();) {
        const auto offset = qint64(le64Of(bytes.constData() + at));
        const qsizetype length = qsizetype(le64Of(bytes.constData() + at + 8) & 0xFFFFFFFFu);
        if (at + 12 + length > bytes.size())
            break;
        parts.append({offset, QByteArrayView(bytes.constData() + at + 12, length)});
        at += 12 + length;
    }
    for (auto it = parts.crbegin(); it != parts.crend(); ++it)
        table.write(it->first, it->second);
    table.truncate(sizeAtStart);
    table.write(kCountAndDateAt, countAtStart);
    table.flushToDisk();
}

// A journal's batch left by a dead copy describes changes of a table that must not outlive
// their records: that table is put back first. Its lock is only tried, never waited for, as this
// copy holds others; a copy that holds it has put it back when it took it, and so has this one
// if it holds it itself.
void putBackDescribedTable(const QString& path)
{
    if (path.isEmpty() || heldLockOf(lockKeyOf(path)))
        return;
    LockedFile table(path, LockedFile::TryOnce{});
    if (table.locked())
        putBackWhatWasLeft(table, path);
}

void putBackWhatWasLeft(LockedFile& table, const QString& tablePath)
{
    QFile left(UndoFile::pathFor(tablePath));
    if (!left.exists())
        return;
    if (!left.open(QIODevice::ReadOnly))
        table.fail(QStringLiteral("не прочитан файл отката %1, оставленный прерванной записью: %2")
                       .arg(shownPath(left.fileName()), left.errorString()));
    const QByteArray bytes = left.readAll();
    left.close();
    // A file cut short in its start was left before the batch's first write: nothing to put
    // back.
    if (bytes.size() >= kUndoHeaderSize && bytes.startsWith(kUndoMagic)) {
        const char* p = bytes.constData() + kUndoMagic.size();
        const auto sizeAtStart = qint64(le64Of(p));
        const QByteArrayView countAtStart(p + 8, kCountAndDateLength);
        const qsizetype describedLength = qsizetype(uchar(p[8 + kCountAndDateLength])) |
                                          qsizetype(uchar(p[8 + kCountAndDateLength + 1])) << 8;
        const qsizetype partsAt = kUndoHeaderSize + describedLength;
        if (partsAt <= bytes.size()) {
            if (describedLength > 0)
                putBackDescribedTable(DbfTable::findPath(
                    QString::fromUtf8(bytes.constData() + kUndoHeaderSize, describedLength),
                    QFileInfo(tablePath).dir().path() + QLatin1Char('/')));
            putBackParts(table, bytes, partsAt, sizeAtStart, countAtStart);
        }
    }
    if (!left.remove())
        table.fail(QStringLiteral("не удалён файл отката %1: %2")
                       .arg(shownPath(left.fileName()), left.errorString()));
}

} // namespace

TableWriteLock::TableWriteLock() = default;

TableWriteLock::~TableWriteLock()
{
    if (!m_held)
        return;
    try {
        m_held->commit();
    } catch (const TableFileError&) {
        // taken back by the commit; the save commits by itself before it reports anything
    }
}

TableWriteLock::TableWriteLock(TableWriteLock&&) noexcept = default;

TableWriteLock& TableWriteLock::operator=(TableWriteLock&& other) noexcept
{
    if (this != &other) {
        TableWriteLock dropped(std::move(*this));
        m_held = std::move(other.m_held);
    }
    return *this;
}

void TableWriteLock::commit()
{
    if (m_held)
        m_held->commit();
}

TableWriteLock::Mark TableWriteLock::mark() const
{
    Mark mark;
    if (m_held && m_held->pending) {
        mark.inBatch = true;
        mark.size = m_held->file.size();
        mark.covered = m_held->pending->covered.size();
        mark.count = m_held->pending->count;
    }
    return mark;
}

void TableWriteLock::takeBackTo(const Mark& mark)
{
    if (m_held)
        m_held->takeBackTo(mark);
}

void TableWriteLock::commitKeepingTakeBack()
{
    if (m_held)
        m_held->commit(true);
}

void TableWriteLock::takeBackCommitted()
{
    if (m_held)
        m_held->takeBackCommitted();
}

void TableWriteLock::discardTakeBack()
{
    if (m_held)
        m_held->discardUndo();
}

void TableWriteLock::describes(const QString& tableFileName)
{
    if (m_held)
        m_held->undo.setDescribed(tableFileName);
}

void TableWriteLock::takeBack()
{
    if (m_held)
        m_held->takeBackTo(Mark{});
}

void TableWriteLock::release()
{
    // Moved out first, so that the lock is let go also when the commit throws.
    const std::shared_ptr<Held> held = std::move(m_held);
    if (held)
        held->commit();
}

void DbfTable::Impl::refuseIfReadOnly() const
{
    if (!readOnlyReason.isEmpty())
        throw TableFileError(QStringLiteral("Таблица %1 открыта только для чтения: %2")
                                 .arg(shownPath(path), readOnlyReason));
}

template <typename Body> void DbfTable::Impl::underLock(Body&& body)
{
    refuseIfReadOnly();
    {
        // Under the lock this process already holds on the file (a save holding it from its
        // search to its post), else under one taken for this write alone.
        std::shared_ptr<TableWriteLock::Held> held = heldLockOf(lockKeyOf(path));
        std::optional<LockedFile> own;
        if (!held) {
            own.emplace(path);
            putBackWhatWasLeft(*own, path);
        }
        LockedFile& file = held ? held->file : *own;
        // Another station may have written since this table was read: everything the write
        // depends on comes from the file itself, under the lock.
        const QByteArray header = file.read(0, kFileHeaderSize);
        const auto* h = reinterpret_cast<const uchar*>(header.constData());
        if (header.size() != kFileHeaderSize || h[0] != version || le16(h + 8) != headerLength ||
            le16(h + 10) != recordLength)
            file.fail(QStringLiteral("структура таблицы изменилась с момента открытия"));
        const qint64 fileSize = file.size();
        if (fileSize < headerLength)
            file.fail(QStringLiteral("файл короче своего заголовка"));
        const char lastByte = lastByteOfWholeRecords(file, path, headerLength, recordLength);
        const qint64 count = recordSlotsOf(fileSize, headerLength, recordLength, lastByte);
        Patches written;
        Patches replaced; // what the writes covered, to put back
        const auto put = [&](qint64 offset, QByteArrayView bytes) {
            const qint64 inside = qMin<qint64>(bytes.size(), fileSize - offset);
            QByteArray covered;
            if (inside > 0)
                covered = file.read(offset, inside);
            if (held) {
                // A batch's start is the file as its first write found it.
                held->undo.recordBefore(
                    fileSize, QByteArrayView(header).sliced(kCountAndDateAt, kCountAndDateLength),
                    offset, covered);
            }
            if (inside > 0)
                replaced.append({offset, covered});
            written.append({offset, bytes.toByteArray()});
            file.write(offset, bytes);
        };
        QByteArray head = header;
        try {
            const qint64 newCount = body(put, file, count);
            putHeaderDate(head.data(), QDate::currentDate());
            putLe32(head.data() + 4, quint32(newCount));
            const QByteArray countAndDate = head.mid(kCountAndDateAt, kCountAndDateLength);
            if (held) {
                // A save holds the lock: the flushes and the header wait for its commit.
                held->wrote(fileSize, header, replaced, countAndDate);
            } else {
                // The header follows the data, so a reader that trusts the count never counts
                // a record that is not on disk yet.
                file.flushToDisk();
                file.write(kCountAndDateAt, countAndDate);
                file.flushToDisk();
            }
        } catch (const TableFileError&) {
            // A write that failed half-way (a full disk, a file size limit) is taken back, so
            // that no part of it is ever read as a record. Under a held lock the writes before
            // it stay for the commit, which flushes them with the bytes put back here.
            if (!written.isEmpty()) {
                try {
                    for (auto it = replaced.crbegin(); it != replaced.crend(); ++it)
                        file.write(it->first, it->second);
                    file.write(kCountAndDateAt,
                               QByteArrayView(header).sliced(kCountAndDateAt, kCountAndDateLength));
                    file.truncate(fileSize);
                    if (!held)
                        file.flushToDisk();
                } catch (const TableFileError&) {
                    // the first error is the one to report
                }
            }
            throw;
        }
        if (followWrite(file, fileSize, written))
            return;
    }
    Impl fresh;
    fresh.path = path;
    fresh.load();
    fresh.wholeReads = wholeReads + 1;
    *this = std::move(fresh);
}

// Brings this view up to the file after a write without reading it all again (a post on a
// large table would otherwise cost a read of the whole file): the header as now written, the
// bytes this write put inside the part already held, and everything from the end of that part
// to the end of the file, which holds the records appended since, this copy's and any other's.
// Still under the lock, so no one writes meanwhile. False when the file is no longer the one
// held (it was shorter than the part held when the write found it, even if the write's appends
// grew it back, or the tail does not read): then the caller reads it all.
template <typename File>
bool DbfTable::Impl::followWrite(File& file, qint64 sizeFound, const Patches& written)
{
    if (!recordsRead)
        return true; // no record is held, so none is to be brought up to the file
    const qint64 held = headerLength + slotCount * recordLength;
    const qint64 fileSize = file.size();
    if (sizeFound < held || fileSize < held || size < held)
        return false;
    const QByteArray tail = file.read(held, fileSize - held);
    if (tail.size() != fileSize - held)
        return false;
    if (fileSize > capacity) {
        const qint64 grown = qMax(fileSize, capacity + capacity / 2);
        AlignedBuffer bigger;
        try {
            bigger = allocateAligned(grown);
        } catch (const std::bad_alloc&) {
            return false;
        }
        std::memcpy(bigger.get(), data.get(), size_t(held));
        // The new buffer is this table's alone: the records held apart go back into it.
        for (auto it = rewritten.cbegin(); it != rewritten.cend(); ++it)
            std::memcpy(bigger.get() + headerLength + (it.key() - 1) * recordLength,
                        it.value().constData(), size_t(recordLength));
        rewritten.clear();
        data = std::move(bigger);
        capacity = (qMax<qint64>(grown, 1) + 4095) / 4096 * 4096;
    }
    for (const auto& [offset, bytes] : written)
        patchRecords(offset, bytes);
    // Past the records held: no snapshot reads there, even one that shares the buffer.
    std::memcpy(data.get() + held, tail.constData(), size_t(tail.size()));
    size = fileSize;
    lastByte = size > 0 ? data[size - 1] : 0;
    slotCount = fileSlots = recordSlotsOf(size, headerLength, recordLength, lastByte);
    return true;
}

// Puts bytes written at offset of the file into the records held. The header part is left
// out: nothing reads it after the table was opened.
void DbfTable::Impl::patchRecords(qint64 offset, QByteArrayView bytes)
{
    const qint64 held = headerLength + slotCount * recordLength;
    const qint64 to = qMin<qint64>(offset + bytes.size(), held);
    const bool shared = data.use_count() > 1;
    for (qint64 at = qMax(offset, headerLength); at < to;) {
        const qint64 recno = (at - headerLength) / recordLength + 1;
        const qint64 start = headerLength + (recno - 1) * recordLength;
        const qint64 end = qMin(start + recordLength, to);
        const char* from = bytes.data() + (at - offset);
        const auto it = rewritten.find(recno);
        if (it != rewritten.end()) {
            std::memcpy(it->data() + (at - start), from, size_t(end - at));
        } else if (!shared) {
            std::memcpy(data.get() + at, from, size_t(end - at));
        } else {
            QByteArray copy(data.get() + start, recordLength);
            std::memcpy(copy.data() + (at - start), from, size_t(end - at));
            rewritten.insert(recno, copy);
        }
        at = end;
    }
}

std::optional<qint64> DbfTable::catchUp()
{
    const qint64 before = d->slotCount;
    QFile file(d->path);
    if (d->recordsRead && file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        ReadingFile reading(file);
        const QByteArray header = reading.read(0, kFileHeaderSize);
        const auto* h = reinterpret_cast<const uchar*>(header.constData());
        if (header.size() == kFileHeaderSize && h[0] == d->version &&
            le16(h + 8) == d->headerLength && le16(h + 10) == d->recordLength &&
            d->followWrite(reading, reading.size(), {}))
            return before;
    }
    refresh();
    return std::nullopt;
}

TableWriteLock DbfTable::lockForWriting()
{
    // A save takes the lock before it writes anything: a table that may not be written stops
    // it there, before the first of its records.
    d->refuseIfReadOnly();
    const QString key = lockKeyOf(d->path);
    TableWriteLock lock;
    lock.m_held = heldLockOf(key);
    if (!lock.m_held) {
        auto held = std::make_shared<TableWriteLock::Held>(d->path);
        lastByteOfWholeRecords(held->file, d->path, d->headerLength, d->recordLength);
        lock.m_held = std::move(held);
        const std::lock_guard<std::mutex> guard(heldLocksMutex());
        heldLocks().insert(key, lock.m_held);
    }
    return lock;
}

qint64 DbfTable::appendRecord(const QByteArray& record)
{
    if (record.size() != d->recordLength)
        throw TableFileError(
            QStringLiteral("Запись для таблицы %1 неверной длины").arg(shownPath(d->path)));
    qint64 recno = 0;
    d->underLock([&](const auto& put, LockedFile&, qint64 count) {
        const qint64 at = d->headerLength + count * d->recordLength;
        QByteArray bytes = record;
        bytes.append(kEndMarker);
        put(at, bytes);
        recno = count + 1;
        return recno;
    });
    return recno;
}

void DbfTable::writeRecord(qint64 recno, const QByteArray& record)
{
    if (record.size() != d->recordLength)
        throw TableFileError(
            QStringLiteral("Запись для таблицы %1 неверной длины").arg(shownPath(d->path)));
    d->underLock([&](const auto& put, LockedFile& file, qint64 count) {
        if (recno < 1 || recno > count)
            file.fail(QStringLiteral("нет записи %1").arg(recno));
        put(d->headerLength + (recno - 1) * d->recordLength, record);
        return count;
    });
}

void DbfTable::deleteRecord(qint64 recno)
{
    d->underLock([&](const auto& put, LockedFile& file, qint64 count) {
        if (recno < 1 || recno > count)
            file.fail(QStringLiteral("нет записи %1").arg(recno));
        put(d->headerLength + (recno - 1) * d->recordLength, QByteArrayView("*", 1));
        return count;
    });
}

bool DbfTable::holdsKey(QByteArrayView record, const RecordIdentity& meant) const
{
    const QByteArrayView asRead(meant.asRead);
    if (meant.keyFields.isEmpty())
        return record.sliced(1) == asRead.sliced(1);
    for (const int f : meant.keyFields) {
        const FieldInfo& info = d->field(f);
        if (info.type == 'C' ? comparedFieldBytes(record, info) != comparedFieldBytes(asRead, info)
                             : fieldValue(record, f) != fieldValue(asRead, f))
            return false;
    }
    return true;
}

qint64 DbfTable::meantRecord(LockedFile& file, qint64 count, qint64 recno,
                             const RecordIdentity& meant) const
{
    const qint64 length = d->recordLength;
    if (meant.asRead.size() != length)
        throw TableFileError(
            QStringLiteral("Запись для таблицы %1 неверной длины").arg(shownPath(d->path)));
    const auto meansIt = [&](QByteArrayView record) {
        return record.size() == length && record.front() != '*' && holdsKey(record, meant);
    };
    if (recno >= 1 && recno <= count &&
        meansIt(file.read(d->headerLength + (recno - 1) * length, length)))
        return recno;
    // Another program packed, sorted or restored the table since it was read, or changed or
    // removed the record: it is looked for by what identifies it.
    const qint64 perRun = qMax<qint64>(1, 256 * 1024 / length);
    qint64 found = 0;
    int matches = 0;
    for (qint64 first = 1; first <= count; first += perRun) {
        const qint64 n = qMin(perRun, count - first + 1);
        const QByteArray run = file.read(d->headerLength + (first - 1) * length, n * length);
        for (qint64 i = 0; i < run.size() / length; ++i) {
            if (meansIt(QByteArrayView(run).sliced(i * length, length))) {
                if (matches++ == 0)
                    found = first + i;
            }
        }
    }
    // Without key fields the records found are alike to the byte: any of them is the one.
    if (matches == 1 || (matches > 1 && meant.keyFields.isEmpty()))
        return found;
    throw RecordChangedError(
        QStringLiteral("Запись таблицы %1 изменена или удалена другой программой после того, "
                       "как была прочитана. Ничего не записано; откройте данные заново.")
            .arg(shownPath(d->path)));
}

qint64 DbfTable::writeRecord(qint64 recno, const QByteArray& record, const RecordIdentity& meant)
{
    if (record.size() != d->recordLength)
        throw TableFileError(
            QStringLiteral("Запись для таблицы %1 неверной длины").arg(shownPath(d->path)));
    qint64 written = 0;
    d->underLock([&](const auto& put, LockedFile& file, qint64 count) {
        written = meantRecord(file, count, recno, meant);
        put(d->headerLength + (written - 1) * d->recordLength, record);
        return count;
    });
    return written;
}

qint64 DbfTable::deleteRecord(qint64 recno, const RecordIdentity& meant)
{
    qint64 deleted = 0;
    d->underLock([&](const auto& put, LockedFile& file, qint64 count) {
        deleted = meantRecord(file, count, recno, meant);
        put(d->headerLength + (deleted - 1) * d->recordLength, QByteArrayView("*", 1));
        return count;
    });
    return deleted;
}

} // namespace store
