/*
 * Shows a query's records in a read-only table and keeps the grid's current row and the query's
 * current record in step. Signals from the data source make the model take the row count and the
 * present fields anew, while cell texts are read from the query when the view asks for them.
 * Position travels both ways: followQuery moves the grid, currentChanged moves the query, and
 * m_following stops the first from setting off the second. Records count from 1, model rows from
 * 0.
 */
#include "report/datagrid.h"

#include "store/conversions.h"
#include "store/dataset.h"

#include <QHeaderView>
#include <QKeyEvent>

namespace report {

DataGridModel::DataGridModel(QObject* parent) : QAbstractTableModel(parent) {}

store::TQuery* DataGridModel::dataSet() const
{
    return m_source ? m_source->DataSet() : nullptr;
}

void DataGridModel::setDataSource(store::TDataSource* source)
{
    // Without this the former source would go on refreshing the model, and setting the same source
    // again would connect it twice.
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (m_source) {
        connect(m_source, &store::TDataSource::opened, this, &DataGridModel::refresh);
        connect(m_source, &store::TDataSource::closed, this, &DataGridModel::refresh);
        connect(m_source, &store::TDataSource::rowsChanged, this, &DataGridModel::refresh);
        connect(m_source, &store::TDataSource::currentChanged, this,
                &DataGridModel::currentRecordChanged);
    }
    refresh();
}

void DataGridModel::setFields(const QStringList& fields)
{
    beginResetModel();
    m_fields = fields;
    // data() indexes m_present by column, so it must have the length of m_fields before the reset
    // ends; refresh() then finds out which fields exist.
    m_present = QList<bool>(fields.size(), false);
    endResetModel();
    refresh();
}

void DataGridModel::refresh()
{
    beginResetModel();
    const store::TQuery* query = dataSet();
    const bool open = query && query->Active();
    // The count is held until the next reset, so the view sees a steady number of rows even if the
    // query changes in between.
    m_rows = open ? query->RecordCount() : 0;
    const QStringList names = open ? query->fieldNames() : QStringList();
    for (qsizetype c = 0; c < m_fields.size(); ++c)
        m_present[c] = names.contains(m_fields[c], Qt::CaseInsensitive);
    endResetModel();
    // A model reset clears the view's current index; this signal lets the grid return to the
    // query's record.
    emit currentRecordChanged();
}

int DataGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int DataGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_fields.size());
}

QVariant DataGridModel::data(const QModelIndex& index, int role) const
{
    // The index is checked before m_present is read, since an invalid index has column -1. A field
    // the query lacks gives blank cells.
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid) ||
        !m_present[index.column()])
        return {};
    const store::TQuery* query = dataSet();
    // The query may have closed or shrunk since m_rows was taken, so its live state is checked
    // again.
    if (!query || !query->Active() || index.row() >= query->RecordCount())
        return {};
    const store::Value value = query->valueAt(index.row() + 1, m_fields[index.column()]);
    if (value.isNull())
        return QString();
    return store::toText(value, query->environment().format);
}

Qt::ItemFlags DataGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

DataGrid::DataGrid(QWidget* parent) : QTableView(parent), m_model(new DataGridModel(this))
{
    setModel(m_model);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    // Rows as tight as the designed grid's, which lists about ten cards at its design height.
    verticalHeader()->setMinimumSectionSize(0);
    verticalHeader()->setDefaultSectionSize(18);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTabKeyNavigation(true);
    setShowGrid(true);
    setWordWrap(false);
    connect(m_model, &DataGridModel::currentRecordChanged, this, &DataGrid::followQuery);
}

void DataGrid::setDataSource(store::TDataSource* source)
{
    m_model->setDataSource(source);
}

void DataGrid::followQuery()
{
    // A hidden grid catches up when shown: a report run through the query moves it once per
    // record.
    if (!isVisible())
        return;
    const store::TQuery* query = m_model->dataSet();
    const int recNo = query && query->Active() ? query->RecNo() : 0;
    // With 5 rows, record 5 selects row 4; a number below 1 or above 5 leaves the grid where it
    // is.
    if (recNo < 1 || recNo > m_model->rowCount())
        return;
    // Keeps the user's column while records change; after a reset there is none, and column 0 is
    // taken.
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    const QModelIndex index = m_model->index(recNo - 1, column);
    if (index == currentIndex())
        return;
    // setCurrentIndex calls currentChanged before it returns, and the flag keeps that call from
    // setting the query's record again.
    m_following = true;
    setCurrentIndex(index);
    m_following = false;
}

void DataGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // The base class must see every change, including those made by followQuery, or the view would
    // not update its own display.
    QTableView::currentChanged(current, previous);
    store::TQuery* query = m_model->dataSet();
    if (m_following || !current.isValid() || !query || !query->Active())
        return;
    // Moving sideways within a row keeps the record number, so the query is left alone.
    if (query->RecNo() != current.row() + 1)
        query->SetRecNo(current.row() + 1);
}

void DataGrid::showEvent(QShowEvent* event)
{
    QTableView::showEvent(event);
    followQuery();
}

void DataGrid::keyPressEvent(QKeyEvent* event)
{
    int key = event->key();
    // keyDown gets the local copy; if that is 0 afterwards, the event ends here and the table does
    // not act on the key.
    emit keyDown(key, event->modifiers());
    if (key == 0) {
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

} // namespace report
