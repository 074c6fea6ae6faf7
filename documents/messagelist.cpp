#include "documents/messagelist.h"

#include "documents/listmenu.h"
#include "platform/colours.h"
#include "platform/session.h"
#include "platform/textgrid.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace documents {

namespace {

constexpr int rowColumn = 0;
constexpr int productColumn = 1;
constexpr int messageColumn = 2;

// A message of several lines is one line of the list.
QString oneLine(const QString& text)
{
    return text.simplified();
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
    for (const platform::GatheredMessage& message : messages) {
        const QString row = message.row == platform::Outcome::noRow
                                ? QString()
                                : QString::number(message.row - firstRow + 1);
        const QString text = oneLine(message.text);
        rows.addRow({row, message.product, text});
    }
    m_grid->setBodyRows(std::move(rows));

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
    m_grid->setFocus();
}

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
