#pragma once

#include <QString>

namespace platform {

// Where a grid's body rows come from: a fixed number of rows whose texts are produced when
// the grid asks for them (when it paints a row, when a reader reads a cell). A listing of a
// million records hands the grid a source over its result instead of a million rows of
// texts. A source never changes once handed over; the grid keeps the texts written into it
// apart, over the source.
class RowSource
{
public:
    virtual ~RowSource() = default;
    virtual qsizetype rowCount() const = 0;
    // The text of a cell, rows and columns from 0; empty for a column the rows do not fill.
    virtual QString text(qsizetype row, int column) const = 0;
};

} // namespace platform
