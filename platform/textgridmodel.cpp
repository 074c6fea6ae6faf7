/*
 * Serves a text grid to Qt's views as a table of body rows, with an optional first grid row shown
 * as the horizontal heading. A body cell is looked up in two layers: the written texts first, then
 * the shared row source, as far as the source row and column limits reach. Writing leaves the
 * source alone and adds or removes entries of the upper layer. Changes of shape stand between Qt's
 * begin and end calls, so that views never meet counts they were not told about.
 */
#include "platform/textgrid.h"

#include <algorithm>

namespace platform {

// ---------------------------------------------------------------------------------------------
// TextGridModel

TextGridModel::TextGridModel(QObject* parent) : QAbstractTableModel(parent) {}

int TextGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_bodyRows;
}

int TextGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant TextGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    // Views count body rows from 0 while cell() counts grid rows: with one fixed row, view row 0
    // is grid row 1.
    return cell(index.column(), index.row() + m_fixed);
}

bool TextGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || index.model() != this)
        return false;
    setCell(index.column(), index.row() + m_fixed, value.toString());
    return true;
}

QVariant TextGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // In every other case the base class answers, which gives plain section numbers for the
    // display role.
    if (orientation == Qt::Horizontal && m_fixed > 0 && role == Qt::DisplayRole)
        return cell(section, 0);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags TextGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (m_editable)
        flags |= Qt::ItemIsEditable;
    return flags;
}

QString TextGridModel::sourceCell(int column, int bodyRow) const
{
    // These limits shrink with the grid but do not grow with it, so rows and columns added later
    // read as empty even where the source has texts for them.
    if (bodyRow < m_sourceRows && column < m_sourceColumns)
        return m_source->text(bodyRow, column);
    return {};
}

QString TextGridModel::bodyCell(int column, int bodyRow) const
{
    if (!m_written.isEmpty()) {
        // An entry counts even when its text is empty: that is how a cleared cell hides the text
        // the source still holds.
        const auto it = m_written.constFind(cellKey(bodyRow, column));
        if (it != m_written.constEnd())
            return *it;
    }
    return sourceCell(column, bodyRow);
}

QString TextGridModel::cell(int column, int row) const
{
    if (row < 0 || row >= gridRows() || column < 0 || column >= m_columns)
        return {};
    if (row < m_fixed)
        return size_t(column) < m_heading.size() ? m_heading[size_t(column)] : QString();
    return bodyCell(column, row - m_fixed);
}

void TextGridModel::setCell(int column, int row, const QString& text)
{
    if (row < 0 || row >= gridRows() || column < 0 || column >= m_columns)
        return;
    if (row < m_fixed) {
        // The heading can be shorter than the grid is wide, and grows only for a text that is not
        // empty: writing column 4 of a heading of two makes it five long, with columns 2 and 3
        // empty.
        if (size_t(column) >= m_heading.size()) {
            if (text.isEmpty())
                return;
            m_heading.resize(size_t(column) + 1);
        }
        m_heading[size_t(column)] = text;
        emit headerDataChanged(Qt::Horizontal, column, column);
        return;
    }
    const int bodyRow = row - m_fixed;
    // Empty over empty makes neither an entry nor a signal. Clearing a cell that the source fills
    // goes on and stores an empty text.
    if (text.isEmpty() && bodyCell(column, bodyRow).isEmpty())
        return;
    // A text that the source has anyway needs no room of its own: writing every row of a long
    // list back as it was keeps the written texts few.
    if (sourceCell(column, bodyRow) == text)
        m_written.remove(cellKey(bodyRow, column));
    else
        m_written.insert(cellKey(bodyRow, column), text);
    const QModelIndex changed = index(bodyRow, column);
    emit dataChanged(changed, changed, {Qt::DisplayRole, Qt::EditRole});
}

void TextGridModel::dropWritten(int rows, int columns)
{
    // A key holds the body row in its upper 32 bits and the column in the lower 32:
    // 0x0000000200000003 is row 2, column 3.
    m_written.removeIf([&](const QHash<quint64, QString>::iterator& it) {
        return int(it.key() >> 32) >= rows || int(it.key() & 0xffffffffu) >= columns;
    });
}

