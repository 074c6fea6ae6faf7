#pragma once

#include "platform/textgridrows.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringView>
#include <QTableView>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

namespace platform {

class TextGridModel;

// The program's text grid: columns and rows of texts, addressed as (column, row) from 0.
// The first fixedRows() rows are headings: they are shown as the view's header (one fixed row
// at most) and are not part of the scrolling body; cell(c, 0) of a grid with a fixed row is
// the heading of column c. In-place editing is switched on and off for the whole grid, as the
// windows switch it per selected cell. Holds a million rows without trouble.
//
// A new grid has 5 columns, 5 rows, 1 fixed row and editing off; column widths default to 64
// and rows to 24 pixels. A column is never narrower than its heading needs to show whole in the
// header's font and style (a style with wider margins, a wider typeface): a width set or
// defaulted below that grows to it; a width of 0 hides the column all the same. The counts, the
// fixed rows and the editing switch are also properties, so a form description can set them.
//
// The events:
// - selectCell is raised before the current cell moves, whatever moves it: a mouse click, a
//   navigation key or setCurrentCell. Refusing keeps the old cell. Dragging over cells extends
//   the selected range and leaves the current cell where the drag began. A click on the current
//   cell raises it too (for that same cell), so a handler places its editor whatever cell the
//   user clicks.
// - keyDown, keyPress and keyUp are raised in that order for every key pressed and released
//   while the grid or its in-place editor has the focus (keyPress only for a typed character,
//   without Ctrl or Alt). Key codes are Qt::Key values. Setting the key to 0 in keyDown drops
//   the key's own action (moving, opening the editor) but not the character it types; a null
//   character from keyPress is not typed. When keyUp is raised, the editor's text has already
//   been written into the cell, so the handler reads what the user sees; a handler that writes
//   the edited cell also changes what the open editor shows.
// - In the in-place editor, Enter ends the editing, Escape ends it and takes the cell's text
//   back, Tab ends it and leaves the grid. Enter never reaches the window (no default button is
//   pressed); Escape reaches it only when no editing is open, so that it closes a dialog.
class TextGrid : public QTableView
{
    Q_OBJECT
    Q_PROPERTY(int columnCount READ columnCount WRITE setColumnCount)
    Q_PROPERTY(int rowCount READ rowCount WRITE setRowCount)
    Q_PROPERTY(int fixedRows READ fixedRows WRITE setFixedRows)
    Q_PROPERTY(int defaultRowHeight READ defaultRowHeight WRITE setDefaultRowHeight)
    Q_PROPERTY(bool editingEnabled READ editingEnabled WRITE setEditingEnabled)
public:
    explicit TextGrid(QWidget* parent = nullptr);
    ~TextGrid() override;

    int columnCount() const;
    void setColumnCount(int count); // texts of columns beyond the count are dropped
    int rowCount() const;           // fixed rows included
    void setRowCount(int count);    // at least 1; new rows are empty
    int fixedRows() const;
    void setFixedRows(int count); // 0 or 1

    QString cell(int column, int row) const;                // empty outside the grid
    void setCell(int column, int row, const QString& text); // ignored outside the grid

    int columnWidth(int column) const { return QTableView::columnWidth(column); }
    void setColumnWidth(int column, int width); // kept for the column while the count changes
    // The width the column's heading needs: its text, the header's margins and the room the
    // header's style leaves beside a label; 0 for a column without a heading.
    int headingWidth(int column) const;
    int defaultRowHeight() const;
    void setDefaultRowHeight(int height);

    // The current cell (grid coordinates, fixed rows counted). setCurrentCell asks selectCell
    // first, like a user's move.
    int currentColumn() const;
    int currentRow() const;
    void setCurrentCell(int column, int row);

    // The cell's rectangle in the grid's own client coordinates (so it already takes the
    // heading row and the frame into account). width() and height() are the cell's inner size,
    // without the grid line that follows it; right() + 1 and bottom() + 1 are the first pixels
    // past the cell.
    QRect cellRect(int column, int row) const;
    // Where an in-cell editor (a masked edit or a picker shown over the cell) goes, in the
    // coordinates of the grid's parent: one pixel inside the cell's top-left corner and one
    // pixel past its right and bottom edges, so that it covers the cell's lines.
    QRect editorRect(int column, int row) const;

    bool editingEnabled() const { return m_editing; }
    void setEditingEnabled(bool on); // switching off closes an open editor, keeping its text

