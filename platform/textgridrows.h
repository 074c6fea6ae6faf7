#pragma once

#include "platform/rowsource.h"

#include <QString>
#include <QStringView>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

namespace platform {

// Rows of texts packed one after another in large blocks, without a string of its own per
// cell: how a whole body of texts in memory is handed to a grid at once (TextGrid::setBodyRows);
// the grid keeps what is written into it afterwards apart. A row holds as many texts as it was
// given; trailing empty texts and empty rows take no room. Cells are read as views into the blocks,
// which stay valid until the rows change. As a row source, the rows of a small grid kept in memory.
class TextRows : public RowSource
{
public:
    TextRows() = default;
    TextRows(std::vector<std::vector<QString>> rows);
    TextRows(std::initializer_list<std::vector<QString>> rows);
    TextRows(TextRows&&) noexcept;
    TextRows& operator=(TextRows&&) noexcept;
    ~TextRows() override;

    qsizetype rowCount() const override { return size(); }
    QString text(qsizetype row, int column) const override { return cell(row, column).toString(); }

    qsizetype size() const { return static_cast<qsizetype>(m_rows.size()); }
    bool empty() const { return m_rows.empty(); }
    void reserve(qsizetype rows) { m_rows.reserve(static_cast<size_t>(rows)); }

    // Appends a row of texts, column 0 first.
    void addRow(std::span<const QStringView> texts);
    void addRow(std::initializer_list<QStringView> texts) { addRow({texts.begin(), texts.size()}); }

    QStringView cell(qsizetype row, int column) const; // empty outside the rows
    int cellCount(qsizetype row) const;                // texts the row holds, trailing empties not

private:
    const char16_t* pack(std::span<const QStringView> texts);

    std::vector<const char16_t*> m_rows; // null: an empty row
    std::vector<std::unique_ptr<char16_t[]>> m_blocks;
    char16_t* m_free = nullptr; // the free room of the last block
    qsizetype m_room = 0;
};

} // namespace platform
