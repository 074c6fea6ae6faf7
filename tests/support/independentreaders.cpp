#include "tests/support/independentreaders.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace testsupport {

QString systemPython()
{
    static const QString debianPython = QStringLiteral("/usr/bin/python3");
#ifdef Q_OS_WIN
    return debianPython; // a path on the Linux side, which runReader starts through Wine
#else
    return QFile::exists(debianPython) ? debianPython : QStringLiteral("python3");
#endif
}

#ifdef Q_OS_WIN
namespace {

// Wine's own functions for the Unix side of its drives; absent on Windows itself.
using UnixFileName = char*(__cdecl*)(const wchar_t*);
using DosFileName = wchar_t*(__cdecl*)(const char*);

template <typename Function> Function wineFunction(const char* name)
{
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

// The Unix path of a Windows one, or an empty text.
QByteArray unixPath(const QString& windowsPath)
{
    static const auto toUnix = wineFunction<UnixFileName>("wine_get_unix_file_name");
    if (!toUnix)
        return {};
    char* converted = toUnix(reinterpret_cast<const wchar_t*>(windowsPath.utf16()));
    if (!converted)
        return {};
    QByteArray path(converted);
    HeapFree(GetProcessHeap(), 0, converted);
    return path;
}

QString dosPath(const QByteArray& unix)
{
    static const auto toDos = wineFunction<DosFileName>("wine_get_dos_file_name");
    if (!toDos)
        return {};
    wchar_t* converted = toDos(unix.constData());
    if (!converted)
        return {};
    const QString path = QString::fromWCharArray(converted);
    HeapFree(GetProcessHeap(), 0, converted);
    return path;
}

QByteArray shellQuoted(const QByteArray& word)
{
    QByteArray quoted = word;
    quoted.replace('\'', "'\\''");
    return '\'' + quoted + '\'';
}

// Starts the shell script. scripts/windows runs a spool on the Linux side (its folder named by
// SKLAD_READER_SPOOL) that runs each script put there: the Windows process then starts no Unix
// process itself, which under Wine now and then left a test ending with a wrong exit code after
// every case had passed. Without the spool, Wine starts the shell.
bool startScript(const QByteArray& unixScript)
{
    const QString spool = qEnvironmentVariable("SKLAD_READER_SPOOL");
    if (!spool.isEmpty()) {
        const QString name =
            QDir(spool).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
        QFile request(name + QStringLiteral(".part"));
        if (!request.open(QIODevice::WriteOnly) || request.write(unixScript) != unixScript.size())
            return false;
        request.close();
        return QFile::rename(request.fileName(), name + QStringLiteral(".request"));
    }
    const QString shell = dosPath("/bin/sh");
    std::wstring commandLine = (QLatin1Char('"') + shell + QStringLiteral("\" \"") +
                                QString::fromUtf8(unixScript) + QLatin1Char('"'))
                                   .toStdWString();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (shell.isEmpty() ||
        !CreateProcessW(reinterpret_cast<const wchar_t*>(shell.utf16()), commandLine.data(),
                        nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
        return false;
    if (started.hProcess)
        CloseHandle(started.hProcess);
    if (started.hThread)
        CloseHandle(started.hThread);
    return true;
}

ReaderRun failed(const QString& why)
{
    ReaderRun run;
    run.err = why.toUtf8();
    return run;
}

// A Unix program started for a Windows process gives back no handle to wait on nor pipes to
// read: a shell script runs the reader with its output in files and, once it ended, moves its
// exit status into place, which is waited for here.
ReaderRun runThroughWine(const QString& program, const QStringList& arguments, int timeoutMs)
{
    QTemporaryDir work;
    const QByteArray unixWork = unixPath(work.path());
    if (!work.isValid() || unixWork.isEmpty())
        return failed(QStringLiteral("not under Wine: the Linux readers cannot be started"));
    static const QRegularExpression windowsPath(QStringLiteral("^[A-Za-z]:[/\\\\]"));
    QByteArray command = shellQuoted(program.toUtf8());
    for (const QString& argument : arguments) {
        const QByteArray unix =
            windowsPath.match(argument).hasMatch() ? unixPath(argument) : argument.toUtf8();
        command += ' ' + shellQuoted(unix);
    }
    const QByteArray at = unixWork + '/';
    const QByteArray script =
        "export PATH=/usr/bin:/bin PYTHONIOENCODING=utf-8 LC_ALL=C.UTF-8\n" + command + " >" +
        shellQuoted(at + "out") + " 2>" + shellQuoted(at + "err") + " </dev/null\n" + "echo $? >" +
        shellQuoted(at + "status.part") + " && mv " + shellQuoted(at + "status.part") + ' ' +
        shellQuoted(at + "status") + '\n';
    QFile scriptFile(work.filePath(QStringLiteral("run.sh")));
    if (!scriptFile.open(QIODevice::WriteOnly) || scriptFile.write(script) != script.size())
        return failed(scriptFile.errorString());
    scriptFile.close();

    if (!startScript(unixPath(scriptFile.fileName())))
        return failed(QStringLiteral("could not start %1 through Wine").arg(program));

    ReaderRun run;
    QFile status(work.filePath(QStringLiteral("status")));
    for (QDeadlineTimer deadline(timeoutMs); !status.exists(); QThread::msleep(20)) {
        if (deadline.hasExpired())
            return failed(QStringLiteral("%1 did not end in time").arg(program));
    }
    if (!status.open(QIODevice::ReadOnly))
        return failed(status.errorString());
    bool number = false;
    run.exitCode = status.readAll().trimmed().toInt(&number);
    run.finished = number;
    QFile out(work.filePath(QStringLiteral("out")));
    QFile err(work.filePath(QStringLiteral("err")));
    if (out.open(QIODevice::ReadOnly))
        run.out = out.readAll();
    if (err.open(QIODevice::ReadOnly))
        run.err = err.readAll();
    return run;
}

} // namespace
#endif

ReaderRun runReader(const QString& program, const QStringList& arguments, int timeoutMs)
{
#ifdef Q_OS_WIN
    return runThroughWine(program, arguments, timeoutMs);
#else
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    ReaderRun run;
    run.finished = process.waitForStarted(30000) && process.waitForFinished(timeoutMs) &&
                   process.exitStatus() == QProcess::NormalExit;
    run.exitCode = run.finished ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    if (!run.finished)
        run.err += process.errorString().toUtf8();
    return run;
#endif
}

bool readerInstalled(const QString& program)
{
#ifdef Q_OS_WIN
    return runReader(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"), QStringLiteral("command -v \"$0\""), program})
        .ok();
#else
    return !QStandardPaths::findExecutable(program).isEmpty();
#endif
}

QJsonArray dbfreadRecords(const QString& path, QString* error)
{
    static const QString script = QStringLiteral(R"(
import dbfread, json, sys
t = dbfread.DBF(sys.argv[1], char_decode_errors="strict")
print(json.dumps([{k: (v.isoformat() if hasattr(v, "isoformat") else v) for k, v in r.items()}
                  for r in t]))
)");
    const ReaderRun run = runReader(systemPython(), {QStringLiteral("-c"), script, path});
    if (!run.ok()) {
        if (error)
            *error = QString::fromUtf8(run.err);
        return {};
    }
    return QJsonDocument::fromJson(run.out).array();
}

} // namespace testsupport