    // Replaces every body row at once (fast path for listings), with one reset of the model;
    // texts beyond columnCount() are dropped. The row count becomes fixedRows() + rows.size()
    // (at least 1).
    void setBodyRows(TextRows rows);
    // The same with rows produced by a source when they are shown. The texts of keptColumns
    // stay what they were in the rows that the grid had already; the other texts written into
    // the grid are dropped.
    void setBodySource(std::shared_ptr<const RowSource> rows,
                       std::span<const int> keptColumns = {});

    TextGridModel* gridModel() const { return m_model.get(); }
    // The in-place editor while one is open, else null.
    QWidget* inPlaceEditor() const { return m_editor; }

signals:
    // The current cell is about to change to (column, row); a handler may refuse.
    void selectCell(int column, int row, bool& canSelect);
    // A character typed into the grid or its in-place editor; a handler may drop it by setting
    // key to a null QChar, or replace it.
    void keyPress(QChar& key);
    // A key pressed or released while the grid or its in-place editor has the focus.
    void keyDown(int& key, Qt::KeyboardModifiers modifiers);
    void keyUp(int& key, Qt::KeyboardModifiers modifiers);

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyboardSearch(const QString& search) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    class SelectionModel;
    class Delegate;
    friend class SelectionModel;
    friend class Delegate;

    bool askSelect(const QModelIndex& index, bool scroll);
    void editorCreated(QWidget* editor, const QModelIndex& index);
    void restoreCurrent();
    void applyColumnWidths();
    void applyColumnWidth(int column);
    void applyHeader();
    void commitEditor();
    // Raises the key events for a key that reached the in-place editor; true: the editor must
    // not see the key.
    bool editorKey(QKeyEvent* event);

    std::unique_ptr<TextGridModel> m_model;
    SelectionModel* m_selection = nullptr;
    bool m_editing = false;
    std::vector<int> m_widths; // -1: the default width
    int m_lastColumn = 0;      // the current cell in body coordinates, kept across resets
    int m_lastRow = 0;
    bool m_keepCurrent = false; // a drag or Shift+click extends the range, not the cell
    QPointer<QWidget> m_editor;
    QPersistentModelIndex m_editorIndex;
    QString m_editorOriginal;  // the cell's text when the editor opened, for Escape
    bool m_forwarding = false; // the view is passing a key it has raised to a new editor
    // The key events the editor raised last, so that the same event coming up to the grid
    // (keys the editor does not use) is not raised twice.
    const QEvent* m_editorPress = nullptr;
    const QEvent* m_editorRelease = nullptr;
};

// The texts behind a TextGrid. Body rows are the model's rows; a fixed row is the header.
// The body is a row source (rows in memory, or rows produced from a listing's result when they
// are painted) with the texts written since kept apart over it, cell by cell: the source
// stays as it was handed over, so a listing of a million rows costs no texts until they are
// shown, and a few entered cells cost a few texts.
class TextGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TextGridModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Grid coordinates: fixed rows included.
    int gridRows() const { return m_fixed + m_bodyRows; }
    int gridColumns() const { return m_columns; }
    int fixedRows() const { return m_fixed; }
    QString cell(int column, int row) const;
    void setCell(int column, int row, const QString& text);
    void setGridRows(int count);
    void setGridColumns(int count);
    void setFixedRows(int count);
    void setBodySource(std::shared_ptr<const RowSource> rows, std::span<const int> keptColumns);
    void setEditable(bool on) { m_editable = on; }

private:
    static quint64 cellKey(int bodyRow, int column)
    {
        return (quint64(quint32(bodyRow)) << 32) | quint32(column);
    }
    QString bodyCell(int column, int bodyRow) const;
    QString sourceCell(int column, int bodyRow) const;
    void dropWritten(int rows, int columns); // the written texts outside rows x columns

    std::vector<QString> m_heading; // the fixed row's texts
    std::shared_ptr<const RowSource> m_source;
    int m_sourceRows = 0;    // body rows 0..m_sourceRows-1 read the source
    int m_sourceColumns = 0; // and so do columns 0..m_sourceColumns-1
    int m_bodyRows = 4;
    QHash<quint64, QString> m_written; // (body row, column) -> the text written over the source
    int m_columns = 5;
    int m_fixed = 1;
    bool m_editable = false;
};

} // namespace platform
