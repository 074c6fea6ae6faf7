#include "store/dbftable.h"

#include "store/codepage.h"
#include "store/conversions.h"
#include "store/dbfformat.h"
#include "store/dbfheader.h"
#include "store/errors.h"
#include "store/fieldcodec.h"
#include "store/lockedfile.h"
#include "store/text.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace store {

namespace {

using fieldcodec::formatNumeric;
using fieldcodec::parseDateField;
using fieldcodec::parseNumericField;
using fileio::LockedFile;
using namespace dbfformat;
using namespace dbfheader;
using fileio::systemError;
#ifdef Q_OS_WIN
using fileio::kSharingRetries;
using fileio::kSharingRetryMilliseconds;
using fileio::sharingViolation;
#endif

// An aligned buffer: reads into page-aligned memory go several times faster than into an
// arbitrary heap block. A large one is mapped on its own and asked for huge pages where the
// system has them: a whole table read into fresh memory otherwise costs a page fault per 4 KB.
struct AlignedFree
{
    size_t mapped = 0; // the length of a mapping; 0: from operator new
    void operator()(char* p) const
    {
#ifdef Q_OS_LINUX
        if (mapped) {
            munmap(p, mapped);
            return;
        }
#endif
        ::operator delete[](p, std::align_val_t(4096));
    }
};
// Shared by a table and the snapshots taken of it (see DbfTable::snapshot).
using AlignedBuffer = std::shared_ptr<char[]>;

AlignedBuffer allocateAligned(qint64 size)
{
    const size_t n = size_t((qMax<qint64>(size, 1) + 4095) / 4096 * 4096);
#ifdef Q_OS_LINUX
    constexpr size_t kHugePage = 2 * 1024 * 1024;
    if (n >= 4 * kHugePage) {
        const size_t length = (n + kHugePage - 1) / kHugePage * kHugePage;
        void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        madvise(p, length, MADV_HUGEPAGE); // a hint: without it the pages are small
        return AlignedBuffer(static_cast<char*>(p), AlignedFree{length});
    }
#endif
    return AlignedBuffer(static_cast<char*>(::operator new[](n, std::align_val_t(4096))),
                         AlignedFree());
}

// How many whole records a file of size bytes holds. A record of the flag byte alone (a table
// whose fields are all of width 0) is as long as the end marker, so a last byte 0x1A is taken
// for the marker there, not for one more record.
qint64 recordSlotsOf(qint64 size, qint64 headerLength, qint64 recordLength, char lastByte)
{
    qint64 n = (size - headerLength) / recordLength;
    if (recordLength == 1 && n > 0 && lastByte == kEndMarker)
        --n;
    return n;
}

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

} // namespace

struct TableWriteLock::Held
{
    explicit Held(const QString& path) : file(path) {}
    LockedFile file;
};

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

} // namespace

TableWriteLock::TableWriteLock() = default;
TableWriteLock::~TableWriteLock() = default;
TableWriteLock::TableWriteLock(TableWriteLock&&) noexcept = default;
TableWriteLock& TableWriteLock::operator=(TableWriteLock&&) noexcept = default;

void TableWriteLock::release()
{
    m_held.reset();
}

struct DbfTable::Impl
{
    QString path;
    QList<FieldInfo> fields;    // visible fields
    QList<FieldInfo> allFields; // every descriptor, hidden system fields included
    CodePage codePage = CodePage::Windows1251;
    const CodePageTables* tables = nullptr;
    uchar version = 0x03;
    qint64 headerLength = 0;
    qint64 recordLength = 0;
    qint64 slotCount = 0;
    QByteArray blank;
    QString readOnlyReason; // why writes are refused; empty when the table may be written
    AlignedBuffer data;     // the whole file as read
    qint64 size = 0;
    qint64 capacity = 0; // of data; room for the records this copy appends
    // Records changed since data was read while snapshots shared it: the bytes a snapshot sees
    // are never written, so such a record is held here instead, and read from here first.
    QHash<qint64, QByteArray> rewritten;
    bool recordsRead = true; // false: opened with its header alone (Reading::HeaderOnly)
    qint64 fileSlots = 0;    // record slots in the file when it was opened
    char lastByte = 0;       // of the file when it was opened

