#include "tests/support/independentreaders.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>

namespace testsupport {

QString systemPython()
{
    static const QString debianPython = QStringLiteral("/usr/bin/python3");
    return QFile::exists(debianPython) ? debianPython : QStringLiteral("python3");
}

QJsonArray dbfreadRecords(const QString& path, QString* error)
{
    static const QString script = QStringLiteral(R"(
import dbfread, json, sys
t = dbfread.DBF(sys.argv[1], char_decode_errors="strict")
print(json.dumps([{k: (v.isoformat() if hasattr(v, "isoformat") else v) for k, v in r.items()}
                  for r in t]))
)");
    QProcess p;
    p.start(systemPython(), {QStringLiteral("-c"), script, path});
    const bool ran = p.waitForStarted(30000) && p.waitForFinished(120000) &&
                     p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ran) {
        if (error)
            *error = QString::fromUtf8(p.readAllStandardError()) + p.errorString();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

} // namespace testsupport
