#include "store/dbftable.h"

#include "store/codepage.h"
#include "store/dbfformat.h"
#include "store/dbfheader.h"
#include "store/dbftableimpl.h"
#include "store/errors.h"
#include "store/lockedfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstring>
#include <new>

#ifndef Q_OS_WIN
#include <cerrno>
#endif
#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

// Reading a table file: opening it, its header, the records held, and streaming them.
namespace store {

using namespace dbfformat;
using namespace dbfheader;
using fileio::systemError;
#ifdef Q_OS_WIN
using fileio::kSharingRetries;
using fileio::kSharingRetryMilliseconds;
using fileio::sharingViolation;
#endif

namespace {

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

} // namespace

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

void DbfTable::Impl::open(QFile& file) const
{
    if (!file.exists())
        throw TableFileError(QStringLiteral("Таблица %1 не найдена").arg(shownPath(path)));
    // Opening a pipe for reading would wait for a writer for ever.
    const QFileInfo info(path);
    if (!info.isFile())
        throw TableFileError(
            QStringLiteral("Нельзя открыть таблицу %1: %2").arg(shownPath(path), notAFile(info)));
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
        throw TableFileError(
            QStringLiteral("Нельзя открыть таблицу %1: %2").arg(shownPath(path), why));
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
                                 .arg(shownPath(path))
                                 .arg(expected));
    }
    qint64 got = 0;
    while (got < expected) {
        const qint64 n = file.read(buffer.get() + got, expected - got);
        if (n < 0)
            throw TableFileError(QStringLiteral("Нельзя прочитать таблицу %1: %2")
                                     .arg(shownPath(path), file.errorString()));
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
        throw TableFileError(QStringLiteral("Нельзя прочитать таблицу %1: %2")
                                 .arg(shownPath(path), file.errorString()));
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
        throw TableFileError(QStringLiteral("Таблица %1 зашифрована").arg(shownPath(path)));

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
                                 .arg(shownPath(absoluteTablePath(nameOrPath, programFolder))));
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

void DbfTable::requireReadable(int field) const
{
    const FieldInfo& f = d->field(field);
    if (f.readable)
        return;
    const QString width =
        f.width == 0 ? QStringLiteral("нулевой ширины") : QStringLiteral("шириной %1").arg(f.width);
    throw TableFileError(QStringLiteral("В таблице %1 поле %2 типа %3 %4 не может быть прочитано: "
                                        "читаются поля типов C, N, F, D (шириной 8) и L (шириной "
                                        "1)")
                             .arg(shownPath(d->path), f.name, QChar(QLatin1Char(f.type)), width));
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
    fresh.wholeReads = d->wholeReads + 1;
    *d = std::move(fresh);
}

int DbfTable::wholeReads() const
{
    return d->wholeReads;
}

QByteArray DbfTable::recordInFile(qint64 recno) const
{
    const qint64 offset = d->headerLength + (recno - 1) * d->recordLength;
    QFile file(d->path);
    if (recno < 1 || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw TableFileError(QStringLiteral("Нельзя прочитать запись %1 таблицы %2")
                                 .arg(recno)
                                 .arg(shownPath(d->path)));
    if (offset + d->recordLength > file.size())
        return {}; // the file no longer reaches it
    QByteArray bytes;
    if (file.seek(offset))
        bytes = file.read(d->recordLength);
    if (bytes.size() != d->recordLength)
        throw TableFileError(QStringLiteral("Нельзя прочитать запись %1 таблицы %2")
                                 .arg(recno)
                                 .arg(shownPath(d->path)));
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
                .arg(shownPath(d->path)));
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
                                         .arg(shownPath(d->path), file.errorString()));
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
        throw TableFileError(
            QStringLiteral("В таблице %1 нет записи %2").arg(shownPath(d->path)).arg(recno));
    if (!d->rewritten.isEmpty()) {
        const auto it = d->rewritten.constFind(recno);
        if (it != d->rewritten.constEnd())
            return QByteArrayView(it.value());
    }
    return QByteArrayView(d->data.get() + d->headerLength + (recno - 1) * d->recordLength,
                          d->recordLength);
}

} // namespace store
