#include "platform/textgrid.h"

#include "platform/parts.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <algorithm>
#include <exception>

namespace platform {

// ---------------------------------------------------------------------------------------------
// TextRows
//
// A row is packed as its text count followed by each text's length and units. Counts and
// lengths below 0x8000 take one unit; longer ones two, the first with its top bit set.

namespace {

constexpr qsizetype blockUnits = qsizetype(1) << 18;

qsizetype numberUnits(qsizetype number)
{
    return number < 0x8000 ? 1 : 2;
}

char16_t* putNumber(char16_t* to, qsizetype number)
{
    if (number < 0x8000) {
        *to++ = char16_t(number);
    } else {
        *to++ = char16_t(0x8000 | (number >> 16));
        *to++ = char16_t(number & 0xffff);
    }
    return to;
}

qsizetype takeNumber(const char16_t*& from)
{
    const qsizetype first = *from++;
    if (first < 0x8000)
        return first;
    return ((first & 0x7fff) << 16) | *from++;
}

// The row's texts as views into its packed units.
template <typename Visit> void visitTexts(const char16_t* row, Visit visit)
{
    if (!row)
        return;
    const qsizetype count = takeNumber(row);
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype length = takeNumber(row);
        if (!visit(int(i), QStringView(row, length)))
            return;
        row += length;
    }
}

} // namespace

TextRows::TextRows(std::vector<std::vector<QString>> rows)
{
    reserve(qsizetype(rows.size()));
    std::vector<QStringView> views;
    for (const auto& row : rows) {
        views.assign(row.begin(), row.end());
        addRow(views);
    }
}

TextRows::TextRows(std::initializer_list<std::vector<QString>> rows)
    : TextRows(std::vector<std::vector<QString>>(rows))
{}

TextRows::TextRows(TextRows&&) noexcept = default;
TextRows& TextRows::operator=(TextRows&&) noexcept = default;
TextRows::~TextRows() = default;

const char16_t* TextRows::pack(std::span<const QStringView> texts)
{
    size_t count = texts.size();
    while (count > 0 && texts[count - 1].isEmpty())
        --count;
    if (count == 0)
        return nullptr;
    qsizetype units = numberUnits(qsizetype(count));
    for (size_t i = 0; i < count; ++i)
        units += numberUnits(texts[i].size()) + texts[i].size();
    if (units > m_room) {
        const qsizetype size = std::max(units, blockUnits);
        m_blocks.push_back(std::make_unique_for_overwrite<char16_t[]>(size_t(size)));
        m_free = m_blocks.back().get();
        m_room = size;
    }
    char16_t* const row = m_free;
    char16_t* to = putNumber(row, qsizetype(count));
    for (size_t i = 0; i < count; ++i) {
        to = putNumber(to, texts[i].size());
        to = std::copy_n(texts[i].utf16(), texts[i].size(), to);
    }
    m_free += units;
    m_room -= units;
    m_used += units;
    return row;
}

qsizetype TextRows::packedUnits(const char16_t* row)
{
    if (!row)
        return 0;
    const char16_t* end = row;
    const qsizetype count = takeNumber(end);
    for (qsizetype i = 0; i < count; ++i)
        end += takeNumber(end);
    return end - row;
}

void TextRows::dropRow(const char16_t* row)
{
    const qsizetype units = packedUnits(row);
    m_used -= units;
    m_waste += units;
}

void TextRows::addRow(std::span<const QStringView> texts)
{
    m_rows.push_back(pack(texts));
}

QStringView TextRows::cell(qsizetype row, int column) const
{
    if (row < 0 || row >= size() || column < 0)
        return {};
    QStringView found;
    visitTexts(m_rows[size_t(row)], [&](int i, QStringView text) {
        if (i < column)
            return true;
        found = text;
        return false;
    });
    return found;
}

int TextRows::cellCount(qsizetype row) const
{
    if (row < 0 || row >= size() || !m_rows[size_t(row)])
        return 0;
    const char16_t* from = m_rows[size_t(row)];
    return int(takeNumber(from));
}

