#include "tests/documents/readers.h"

#include "tests/support/independentreaders.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace documentstest {

QString run(const QString& program, const QStringList& arguments)
{
    const testsupport::ReaderRun reader = testsupport::runReader(program, arguments);
    if (!reader.ok()) {
        ADD_FAILURE() << program.toStdString() << " failed: " << reader.err.toStdString();
        return {};
    }
    return QString::fromUtf8(reader.out);
}

QString pdfText(const QString& path)
{
    return run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"),
                                             QStringLiteral("UTF-8"), path, QStringLiteral("-")});
}

PdfInfo pdfInfo(const QString& path)
{
    const QString text = run(QStringLiteral("pdfinfo"), {path});
    PdfInfo info;
    const QRegularExpressionMatch pages =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(text);
    info.pages = pages.hasMatch() ? pages.captured(1).toInt() : 0;
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+)")).match(text);
    info.landscape = size.hasMatch() && size.captured(1).toDouble() > size.captured(2).toDouble();
    return info;
}

QString python(const QString& script, const QString& path)
{
    return run(testsupport::systemPython(), {QStringLiteral("-c"), script, path});
}

} // namespace documentstest
