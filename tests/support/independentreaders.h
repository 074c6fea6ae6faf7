#pragma once

#include <QJsonArray>
#include <QString>

namespace testsupport {

// The interpreter that carries Debian's independent table readers (python3-dbfread,
// python3-dbf): the system's own, which a python3 earlier on PATH (pyenv, a venv) does not
// share its modules with.
QString systemPython();

// The live records of a table as dbfread reads them: one object per record, field name to
// value (texts as dbfread decodes them, dates as "YYYY-MM-DD", blanks as null). A table that
// dbfread refuses, or no dbfread: an empty array, with the reason in *error when given.
QJsonArray dbfreadRecords(const QString& path, QString* error = nullptr);

} // namespace testsupport
