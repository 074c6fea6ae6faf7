#include "documents/printing.h"

#include "documents/files.h"
#include "platform/progress.h"

#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QRawFont>
#include <QSaveFile>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>

namespace documents {

namespace {

const QString typeface = QStringLiteral("Arial");
constexpr double bodyPoints = 9.0;
constexpr double smallestPoints = 6.0;
constexpr double titlePoints = 13.0;
constexpr double marginMm = 12.0;
// A text column is not made narrower than this many average characters while the type can
// still shrink.
constexpr double narrowestTextColumn = 10.0;
// A text column wider than this many average characters wraps instead.
constexpr double widestTextColumn = 60.0;

QFont font(double points, bool bold = false)
{
    QFont f(typeface);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

Qt::Alignment alignmentOf(Kind kind)
{
    switch (kind) {
    case Kind::Number:
        return Qt::AlignRight | Qt::AlignTop;
    case Kind::Date:
        return Qt::AlignHCenter | Qt::AlignTop;
    case Kind::Text:
        break;
    }
    return Qt::AlignLeft | Qt::AlignTop;
}

// How a cell's text is laid out: texts and headings wrap between words, and a word wider than
// its column wherever it must, so that no text is cut at its cell's edge; numbers and dates
// stay on one line.
QTextOption cellOption(Qt::Alignment alignment, bool wraps)
{
    QTextOption option(alignment);
    option.setWrapMode(wraps ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    return option;
}

// The lines a cell's text takes in the width, wrapped as it is painted.
int cellLines(const QFont& font, const QPaintDevice& device, QString text, double width)
{
    text.replace(QLatin1Char('\n'), QChar::LineSeparator); // as the painter takes a line break
    QTextLayout layout(text, font, &device);
    layout.setTextOption(cellOption(Qt::AlignLeft, true));
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return std::max(1, lines);
}

// Every cell's text in the type of one size, shaped into glyphs once, and its width in device
// units: the choice of orientation and type size, the row heights and the painting all take
// its width from here, and a text that stays on one line is painted from its glyphs. The
// totals under the columns too, which are printed bold.
struct Measures
{
    Measures(const Document& document, const QPaintDevice& device, double size,
             platform::Progress* progress = nullptr)
        : points(size), columns(document.columns.size()),
          widths(size_t(document.rowCount) * document.columns.size()),
          shapes(widths.size(), notKept), totals(totalTexts(document, computeTotals(document)))
    {
        const QFont body = font(points);
        const QFontMetricsF metrics(body, &device);
        // A list repeats its names, dates and quantities: each text is shaped once.
        QHash<QString, qint32> known;
        for (qsizetype r = 0; r < document.rowCount; ++r) {
            for (size_t c = 0; c < columns; ++c) {
                const size_t cell = size_t(r) * columns + c;
                const QString text = printedCell(document, r, int(c));
                if (text.isEmpty())
                    continue;
                auto found = known.constFind(text);
                if (found == known.constEnd()) {
                    // A text of several lines, or one past the kept ones, is measured alone
                    // and painted as text.
                    if (qsizetype(shaped.size()) >= mostKept || hasLineBreak(text)) {
                        widths[cell] = float(metrics.horizontalAdvance(text));
                        continue;
                    }
                    found = known.insert(text, qint32(shaped.size()));
                    shaped.push_back(shape(text, body, device));
                }
                shapes[cell] = *found;
                widths[cell] = shaped[size_t(*found)].width;
            }
            if (progress && r % 4096 == 0 && !progress->advance(r)) {
                stopped = true;
                return;
            }
        }
    }
    static constexpr qsizetype mostKept = 1 << 18; // texts whose glyphs are kept for repeats
    static constexpr qint32 notKept = -1;

    // A glyph of a kept text, placed from the text's left end with the line's top at 0.
    struct Glyph
    {
        quint32 index; // in its font
        quint32 font;  // in fonts
        float x;
        float y;
    };
    struct Shaped
    {
        float width = 0;
        size_t firstGlyph = 0; // the text's glyphs in glyphs
        size_t endGlyph = 0;
    };

    // In the type of another size, the width scaled to it.
    double width(qsizetype row, size_t column, double size) const
    {
        return double(widths[size_t(row) * columns + column]) * size / points;
    }
    // The cell's glyphs, or none when its text is empty or was not kept.
    const Shaped* shapeOf(qsizetype row, size_t column) const
    {
        const qint32 i = shapes[size_t(row) * columns + column];
        return i == notKept ? nullptr : &shaped[size_t(i)];
    }

    double points;
    size_t columns;
    std::vector<float> widths;   // row by row
    std::vector<qint32> shapes;  // row by row: the cell's text in shaped, or notKept
    std::vector<Shaped> shaped;  // each distinct text kept
    std::vector<Glyph> glyphs;   // the kept texts' glyphs, one text after the other
    std::vector<QRawFont> fonts; // the body type and any fallback a text needed
    QStringList totals;          // per column: its total as printed, empty for the others
    bool stopped = false;        // progress asked to stop before every cell was measured

private:
    static bool hasLineBreak(const QString& text)
    {
        return std::any_of(text.begin(), text.end(), [](QChar ch) {
            return ch == QLatin1Char('\n') || ch == QLatin1Char('\r') ||
                   ch == QChar::LineSeparator || ch == QChar::ParagraphSeparator;
        });
    }
    Shaped shape(const QString& text, const QFont& body, const QPaintDevice& device)
    {
        QTextLayout layout(text, body, &device);
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout(); // the one line as wide as the text
        Shaped shaped{float(line.horizontalAdvance()), glyphs.size(), 0};
        for (const QGlyphRun& run : layout.glyphRuns()) {
            const QRawFont runFont = run.rawFont();
            auto found = std::find(fonts.begin(), fonts.end(), runFont);
            if (found == fonts.end())
                found = fonts.insert(fonts.end(), runFont);
            const auto font = quint32(found - fonts.begin());
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype g = 0; g < indexes.size(); ++g)
                glyphs.push_back(
                    {indexes[g], font, float(positions[g].x()), float(positions[g].y())});
        }
        shaped.endGlyph = glyphs.size();
        return shaped;
    }
};

// The columns before the first total, under which "Итого" is printed as one cell.
int columnsBeforeTotals(const QStringList& totals)
{
    int first = 0;
    while (first < totals.size() && totals[first].isEmpty())
        ++first;
    return first < totals.size() ? first : 0;
}

const QString totalsLabel = QStringLiteral("Итого");

// The widths every column would like in the type of the given size, in device units.
struct Natural
{
    std::vector<double> widths;
    double padding = 0;
};

Natural naturalWidths(const Document& document, const QPaintDevice& device,
                      const Measures& measures, double points)
{
    const QFontMetricsF body(font(points), &device);
    const QFontMetricsF bold(font(points, true), &device);
    Natural natural;
    natural.padding = body.averageCharWidth() * 0.6;
    const double widest = body.averageCharWidth() * widestTextColumn;
    for (size_t c = 0; c < document.columns.size(); ++c) {
        // A heading may wrap between words: its longest word is what it needs.
        double w = 0;
        for (const QString& word : document.columns[c].heading.split(QLatin1Char(' ')))
            w = std::max(w, bold.horizontalAdvance(word));
        natural.widths.push_back(w);
    }
    for (qsizetype r = 0; r < document.rowCount; ++r) {
        for (size_t c = 0; c < document.columns.size(); ++c)
            natural.widths[c] = std::max(natural.widths[c], measures.width(r, c, points));
    }
    // A total is wider than the column's cells when it has more digits, and bold.
    for (size_t c = 0; c < document.columns.size(); ++c) {
        if (!measures.totals[qsizetype(c)].isEmpty())
            natural.widths[c] =
                std::max(natural.widths[c], bold.horizontalAdvance(measures.totals[qsizetype(c)]));
    }
    for (size_t c = 0; c < document.columns.size(); ++c) {
        if (document.columns[c].kind == Kind::Text)
            natural.widths[c] = std::min(natural.widths[c], widest);
        // Room for the rounding between measuring and painting, so that a text measured to
        // fit is not wrapped when painted.
        natural.widths[c] += 2 * natural.padding + body.averageCharWidth() * 0.5;
    }
    // "Итого" fits the columns before the first total.
    const int label = columnsBeforeTotals(measures.totals);
    const double labelRoom =
        std::accumulate(natural.widths.begin(), natural.widths.begin() + label, 0.0);
    const double labelNeeds =
        bold.horizontalAdvance(totalsLabel) + 2 * natural.padding + body.averageCharWidth() * 0.5;
    if (label > 0 && labelRoom < labelNeeds)
        natural.widths[0] += labelNeeds - labelRoom;
    return natural;
}

double contentWidth(const QPageLayout& layout, int dpi)
{
    return layout.paintRect(QPageLayout::Millimeter).width() / 25.4 * dpi;
}

QPageLayout pageLayout(QPageLayout::Orientation orientation)
{
    return QPageLayout(QPageSize(QPageSize::A4), orientation,
                       QMarginsF(marginMm, marginMm, marginMm, marginMm), QPageLayout::Millimeter);
}

QPageLayout::Orientation orientationFor(const Document& document, const QPaintDevice& device,
                                        const Measures& measures)
{
    const Natural natural = naturalWidths(document, device, measures, bodyPoints);
    const double needed = std::accumulate(natural.widths.begin(), natural.widths.end(), 0.0);
    return needed <= contentWidth(pageLayout(QPageLayout::Portrait), device.logicalDpiX())
               ? QPageLayout::Portrait
               : QPageLayout::Landscape;
}

// Where everything goes: the type size, the column widths, the row heights and the pages.
class Layout
{
public:
    // The measures are at the body type's size; when the type has to be smaller, the cells are
    // measured again in it, once.
    Layout(const Document& document, const QPaintDevice& device, QRectF page,
           const Measures& measures)
        : m_document(document), m_device(device), m_page(page), m_measures(&measures)
    {
        fitColumns();
        if (points != measures.points)
            m_measures = &m_smaller.emplace(document, device, points);
        measure();
        paginate();
    }

    struct Page
    {
        bool title = false;
        bool heading = false;
        qsizetype firstRow = 0;
        qsizetype endRow = 0;
        bool totalsRow = false;
        int firstLine = 0;
        int endLine = 0;
    };
    struct Line
    {
        QString text;
        bool bold = false;
        double height = 0;
    };

    double points = bodyPoints;
    std::vector<double> widths;
    double padding = 0;
    double headingHeight = 0;
    std::vector<double> rowHeights;
    double totalsHeight = 0;
    std::vector<Line> titleLines;
    std::vector<Line> lines; // after the table
    std::vector<Page> pages;
    double footerHeight = 0;
    QStringList totals;
    bool hasTotalsRow = false;

    double lineHeight(bool bold = false) const
    {
        return QFontMetricsF(font(points, bold), &m_device).height();
    }
    const Measures& measures() const { return *m_measures; }
    // Whether a cell's text stays on one line in its column.
    bool oneLine(qsizetype row, int column) const
    {
        return m_measures->width(row, size_t(column), points) <=
               widths[size_t(column)] - 2 * padding;
    }
    int wrappedLines(const QString& text, double width, bool bold) const
    {
        const QFontMetricsF metrics(font(points, bold), &m_device);
        if (metrics.horizontalAdvance(text) <= width)
            return 1;
        return linesOf(metrics, text, width);
    }
    // The lines of a text wrapped between words in the width.
    static int linesOf(const QFontMetricsF& metrics, const QString& text, double width)
    {
        const QRectF box =
            metrics.boundingRect(QRectF(0, 0, width, 1e9), Qt::TextWordWrap | Qt::AlignLeft, text);
        return std::max(1, int(box.height() / metrics.height() + 0.5));
    }

private:
    void fitColumns()
    {
        const double available = m_page.width();
        for (double size = bodyPoints;; size -= 0.5) {
            points = size;
            const Natural natural = naturalWidths(m_document, m_device, *m_measures, size);
            padding = natural.padding;
            widths = natural.widths;
            const double needed = std::accumulate(widths.begin(), widths.end(), 0.0);
            if (needed <= available)
                return;
            // The text columns share what the others leave, the narrowest served first.
            double fixed = 0;
            std::vector<size_t> textColumns;
            for (size_t c = 0; c < widths.size(); ++c) {
                if (m_document.columns[c].kind == Kind::Text)
                    textColumns.push_back(c);
                else
                    fixed += widths[c];
            }
            std::sort(textColumns.begin(), textColumns.end(),
                      [&](size_t a, size_t b) { return widths[a] < widths[b]; });
            double remaining = available - fixed;
            for (size_t i = 0; i < textColumns.size(); ++i) {
                const double fair = remaining / double(textColumns.size() - i);
                widths[textColumns[i]] = std::min(widths[textColumns[i]], std::max(fair, 0.0));
                remaining -= widths[textColumns[i]];
            }
            const double narrowest =
                QFontMetricsF(font(size), &m_device).averageCharWidth() * narrowestTextColumn +
                2 * padding;
            bool tooNarrow = remaining < -0.5;
            for (const size_t c : textColumns)
                tooNarrow = tooNarrow || widths[c] < std::min(narrowest, natural.widths[c]);
            if (!tooNarrow || size - 0.5 < smallestPoints)
                return;
        }
    }

    void measure()
    {
        const double bodyLine = lineHeight();
        const double vpad = bodyLine * 0.15;
        const int columns = int(widths.size());
        int headingLines = 1;
        for (int c = 0; c < columns; ++c)
            headingLines = std::max(headingLines, cellLines(font(points, true), m_device,
                                                            m_document.columns[size_t(c)].heading,
                                                            widths[size_t(c)] - 2 * padding));
        headingHeight = headingLines * lineHeight(true) + 2 * vpad;
        rowHeights.resize(size_t(m_document.rowCount));
        const QFont body = font(points);
        for (qsizetype r = 0; r < m_document.rowCount; ++r) {
            int most = 1;
            for (int c = 0; c < columns; ++c) {
                // Only a text that does not fit is laid out to count its lines.
                if (m_document.columns[size_t(c)].kind == Kind::Text && !oneLine(r, c))
                    most = std::max(most, cellLines(body, m_device, printedCell(m_document, r, c),
                                                    widths[size_t(c)] - 2 * padding));
            }
            rowHeights[size_t(r)] = most * bodyLine + 2 * vpad;
        }
        totals = m_measures->totals;
        hasTotalsRow = std::any_of(totals.begin(), totals.end(),
                                   [](const QString& t) { return !t.isEmpty(); });
        totalsHeight = bodyLine + 2 * vpad;

        const double titleLine = QFontMetricsF(font(titlePoints, true), &m_device).height();
        titleLines.push_back({m_document.title, true, titleLine});
        for (const QString& text : m_document.headerLines)
            titleLines.push_back(
                {text, false, wrappedLines(text, m_page.width(), false) * bodyLine});
        titleLines.push_back({QString(), false, bodyLine * 0.5});

        const auto addLine = [&](const QString& text, bool bold) {
            lines.push_back(
                {text, bold, wrappedLines(text, m_page.width(), bold) * lineHeight(bold)});
        };
        lines.push_back({QString(), false, bodyLine * 0.5});
        addLine(QStringLiteral("Строк: %1").arg(m_document.rowCount), false);
        for (const TotalLine& line : m_document.extraTotals)
            addLine(line.label + QStringLiteral(": ") + line.value, false);
        for (const QString& text : m_document.closingLines)
            addLine(text, false);
        footerHeight = QFontMetricsF(font(points * 0.9), &m_device).height() * 1.5;
    }

    void paginate()
    {
        const double bottom = m_page.height() - footerHeight;
        Page page;
        double y = 0;
        qsizetype row = 0;
        const auto startPage = [&](bool first) {
            if (!first)
                pages.push_back(page);
            page = Page{};
            page.title = first;
            page.firstRow = page.endRow = row;
            y = 0;
            if (first) {
                for (const Line& line : titleLines)
                    y += line.height;
            }
        };
        const auto startTable = [&] {
            page.heading = true;
            y += headingHeight;
        };

        startPage(true);
        startTable();
        while (row < m_document.rowCount) {
            const double h = rowHeights[size_t(row)];
            if (y + h > bottom && page.endRow > page.firstRow) {
                startPage(false);
                startTable();
                continue;
            }
            y += h;
            page.endRow = ++row;
        }
        if (hasTotalsRow) {
            if (y + totalsHeight > bottom) {
                startPage(false);
                startTable();
            }
            page.totalsRow = true;
            y += totalsHeight;
        }
        for (int i = 0; i < int(lines.size()); ++i) {
            const double h = lines[size_t(i)].height;
            if (y + h > bottom && y > 0) {
                startPage(false);
                page.firstLine = page.endLine = i;
            }
            y += h;
            page.endLine = i + 1;
        }
        pages.push_back(page);
    }

    const Document& m_document;
    const QPaintDevice& m_device;
    QRectF m_page;
    const Measures* m_measures;
    std::optional<Measures> m_smaller; // the cells in the smaller type, when it is needed
};

void paintPage(QPainter& painter, const Document& document, const Layout& layout,
               const Layout::Page& page, int number, int count, const QRectF& area)
{
    const double vpad = layout.lineHeight() * 0.15;
    const double tableWidth = std::accumulate(layout.widths.begin(), layout.widths.end(), 0.0);
    QPen thin(Qt::black);
    thin.setWidthF(std::max(1.0, painter.device()->logicalDpiX() / 200.0));
    painter.setPen(thin);
    double y = area.top();
    if (page.title) {
        for (size_t i = 0; i < layout.titleLines.size(); ++i) {
            const Layout::Line& line = layout.titleLines[i];
            painter.setFont(i == 0 ? font(titlePoints, true) : font(layout.points));
            painter.drawText(QRectF(area.left(), y, area.width(), line.height),
                             (i == 0 ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::TextWordWrap,
                             line.text);
            y += line.height;
        }
    }
    const int columns = int(layout.widths.size());
    const auto drawRow = [&](double height, const auto& textOf, bool bold, bool shaded,
                             bool headingRow) {
        double x = area.left();
        painter.setFont(font(layout.points, bold));
        if (shaded)
            painter.fillRect(QRectF(x, y, tableWidth, height), QColor(230, 230, 230));
        for (int c = 0; c < columns; ++c) {
            const double w = layout.widths[size_t(c)];
            const QRectF cell(x, y, w, height);
            painter.drawRect(cell);
            const Kind kind = document.columns[size_t(c)].kind;
            const Qt::Alignment alignment =
                headingRow ? Qt::AlignHCenter | Qt::AlignTop : alignmentOf(kind);
            painter.drawText(cell.adjusted(layout.padding, vpad, -layout.padding, -vpad), textOf(c),
                             cellOption(alignment, headingRow || kind == Kind::Text));
            x += w;
        }
        y += height;
    };
    if (page.heading)
        drawRow(
            layout.headingHeight, [&](int c) { return document.columns[size_t(c)].heading; }, true,
            true, true);
    // A body cell whose text stays on one line is placed from its measured width and its
    // glyphs, shaped when it was measured, join the page's other one-line cells: they are drawn
    // together, one run of glyphs for each font. Only a text that wraps is laid out in its cell.
    // The rows' lines are drawn as lines across the table and down its columns.
    painter.setFont(font(layout.points));
    const double ascent = QFontMetricsF(painter.font(), painter.device()).ascent();
    struct Glyphs
    {
        QList<quint32> indexes;
        QList<QPointF> positions;
    };
    const Measures& measures = layout.measures();
    std::vector<Glyphs> glyphs(measures.fonts.size()); // by font
    const double top = y;
    for (qsizetype r = page.firstRow; r < page.endRow; ++r) {
        const double height = layout.rowHeights[size_t(r)];
        double x = area.left();
        for (int c = 0; c < columns; ++c) {
            const double w = layout.widths[size_t(c)];
            const Kind kind = document.columns[size_t(c)].kind;
            const Measures::Shaped* shaped = measures.shapeOf(r, size_t(c));
            if (!layout.oneLine(r, c)) {
                painter.drawText(
                    QRectF(x, y, w, height).adjusted(layout.padding, vpad, -layout.padding, -vpad),
                    printedCell(document, r, c), cellOption(alignmentOf(kind), kind == Kind::Text));
            } else {
                const double room = w - 2 * layout.padding;
                const double advance = measures.width(r, size_t(c), layout.points);
                const double left = kind == Kind::Number ? room - advance
                                    : kind == Kind::Date ? (room - advance) / 2
                                                         : 0;
                const QPointF at(x + layout.padding + left, y + vpad);
                if (shaped) {
                    for (size_t g = shaped->firstGlyph; g < shaped->endGlyph; ++g) {
                        const Measures::Glyph& glyph = measures.glyphs[g];
                        glyphs[glyph.font].indexes.append(glyph.index);
                        glyphs[glyph.font].positions.append(at + QPointF(glyph.x, glyph.y));
                    }
                } else if (const QString text = printedCell(document, r, c); !text.isEmpty()) {
                    painter.drawText(at + QPointF(0, ascent), text);
                }
            }
            x += w;
        }
        y += height;
        painter.drawLine(QPointF(area.left(), y), QPointF(area.left() + tableWidth, y));
    }
    for (size_t f = 0; f < glyphs.size(); ++f) {
        const Glyphs& g = glyphs[f];
        if (g.indexes.isEmpty())
            continue;
        QGlyphRun run;
        run.setRawFont(measures.fonts[f]);
        run.setGlyphIndexes(g.indexes);
        run.setPositions(g.positions);
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
    if (page.endRow > page.firstRow) {
        double x = area.left();
        painter.drawLine(QPointF(x, top), QPointF(x, y));
        for (const double w : layout.widths) {
            x += w;
            painter.drawLine(QPointF(x, top), QPointF(x, y));
        }
    }
    if (page.totalsRow) {
        // "Итого" over the columns before the first sum, as one cell.
        const int firstSum = columnsBeforeTotals(layout.totals);
        const double labelWidth =
            std::accumulate(layout.widths.begin(), layout.widths.begin() + firstSum, 0.0);
        const double top = y;
        drawRow(
            layout.totalsHeight, [&](int c) { return layout.totals[c]; }, true, false, false);
        if (firstSum > 0) {
            const QRectF label(area.left(), top, labelWidth, layout.totalsHeight);
            painter.fillRect(label.adjusted(1, 1, -1, -1), Qt::white);
            painter.drawRect(label);
            painter.drawText(label.adjusted(layout.padding, vpad, -layout.padding, -vpad),
                             Qt::AlignLeft | Qt::AlignTop, totalsLabel);
        }
    }
    for (int i = page.firstLine; i < page.endLine; ++i) {
        const Layout::Line& line = layout.lines[size_t(i)];
        painter.setFont(font(layout.points, line.bold));
        painter.drawText(QRectF(area.left(), y, area.width(), line.height),
                         Qt::AlignLeft | Qt::TextWordWrap, line.text);
        y += line.height;
    }
    painter.setFont(font(layout.points * 0.9));
    painter.drawText(
        QRectF(area.left(), area.bottom() - layout.footerHeight, area.width(), layout.footerHeight),
        Qt::AlignRight | Qt::AlignBottom, QStringLiteral("Лист %1 из %2").arg(number).arg(count));
}

// Paints the pages with the cells measured: the pages painted, 0 when the device cannot be
// painted on, -1 when progress asked to stop (after a page). Progress counts the rows measured,
// then the rows painted.
int paintMeasured(const Document& document, QPagedPaintDevice& device, const Measures& measures,
                  platform::Progress* progress)
{
    QPainter painter;
    if (!painter.begin(&device))
        return 0;
    const int dpi = device.logicalDpiX();
    const QRectF area(QPointF(0, 0), QSizeF(device.pageLayout().paintRectPixels(dpi).size()));
    const Layout layout(document, device, area, measures);
    const int count = int(layout.pages.size());
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            device.newPage();
        const Layout::Page& page = layout.pages[size_t(i)];
        paintPage(painter, document, layout, page, i + 1, count, area);
        if (progress && !progress->advance(document.rowCount + page.endRow)) {
            painter.end();
            return -1;
        }
    }
    painter.end();
    return count;
}

} // namespace

// The cells measured for a printout, and the resolution they were measured at.
struct PrintoutMeasures
{
    Measures cells;
    int dpiX;
    int dpiY;
};

Printout::Printout(const Document& document) : m_document(document) {}

Printout::~Printout() = default;

bool Printout::measure(QPrinter& printer, platform::Progress* progress)
{
    ++m_measurings;
    m_measures.reset(new PrintoutMeasures{Measures(m_document, printer, bodyPoints, progress),
                                          printer.logicalDpiX(), printer.logicalDpiY()});
    if (!m_measures->cells.stopped)
        return true;
    m_measures.reset();
    return false;
}

bool Printout::setUp(QPrinter& printer, platform::Progress* progress)
{
    if (!measure(printer, progress))
        return false;
    printer.setPageLayout(pageLayout(orientationFor(m_document, printer, m_measures->cells)));
    printer.setDocName(m_document.title);
    return true;
}

int Printout::paint(QPrinter& printer, platform::Progress* progress)
{
    if (!m_measures || m_measures->dpiX != printer.logicalDpiX() ||
        m_measures->dpiY != printer.logicalDpiY()) {
        if (!measure(printer, progress))
            return -1;
    }
    return paintMeasured(m_document, printer, m_measures->cells, progress);
}

int paintDocument(const Document& document, QPagedPaintDevice& device, platform::Progress* progress)
{
    const Measures measures(document, device, bodyPoints, progress);
    return measures.stopped ? -1 : paintMeasured(document, device, measures, progress);
}

bool writePdf(const Document& document, const QString& path, platform::Progress* progress)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw DocumentError(QStringLiteral("Не удалось сохранить файл «%1»: %2")
                                .arg(QDir::toNativeSeparators(path), file.errorString()));
    {
        QPdfWriter writer(&file);
        writer.setResolution(300);
        writer.setTitle(document.title);
        writer.setCreator(QStringLiteral("Склад"));
        const Measures measures(document, writer, bodyPoints, progress);
        if (measures.stopped)
            return false; // the file is not committed: nothing is left of it
        writer.setPageLayout(pageLayout(orientationFor(document, writer, measures)));
        const int pages = paintMeasured(document, writer, measures, progress);
        if (pages < 0)
            return false;
        if (pages == 0)
            throw DocumentError(QStringLiteral("Не удалось сохранить файл «%1»: PDF не создан")
                                    .arg(QDir::toNativeSeparators(path)));
    }
    if (!file.commit())
        throw DocumentError(QStringLiteral("Не удалось сохранить файл «%1»: %2")
                                .arg(QDir::toNativeSeparators(path), file.errorString()));
    return true;
}

} // namespace documents
