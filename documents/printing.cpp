#include "documents/printing.h"

#include "documents/files.h"

#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <algorithm>
#include <numeric>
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

// The widths every column would like in the type of the given size, in device units.
struct Natural
{
    std::vector<double> widths;
    double padding = 0;
};

Natural naturalWidths(const Document& document, const QPaintDevice& device, double points)
{
    const QFontMetricsF body(font(points), &device);
    const QFontMetricsF heading(font(points, true), &device);
    Natural natural;
    natural.padding = body.averageCharWidth() * 0.6;
    const double widest = body.averageCharWidth() * widestTextColumn;
    for (size_t c = 0; c < document.columns.size(); ++c) {
        // A heading may wrap between words: its longest word is what it needs.
        double w = 0;
        for (const QString& word : document.columns[c].heading.split(QLatin1Char(' ')))
            w = std::max(w, heading.horizontalAdvance(word));
        natural.widths.push_back(w);
    }
    for (qsizetype r = 0; r < document.rowCount; ++r) {
        for (size_t c = 0; c < document.columns.size(); ++c)
            natural.widths[c] =
                std::max(natural.widths[c], body.horizontalAdvance(document.cell(r, int(c))));
    }
    for (size_t c = 0; c < document.columns.size(); ++c) {
        if (document.columns[c].kind == Kind::Text)
            natural.widths[c] = std::min(natural.widths[c], widest);
        // Room for the rounding between measuring and painting, so that a text measured to
        // fit is not wrapped when painted.
        natural.widths[c] += 2 * natural.padding + body.averageCharWidth() * 0.5;
    }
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

QPageLayout::Orientation orientationFor(const Document& document, const QPaintDevice& device)
{
    const Natural natural = naturalWidths(document, device, bodyPoints);
    const double needed = std::accumulate(natural.widths.begin(), natural.widths.end(), 0.0);
    return needed <= contentWidth(pageLayout(QPageLayout::Portrait), device.logicalDpiX())
               ? QPageLayout::Portrait
               : QPageLayout::Landscape;
}

// Where everything goes: the type size, the column widths, the row heights and the pages.
class Layout
{
public:
    Layout(const Document& document, const QPaintDevice& device, QRectF page)
        : m_document(document), m_device(device), m_page(page)
    {
        fitColumns();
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
    int wrappedLines(const QString& text, double width, bool bold) const
    {
        const QFontMetricsF metrics(font(points, bold), &m_device);
        if (metrics.horizontalAdvance(text) <= width)
            return 1;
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
            const Natural natural = naturalWidths(m_document, m_device, size);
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
            headingLines =
                std::max(headingLines, wrappedLines(m_document.columns[size_t(c)].heading,
                                                    widths[size_t(c)] - 2 * padding, true));
        headingHeight = headingLines * lineHeight(true) + 2 * vpad;
        rowHeights.resize(size_t(m_document.rowCount));
        for (qsizetype r = 0; r < m_document.rowCount; ++r) {
            int most = 1;
            for (int c = 0; c < columns; ++c) {
                if (m_document.columns[size_t(c)].kind == Kind::Text)
                    most = std::max(most, wrappedLines(m_document.cell(r, c),
                                                       widths[size_t(c)] - 2 * padding, false));
            }
            rowHeights[size_t(r)] = most * bodyLine + 2 * vpad;
        }
        const Totals computed = computeTotals(m_document);
        totals = totalTexts(m_document, computed);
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
            // Numbers and dates stay on one line; texts and headings wrap between words.
            const int wrap = headingRow || kind == Kind::Text ? int(Qt::TextWordWrap) : 0;
            painter.drawText(cell.adjusted(layout.padding, vpad, -layout.padding, -vpad),
                             int(alignment) | wrap, textOf(c));
            x += w;
        }
        y += height;
    };
    if (page.heading)
        drawRow(
            layout.headingHeight, [&](int c) { return document.columns[size_t(c)].heading; }, true,
            true, true);
    for (qsizetype r = page.firstRow; r < page.endRow; ++r)
        drawRow(
            layout.rowHeights[size_t(r)], [&](int c) { return document.cell(r, c); }, false, false,
            false);
    if (page.totalsRow) {
        // "Итого" over the columns before the first sum, as one cell.
        int firstSum = 0;
        while (firstSum < columns && layout.totals[firstSum].isEmpty())
            ++firstSum;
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
                             Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Итого"));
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

} // namespace

void setUpPrinter(QPrinter& printer, const Document& document)
{
    printer.setPageLayout(pageLayout(orientationFor(document, printer)));
    printer.setDocName(document.title);
}

int paintDocument(const Document& document, QPagedPaintDevice& device)
{
    QPainter painter;
    if (!painter.begin(&device))
        return 0;
    const int dpi = device.logicalDpiX();
    const QRectF area(QPointF(0, 0), QSizeF(device.pageLayout().paintRectPixels(dpi).size()));
    const Layout layout(document, device, area);
    const int count = int(layout.pages.size());
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            device.newPage();
        paintPage(painter, document, layout, layout.pages[size_t(i)], i + 1, count, area);
    }
    painter.end();
    return count;
}

void writePdf(const Document& document, const QString& path)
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
        writer.setPageLayout(pageLayout(orientationFor(document, writer)));
        if (paintDocument(document, writer) == 0)
            throw DocumentError(QStringLiteral("Не удалось сохранить файл «%1»: PDF не создан")
                                    .arg(QDir::toNativeSeparators(path)));
    }
    if (!file.commit())
        throw DocumentError(QStringLiteral("Не удалось сохранить файл «%1»: %2")
                                .arg(QDir::toNativeSeparators(path), file.errorString()));
}

} // namespace documents
