#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>
#include <QTableView>

namespace store {
class TDataSource;
class TQuery;
} // namespace store

namespace report {

// The rows of the query behind a data source, one record a row, with the chosen fields as
// columns. A field that is blank in a record shows as an empty cell; a field that the result
// does not hold shows empty in every row. Read-only.
class DataGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit DataGridModel(QObject* parent = nullptr);

    void setDataSource(store::TDataSource* source); // nullptr: no rows
    store::TDataSource* dataSource() const { return m_source; }
    store::TQuery* dataSet() const;

    void setFields(const QStringList& fields);
    QStringList fields() const { return m_fields; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // The query moved to another record (or was opened, closed or changed).
    void currentRecordChanged();

private:
    void refresh(); // the query was opened, closed or had rows deleted or changed
    QPointer<store::TDataSource> m_source;
    QStringList m_fields;
    QList<bool> m_present; // per column: does the open result hold the field
    int m_rows = 0;
};

// The data grid of the card index: shows the query behind its data source, and moving through
// its rows moves the query's current record (and the other way round). No heading row, no
// record indicator, no editing. Keys go first to keyDown, where the window may take them.
class DataGrid : public QTableView
{
    Q_OBJECT
public:
    explicit DataGrid(QWidget* parent = nullptr);

    void setDataSource(store::TDataSource* source); // nullptr detaches the grid
    store::TDataSource* dataSource() const { return m_model->dataSource(); }

    void setFields(const QStringList& fields) { m_model->setFields(fields); }
    DataGridModel* gridModel() const { return m_model; }

signals:
    // A key pressed while the grid has the focus; a handler takes it by setting key to 0.
    void keyDown(int& key, Qt::KeyboardModifiers modifiers);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void showEvent(QShowEvent* event) override;

private:
    void followQuery(); // makes the query's current record the grid's current row
    DataGridModel* m_model;
    bool m_following = false;
};

} // namespace report
