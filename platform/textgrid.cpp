#include "platform/textgrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <algorithm>
#include <exception>

namespace platform {

// ---------------------------------------------------------------------------------------------
// The selection model asks the grid before the current cell moves, whatever moves it.

class TextGrid::SelectionModel : public QItemSelectionModel
{
public:
    SelectionModel(TextGrid* grid, QAbstractItemModel* model)
        : QItemSelectionModel(model, grid), m_grid(grid)
    {}

    void setCurrentIndex(const QModelIndex& index, SelectionFlags command) override
    {
        if (m_silent || !index.isValid() || index == currentIndex()) {
            QItemSelectionModel::setCurrentIndex(index, command);
            return;
        }
        if (m_grid->m_keepCurrent)
            return;
        if (m_approved.isValid() && m_approved == index) {
            m_approved = QPersistentModelIndex();
            QItemSelectionModel::setCurrentIndex(index, command);
            return;
        }
        const QPersistentModelIndex wanted(index);
        if (m_grid->askSelect(wanted, true) && wanted.isValid())
            QItemSelectionModel::setCurrentIndex(wanted, command);
    }

    // Moves the current cell without asking (restoring it after the rows changed).
    void setCurrentSilently(const QModelIndex& index)
    {
        m_silent = true;
        QItemSelectionModel::setCurrentIndex(index, ClearAndSelect);
        m_silent = false;
    }

