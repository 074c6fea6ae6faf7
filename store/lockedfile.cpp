#include "store/lockedfile.h"

#include "store/dbftable.h"
#include "store/errors.h"
#include "store/windowsapi.h"

#include <QThread>

#include <cstring>
#include <mutex>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace store {

namespace fileio {

#ifdef Q_OS_WIN
bool sharingViolation()
{
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}
#endif

QString systemError(int error)
{
    switch (error) {
    case ENOSPC:
        return QStringLiteral("на диске нет места");
    case EFBIG:
        return QStringLiteral("файл достиг наибольшего допустимого размера");
#ifdef EDQUOT
    case EDQUOT:
        return QStringLiteral("исчерпана дисковая квота");
#endif
    case EROFS:
        return QStringLiteral("диск или папка доступны только для чтения");
    case EACCES:
    case EPERM:
        return QStringLiteral("нет прав на запись в файл");
    case EIO:
        return QStringLiteral("ошибка ввода-вывода диска");
    default:
        break;
    }
    return QString::fromLocal8Bit(std::strerror(error));
}

namespace {

// How the writes of this process wait for a lock, and how much of a save one hold of it takes.
struct WriteSettings
{
    LockWaiting waiting;
    SaveBatching batching;
};

std::mutex& writeSettingsMutex()
{
    static std::mutex m;
    return m;
}

WriteSettings& writeSettings()
{
    static WriteSettings settings;
    return settings;
}

std::function<void(const DiskStep&)>& diskStepRecorder()
{
    static std::function<void(const DiskStep&)> recorder;
    return recorder;
}

void record(const DiskStep& step)
{
    if (diskStepRecorder())
        diskStepRecorder()(step);
}

// How often a lock held by another copy is tried again while waiting for it.
constexpr int kLockRetryMilliseconds = 50;
// ... and how often by the copy next in line: the waiter that holds the mark, and the copy
// giving way to it. A lock left free between two tries is time the save of neither copy goes
// on, and one question to the system is cheap.
constexpr int kNextInLineRetryMilliseconds = 10;

// How long a copy about to take the lock lets a copy that marks that it waits go first. A
// save's batch holds the lock for a fraction of a second, so the waiter has it well within.
constexpr int kGiveWayMilliseconds = 1000;

#ifdef Q_OS_WIN
OVERLAPPED oneByteAt(qint64 offset)
{
    OVERLAPPED ov{};
    ov.Offset = DWORD(offset & 0xFFFFFFFF);
    ov.OffsetHigh = DWORD(offset >> 32);
    return ov;
}
#else
// Open-file-description locks where the system has them: a classic POSIX lock would be
// dropped when any other handle of this process on the same file is closed.
#ifdef F_OFD_SETLK
constexpr int kSetLock = F_OFD_SETLK;
constexpr int kGetLock = F_OFD_GETLK;
#else
constexpr int kSetLock = F_SETLK;
constexpr int kGetLock = F_GETLK;
#endif

struct flock oneByteAt(qint64 offset, short type)
{
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(offset);
    fl.l_len = 1;
    return fl;
}
#endif

} // namespace

// One opening's wait for its lock, the way the program asked for. It is begun at the first pause,
// so that a lock taken at once shows nothing, and ends with the opening's wait.
class LockWait
{
public:
    LockWait(const LockWaiting& waiting, const QString& path) : m_waiting(waiting), m_path(path) {}

