#include "documents/gridsort.h"

#include "documents/collation.h"
#include "platform/textgrid.h"
#include "store/conversions.h"
#include "store/errors.h"

#include <QHeaderView>
#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>

namespace documents {

namespace {

// What a row is sorted by: a number (numbers and dates, as days), or a collation key; rows
// without a value of the column's kind sort after, by their text.
struct SortValue
{
    bool present = false;
    double number = 0;
    CollationKey key;
};

std::optional<double> numberOf(QStringView text, SortKind kind, const store::TextFormat& format)
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    try {
        const store::Value value = store::Value::text(text.toString());
        if (kind == SortKind::Number)
            return store::toNumber(value, format);
        const QDate date = store::toDate(value, format);
        return date.isValid() ? std::optional<double>(double(date.toJulianDay())) : std::nullopt;
    } catch (const store::ConversionError&) {
        return std::nullopt;
    }
}

} // namespace

void sortGridRows(platform::TextGrid& grid, int column, SortKind kind, Qt::SortOrder order,
                  const store::TextFormat& format)
{
    const int first = grid.fixedRows();
    const int count = grid.rowCount() - first;
    if (count < 2 || column < 0 || column >= grid.columnCount())
        return;
    std::vector<SortValue> values(static_cast<size_t>(count));
    for (int r = 0; r < count; ++r) {
        const QString text = grid.cell(column, first + r);
        SortValue& value = values[size_t(r)];
        if (kind == SortKind::Text) {
            value.present = !text.trimmed().isEmpty();
        } else if (const std::optional<double> number = numberOf(text, kind, format)) {
            value.present = true;
            value.number = *number;
        }
        if (kind == SortKind::Text || !value.present)
            value.key = russianCollationKey(text);
    }
    const bool descending = order == Qt::DescendingOrder;
    std::vector<int> rows(static_cast<size_t>(count));
    std::iota(rows.begin(), rows.end(), 0);
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        const SortValue& x = values[size_t(a)];
        const SortValue& y = values[size_t(b)];
        if (x.present != y.present)
            return x.present; // the empty and the unreadable last, whichever the order
        int comparison = 0;
        if (x.present && kind != SortKind::Text)
            comparison = x.number < y.number ? -1 : (y.number < x.number ? 1 : 0);
        else
            comparison = x.key < y.key ? -1 : (y.key < x.key ? 1 : 0);
        return x.present && descending ? comparison > 0 : comparison < 0;
    });

    platform::TextRows sorted;
    sorted.reserve(count);
    std::vector<QString> texts(static_cast<size_t>(grid.columnCount()));
    std::vector<QStringView> views(texts.size());
    for (const int r : rows) {
        for (int c = 0; c < grid.columnCount(); ++c) {
            texts[size_t(c)] = grid.cell(c, first + r);
            views[size_t(c)] = texts[size_t(c)];
        }
        sorted.addRow(views);
    }
    grid.setBodyRows(std::move(sorted));
}

HeadingSort::HeadingSort(platform::TextGrid* grid, store::TextFormat format,
                         std::function<SortKind(int)> kindOf, std::function<bool()> enabled)
    : QObject(grid), m_grid(grid), m_format(std::move(format)), m_kindOf(std::move(kindOf)),
      m_enabled(std::move(enabled))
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
    sortGridRows(*m_grid, column, m_kindOf(column), m_order, m_format);
    m_sorting = false;
    QHeaderView* header = m_grid->horizontalHeader();
    header->setSortIndicator(column, m_order);
    header->setSortIndicatorShown(true);
}

} // namespace documents
