#include "documents/gridsort.h"

#include "documents/collation.h"
#include "platform/dialogs.h"
#include "platform/textgrid.h"
#include "store/conversions.h"
#include "store/errors.h"

#include <QHash>
#include <QHeaderView>
#include <algorithm>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace documents {

namespace {

std::optional<double> numberOf(const QString& text, SortKind kind, const store::TextFormat& format)
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    try {
        const store::Value value = store::Value::text(text);
        if (kind == SortKind::Number)
            return store::toNumber(value, format);
        const QDate date = store::toDate(value, format);
        return date.isValid() ? std::optional<double>(double(date.toJulianDay())) : std::nullopt;
    } catch (const store::ConversionError&) {
        return std::nullopt;
    }
}

// Rows at a time between two reports of how far a sort is.
constexpr int progressStep = 1 << 16;

// The rank of rows' texts in the Russian collation: rows whose texts compare equal share a rank.
// Each distinct text is kept once and gets its collation key once; the distinct keys are
// sorted, and a row's flat key is the rank of its text.
class TextRanks
{
public:
    explicit TextRanks(int rows) : m_ofRow(static_cast<size_t>(rows), -1) {}

    void add(int row, const QString& text)
    {
        auto at = m_distinct.constFind(text);
        if (at == m_distinct.constEnd()) {
            at = m_distinct.insert(text, int(m_texts.size()));
            m_texts.push_back(text);
        }
        m_ofRow[size_t(row)] = *at;
    }

    // Once every row is added: the ranks of the distinct texts in place of their numbers.
    void rank()
    {
        std::string keys;
        std::vector<size_t> offsets(m_texts.size() + 1);
        for (size_t d = 0; d < m_texts.size(); ++d) {
            offsets[d] = keys.size();
            appendCollationBytes(m_texts[d], keys);
        }
        offsets[m_texts.size()] = keys.size();
        const auto key = [&](int d) {
            return std::string_view(keys).substr(offsets[size_t(d)],
                                                 offsets[size_t(d) + 1] - offsets[size_t(d)]);
        };
        std::vector<int> order(m_texts.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [&](int a, int b) { return key(a) < key(b); });
        std::vector<int> rankOf(m_texts.size());
        int rank = -1;
        for (size_t i = 0; i < order.size(); ++i) {
            if (i == 0 || key(order[i - 1]) != key(order[i]))
                ++rank;
            rankOf[size_t(order[i])] = rank;
        }
        m_count = rank + 1;
        for (int& r : m_ofRow) {
            if (r >= 0)
                r = rankOf[size_t(r)];
        }
    }

    int ofRow(size_t row) const { return m_ofRow[row]; }
    int count() const { return m_count; }

private:
    std::vector<int> m_ofRow; // the distinct text's number, then its rank; -1: not added
    QHash<QString, int> m_distinct;
    std::vector<QString> m_texts; // in the order first met
    int m_count = 0;
};

// Appends the rows in the order of their ranks, each rank's rows in their order (a counting
// sort, stable by its making), the highest rank first when descending.
void appendByRank(const std::vector<int>& rows, const TextRanks& ranks, bool descending,
                  std::vector<int>& out)
{
    std::vector<size_t> starts(size_t(ranks.count()) + 1, 0);
    const auto slot = [&](int row) {
        const int rank = ranks.ofRow(size_t(row));
        return size_t(descending ? ranks.count() - 1 - rank : rank);
    };
    for (const int row : rows)
        ++starts[slot(row) + 1];
    std::partial_sum(starts.begin(), starts.end(), starts.begin());
    const size_t base = out.size();
    out.resize(base + rows.size());
    for (const int row : rows)
        out[base + starts[slot(row)]++] = row;
}

} // namespace

