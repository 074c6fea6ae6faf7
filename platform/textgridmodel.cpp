#include "platform/textgrid.h"

#include <algorithm>

namespace platform {

// ---------------------------------------------------------------------------------------------
// TextGridModel

TextGridModel::TextGridModel(QObject* parent) : QAbstractTableModel(parent)
{
    m_body.resize(4);
}

int TextGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : gridRows() - m_fixed;
}

int TextGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant TextGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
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

QStringView TextGridModel::cellView(int column, int row) const
{
    if (row < 0 || row >= gridRows() || column < 0 || column >= m_columns)
        return {};
    if (row < m_fixed)
        return size_t(column) < m_heading.size() ? QStringView(m_heading[size_t(column)])
                                                 : QStringView();
    return m_body.cell(row - m_fixed, column);
}

void TextGridModel::setCell(int column, int row, const QString& text)
{
    if (row < 0 || row >= gridRows() || column < 0 || column >= m_columns)
        return;
    if (row < m_fixed) {
        if (size_t(column) >= m_heading.size()) {
            if (text.isEmpty())
                return;
            m_heading.resize(size_t(column) + 1);
        }
        m_heading[size_t(column)] = text;
        emit headerDataChanged(Qt::Horizontal, column, column);
        return;
    }
    if (column >= m_body.cellCount(row - m_fixed) && text.isEmpty())
        return;
    m_body.setCell(row - m_fixed, column, text);
    const QModelIndex changed = index(row - m_fixed, column);
    emit dataChanged(changed, changed, {Qt::DisplayRole, Qt::EditRole});
}

void TextGridModel::setGridRows(int count)
{
    count = std::max(count, 1);
    const int oldBody = gridRows() - m_fixed;
    const int newBody = count - m_fixed;
    if (newBody > oldBody) {
        beginInsertRows({}, oldBody, newBody - 1);
        m_body.resize(newBody);
        endInsertRows();
    } else if (newBody < oldBody) {
        beginRemoveRows({}, newBody, oldBody - 1);
        m_body.resize(newBody);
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
        m_body.truncateColumns(count);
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
    if (count > 0) {
        m_heading.clear();
        for (int c = 0, n = m_body.cellCount(0); c < n; ++c)
            m_heading.push_back(m_body.cell(0, c).toString());
        m_body.removeFirst();
    } else {
        const std::vector<QStringView> texts(m_heading.begin(), m_heading.end());
        m_body.insertFirst(texts);
        m_heading.clear();
    }
    m_fixed = count;
    endResetModel();
    emit headerDataChanged(Qt::Horizontal, 0, m_columns - 1);
}

void TextGridModel::setBodyRows(TextRows rows)
{
    beginResetModel();
    m_body = std::move(rows);
    m_body.truncateColumns(m_columns);
    if (m_fixed == 0 && m_body.empty())
        m_body.resize(1);
    endResetModel();
}

} // namespace platform
