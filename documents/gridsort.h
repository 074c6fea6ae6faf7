#pragma once

#include "documents/document.h"
#include "store/value.h"

#include <QObject>
#include <functional>

namespace platform {
class DialogServices;
class Progress;
class TextGrid;
} // namespace platform

namespace documents {

// How a column's texts compare when a list is sorted by it.
enum class SortKind
{
    Text,   // by the Russian collation of documents/collation.h
    Number, // by value, in the program's number format
    Date    // by date, in the program's short date format
};

// A list column sorts as its kind of value is printed: numbers by value, dates by date.
SortKind sortKindOf(Kind kind);

// Sorts the body rows of the grid by one column, stably (rows that compare equal keep their
// order), ascending or descending. Empty cells, and cells that do not read as the column's
// kind, come after the others either way, in their own text order. Every text of a row moves
// with it; the headings stay. Tells progress how far it is: 2 x the body rows in all.
void sortGridRows(platform::TextGrid& grid, int column, SortKind kind, Qt::SortOrder order,
                  const store::TextFormat& format, platform::Progress* progress = nullptr);

// Clicking a column heading of a read-only list sorts by that column; clicking it again
// reverses the order. The heading shows the order. A fill of the grid from its table (any
// replacing of its rows other than a sort) takes the mark away again. kindOf tells each
// column's kind; enabled tells whether the grid is a list that may be sorted just now. A long
// sort shows how far it is through dialogs (when given); it is not stopped.
class HeadingSort : public QObject
{
    Q_OBJECT
public:
    HeadingSort(platform::TextGrid* grid, store::TextFormat format,
                std::function<SortKind(int)> kindOf, std::function<bool()> enabled = {},
                platform::DialogServices* dialogs = nullptr);

    void sortBy(int column); // as a click on the column's heading

private:
    void forget();
    platform::TextGrid* m_grid; // the parent: this ends with it
    store::TextFormat m_format;
    std::function<SortKind(int)> m_kindOf;
    std::function<bool()> m_enabled;
    platform::DialogServices* m_dialogs;
    int m_column = -1;
    Qt::SortOrder m_order = Qt::AscendingOrder;
    bool m_sorting = false;
};

} // namespace documents
