#include "tests/support/independentreaders.h"

#include <QFile>

namespace testsupport {

QString systemPython()
{
    static const QString debianPython = QStringLiteral("/usr/bin/python3");
    return QFile::exists(debianPython) ? debianPython : QStringLiteral("python3");
}

} // namespace testsupport