void sortGridRows(platform::TextGrid& grid, int column, SortKind kind, Qt::SortOrder order,
                  const store::TextFormat& format, platform::Progress* progress)
{
    const int first = grid.fixedRows();
    const int count = grid.rowCount() - first;
    if (count < 2 || column < 0 || column >= grid.columnCount())
        return;
    // Reading the column and putting the rows back in their new order are the long steps.
    const auto advance = [&](qint64 done) {
        if (progress && done % progressStep == 0)
            progress->advance(done);
    };
    // The rows with a value of the column's kind are sorted by it; the empty and the unreadable
    // come after them whichever the order, in the order of their texts.
    std::vector<int> present;
    std::vector<int> absent;
    std::vector<std::pair<double, int>> numbers; // a row's number beside its row number
    TextRanks ranks(count);
    for (int r = 0; r < count; ++r) {
        const QString text = grid.cell(column, first + r);
        if (kind == SortKind::Text) {
            (text.trimmed().isEmpty() ? absent : present).push_back(r);
            ranks.add(r, text);
        } else if (const std::optional<double> number = numberOf(text, kind, format)) {
            numbers.emplace_back(*number, r);
        } else {
            absent.push_back(r);
            ranks.add(r, text);
        }
        advance(r);
    }
    ranks.rank();
    const bool descending = order == Qt::DescendingOrder;
    std::vector<int> rows;
    rows.reserve(size_t(count));
    if (kind == SortKind::Text) {
        appendByRank(present, ranks, descending, rows);
    } else {
        std::stable_sort(numbers.begin(), numbers.end(), [&](const auto& x, const auto& y) {
            return descending ? y.first < x.first : x.first < y.first;
        });
        for (const auto& [number, r] : numbers)
            rows.push_back(r);
    }
    appendByRank(absent, ranks, false, rows);

    platform::TextRows sorted;
    sorted.reserve(count);
    std::vector<QString> cells(static_cast<size_t>(grid.columnCount()));
    std::vector<QStringView> views(cells.size());
    for (int i = 0; i < count; ++i) {
        const int r = rows[size_t(i)];
        for (int c = 0; c < grid.columnCount(); ++c) {
            cells[size_t(c)] = grid.cell(c, first + r);
            views[size_t(c)] = cells[size_t(c)];
        }
        sorted.addRow(views);
        advance(count + i);
    }
    grid.setBodyRows(std::move(sorted));
}

HeadingSort::HeadingSort(platform::TextGrid* grid, store::TextFormat format,
                         std::function<SortKind(int)> kindOf, std::function<bool()> enabled,
                         platform::DialogServices* dialogs)
    : QObject(grid), m_grid(grid), m_format(std::move(format)), m_kindOf(std::move(kindOf)),
      m_enabled(std::move(enabled)), m_dialogs(dialogs)
{
    QHeaderView* header = grid->horizontalHeader();
    header->setSectionsClickable(true);
    // A click on a heading sorts; it does not select the column (which would move the current
    // cell and run the grid's select-cell handler).
    disconnect(header, &QHeaderView::sectionPressed, grid, nullptr);
    disconnect(header, &QHeaderView::sectionEntered, grid, nullptr);
    connect(header, &QHeaderView::sectionClicked, this, &HeadingSort::sortBy);
    connect(grid->model(), &QAbstractItemModel::modelReset, this, [this] {
        if (!m_sorting)
            forget();
    });
}

void HeadingSort::forget()
{
    m_column = -1;
    m_grid->horizontalHeader()->setSortIndicatorShown(false);
}

void HeadingSort::sortBy(int column)
{
    if (m_enabled && !m_enabled())
        return;
    m_order = column == m_column && m_order == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                  : Qt::AscendingOrder;
    m_column = column;
    m_sorting = true;
    const qint64 rows = m_grid->rowCount() - m_grid->fixedRows();
    const std::unique_ptr<platform::Progress> progress =
        m_dialogs
            ? m_dialogs->progress(QStringLiteral("Сортировка %1 строк").arg(rows), 2 * rows, false)
            : nullptr;
    sortGridRows(*m_grid, column, m_kindOf(column), m_order, m_format, progress.get());
    m_sorting = false;
    QHeaderView* header = m_grid->horizontalHeader();
    header->setSortIndicator(column, m_order);
    header->setSortIndicatorShown(true);
}

SortKind sortKindOf(Kind kind)
{
    switch (kind) {
    case Kind::Number:
        return SortKind::Number;
    case Kind::Date:
        return SortKind::Date;
    case Kind::Text:
        break;
    }
    return SortKind::Text;
}

} // namespace documents
