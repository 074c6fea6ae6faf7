#include "store/dbftable.h"

#include "store/dbfformat.h"
#include "store/errors.h"
#include "store/lockedfile.h"
#include "store/windowsapi.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>

#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#endif

// Creation of a new table: its header from the columns, built beside its place and put there
// without ever replacing a file.
namespace store {

namespace {

using namespace dbfformat;
using fileio::LockedFile;
using fileio::systemError;

// The engine's own tables stay inside what every common reader takes.
constexpr int kMaxCreateFields = 128;
constexpr int kMaxCreateRecordLength = 4000;

// The header of a new empty table with the columns (its end marker included); refuse is told
// why the columns cannot make a table.
template <typename Refuse>
QByteArray newTableHeader(const QList<ColumnDef>& columns, const Refuse& refuse)
{
    if (columns.isEmpty())
        refuse(QStringLiteral("нет ни одного поля"));
    if (columns.size() > kMaxCreateFields)
        refuse(QStringLiteral("полей больше %1").arg(kMaxCreateFields));

    QByteArray header(int(kFileHeaderSize + kDescriptorSize * columns.size() + 1), '\0');
    QStringList names;
    int recordLength = 1;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const ColumnDef& c = columns.at(i);
        const QString name = c.name.toUpper();
        bool nameOk = !name.isEmpty() && name.size() <= 10 && name.at(0) >= QLatin1Char('A') &&
                      name.at(0) <= QLatin1Char('Z');
        for (const QChar ch : name)
            nameOk = nameOk &&
                     ((ch >= QLatin1Char('A') && ch <= QLatin1Char('Z')) ||
                      (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) || ch == QLatin1Char('_'));
        if (!nameOk)
            refuse(QStringLiteral("неверное имя поля «%1» (латинские буквы, цифры и _, "
                                  "не длиннее 10 знаков)")
                       .arg(c.name));
        if (names.contains(name))
            refuse(QStringLiteral("поле %1 указано дважды").arg(name));
        names.append(name);
        int width = c.width;
        int decimals = c.decimals;
        switch (c.type) {
        case 'C':
            if (width < 1 || width > 254)
                refuse(
                    QStringLiteral("ширина поля %1 (%2) вне пределов 1..254").arg(name).arg(width));
            decimals = 0;
            break;
        case 'N':
            if (width < 1 || width > 20)
                refuse(
                    QStringLiteral("ширина поля %1 (%2) вне пределов 1..20").arg(name).arg(width));
            if (decimals < 0 || decimals > 15 || (decimals > 0 && decimals > width - 2))
                refuse(QStringLiteral("неверное число знаков после запятой поля %1 (%2)")
                           .arg(name)
                           .arg(decimals));
            break;
        case 'D':
            if (width != 0 && width != 8)
                refuse(QStringLiteral("ширина поля даты %1 должна быть 8").arg(name));
            width = 8;
            decimals = 0;
            break;
        default:
            refuse(QStringLiteral("неизвестный тип поля %1 «%2»")
                       .arg(name, QString(QLatin1Char(c.type))));
        }
        char* d = header.data() + kFileHeaderSize + kDescriptorSize * i;
        const QByteArray ascii = name.toLatin1();
        std::memcpy(d, ascii.constData(), size_t(ascii.size()));
        d[11] = c.type;
        d[16] = char(width);
        d[17] = char(decimals);
        recordLength += width;
    }
    if (recordLength > kMaxCreateRecordLength)
        refuse(QStringLiteral("длина записи %1 больше %2")
                   .arg(recordLength)
                   .arg(kMaxCreateRecordLength));

