/*
 * Reads finished PDF files back through poppler's command line tools and lets tests run Python
 * scripts on files. The functions here start their programs through run, which records a test
 * failure and hands back an empty string when the program does not succeed, so the parsing after
 * it must cope with empty text. The page check joins two readings of one PDF: pdftoppm's images
 * show where the table lines are, pdftotext's boxes show where the words are. The two are paired
 * by page index and brought to one scale, pixels, before they are compared.
 */
#include "tests/documents/readers.h"

#include "tests/support/independentreaders.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace documentstest {

QString run(const QString& program, const QStringList& arguments)
{
    const testsupport::ReaderRun reader = testsupport::runReader(program, arguments);
    if (!reader.ok()) {
        // ADD_FAILURE does not end the test, so callers go on with an empty string: pdfInfo then
        // reports 0 pages and pdfWords no pages at all.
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
    // From "Page size: 842 x 595 pts" the captures are 842 and 595, so the page is landscape. A
    // square page or a missing line gives false.
    info.landscape = size.hasMatch() && size.captured(1).toDouble() > size.captured(2).toDouble();
    return info;
}

namespace {

// A line of a table on a rendered page, in pixels: where it begins and ends across its width.
struct Line
{
    int from = 0;
    int to = 0;
};

// Consecutive positions joined into lines.
std::vector<Line> joined(const std::vector<int>& positions)
{
    std::vector<Line> lines;
    for (const int at : positions) {
        if (!lines.empty() && lines.back().to + 1 == at)
            lines.back().to = at;
        else
            lines.push_back({at, at});
    }
    return lines;
}

struct Word
{
    QRectF box; // in points, from the page's top left
    QString text;
};

// The words of each page, as pdftotext -bbox gives them.
std::vector<std::vector<Word>> pdfWords(const QString& pdf)
{
    const QString html =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-enc"),
                                          QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    // One pattern finds both page starts and words, so the matches come in document order and a
    // word belongs to the page tag last seen before it.
    static const QRegularExpression tag(
        QStringLiteral("<page |<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                       "yMax=\"([\\d.]+)\">([^<]*)</word>"));
    std::vector<std::vector<Word>> pages;
    for (const QRegularExpressionMatch& m : tag.globalMatch(html)) {
        if (m.captured(0).startsWith(QStringLiteral("<page"))) {
            pages.emplace_back();
            continue;
        }
        if (pages.empty())
            continue;
        const QPointF topLeft(m.captured(1).toDouble(), m.captured(2).toDouble());
        const QPointF bottomRight(m.captured(3).toDouble(), m.captured(4).toDouble());
        pages.back().push_back({QRectF(topLeft, bottomRight), m.captured(5)});
    }
    return pages;
}

} // namespace

CellEdges wordsAtCellEdges(const QString& pdf)
{
    constexpr int dpi = 300;
    constexpr double pixelsPerPoint = dpi / 72.0;
    // About 5.9 pixels at 300 dpi.
    const double nearest = 0.5 / 25.4 * dpi; // half a millimetre, in pixels
    QTemporaryDir images;
    // Without smoothing of vector graphics, thin lines stay dark enough for the threshold of 128
    // below. The resolution passed here must be the one pixelsPerPoint is worked out from.
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-gray"),
         QStringLiteral("-aaVector"), QStringLiteral("no"), pdf, images.filePath("page")});
    // pdftoppm pads page numbers with zeros to one width, so sorting by name gives page order.
    const QStringList files =
        QDir(images.path()).entryList({"page-*.pgm"}, QDir::Files, QDir::Name);
    const std::vector<std::vector<Word>> words = pdfWords(pdf);
    CellEdges found;
    // Images and word lists share the index p below, so unequal counts would pair a page with
    // another page's words or read past the end.
    if (size_t(files.size()) != words.size()) {
        ADD_FAILURE() << "pdftoppm rendered " << files.size() << " pages, pdftotext read "
                      << words.size();
        return found;
    }
    for (qsizetype p = 0; p < files.size(); ++p) {
        const QImage page =
            QImage(images.filePath(files[p])).convertToFormat(QImage::Format_Grayscale8);
        const auto dark = [&](int x, int y) {
            return qGray(page.pixel(x, y)) < 128;
        };
        // A table's horizontal lines: a dark run longer than any text makes.
        std::vector<int> ruled;
        for (int y = 0; y < page.height(); ++y) {
            int run = 0;
            int longest = 0;
            for (int x = 0; x < page.width(); ++x) {
                run = dark(x, y) ? run + 1 : 0;
                longest = std::max(longest, run);
            }
            // On a page 2480 pixels wide a run has to be longer than 310 pixels.
            if (longest > page.width() / 8)
                ruled.push_back(y);
        }
        const std::vector<Line> rules = joined(ruled);
        // Written as r + 1 < size() because size() - 1 would wrap round when no line was found.
        for (size_t r = 0; r + 1 < rules.size(); ++r) {
            const int top = rules[r].to + 1;
            const int bottom = rules[r + 1].from - 1;
            // Skips bands lower than 11 pixels, such as the gap inside a double line.
            if (bottom - top < 10)
                continue;
            // The cells' edges: vertical lines across the whole band.
            std::vector<int> crossed;
            for (int x = 0; x < page.width(); ++x) {
                bool whole = true;
                for (int y = top; y <= bottom && whole; ++y)
                    whole = dark(x, y);
                if (whole)
                    crossed.push_back(x);
            }
            const std::vector<Line> edges = joined(crossed);
            if (edges.size() < 2)
                continue; // a band of text under two underlined lines, not a table row
            ++found.tableRows;
            for (const Word& word : words[size_t(p)]) {
                // A word counts to the band its vertical middle lies in, so a box reaching
                // slightly over a horizontal line is still tested against one row's edges.
                const double middle = word.box.center().y() * pixelsPerPoint;
                if (middle < top || middle > bottom)
                    continue;
                const double left = word.box.left() * pixelsPerPoint;
                const double right = word.box.right() * pixelsPerPoint;
                for (const Line& edge : edges) {
                    // For an edge at pixels 1000 to 1003, a word is clear of it if it ends at or
                    // before about 994.1 or starts at or after about 1008.9. The break lists a
                    // word once even if it meets several edges.
                    if (left < edge.to + nearest && right > edge.from - nearest) {
                        found.crossing << QStringLiteral("page %1: %2").arg(p + 1).arg(word.text);
                        break;
                    }
                }
            }
        }
    }
    return found;
}

QString python(const QString& script, const QString& path)
{
    return run(testsupport::systemPython(), {QStringLiteral("-c"), script, path});
}

} // namespace documentstest