    // The mouse press has asked already; the view's own handling must not ask again.
    void approve(const QModelIndex& index) { m_approved = index; }
    void dropApproval() { m_approved = QPersistentModelIndex(); }

private:
    TextGrid* m_grid;
    bool m_silent = false;
    QPersistentModelIndex m_approved;
};

// ---------------------------------------------------------------------------------------------
// The delegate sees the in-place editor's keys before its own editing keys (Enter, Escape,
// Tab) act, so the grid's key events come first, as they do for keys typed into the grid.

class TextGrid::Delegate : public QStyledItemDelegate
{
public:
    explicit Delegate(TextGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (editor)
            m_grid->editorCreated(editor, index);
        return editor;
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
            object == m_grid->m_editor) {
            // A handler of the key may run a modal loop (a message box) in which the editor
            // loses the focus, is closed and destroyed: the key then has no editor to reach.
            const QPointer<QObject> editor(object);
            if (m_grid->editorKey(static_cast<QKeyEvent*>(event)))
                return true;
            if (!editor || object != m_grid->m_editor)
                return true;
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    TextGrid* m_grid;
};

// ---------------------------------------------------------------------------------------------
// TextGrid

namespace {

constexpr int defaultColumnWidth = 64;
constexpr int initialRowHeight = 24;

// A character the user typed, as opposed to a shortcut; Delete's control code is no typing.
bool typedCharacter(const QKeyEvent* event)
{
    if (event->text().isEmpty())
        return false;
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    return event->text().at(0) != QChar(0x7f);
}

bool isTabKey(int key)
{
    return key == Qt::Key_Tab || key == Qt::Key_Backtab;
}

} // namespace

TextGrid::TextGrid(QWidget* parent) : QTableView(parent), m_model(new TextGridModel)
{
    setModel(m_model.get());
    QItemSelectionModel* original = selectionModel();
    m_selection = new SelectionModel(this, m_model.get());
    setSelectionModel(m_selection);
    delete original;
    setItemDelegate(new Delegate(this));

    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setShowGrid(true);
    setWordWrap(false);
    setTabKeyNavigation(false); // Tab leaves the grid for the next control
    setEditTriggers(QAbstractItemView::NoEditTriggers);

    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(initialRowHeight);

    QHeaderView* header = horizontalHeader();
    header->setMinimumSectionSize(0);
    header->setDefaultSectionSize(defaultColumnWidth);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    connect(m_model.get(), &QAbstractItemModel::modelReset, this, [this] {
        applyColumnWidths();
        restoreCurrent();
    });
    connect(m_model.get(), &QAbstractItemModel::columnsInserted, this,
            [this] { applyColumnWidths(); });
    // A heading written after its column's width may need more room.
    connect(m_model.get(), &QAbstractItemModel::headerDataChanged, this,
            [this](Qt::Orientation, int first, int last) {
                for (int column = first; column <= last; ++column)
                    applyColumnWidth(column);
            });
    connect(m_model.get(), &QAbstractItemModel::rowsInserted, this, [this] { restoreCurrent(); });
    connect(m_model.get(), &QAbstractItemModel::rowsRemoved, this, [this] { restoreCurrent(); });
    connect(m_model.get(), &QAbstractItemModel::columnsRemoved, this, [this] { restoreCurrent(); });

    applyHeader();
    restoreCurrent();
}

TextGrid::~TextGrid() = default;

int TextGrid::columnCount() const
{
    return m_model->gridColumns();
}

void TextGrid::setColumnCount(int count)
{
    m_model->setGridColumns(count);
}

int TextGrid::rowCount() const
{
    return m_model->gridRows();
}

void TextGrid::setRowCount(int count)
{
    m_model->setGridRows(count);
}

int TextGrid::fixedRows() const
{
    return m_model->fixedRows();
}

void TextGrid::setFixedRows(int count)
{
    const int body = currentRow() - fixedRows();
    m_model->setFixedRows(count);
    m_lastRow = std::max(body, 0);
    applyHeader();
    restoreCurrent();
}

QString TextGrid::cell(int column, int row) const
{
    return m_model->cell(column, row);
}

void TextGrid::setCell(int column, int row, const QString& text)
{
    m_model->setCell(column, row, text);
    if (m_editor && m_editorIndex.isValid() && m_editorIndex.column() == column &&
        m_editorIndex.row() + fixedRows() == row) {
        // What the user sees in the open editor follows the program's write.
        itemDelegate()->setEditorData(m_editor, m_editorIndex);
    }
}

void TextGrid::setColumnWidth(int column, int width)
{
    if (column < 0)
        return;
    if (static_cast<size_t>(column) >= m_widths.size())
        m_widths.resize(static_cast<size_t>(column) + 1, -1);
    m_widths[static_cast<size_t>(column)] = std::max(width, 0);
    applyColumnWidth(column);
}

int TextGrid::headingWidth(int column) const
{
    const QString heading = fixedRows() > 0 ? cell(column, 0) : QString();
    if (heading.isEmpty())
        return 0;
    // Measured as the header view draws it: the style's label room inside the section, less
    // two header margins when the text is elided to fit.
    const QHeaderView* header = horizontalHeader();
    const QStyle* style = header->style();
    QStyleOptionHeader option;
    option.initFrom(header);
    option.section = column;
    option.text = heading;
    option.textAlignment = header->defaultAlignment();
    option.rect = QRect(0, 0, QFontMetrics(header->font()).horizontalAdvance(heading) * 2 + 100,
                        header->height());
    int around = option.rect.width() -
                 style->subElementRect(QStyle::SE_HeaderLabel, &option, header).width();
    if (header->textElideMode() != Qt::ElideNone)
        around += 2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    return QFontMetrics(header->font()).horizontalAdvance(heading) + around;
}

void TextGrid::applyColumnWidth(int column)
{
    if (column < 0 || column >= columnCount())
        return;
    const int set =
        static_cast<size_t>(column) < m_widths.size() ? m_widths[static_cast<size_t>(column)] : -1;
    const int width = set >= 0 ? set : horizontalHeader()->defaultSectionSize();
    horizontalHeader()->resizeSection(column,
                                      width > 0 ? std::max(width, headingWidth(column)) : 0);
}

void TextGrid::applyColumnWidths()
{
    for (int column = 0; column < columnCount(); ++column)
        applyColumnWidth(column);
}

void TextGrid::changeEvent(QEvent* event)
{
    QTableView::changeEvent(event);
    // The headings' needs follow the header's font and style.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        applyColumnWidths();
}

int TextGrid::defaultRowHeight() const
{
    return verticalHeader()->defaultSectionSize();
}

void TextGrid::setDefaultRowHeight(int height)
{
    height = std::max(height, 1);
    verticalHeader()->setMinimumSectionSize(
        std::min(height, verticalHeader()->minimumSectionSize()));
    verticalHeader()->setDefaultSectionSize(height);
    applyHeader();
}

void TextGrid::applyHeader()
{
    // The heading row is a row of the grid: it is as high as the other rows.
    horizontalHeader()->setVisible(fixedRows() > 0);
    horizontalHeader()->setFixedHeight(defaultRowHeight());
}

int TextGrid::currentColumn() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.column() : std::min(m_lastColumn, columnCount() - 1);
}

int TextGrid::currentRow() const
{
    const QModelIndex current = currentIndex();
    return (current.isValid() ? current.row() : m_lastRow) + fixedRows();
}

void TextGrid::setCurrentCell(int column, int row)
{
    const QModelIndex wanted = m_model->index(row - fixedRows(), column);
    if (!wanted.isValid())
        return;
    m_selection->setCurrentIndex(wanted, QItemSelectionModel::ClearAndSelect);
}

QRect TextGrid::editorRect(int column, int row) const
{
    const QRect cell = cellRect(column, row).translated(pos());
    return QRect(cell.left() + 1, cell.top() + 1, cell.width() + 1, cell.height() + 1);
}

QRect TextGrid::cellRect(int column, int row) const
{
    const QPoint offset = viewport()->geometry().topLeft();
    const int gridLine = showGrid() ? 1 : 0;
    if (row < fixedRows()) {
        const QHeaderView* header = horizontalHeader();
        return QRect(columnViewportPosition(column) + offset.x(), header->geometry().top(),
                     columnWidth(column) - gridLine, header->height() - gridLine);
    }
    const QModelIndex index = m_model->index(row - fixedRows(), column);
    if (!index.isValid())
        return {};
    return visualRect(index).translated(offset);
}

void TextGrid::setEditingEnabled(bool on)
{
    m_editing = on;
    m_model->setEditable(on);
    // A click on the current cell opens the editor at once (mousePressEvent): the view's own
    // click trigger waits for the double-click time, and a digit typed meanwhile was lost.
    setEditTriggers(on ? QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::DoubleClicked
                       : QAbstractItemView::NoEditTriggers);
    if (!on && m_editor) {
        QWidget* editor = m_editor;
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void TextGrid::setBodyRows(TextRows rows)
{
    m_model->setBodySource(std::make_shared<TextRows>(std::move(rows)), {});
}

void TextGrid::setBodySource(std::shared_ptr<const RowSource> rows,
                             std::span<const int> keptColumns)
{
    m_model->setBodySource(std::move(rows), keptColumns);
}

bool TextGrid::askSelect(const QModelIndex& index, bool scroll)
{
    // A handler places its own editors over the cell's rectangle: the cell must be in view
    // before it asks for it.
    if (scroll)
        scrollTo(index);
    bool canSelect = true;
    emit selectCell(index.column(), index.row() + fixedRows(), canSelect);
    return canSelect;
}

void TextGrid::restoreCurrent()
{
    // Rows or columns taken away with an open editor's cell close that editor.
    if (m_editor && !m_editorIndex.isValid()) {
        m_editor = nullptr;
        m_editorPress = nullptr;
        m_editorRelease = nullptr;
    }
    const QModelIndex current = currentIndex();
    if (current.isValid()) {
        m_lastColumn = current.column();
        m_lastRow = current.row();
        return;
    }
    const int rows = m_model->rowCount();
    const int columns = m_model->columnCount();
    if (rows == 0 || columns == 0)
        return;
    m_selection->setCurrentSilently(m_model->index(std::clamp(m_lastRow, 0, rows - 1),
                                                   std::clamp(m_lastColumn, 0, columns - 1)));
}

void TextGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    if (current.isValid()) {
        m_lastColumn = current.column();
        m_lastRow = current.row();
    }
}

void TextGrid::editorCreated(QWidget* editor, const QModelIndex& index)
{
    m_editor = editor;
    m_editorIndex = index;
    m_editorOriginal = index.data(Qt::EditRole).toString();
}

void TextGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    if (editor == m_editor) {
        const QPersistentModelIndex index = m_editorIndex;
        m_editor = nullptr;
        m_editorPress = nullptr;
        m_editorRelease = nullptr;
        m_editorIndex = QPersistentModelIndex();
        // The editor's text reaches the cell on every key; Escape takes it back.
        if (hint == QAbstractItemDelegate::RevertModelCache && index.isValid())
            m_model->setData(index, m_editorOriginal);
    }
    QTableView::closeEditor(editor, hint);
}

void TextGrid::commitEditor()
{
    if (m_editor && m_editorIndex.isValid())
        commitData(m_editor);
}

bool TextGrid::editorKey(QKeyEvent* event)
{
    if (m_forwarding)
        return false; // raised already by the grid that passed the key on
    int key = event->key();
    // Each handler may close the editor (a message box it shows takes the focus): what follows
    // a handler acts only on the editor that is still open.
    const QPointer<QWidget> editor = m_editor;
    const auto editorClosed = [&] {
        return !editor || editor != m_editor;
    };
    if (event->type() == QEvent::KeyRelease) {
        m_editorRelease = event;
        m_editorPress = nullptr;
        commitEditor();
        emit keyUp(key, event->modifiers());
        return editorClosed();
    }
    m_editorPress = event;
    m_editorRelease = nullptr;
    commitEditor();
    emit keyDown(key, event->modifiers());
    if (editorClosed())
        return true;
    const bool typed = typedCharacter(event);
    if (typed) {
        QChar character = event->text().at(0);
        emit keyPress(character);
        if (editorClosed())
            return true;
        if (character.isNull())
            return true;
        if (character != event->text().at(0) && m_editor) {
            QKeyEvent replaced(event->type(), event->key(), event->modifiers(), QString(character),
                               event->isAutoRepeat(), event->count());
            m_forwarding = true;
            QCoreApplication::sendEvent(m_editor, &replaced);
            m_forwarding = false;
            return true;
        }
    }
    if (key == 0 && !typed)
        return true;
    if (isTabKey(event->key()) && m_editor) {
        // Tab leaves the grid, as it does when no editor is open.
        QWidget* editor = m_editor;
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
        focusNextPrevChild(event->key() == Qt::Key_Tab);
        return true;
    }
    return false;
}

void TextGrid::keyPressEvent(QKeyEvent* event)
{
    const bool editing = m_editor || event == m_editorPress || m_forwarding;
    if (event == m_editorPress || m_forwarding) {
        // A key the editor did not use comes up to the grid: raised already.
        if (!m_forwarding)
            QTableView::keyPressEvent(event);
    } else if (m_editor) {
        // Sent to the grid itself while its editor is open: the editor takes it.
        QCoreApplication::sendEvent(m_editor, event);
        return;
    } else {
        m_editorPress = nullptr;
        m_editorRelease = nullptr;
        int key = event->key();
        emit keyDown(key, event->modifiers());
        const bool typed = typedCharacter(event);
        QChar character;
        if (typed) {
            character = event->text().at(0);
            emit keyPress(character);
            if (character.isNull()) {
                event->accept();
                return;
            }
        }
        if (key == 0 && !typed) {
            event->accept();
            return;
        }
        m_forwarding = true;
        if (typed && character != event->text().at(0)) {
            QKeyEvent replaced(event->type(), event->key(), event->modifiers(), QString(character),
                               event->isAutoRepeat(), event->count());
            QTableView::keyPressEvent(&replaced);
        } else {
            QTableView::keyPressEvent(event);
        }
        m_forwarding = false;
    }
    // Enter belongs to the grid: it must not press a window's default button. Escape that ends
    // an edit must not close the window; without an edit it is the window's, as in any control.
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || (key == Qt::Key_Escape && editing))
        event->accept();
}

