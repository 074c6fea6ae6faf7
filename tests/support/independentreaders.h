#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <QStringList>

namespace testsupport {

// The interpreter that carries Debian's independent table readers (python3-dbfread,
// python3-dbf): the system's own, which a python3 earlier on PATH (pyenv, a venv) does not
// share its modules with.
QString systemPython();

// How one of the build machine's own programs (python3, pdftotext, pdfinfo, ogrinfo) ran on the
// files a test wrote.
struct ReaderRun
{
    bool finished = false; // started and ended by itself within the time given
    int exitCode = -1;
    QByteArray out;
    QByteArray err; // what it printed there, or why it did not run
    bool ok() const { return finished && exitCode == 0; }
};

// Runs such a reader with the arguments, standard output and error collected. Under Wine the
// Windows build of a test has the Linux program run on the Linux side (through the spool that
// scripts/windows runs, else through Wine itself): its arguments that are absolute Windows
// paths (C:/..., Z:\...) are given as the Unix paths of the same files, and its output comes
// back through files.
ReaderRun runReader(const QString& program, const QStringList& arguments, int timeoutMs = 120000);

// Whether such a reader is on the build machine's PATH.
bool readerInstalled(const QString& program);

// The live records of a table as dbfread reads them: one object per record, field name to
// value (texts as dbfread decodes them, dates as "YYYY-MM-DD", blanks as null). A table that
// dbfread refuses, or no dbfread: an empty array, with the reason in *error when given.
QJsonArray dbfreadRecords(const QString& path, QString* error = nullptr);

} // namespace testsupport
