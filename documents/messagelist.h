#pragma once

// The messages of a save that did not get a box of their own, listed in one window.

#include "platform/dialogs.h"

#include <QDialog>
#include <QString>
#include <vector>

class QPushButton;

namespace platform {
struct Session;
class TextGrid;
} // namespace platform

namespace documents {

class ListMenu;

inline const QString saveMessagesTitle = QStringLiteral("Сообщения сохранения");

// One message a row ("Строка", "Изделие", "Сообщение"), in the order the save gave them; the
// row is numbered as the storekeeper counts the rows of the window's grid, from 1 at the first
// row below its headings. The grid has the lists' context menu, so that the messages can be
// printed or kept as a file beside the table being worked through. "Закрыть" and Esc close it.
class MessageListWindow : public QDialog
{
public:
    MessageListWindow(platform::Session& session,
                      const std::vector<platform::GatheredMessage>& messages, int firstRow,
                      QWidget* parent = nullptr);

    platform::TextGrid* grid() const { return m_grid; }
    ListMenu* listMenu() const { return m_menu; }

private:
    platform::TextGrid* m_grid;
    ListMenu* m_menu;
    QPushButton* m_close;
};

// What a window's save gathers with: the product of a row is the text of productColumn in the
// window's grid, and the list comes up modally over the grid's window.
platform::MessageFeedback::Gathering
saveMessageList(platform::Session& session, const platform::TextGrid& grid, int productColumn);

} // namespace documents