void TextGridModel::setGridRows(int count)
{
    // At least one grid row stays. With a fixed row that one is the heading, so the body can
    // shrink to nothing.
    count = std::max(count, 1);
    const int oldBody = m_bodyRows;
    const int newBody = count - m_fixed;
    if (newBody > oldBody) {
        // Qt wants the first and last row affected: growing from 3 body rows to 5 inserts rows 3
        // to 4.
        beginInsertRows({}, oldBody, newBody - 1);
        m_bodyRows = newBody;
        endInsertRows();
    } else if (newBody < oldBody) {
        beginRemoveRows({}, newBody, oldBody - 1);
        // Rows taken away are gone: growing the grid again gives empty rows.
        m_bodyRows = newBody;
        m_sourceRows = std::min(m_sourceRows, newBody);
        dropWritten(newBody, m_columns);
        endRemoveRows();
    }
}

void TextGridModel::setGridColumns(int count)
{
    count = std::max(count, 1);
    if (count > m_columns) {
        beginInsertColumns({}, m_columns, count - 1);
        m_columns = count;
        endInsertColumns();
    } else if (count < m_columns) {
        beginRemoveColumns({}, count, m_columns - 1);
        m_columns = count;
        if (m_heading.size() > size_t(count))
            m_heading.resize(size_t(count));
        // Without the lower limit and the dropped entries, widening the grid again would bring the
        // old texts back.
        m_sourceColumns = std::min(m_sourceColumns, count);
        dropWritten(m_bodyRows, count);
        endRemoveColumns();
    }
}

void TextGridModel::setFixedRows(int count)
{
    count = std::clamp(count, 0, 1);
    if (count == m_fixed)
        return;
    beginResetModel();
    // The first grid row keeps its texts: it turns from a body row into the heading or back.
    // Every row is read into memory once and the body is made of those rows.
    const int rows = gridRows();
    auto rowTexts = [&](int row) {
        std::vector<QString> texts(static_cast<size_t>(m_columns));
        for (int c = 0; c < m_columns; ++c)
            texts[size_t(c)] = cell(c, row);
        return texts;
    };
    std::vector<QString> heading;
    auto body = std::make_shared<TextRows>();
    body->reserve(rows);
    std::vector<QStringView> views;
    // cell() still works with the old m_fixed, heading and source here, so these members may
    // change only after the loop. With 5 rows and no heading, turning it on gives a heading and 4
    // body rows; turning it off gives 5 body rows again.
    for (int row = 0; row < rows; ++row) {
        std::vector<QString> texts = rowTexts(row);
        if (row == 0 && count > 0) {
            heading = std::move(texts);
            continue;
        }
        // The views point into this round's texts, which is enough because addRow() copies the
        // units.
        views.assign(texts.begin(), texts.end());
        body->addRow(views);
    }
    while (!heading.empty() && heading.back().isEmpty())
        heading.pop_back();
    m_heading = std::move(heading);
    m_fixed = count;
    m_bodyRows = int(body->size());
    m_sourceRows = m_bodyRows;
    m_sourceColumns = m_columns;
    m_source = std::move(body);
    m_written.clear();
    endResetModel();
    emit headerDataChanged(Qt::Horizontal, 0, m_columns - 1);
}

void TextGridModel::setBodySource(std::shared_ptr<const RowSource> rows,
                                  std::span<const int> keptColumns)
{
    const int count = rows ? int(rows->rowCount()) : 0;
    QHash<quint64, QString> kept;
    // Must run before the source is replaced, as bodyCell() reads the old one. A kept text is
    // stored only where it differs from the new source; rows beyond the shorter of the two bodies
    // are not kept. A null source gives a count of 0, so it is not read here.
    for (const int column : keptColumns) {
        if (column < 0 || column >= m_columns)
            continue;
        for (int r = 0, n = std::min(count, m_bodyRows); r < n; ++r) {
            QString text = bodyCell(column, r);
            if (text != rows->text(r, column))
                kept.insert(cellKey(r, column), std::move(text));
        }
    }
    beginResetModel();
    m_source = std::move(rows);
    m_sourceRows = count;
    m_sourceColumns = m_columns;
    // Without a heading the grid still needs one row; for an empty source that row lies beyond
    // m_sourceRows and reads as empty.
    m_bodyRows = m_fixed == 0 ? std::max(count, 1) : count;
    m_written = std::move(kept);
    endResetModel();
}

} // namespace platform