void TextRows::setCell(qsizetype row, int column, QStringView text)
{
    if (row < 0 || row >= size() || column < 0)
        return;
    const char16_t* old = m_rows[size_t(row)];
    std::vector<QStringView> texts;
    visitTexts(old, [&](int, QStringView t) {
        texts.push_back(t);
        return true;
    });
    if (size_t(column) >= texts.size()) {
        if (text.isEmpty())
            return;
        texts.resize(size_t(column) + 1);
    }
    texts[size_t(column)] = text;
    // The old row's units stay where they are until the blocks are compacted, so the views
    // into them (and a text that is itself a view into this store) are still good here.
    m_rows[size_t(row)] = pack(texts);
    dropRow(old);
    compactIfWasteful();
}

void TextRows::resize(qsizetype rows)
{
    rows = std::max<qsizetype>(rows, 0);
    for (qsizetype r = rows; r < size(); ++r)
        dropRow(m_rows[size_t(r)]);
    m_rows.resize(size_t(rows), nullptr);
    compactIfWasteful();
}

void TextRows::truncateColumns(int count)
{
    std::vector<QStringView> texts;
    for (const char16_t*& row : m_rows) {
        const char16_t* from = row;
        if (!row || takeNumber(from) <= count)
            continue;
        texts.clear();
        visitTexts(row, [&](int i, QStringView t) {
            if (i >= count)
                return false;
            texts.push_back(t);
            return true;
        });
        const char16_t* old = row;
        row = pack(texts);
        dropRow(old);
    }
    compactIfWasteful();
}

void TextRows::insertFirst(std::span<const QStringView> texts)
{
    m_rows.insert(m_rows.begin(), pack(texts));
}

void TextRows::removeFirst()
{
    if (m_rows.empty())
        return;
    dropRow(m_rows.front());
    m_rows.erase(m_rows.begin());
    compactIfWasteful();
}

void TextRows::append(TextRows&& other)
{
    if (m_rows.empty() && m_blocks.empty()) {
        *this = std::move(other);
        return;
    }
    m_rows.insert(m_rows.end(), other.m_rows.begin(), other.m_rows.end());
    for (auto& block : other.m_blocks)
        m_blocks.push_back(std::move(block));
    // Rows to come go into the free room of the last block taken over.
    if (!other.m_blocks.empty()) {
        m_free = other.m_free;
        m_room = other.m_room;
    }
    m_used += other.m_used;
    m_waste += other.m_waste;
    other = TextRows();
}

TextRows buildRows(qsizetype count,
                   const std::function<void(qsizetype first, qsizetype end, TextRows& rows)>& build)
{
    const int parts = partsFor(count);
    std::vector<TextRows> built(static_cast<size_t>(parts));
    const std::exception_ptr error = runParts(parts, [&](int part) {
        const qsizetype first = count * part / parts;
        const qsizetype end = count * (part + 1) / parts;
        built[size_t(part)].reserve(end - first);
        build(first, end, built[size_t(part)]);
    });
    if (error)
        std::rethrow_exception(error);
    TextRows rows = std::move(built.front());
    rows.reserve(count);
    for (size_t part = 1; part < built.size(); ++part)
        rows.append(std::move(built[part]));
    return rows;
}

void TextRows::compactIfWasteful()
{
    if (m_waste <= m_used || m_waste < blockUnits)
        return;
    TextRows packed;
    packed.m_rows.reserve(m_rows.size());
    for (const char16_t* row : m_rows) {
        const qsizetype units = packedUnits(row);
        if (units == 0) {
            packed.m_rows.push_back(nullptr);
            continue;
        }
        if (units > packed.m_room) {
            const qsizetype size = std::max(units, blockUnits);
            packed.m_blocks.push_back(std::make_unique_for_overwrite<char16_t[]>(size_t(size)));
            packed.m_free = packed.m_blocks.back().get();
            packed.m_room = size;
        }
        packed.m_rows.push_back(packed.m_free);
        packed.m_free = std::copy_n(row, units, packed.m_free);
        packed.m_room -= units;
        packed.m_used += units;
    }
    *this = std::move(packed);
}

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

QStringView TextGrid::cellView(int column, int row) const
{
    return m_model->cellView(column, row);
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
    if (column < columnCount())
        horizontalHeader()->resizeSection(column, std::max(width, 0));
}

void TextGrid::applyColumnWidths()
{
    const int count = std::min(columnCount(), static_cast<int>(m_widths.size()));
    for (int column = 0; column < count; ++column) {
        if (m_widths[static_cast<size_t>(column)] >= 0)
            horizontalHeader()->resizeSection(column, m_widths[static_cast<size_t>(column)]);
    }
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
    m_model->setBodyRows(std::move(rows));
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
