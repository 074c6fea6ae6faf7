#pragma once

#include "documents/document.h"

#include <QString>
#include <memory>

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

struct PrintoutMeasures;

// A list printed through the print preview: its cells are measured once, for the printer, before
// the preview opens, and every painting of the preview (again whenever the storekeeper changes the
// page set-up) and the printing from it use those measures.
class Printout
{
public:
    explicit Printout(const Document& document);
    ~Printout();
    Printout(const Printout&) = delete;
    Printout& operator=(const Printout&) = delete;

    // Measures every cell for the printer and gives the printer the page size, orientation and
    // margins the document needs, and its name. False when progress asked to stop before every
    // cell was measured. Progress counts 2 x the document's rows, as paint does: the measuring
    // is the first half.
    bool setUp(QPrinter& printer, platform::Progress* progress);
    // Paints the pages as the printer is set up now, as paintDocument does; the cells are
    // measured again only when the printer's resolution is no longer the one they were measured
    // for. Progress goes on from the rows measured to the rows painted.
    int paint(QPrinter& printer, platform::Progress* progress);
    // How many times every cell has been measured: once for a printout however often it is
    // painted, while its resolution stays.
    int measurings() const { return m_measurings; }

private:
    bool measure(QPrinter& printer, platform::Progress* progress);

    const Document& m_document;
    std::unique_ptr<PrintoutMeasures> m_measures;
    int m_measurings = 0;
};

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
