#pragma once

// Reading what the program wrote with programs of others: pdftotext (poppler-utils), Python's
// csv module and openpyxl.

#include <QString>
#include <QStringList>

namespace documentstest {

// Runs a program and returns its standard output (UTF-8); fails the test when it fails.
QString run(const QString& program, const QStringList& arguments);

// The text of a PDF file as pdftotext finds it, pages kept apart by form feeds.
QString pdfText(const QString& path);
// A PDF's page count and whether its first page is wider than high (pdfinfo).
struct PdfInfo
{
    int pages = 0;
    bool landscape = false;
};
PdfInfo pdfInfo(const QString& path);

// Runs a Python script on the system interpreter with the file as sys.argv[1].
QString python(const QString& script, const QString& path);

} // namespace documentstest