void TextGrid::keyReleaseEvent(QKeyEvent* event)
{
    if (event == m_editorRelease) {
        QTableView::keyReleaseEvent(event);
    } else if (m_editor) {
        QCoreApplication::sendEvent(m_editor, event);
    } else {
        int key = event->key();
        emit keyUp(key, event->modifiers());
        QTableView::keyReleaseEvent(event);
    }
}

void TextGrid::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    if (index.isValid() && index != currentIndex() && !extend &&
        event->button() == Qt::LeftButton) {
        const QPersistentModelIndex wanted(index);
        if (!askSelect(wanted, false) || !wanted.isValid()) {
            event->accept();
            return;
        }
        m_selection->approve(wanted);
        QTableView::mousePressEvent(event);
        m_selection->dropApproval();
        return;
    }
    if (index.isValid() && index == currentIndex() && !extend &&
        event->button() == Qt::LeftButton) {
        // A click on the current cell selects it again, so that its handler places the cell's
        // own editor as for any other cell: right after start the current cell was never
        // selected by anyone, and a click on it must not be lost.
        // A handler that has put its own editor over the cell has given that editor the focus:
        // the click is then the editor's, and the grid must not open its own one after it.
        // (The handler may run a modal loop meanwhile: the cell is held by a persistent index.)
        const QPersistentModelIndex clicked(index);
        if (!askSelect(clicked, false) || !hasFocus() || !clicked.isValid()) {
            event->accept();
            return;
        }
        QTableView::mousePressEvent(event);
        if (m_editing && !m_editor && clicked == currentIndex())
            edit(clicked);
        return;
    }
    if (index.isValid() && index != currentIndex() && !extend) {
        // Other buttons do not move the current cell.
        event->accept();
        return;
    }
    m_keepCurrent = extend;
    QTableView::mousePressEvent(event);
    m_keepCurrent = false;
}

void TextGrid::mouseMoveEvent(QMouseEvent* event)
{
    m_keepCurrent = true;
    QTableView::mouseMoveEvent(event);
    m_keepCurrent = false;
}

void TextGrid::mouseReleaseEvent(QMouseEvent* event)
{
    m_keepCurrent = true;
    QTableView::mouseReleaseEvent(event);
    m_keepCurrent = false;
}

void TextGrid::keyboardSearch(const QString&)
{
    // Typed letters are input for the grid's handlers, never a jump to a matching row.
}

} // namespace platform
