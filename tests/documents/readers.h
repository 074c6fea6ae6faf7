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

// The words of a PDF's tables that cross a line of their cell or come nearer to it than half a
// millimetre, as "page N: word". The pages are rendered by pdftoppm, in which the table's rows
// are found as the bands between its long horizontal lines and the cells' edges as the vertical
// lines across a band; the words and their boxes come from pdftotext, which finds a word whole
// where the page shows it cut at a cell's edge. tableRows counts the bands with cells found, so
// that a check that found no table at all does not pass.
struct CellEdges
{
    QStringList crossing;
    int tableRows = 0;
};
CellEdges wordsAtCellEdges(const QString& pdf);

// Runs a Python script on the system interpreter with the file as sys.argv[1].
QString python(const QString& script, const QString& path);

} // namespace documentstest
