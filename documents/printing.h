#pragma once

#include "documents/document.h"

#include <QString>

class QPagedPaintDevice;
class QPrinter;

namespace platform {
class Progress;
}

namespace documents {

// Lists on paper: A4, the title and header lines on the first page, the column headings at
// the top of every page, "Лист N из M" at the foot of every page, the totals and closing lines
// after the last row. Texts too long for their column wrap; the columns take their texts'
// widths and share the page when they are wider, in landscape when portrait is too narrow for
// them, in a smaller type when even landscape is. Text is drawn as text (it can be found and
// copied in a PDF).

// Gives the printer the page size, orientation and margins the document needs, and its name.
void setUpPrinter(QPrinter& printer, const Document& document);

// Paints the document on the device's pages, as they are set up; returns the pages painted,
// 0 when the device cannot be painted on, -1 when progress asked to stop (between pages).
// Progress counts 2 x the document's rows: each row is measured once, then painted.
int paintDocument(const Document& document, QPagedPaintDevice& device,
                  platform::Progress* progress = nullptr);

// The document as a PDF file (written whole, then put in place; DocumentError on failure).
// False when progress asked to stop: then no file is written and an earlier one stays as it was.
bool writePdf(const Document& document, const QString& path,
              platform::Progress* progress = nullptr);

} // namespace documents
