#pragma once

#include <QRect>
#include <QString>
#include <QTableView>
#include <memory>

namespace platform {

class TextGridModel;

// The program's text grid: columns and rows of texts, addressed as (column, row) from 0.
// The first fixedRows() rows are headings: they are shown as the view's header (one fixed row
// at most) and are not part of the scrolling body; cell(c, 0) of a grid with a fixed row is
// the heading of column c. In-place editing is switched on and off for the whole grid, as the
// windows switch it per selected cell. Holds a million rows without trouble.
class TextGrid : public QTableView
{
    Q_OBJECT
public:
    explicit TextGrid(QWidget* parent = nullptr);
    ~TextGrid() override;

    int columnCount() const;
    void setColumnCount(int count); // texts of columns beyond the count are dropped
    int rowCount() const;           // fixed rows included
    void setRowCount(int count);    // at least 1; new rows are empty
    int fixedRows() const;
    void setFixedRows(int count); // 0 or 1

    QString cell(int column, int row) const; // empty outside the grid
    void setCell(int column, int row, const QString& text);

    int columnWidth(int column) const { return QTableView::columnWidth(column); }
    void setColumnWidth(int column, int width);
    int defaultRowHeight() const;
    void setDefaultRowHeight(int height);

    // The current cell (grid coordinates, fixed rows counted).
    int currentColumn() const;
    int currentRow() const;
    void setCurrentCell(int column, int row);

    // The cell's rectangle in the grid's own client coordinates (right and bottom exclusive).
    QRect cellRect(int column, int row) const;

    bool editingEnabled() const { return m_editing; }
    void setEditingEnabled(bool on);

    // Replaces every body row at once (fast path for listings); each row holds columnCount()
    // texts at most.
    void setBodyRows(std::vector<std::vector<QString>> rows);

    TextGridModel* gridModel() const { return m_model.get(); }

signals:
    // The current cell is about to change to (column, row); a handler may refuse.
    void selectCell(int column, int row, bool& canSelect);
    // A character typed into the grid or its in-place editor; a handler may drop it by setting
    // key to a null QChar.
    void keyPress(QChar& key);
    // A key pressed or released while the grid or its in-place editor has the focus.
    void keyDown(int& key, Qt::KeyboardModifiers modifiers);
    void keyUp(int& key, Qt::KeyboardModifiers modifiers);

private:
    std::unique_ptr<TextGridModel> m_model;
    bool m_editing = false;
};

} // namespace platform