    const FieldInfo& field(int index) const
    {
        if (index < 0 || index >= fields.size())
            throw DataSetError(
                QStringLiteral("В таблице %1 нет поля номер %2").arg(path).arg(index + 1));
        return fields.at(index);
    }

    [[noreturn]] void corrupt(const QString& what) const
    {
        throw TableFileError(QStringLiteral("Файл таблицы %1 повреждён: %2").arg(path, what));
    }

    void open(QFile& file) const;
    void load();
    void loadHeader();
    void parse();
    void patchRecords(qint64 offset, QByteArrayView bytes);
    void refuseIfReadOnly() const;
    QString decode(const char* p, qsizetype n) const
    {
        QString s(n, Qt::Uninitialized);
        QChar* out = s.data();
        for (qsizetype i = 0; i < n; ++i)
            out[i] = QChar(tables->decode[uchar(p[i])]);
        return s;
    }
    QByteArray encode(const QString& text, int width) const;
    template <typename Body> void underLock(Body&& body);
    template <typename File>
    bool followWrite(File& file, const QByteArray& header,
                     const QList<std::pair<qint64, QByteArray>>& written);
};

void DbfTable::Impl::open(QFile& file) const
{
    if (!file.exists())
        throw TableFileError(QStringLiteral("Таблица %1 не найдена").arg(path));
    // Opening a pipe for reading would wait for a writer for ever.
    const QFileInfo info(path);
    if (!info.isFile())
        throw TableFileError(
            QStringLiteral("Нельзя открыть таблицу %1: %2").arg(path, notAFile(info)));
    bool opened = file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
#ifdef Q_OS_WIN
    for (int tries = 0; !opened && sharingViolation() && tries < kSharingRetries; ++tries) {
        QThread::msleep(kSharingRetryMilliseconds);
        opened = file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
#endif
    if (!opened) {
#ifndef Q_OS_WIN
        const int error = errno;
        const QString why = error == EACCES || error == EPERM
                                ? QStringLiteral("нет прав на чтение файла")
                                : systemError(error);
#else
        const QString why = file.error() == QFileDevice::PermissionsError
                                ? QStringLiteral("нет прав на чтение файла")
                                : file.errorString();
#endif
        throw TableFileError(QStringLiteral("Нельзя открыть таблицу %1: %2").arg(path, why));
    }
}

void DbfTable::Impl::load()
{
    QFile file(path);
    open(file);
    const qint64 expected = file.size();
    AlignedBuffer buffer;
    try {
        buffer = allocateAligned(expected);
    } catch (const std::bad_alloc&) {
        throw TableFileError(QStringLiteral("Таблица %1 слишком велика для памяти (%2 байт)")
                                 .arg(path)
                                 .arg(expected));
    }
    qint64 got = 0;
    while (got < expected) {
        const qint64 n = file.read(buffer.get() + got, expected - got);
        if (n < 0)
            throw TableFileError(
                QStringLiteral("Нельзя прочитать таблицу %1: %2").arg(path, file.errorString()));
        if (n == 0)
            break; // the file shrank since it was measured: what was read is the file
        got += n;
    }
    data = std::move(buffer);
    size = got;
    capacity = (qMax<qint64>(expected, 1) + 4095) / 4096 * 4096;
    lastByte = size > 0 ? data[size - 1] : 0;
    parse();
}

void DbfTable::Impl::loadHeader()
{
    QFile file(path);
    open(file);
    size = file.size();
    QByteArray head = file.read(kFileHeaderSize);
    if (head.size() == kFileHeaderSize) {
        const qint64 length =
            qMin<qint64>(le16(reinterpret_cast<const uchar*>(head.data()) + 8), size);
        if (length > head.size())
            head += file.read(length - head.size());
    }
    const QByteArray last = size > head.size() && file.seek(size - 1) ? file.read(1) : QByteArray();
    if (file.error() != QFileDevice::NoError)
        throw TableFileError(
            QStringLiteral("Нельзя прочитать таблицу %1: %2").arg(path, file.errorString()));
    if (head.size() < qMin<qint64>(size, kFileHeaderSize))
        size = head.size(); // the file shrank since it was measured: what was read is the file
    data = allocateAligned(head.size());
    std::memcpy(data.get(), head.constData(), size_t(head.size()));
    capacity = 0;
    recordsRead = false;
    lastByte = !last.isEmpty() ? last.at(0) : head.isEmpty() ? 0 : head.back();
    parse();
}

void DbfTable::Impl::parse()
{
    const auto* h = reinterpret_cast<const uchar*>(data.get());
    if (size < kFileHeaderSize)
        corrupt(QStringLiteral("файл короче заголовка (%1 байт)").arg(size));

    version = h[0];
    checkVersion(version, path);
    if (h[15] == 0x01)
        throw TableFileError(QStringLiteral("Таблица %1 зашифрована").arg(path));

    codePage = codePageOf(h[29], path);
    tables = &codePageTables(codePage);
    headerLength = le16(h + 8);
    recordLength = le16(h + 10);
    const bool vfp = isVisualFoxPro(version);

    if (headerLength < kFileHeaderSize + kDescriptorSize + 1)
        corrupt(QStringLiteral("длина заголовка %1 байт меньше наименьшей возможной (%2)")
                    .arg(headerLength)
                    .arg(kFileHeaderSize + kDescriptorSize + 1));
    if (headerLength > size)
        corrupt(QStringLiteral("длина заголовка %1 байт больше длины файла (%2 байт)")
                    .arg(headerLength)
                    .arg(size));
    if (recordLength == 0)
        corrupt(QStringLiteral("длина записи 0"));

    const RawFields raw =
        readDescriptors(h, headerLength, [&](const char* p, int n) { return decode(p, n); });
    if (raw.fields.isEmpty())
        corrupt(QStringLiteral("в заголовке нет ни одного поля"));

    auto sumOfWidths = [&](bool longCharacter) {
        qint64 sum = 0;
        for (const RawField& r : raw.fields)
            sum += widthOf(r, longCharacter);
        return sum;
    };
    // A C field with a non-zero decimal byte may carry the high byte of a long width; some
    // files use the byte for something else, so the long form is taken only when it is the
    // one that makes the fields fill the record exactly.
    bool longCharacter = false;
    qint64 sum = sumOfWidths(false);
    if (1 + sum != recordLength && 1 + sumOfWidths(true) == recordLength) {
        longCharacter = true;
        sum = sumOfWidths(true);
    }
    if (!raw.terminated && 1 + sum != recordLength)
        corrupt(QStringLiteral("описания полей выходят за длину заголовка (%1 байт)")
                    .arg(headerLength));
    if (recordLength < 1 + sum)
        corrupt(QStringLiteral("длина записи %1 байт меньше суммы длин полей (%2 байт)")
                    .arg(recordLength)
                    .arg(1 + sum));
    readOnlyReason = readOnlyReasonOf(h, headerLength, recordLength, raw, longCharacter, sum);

    allFields = fieldsOf(raw.fields, longCharacter);
    fields.clear();
    for (qsizetype i = 0; i < allFields.size(); ++i) {
        const RawField& r = raw.fields.at(i);
        const bool hidden = r.type == '0' || (vfp && (r.flags & 0x01));
        if (!hidden)
            fields.append(allFields.at(i));
    }

    blank = QByteArray(recordLength, ' ');
    for (const FieldInfo& f : allFields) {
        if (isBinaryType(f.type, f.width, vfp))
            std::memset(blank.data() + 1 + f.offset, 0, size_t(f.width));
    }

    // The count follows the file's size: records a writer added before it could update the
    // header are there, a count beyond the data is not, a partial last record is ignored.
    fileSlots = recordSlotsOf(size, headerLength, recordLength, lastByte);
    slotCount = recordsRead ? fileSlots : 0;
}

QByteArray DbfTable::Impl::encode(const QString& text, int width) const
{
    QByteArray out(width, ' ');
    const qsizetype n = qMin<qsizetype>(text.size(), width);
    for (qsizetype i = 0; i < n; ++i) {
        const uchar b = tables->encode[text.at(i).unicode()];
        out[i] = b ? char(b) : '?';
    }
    return out;
}

void DbfTable::Impl::refuseIfReadOnly() const
{
    if (!readOnlyReason.isEmpty())
        throw TableFileError(
            QStringLiteral("Таблица %1 открыта только для чтения: %2").arg(path, readOnlyReason));
}

template <typename Body> void DbfTable::Impl::underLock(Body&& body)
{
    refuseIfReadOnly();
    {
        // Under the lock this process already holds on the file (a save holding it from its
        // search to its post), else under one taken for this write alone.
        std::shared_ptr<TableWriteLock::Held> held = heldLockOf(lockKeyOf(path));
        std::optional<LockedFile> own;
        if (!held)
            own.emplace(path);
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
        const QByteArray last = recordLength == 1 ? file.read(fileSize - 1, 1) : QByteArray();
        const qint64 count =
            recordSlotsOf(fileSize, headerLength, recordLength, last.isEmpty() ? 0 : last.at(0));
        QList<std::pair<qint64, QByteArray>> written;
        QList<std::pair<qint64, QByteArray>> replaced; // what the writes covered, to put back
        const auto put = [&](qint64 offset, QByteArrayView bytes) {
            const qint64 inside = qMin<qint64>(bytes.size(), fileSize - offset);
            if (inside > 0)
                replaced.append({offset, file.read(offset, inside)});
            written.append({offset, bytes.toByteArray()});
            file.write(offset, bytes);
        };
        QByteArray head = header;
        try {
            const qint64 newCount = body(put, file, count);
            file.flushToDisk();
            // The header follows the data, so a reader that trusts the count never counts a
            // record that is not on disk yet.
            putHeaderDate(head.data(), QDate::currentDate());
            putLe32(head.data() + 4, quint32(newCount));
            file.write(1, QByteArrayView(head.constData() + 1, 7));
            file.flushToDisk();
        } catch (const TableFileError&) {
            // A write that failed half-way (a full disk, a file size limit) is taken back, so
            // that no part of it is ever read as a record.
            if (!written.isEmpty()) {
                try {
                    for (auto it = replaced.crbegin(); it != replaced.crend(); ++it)
                        file.write(it->first, it->second);
                    file.write(1, QByteArrayView(header.constData() + 1, 7));
                    file.truncate(fileSize);
                    file.flushToDisk();
                } catch (const TableFileError&) {
                    // the first error is the one to report
                }
            }
            throw;
        }
        if (followWrite(file, head, written))
            return;
    }
    Impl fresh;
    fresh.path = path;
    fresh.load();
    *this = std::move(fresh);
}

// Brings this view up to the file after a write without reading it all again (a post on a
// large table would otherwise cost a read of the whole file): the header as now written, the
// bytes this write put inside the part already held, and everything from the end of that part
// to the end of the file, which holds the records appended since, this copy's and any other's.
// Still under the lock, so no one writes meanwhile. False when the file is no longer the one
// held (it shrank, or the tail does not read): then the caller reads it all.
template <typename File>
bool DbfTable::Impl::followWrite(File& file, const QByteArray&,
                                 const QList<std::pair<qint64, QByteArray>>& written)
{
    if (!recordsRead)
        return true; // no record is held, so none is to be brought up to the file
    const qint64 held = headerLength + slotCount * recordLength;
    const qint64 fileSize = file.size();
    if (fileSize < held || size < held)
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

namespace {

// A bare table name lies in the program folder, never in the process's current folder.
QString absoluteTablePath(const QString& nameOrPath, const QString& programFolder)
{
    if (QFileInfo(nameOrPath).isAbsolute())
        return nameOrPath;
    QString path = programFolder;
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')) && !path.endsWith(QDir::separator()))
        path += QLatin1Char('/');
    return path + nameOrPath;
}

} // namespace

QString DbfTable::resolvePath(const QString& nameOrPath, const QString& programFolder)
{
    const QString found = findPath(nameOrPath, programFolder);
    if (found.isEmpty())
        throw TableFileError(QStringLiteral("Таблица %1 не найдена")
                                 .arg(absoluteTablePath(nameOrPath, programFolder)));
    return found;
}

QString DbfTable::findPath(const QString& nameOrPath, const QString& programFolder)
{
    const QString path = absoluteTablePath(nameOrPath, programFolder);
    const QFileInfo info(path);
#ifndef Q_OS_WIN
    if (info.isFile())
        return path;
#endif
    // Windows opens a file in any letter case; the name as it is on the disk is looked up all
    // the same, so that one file has one name (and one lock) whatever case a caller wrote.
    const QDir dir = info.dir();
    const QString fileName = info.fileName();
    const QStringList candidates = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    if (candidates.contains(fileName))
        return path;
    for (const QString& candidate : candidates) {
        if (candidate.compare(fileName, Qt::CaseInsensitive) == 0)
            return path.left(path.size() - fileName.size()) + candidate;
    }
    return info.isFile() ? path : QString();
}

DbfTable::DbfTable(const QString& path) : d(std::make_unique<Impl>())
{
    d->path = path;
    d->load();
}

DbfTable::DbfTable(const QString& path, Reading reading) : d(std::make_unique<Impl>())
{
    d->path = path;
    if (reading == Reading::HeaderOnly)
        d->loadHeader();
    else
        d->load();
}

DbfTable::DbfTable(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

DbfTable::~DbfTable() = default;

std::shared_ptr<const DbfTable> DbfTable::snapshot() const
{
    return std::shared_ptr<const DbfTable>(new DbfTable(std::make_unique<Impl>(*d)));
}

const QString& DbfTable::path() const
{
    return d->path;
}

const QList<FieldInfo>& DbfTable::fields() const
{
    return d->fields;
}

int DbfTable::fieldIndex(const QString& name) const
{
    int found = -1;
    for (qsizetype i = 0; i < d->fields.size(); ++i) {
        if (d->fields.at(i).name.compare(name, Qt::CaseInsensitive) == 0) {
            if (found >= 0)
                return -1; // a name the file holds twice names no field
            found = int(i);
        }
    }
    return found;
}

CodePage DbfTable::codePage() const
{
    return d->codePage;
}

int DbfTable::recordLength() const
{
    return int(d->recordLength);
}

qint64 DbfTable::fileSlots() const
{
    return d->fileSlots;
}

void DbfTable::refresh()
{
    Impl fresh;
    fresh.path = d->path;
    fresh.load();
    *d = std::move(fresh);
}

qint64 DbfTable::catchUp()
{
    const qint64 before = d->slotCount;
    QFile file(d->path);
    if (d->recordsRead && file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        ReadingFile reading(file);
        const QByteArray header = reading.read(0, kFileHeaderSize);
        const auto* h = reinterpret_cast<const uchar*>(header.constData());
        if (header.size() == kFileHeaderSize && h[0] == d->version &&
            le16(h + 8) == d->headerLength && le16(h + 10) == d->recordLength &&
            d->followWrite(reading, header, {}))
            return before;
    }
    refresh();
    return qMin(before, d->slotCount);
}

QByteArray DbfTable::recordInFile(qint64 recno) const
{
    const qint64 offset = d->headerLength + (recno - 1) * d->recordLength;
    QFile file(d->path);
    QByteArray bytes;
    if (recno >= 1 && file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) && file.seek(offset))
        bytes = file.read(d->recordLength);
    if (bytes.size() != d->recordLength)
        throw TableFileError(
            QStringLiteral("Нельзя прочитать запись %1 таблицы %2").arg(recno).arg(d->path));
    return bytes;
}

namespace {

// About the size of a core's second-level cache, so that a run of records is still there when
// the filter reaches it.
constexpr qint64 kScanBufferBytes = 256 * 1024;

} // namespace

void DbfTable::scan(
    const std::function<void(qint64 first, const char* records, qint64 count)>& chunk) const
{
    QFile file(d->path);
    d->open(file);
    const QByteArray header = file.read(kFileHeaderSize);
    const auto* h = reinterpret_cast<const uchar*>(header.constData());
    if (header.size() != kFileHeaderSize || h[0] != d->version || le16(h + 8) != d->headerLength ||
        le16(h + 10) != d->recordLength)
        throw TableFileError(
            QStringLiteral("Нельзя прочитать таблицу %1: структура таблицы изменилась с момента "
                           "открытия")
                .arg(d->path));
    // One buffer for every scan of a thread: fresh memory for each would cost a page fault
    // per page read.
    thread_local AlignedBuffer buffer;
    thread_local qint64 bufferBytes = 0;
    const qint64 perRun = qMax<qint64>(1, kScanBufferBytes / d->recordLength);
    if (bufferBytes < perRun * d->recordLength) {
        buffer = allocateAligned(perRun * d->recordLength);
        bufferBytes = perRun * d->recordLength;
    }
    if (!file.seek(d->headerLength))
        return;
    for (qint64 first = 1; first <= d->fileSlots;) {
        const qint64 wanted = qMin(perRun, d->fileSlots - first + 1) * d->recordLength;
        qint64 got = 0;
        while (got < wanted) {
            const qint64 n = file.read(buffer.get() + got, wanted - got);
            if (n < 0)
                throw TableFileError(QStringLiteral("Нельзя прочитать таблицу %1: %2")
                                         .arg(d->path, file.errorString()));
            if (n == 0)
                break;
            got += n;
        }
        const qint64 count = got / d->recordLength;
        if (count > 0)
            chunk(first, buffer.get(), count);
        if (got < wanted)
            return; // the file shrank since it was opened: what was read is the file
        first += count;
    }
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
        lock.m_held = std::make_shared<TableWriteLock::Held>(d->path);
        const std::lock_guard<std::mutex> guard(heldLocksMutex());
        heldLocks().insert(key, lock.m_held);
    }
    return lock;
}

qint64 DbfTable::recordSlots() const
{
    return d->slotCount;
}

bool DbfTable::isDeleted(qint64 recno) const
{
    return record(recno).front() == '*';
}

QByteArrayView DbfTable::record(qint64 recno) const
{
    if (recno < 1 || recno > d->slotCount)
        throw TableFileError(QStringLiteral("В таблице %1 нет записи %2").arg(d->path).arg(recno));
    if (!d->rewritten.isEmpty()) {
        const auto it = d->rewritten.constFind(recno);
        if (it != d->rewritten.constEnd())
            return QByteArrayView(it.value());
    }
    return QByteArrayView(d->data.get() + d->headerLength + (recno - 1) * d->recordLength,
                          d->recordLength);
}

Value DbfTable::fieldValue(QByteArrayView record, int field) const
{
    const FieldInfo& f = d->field(field);
    if (!f.readable || record.size() < 1 + f.offset + f.width)
        return Value();
    const char* p = record.data() + 1 + f.offset;
    switch (f.type) {
    case 'C': {
        qsizetype n = f.width;
        while (n > 0 && p[n - 1] == '\0')
            --n;
        qsizetype k = n;
        while (k > 0 && p[k - 1] == ' ')
            --k;
        return Value::text(k == 0 ? QString() : d->decode(p, n));
    }
    case 'N':
    case 'F': {
        double v = 0;
        return parseNumericField(p, f.width, v) ? Value::number(v) : Value();
    }
    case 'D': {
        QDate date;
        return parseDateField(p, f.width, date) ? Value::date(date) : Value();
    }
    case 'L':
        switch (p[0]) {
        case 'T':
        case 't':
        case 'Y':
        case 'y':
            return Value::logical(true);
        case 'F':
        case 'f':
        case 'N':
        case 'n':
            return Value::logical(false);
        default:
            return Value();
        }
    default:
        return Value();
    }
}

QString DbfTable::fieldText(QByteArrayView record, int field) const
{
    const FieldInfo& f = d->field(field);
    if (f.type != 'C' || record.size() < 1 + f.offset + f.width)
        return QString();
    const QByteArrayView text = withoutPadding(record.sliced(1 + f.offset, f.width));
    return d->decode(text.data(), text.size());
}

QByteArray DbfTable::blankRecord() const
{
    return d->blank;
}

void DbfTable::encodeField(QByteArray& record, int field, const Value& value,
                           const TextFormat& format) const
{
    const FieldInfo& f = d->field(field);
    if (record.size() != d->recordLength)
        throw TableFileError(QStringLiteral("Запись для таблицы %1 неверной длины").arg(d->path));
    auto refuse = [&](const QString& why) {
        throw ConversionError(QStringLiteral("Поле %1: %2").arg(f.name, why));
    };
    if (!f.readable) {
        const bool knownType = f.type == 'N' || f.type == 'F' || f.type == 'D' || f.type == 'L';
        refuse(knownType
                   ? QStringLiteral("поле типа «%1» шириной %2 байт не может хранить значения")
                         .arg(QLatin1Char(f.type))
                         .arg(f.width)
                   : QStringLiteral("тип поля «%1» не поддерживается").arg(QLatin1Char(f.type)));
    }
    QByteArray bytes;
    if (value.isNull()) {
        bytes = QByteArray(f.width, ' ');
    } else {
        switch (f.type) {
        case 'C':
            bytes = d->encode(toText(value, format), f.width);
            break;
        case 'N':
        case 'F': {
            if (value.kind() != Value::Kind::Number && value.kind() != Value::Kind::Text)
                refuse(QStringLiteral("нельзя записать в числовое поле значение %1")
                           .arg(toText(value, format)));
            const double number = toNumber(value, format);
            if (std::isfinite(number))
                bytes = formatNumeric(number, f.width, f.decimals);
            if (bytes.isEmpty()) {
                throw ConversionError(
                    QStringLiteral("Число %1 не помещается в поле %2 (ширина %3%4)")
                        .arg(toText(Value::number(number), format), f.name)
                        .arg(f.width)
                        .arg(f.decimals > 0
                                 ? QStringLiteral(", знаков после запятой %1").arg(f.decimals)
                                 : QString()));
            }
            break;
        }
        case 'D': {
            if (value.kind() != Value::Kind::Date && value.kind() != Value::Kind::Text)
                refuse(QStringLiteral("нельзя записать в поле даты значение %1")
                           .arg(toText(value, format)));
            const QDate date = toDate(value, format);
            if (!date.isValid() || date.year() < 1 || date.year() > 9999)
                refuse(QStringLiteral("неверная дата"));
            bytes = QStringLiteral("%1%2%3")
                        .arg(date.year(), 4, 10, QLatin1Char('0'))
                        .arg(date.month(), 2, 10, QLatin1Char('0'))
                        .arg(date.day(), 2, 10, QLatin1Char('0'))
                        .toLatin1();
            break;
        }
        case 'L':
            if (value.kind() != Value::Kind::Logical)
                refuse(QStringLiteral("нельзя записать в логическое поле значение %1")
                           .arg(toText(value, format)));
            bytes = QByteArray(1, value.logicalValue() ? 'T' : 'F');
            break;
        default:
            refuse(QStringLiteral("тип поля не поддерживается"));
        }
    }
    std::memcpy(record.data() + 1 + f.offset, bytes.constData(), size_t(f.width));
}

qint64 DbfTable::appendRecord(const QByteArray& record)
{
    if (record.size() != d->recordLength)
        throw TableFileError(QStringLiteral("Запись для таблицы %1 неверной длины").arg(d->path));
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
        throw TableFileError(QStringLiteral("Запись для таблицы %1 неверной длины").arg(d->path));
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

} // namespace store