    // Waits for the next try; false once the storekeeper asked to stop waiting.
    bool pause(int milliseconds)
    {
        if (!m_waiting.begin) {
            QThread::msleep(ulong(milliseconds));
            return true;
        }
        if (!m_wait)
            m_wait = m_waiting.begin(m_path);
        return m_wait->pause(milliseconds);
    }

private:
    const LockWaiting& m_waiting;
    const QString& m_path;
    std::unique_ptr<LockWaiting::Wait> m_wait;
};

void setDiskStepRecorder(std::function<void(const DiskStep&)> recorder)
{
    diskStepRecorder() = std::move(recorder);
}

LockedFile::LockedFile(const QString& path, TryOnce) : m_path(path)
{
    openForWriting();
    QString failure;
    m_locked = tryLockByte(kLockOffset, &failure);
    if (!failure.isEmpty())
        fail(failure);
}

void LockedFile::openForWriting()
{
#ifdef Q_OS_WIN
    int fd = -1;
    for (int tries = 0;; ++tries) {
        _wsopen_s(&fd, reinterpret_cast<const wchar_t*>(m_path.utf16()), _O_RDWR | _O_BINARY,
                  _SH_DENYNO, _S_IREAD | _S_IWRITE);
        if (fd >= 0 || !sharingViolation() || tries == kSharingRetries)
            break;
        QThread::msleep(kSharingRetryMilliseconds);
    }
    if (fd < 0)
        fail(QStringLiteral("нельзя открыть файл для записи: %1").arg(systemError(errno)));
    if (!m_file.open(fd, QIODevice::ReadWrite | QIODevice::Unbuffered,
                     QFileDevice::AutoCloseHandle)) {
        _close(fd);
        fail(QStringLiteral("нельзя открыть файл для записи"));
    }
    m_handle = reinterpret_cast<void*>(_get_osfhandle(fd));
#else
    const QByteArray native = QFile::encodeName(m_path);
    int fd;
    do {
        fd = ::open(native.constData(), O_RDWR | O_CLOEXEC);
    } while (fd == -1 && errno == EINTR);
    if (fd == -1)
        fail(QStringLiteral("нельзя открыть файл для записи: %1").arg(systemError(errno)));
    if (!m_file.open(fd, QIODevice::ReadWrite | QIODevice::Unbuffered,
                     QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        fail(QStringLiteral("нельзя открыть файл для записи (%1)").arg(m_file.errorString()));
    }
#endif
}

LockedFile::LockedFile(const QString& path) : m_path(path)
{
    openForWriting();
    const LockWaiting waiting = lockWaiting();
    const QDeadlineTimer deadline(waiting.limitMilliseconds);
    LockWait wait(waiting, m_path);
    // A copy that has just given way lets those that waited before it take the mark first:
    // they try it within one retry's time, so it tries the mark only after its first retry.
    bool mayMark = !giveWayToWaitingCopy(wait, deadline);
    bool marking = false; // this copy holds the mark that it waits
    try {
        QString failure;
        while (!tryLockByte(kLockOffset, &failure)) {
            if (!failure.isEmpty())
                fail(failure);
            // One waiter marks at a time; while another holds the mark this one waits as
            // anyone would, and takes the mark once that one has the lock.
            if (!marking && mayMark)
                marking = tryLockByte(kWaitMarkOffset);
            mayMark = true;
            waitOrGiveUp(wait, deadline,
                         marking ? kNextInLineRetryMilliseconds : kLockRetryMilliseconds);
        }
    } catch (...) {
        // A copy that gave up must not go on holding others back.
        if (marking)
            unlockByte(kWaitMarkOffset);
        throw;
    }
    if (marking)
        unlockByte(kWaitMarkOffset);
    m_locked = true;
}

LockedFile::~LockedFile()
{
    if (m_locked)
        unlockByte(kLockOffset);
    m_file.close();
}

qint64 LockedFile::size()
{
    return m_file.size();
}

QByteArray LockedFile::read(qint64 offset, qint64 length)
{
    if (!m_file.seek(offset))
        fail(QStringLiteral("ошибка чтения"));
    return m_file.read(length);
}

void LockedFile::write(qint64 offset, QByteArrayView bytes)
{
    record({DiskStep::Write, offset, bytes.size()});
#ifdef Q_OS_WIN
    if (!m_file.seek(offset) || m_file.write(bytes.data(), bytes.size()) != bytes.size())
        fail(QStringLiteral("ошибка записи (%1)").arg(m_file.errorString()));
#else
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(m_file.handle(), bytes.data() + done,
                                   size_t(bytes.size() - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(QStringLiteral("ошибка записи: %1").arg(systemError(n < 0 ? errno : ENOSPC)));
        done += n;
    }
#endif
}

void LockedFile::truncate(qint64 size)
{
#ifdef Q_OS_WIN
    const bool ok = m_file.resize(size);
#else
    int rc;
    do {
        rc = ::ftruncate(m_file.handle(), off_t(size));
    } while (rc == -1 && errno == EINTR);
    const bool ok = rc == 0;
#endif
    if (!ok)
        fail(QStringLiteral("ошибка записи: нельзя восстановить длину файла"));
}

void LockedFile::flushToDisk()
{
    record({DiskStep::Flush});
#ifdef Q_OS_WIN
    if (!FlushFileBuffers(HANDLE(m_handle)))
        fail(QStringLiteral("ошибка сброса на диск"));
#else
    if (::fsync(m_file.handle()) != 0)
        fail(QStringLiteral("ошибка сброса на диск: %1").arg(systemError(errno)));
#endif
}

QString flushOpenFileToDisk(QFile& file)
{
#ifdef Q_OS_WIN
    if (!FlushFileBuffers(HANDLE(_get_osfhandle(file.handle()))))
        return QStringLiteral("ошибка сброса на диск");
#else
    if (::fsync(file.handle()) != 0)
        return QStringLiteral("ошибка сброса на диск: %1").arg(systemError(errno));
#endif
    return {};
}

void LockedFile::fail(const QString& what) const
{
    throw TableFileError(QStringLiteral("Таблица %1: %2").arg(shownPath(m_path), what));
}

bool LockedFile::tryLockByte(qint64 offset, QString* failure)
{
#ifdef Q_OS_WIN
    OVERLAPPED ov = oneByteAt(offset);
    if (LockFileEx(HANDLE(m_handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &ov))
        return true;
    const DWORD error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING && failure)
        *failure = QStringLiteral("нельзя заблокировать файл (код ошибки %1)").arg(error);
#else
    struct flock fl = oneByteAt(offset, F_WRLCK);
    int error = 0;
    do {
        if (::fcntl(m_file.handle(), kSetLock, &fl) == 0)
            return true;
        error = errno;
    } while (error == EINTR);
    if (error != EAGAIN && error != EACCES && failure)
        *failure = QStringLiteral("нельзя заблокировать файл (%1)").arg(systemError(error));
#endif
    return false;
}

void LockedFile::unlockByte(qint64 offset)
{
#ifdef Q_OS_WIN
    OVERLAPPED ov = oneByteAt(offset);
    UnlockFileEx(HANDLE(m_handle), 0, 1, 0, &ov);
#else
    struct flock fl = oneByteAt(offset, F_UNLCK);
    ::fcntl(m_file.handle(), kSetLock, &fl);
#endif
}

bool LockedFile::lockedByAnother(qint64 offset)
{
#ifdef Q_OS_WIN
    // Windows has no asking without taking: the byte is taken and let go at once. A lock
    // refused for another reason counts as free, so that it never holds a save back.
    QString failure;
    if (tryLockByte(offset, &failure)) {
        unlockByte(offset);
        return false;
    }
    return failure.isEmpty();
#else
    struct flock fl = oneByteAt(offset, F_WRLCK);
    int rc;
    do {
        rc = ::fcntl(m_file.handle(), kGetLock, &fl);
    } while (rc == -1 && errno == EINTR);
    return rc == 0 && fl.l_type != F_UNLCK;
#endif
}

bool LockedFile::giveWayToWaitingCopy(LockWait& wait, const QDeadlineTimer& deadline)
{
    // Nobody waiting costs one question to the system, and no wait.
    if (!lockedByAnother(kWaitMarkOffset))
        return false;
    qint64 most = deadline.remainingTime();
    if (most < 0 || most > kGiveWayMilliseconds)
        most = kGiveWayMilliseconds;
    const QDeadlineTimer turn(most);
    // The waiter lets its mark go as soon as it has the lock; a lock taken while the mark
    // stays is a third copy's turn, which this one now queues behind as anyone would.
    while (lockedByAnother(kWaitMarkOffset) && !lockedByAnother(kLockOffset)) {
        const qint64 left = turn.remainingTime();
        if (left == 0)
            break;
        if (!wait.pause(int(qMin<qint64>(left, kNextInLineRetryMilliseconds))))
            giveUpBusy();
    }
    return true;
}

void LockedFile::waitOrGiveUp(LockWait& wait, const QDeadlineTimer& deadline,
                              int milliseconds) const
{
    const qint64 left = deadline.remainingTime();
    if (left == 0 || !wait.pause(int(left < 0 ? milliseconds : qMin<qint64>(left, milliseconds))))
        giveUpBusy();
}

void LockedFile::giveUpBusy() const
{
    throw TableFileError(QStringLiteral("Таблица %1 занята: в неё сейчас записывает другая копия "
                                        "программы. Ничего не записано; повторите сохранение.")
                             .arg(shownPath(m_path)));
}

} // namespace fileio

void setLockWaiting(const LockWaiting& waiting)
{
    const std::lock_guard<std::mutex> guard(fileio::writeSettingsMutex());
    fileio::writeSettings().waiting = waiting;
}

LockWaiting lockWaiting()
{
    const std::lock_guard<std::mutex> guard(fileio::writeSettingsMutex());
    return fileio::writeSettings().waiting;
}

void setSaveBatching(const SaveBatching& batching)
{
    const std::lock_guard<std::mutex> guard(fileio::writeSettingsMutex());
    fileio::writeSettings().batching = batching;
}

SaveBatching saveBatching()
{
    const std::lock_guard<std::mutex> guard(fileio::writeSettingsMutex());
    return fileio::writeSettings().batching;
}

} // namespace store
