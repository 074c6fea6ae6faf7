/*
 * Shows the messages gathered during a save as a three-column list that can be printed or kept as
 * a file. saveMessageList supplies two callbacks: one looks up a row's product in the window's
 * grid, the other runs the list modally over that window. The constructor copies the messages into
 * a grid of its own, one line each, and sizes the column and window to them. The attached ListMenu
 * later builds its document from that grid, not from the messages.
 */
#include "documents/messagelist.h"

#include "documents/listmenu.h"
#include "platform/colours.h"
#include "platform/session.h"
#include "platform/textgrid.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace documents {

namespace {

constexpr int rowColumn = 0;
constexpr int productColumn = 1;
constexpr int messageColumn = 2;

// A message of several lines is one line of the list, its lines as sentences of it ("... кол-ва.
// Накладная № 5, ...").
QString oneLine(const QString& text)
{
    QString joined;
    for (const QString& part : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString line = part.simplified();
        // A part of spaces alone passes SkipEmptyParts but simplifies to nothing; adding it would
        // leave a stray separator.
        if (line.isEmpty())
            continue;
        if (!joined.isEmpty()) {
            // A full stop is added only where the previous line ends without a mark: "A" and "B"
            // give "A. B", while "A:" and "B" give "A: B".
            if (!QStringLiteral(".!?:;").contains(joined.back()))
                joined += QLatin1Char('.');
            joined += QLatin1Char(' ');
        }
        joined += line;
    }
    return joined;
}

} // namespace

MessageListWindow::MessageListWindow(platform::Session& session,
                                     const std::vector<platform::GatheredMessage>& messages,
                                     int firstRow, QWidget* parent)
    : QDialog(parent), m_grid(new platform::TextGrid(this)),
      m_close(new QPushButton(QStringLiteral("Закрыть"), this))
{
    setWindowTitle(saveMessagesTitle);
    setObjectName(QStringLiteral("MessageListWindow"));
    platform::setSkyBlue(this);
    resize(720, 360);

    const QStringList headings = {QStringLiteral("Строка"), QStringLiteral("Изделие"),
                                  QStringLiteral("Сообщение")};
    m_grid->setColumnCount(int(headings.size()));
    m_grid->setFixedRows(1);
    for (int column = 0; column < headings.size(); ++column)
        m_grid->setCell(column, 0, headings[column]);
    m_grid->setColumnWidth(rowColumn, 60);
    m_grid->setColumnWidth(productColumn, 300);
    m_grid->setColumnWidth(messageColumn, 320);
    platform::TextRows rows;
    rows.reserve(qsizetype(messages.size()));
    int widest = 0; // of the messages, so that each is read whole
    const QFontMetrics metrics = m_grid->fontMetrics();
    for (const platform::GatheredMessage& message : messages) {
        // firstRow is the grid row that counts as 1: with firstRow 2, grid row 4 is shown as 3. A
        // message tied to no row leaves the cell blank.
        const QString row = message.row == platform::Outcome::noRow
                                ? QString()
                                : QString::number(message.row - firstRow + 1);
        const QString text = oneLine(message.text);
        widest = qMax(widest, metrics.horizontalAdvance(text));
        rows.addRow({row, message.product, text});
    }
    m_grid->setBodyRows(std::move(rows));
    if (widest + 16 > m_grid->columnWidth(messageColumn)) {
        m_grid->setColumnWidth(messageColumn, widest + 16);
        // As wide as the messages need, within the screen; past it the list scrolls sideways.
        const QScreen* screen = parent ? parent->screen() : this->screen();
        const int room = screen ? screen->availableGeometry().width() - 40 : width();
        // 60 and 300 repeat the widths of the first two columns and must change with them. A
        // widest text of 500 gives a column of 516 and a window of 936, if the screen has room.
        resize(qMin(room, 60 + 300 + widest + 16 + 60), height());
    }

    // Runs anew for each menu entry and keeps a reference to the session, which must outlive the
    // window.
    m_menu = new ListMenu(m_grid, session, [this, &session] {
        Document document;
        document.title = saveMessagesTitle;
        document.fileStem = saveMessagesTitle;
        document.format = session.locale.textFormat();
        document.columns = {{m_grid->cell(rowColumn, 0), Kind::Number},
                            {m_grid->cell(productColumn, 0), Kind::Text},
                            {m_grid->cell(messageColumn, 0), Kind::Text}};
        document.rowCount = m_grid->rowCount() - m_grid->fixedRows();
        const platform::TextGrid* grid = m_grid;
        // Reads the grid when called, so the document must not outlive it. Document row 0 is the
        // first row under the headings.
        document.cell = [grid](qsizetype row, int column) {
            return grid->cell(column, grid->fixedRows() + int(row));
        };
        return document;
    });

    connect(m_close, &QPushButton::clicked, this, &QDialog::close);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_grid);
    layout->addLayout(buttons);
    // The menu's keys, Ctrl+P among them, are caught on the grid, so it needs the focus.
    m_grid->setFocus();
}

// Both callbacks hold the grid and session by address, so these must outlive the result. The
// productColumn parameter hides the constant above: it is a column of the caller's grid.
platform::MessageFeedback::Gathering
saveMessageList(platform::Session& session, const platform::TextGrid& grid, int productColumn)
{
    const platform::TextGrid* source = &grid;
    return {[source, productColumn](int row) { return source->cell(productColumn, row); },
            [&session, source](const std::vector<platform::GatheredMessage>& messages) {
                MessageListWindow window(session, messages, source->fixedRows(), source->window());
                session.dialogs->showModal(&window);
            }};
}

} // namespace documents