    header[0] = 0x03;
    putHeaderDate(header.data(), QDate::currentDate());
    putLe32(header.data() + 4, 0);
    putLe16(header.data() + 8, quint16(header.size()));
    putLe16(header.data() + 10, quint16(recordLength));
    header[29] = char(0xC9);
    header[header.size() - 1] = kTerminator;
    header.append(kEndMarker);
    return header;
}

// What the storekeeper is told when a file cannot be made or written in the program folder.
QString folderError(int error, const QFile& file)
{
#ifndef Q_OS_WIN
    switch (error) {
    case EACCES:
    case EPERM:
        return QStringLiteral("нет права записи в папку программы");
    case EROFS:
        return QStringLiteral("папка программы доступна только для чтения");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("папка программы не найдена");
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG:
    case EIO:
        return systemError(error);
    default:
        break;
    }
#else
    (void)error;
    // The failed call's own code, which Qt leaves behind.
    switch (GetLastError()) {
    case ERROR_ACCESS_DENIED:
        return QStringLiteral("нет права записи в папку программы");
    case ERROR_WRITE_PROTECT:
        return QStringLiteral("папка программы доступна только для чтения");
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return QStringLiteral("папка программы не найдена");
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return QStringLiteral("на диске нет места");
    default:
        break;
    }
#endif
    return file.errorString();
}

// Puts the finished file temporary (whose bytes are header) at path unless a file is there
// already, which is told as a table that exists.
template <typename Refuse>
void placeWithoutReplacing(const QString& temporary, const QString& path, const QByteArray& header,
                           const Refuse& refuse)
{
    const auto exists = [&] {
        throw TableFileError(QStringLiteral("Таблица %1 уже существует").arg(shownPath(path)));
    };
#ifdef Q_OS_WIN
    (void)header; // renaming is offered everywhere on Windows
    if (MoveFileExW(reinterpret_cast<const wchar_t*>(temporary.utf16()),
                    reinterpret_cast<const wchar_t*>(path.utf16()), MOVEFILE_WRITE_THROUGH))
        return;
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        exists();
    if (error == ERROR_ACCESS_DENIED)
        refuse(QStringLiteral("нет права записи в папку программы"));
    refuse(QStringLiteral("нельзя переименовать файл (код ошибки %1)").arg(error));
#else
    const QByteArray from = QFile::encodeName(temporary);
    const QByteArray to = QFile::encodeName(path);
    if (::link(from.constData(), to.constData()) == 0)
        return; // the temporary name goes when the caller removes it
    int error = errno;
    if (error == EEXIST)
        exists();
#ifdef RENAME_NOREPLACE
    // File systems without hard links (FAT, some network shares) may still rename safely.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return;
    error = errno;
    if (error == EEXIST)
        exists();
#endif
    if (error == EPERM || error == EINVAL || error == ENOSYS || error == ENOTSUP ||
        error == EOPNOTSUPP) {
        // The file system offers neither: as a last resort the table is made in its place,
        // exclusively, and written there.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            if (errno == EEXIST)
                exists();
            refuse(folderError(errno, file));
        }
        if (file.write(header) != header.size() || ::fsync(file.handle()) != 0) {
            const QString why = folderError(errno, file);
            file.close();
            file.remove();
            refuse(why);
        }
        return;
    }
    refuse(error == EACCES ? QStringLiteral("нет права записи в папку программы")
           : error == EROFS ? QStringLiteral("папка программы доступна только для чтения")
                            : systemError(error));
#endif
}

// A copy killed while it built a table leaves the file under its own name. A creation takes
// at most a few seconds from opening that file to putting it in place, so one untouched this
// long belongs to no live copy.
constexpr qint64 kLeftoverAgeSeconds = 10 * 60;

// The name a creation builds a table under: "~<table file name>.<process id>-<8 hex>.tmp".
QString temporaryNameOf(const QString& fileName)
{
    return QStringLiteral("~%1.%2-%3.tmp")
        .arg(fileName)
        .arg(QCoreApplication::applicationPid())
        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

// Removes from folder the files of killed creations: names made as temporaryNameOf makes
// them, untouched for kLeftoverAgeSeconds. A file that cannot be removed is left for the next.
void removeLeftoversOfKilledCreations(const QDir& folder)
{
    static const QRegularExpression pattern(QStringLiteral("^~.+\\.[0-9]+-[0-9a-f]{8}\\.tmp$"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QFileInfoList candidates = folder.entryInfoList(
        {QStringLiteral("~*.tmp")}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo& candidate : candidates) {
        if (pattern.match(candidate.fileName()).hasMatch() &&
            candidate.lastModified().toUTC().secsTo(now) > kLeftoverAgeSeconds)
            QFile::remove(candidate.filePath());
    }
}

} // namespace

void DbfTable::create(const QString& path, const QList<ColumnDef>& columns)
{
    auto refuse = [&](const QString& why) {
        throw TableFileError(
            QStringLiteral("Нельзя создать таблицу %1: %2").arg(shownPath(path), why));
    };
    const QByteArray header = newTableHeader(columns, refuse);

    const QFileInfo target(path);
    if (target.exists() && !target.isFile())
        refuse(notAFile(target));
    if (!target.exists() && target.isSymLink())
        refuse(QStringLiteral("на месте файла таблицы лежит ссылка на несуществующий файл %1")
                   .arg(target.symLinkTarget()));
    if (target.exists() && target.size() > 0)
        throw TableFileError(QStringLiteral("Таблица %1 уже существует").arg(shownPath(path)));
    if (target.exists()) {
        // A file without a single byte is what a creation cut short by a power loss leaves
        // (before it was built beside its place, or by another program): it is written again
        // under the table's lock, so that of several copies finding it only the first does.
        LockedFile file(path);
        if (file.size() == 0) {
            file.write(0, header);
            file.flushToDisk();
        }
        return;
    }

    // Built complete under a name of its own in the same folder, flushed, and only then put in
    // place by an operation that never replaces a file: another copy sees either no table or
    // the whole of it, and of two copies creating it at once one wins and the other is told
    // that it exists.
    removeLeftoversOfKilledCreations(target.dir());
    const QString temporary = target.dir().filePath(temporaryNameOf(target.fileName()));
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        refuse(folderError(errno, file));
    struct TemporaryNameRemoved
    {
        QFile& file;
        ~TemporaryNameRemoved()
        {
            file.close();
            QFile::remove(file.fileName());
        }
    } temporaryNameRemoved{file};
    bool ok = file.write(header) == header.size();
#ifndef Q_OS_WIN
    ok = ok && ::fsync(file.handle()) == 0;
#else
    ok = ok && FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle())));
#endif
    if (!ok)
        refuse(folderError(errno, file));
    file.close();
    placeWithoutReplacing(temporary, path, header, refuse);
}

} // namespace store
