#pragma once

#include "documents/document.h"

#include <QString>

class QPagedPaintDevice;
class QPrinter;

namespace documents {

// Lists on paper: A4, the title and header lines on the first page, the column headings at
// the top of every page, "Лист N из M" at the foot of every page, the totals and closing lines
// after the last row. Texts too long for their column wrap; the columns take their texts'
// widths and share the page when they are wider, in landscape when portrait is too narrow for
// them, in a smaller type when even landscape is. Text is drawn as text (it can be found and
// copied in a PDF).

// Gives the printer the page size, orientation and margins the document needs, and its name.
void setUpPrinter(QPrinter& printer, const Document& document);

// Paints the document on the device's pages, as they are set up; returns the pages painted.
int paintDocument(const Document& document, QPagedPaintDevice& device);

// The document as a PDF file (written whole, then put in place; DocumentError on failure).
void writePdf(const Document& document, const QString& path);

} // namespace documents
