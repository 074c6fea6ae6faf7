#pragma once

#include "documents/document.h"

#include <QElapsedTimer>
#include <QObject>
#include <functional>
#include <memory>

class QAbstractItemView;
class QAction;
class QMenu;
class QPoint;

namespace platform {
class Progress;
struct Session;
} // namespace platform

namespace documents {

// The context menu of a list grid, opened by a right click or the Menu key (Shift+F10 too),
// with "Печать…" (also Ctrl+P: the print preview, from which the user prints), "Сохранить как
// PDF…", "Сохранить в Excel (XLSX)…" and "Сохранить как CSV…". Each entry builds the document
// of what the grid shows at that moment. File dialogs and the preview go through the session's
// dialog services. An entry runs after the menu has closed, so that an error it raises reaches
// the standard error box from the event loop, not from inside the menu.
class ListMenu : public QObject
{
    Q_OBJECT
public:
    ListMenu(QAbstractItemView* view, platform::Session& session,
             std::function<Document()> buildDocument);
    ~ListMenu() override;

    // The menu, for a window that adds entries of its own.
    QMenu* menu() const { return m_menu; }
    QAction* printAction() const { return m_print; }

    void print();
    void savePdf();
    void saveXlsx();
    void saveCsv();
    // The same for a document of the window's own (the acceptance act).
    void printDocument(const Document& document);
    void savePdfDocument(const Document& document);

    // Opens the menu at a point of the screen; returns when it has closed. Opened from the
    // keyboard, its first entry has the focus, as in any menu opened by keys: Up and Down go on
    // from there, and a screen reader, which follows the focus, finds the menu and reads it.
    void popUp(const QPoint& globalPosition, bool fromKeyboard = false);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Asks for the file; empty when cancelled. Remembers the folder for the next time.
    QString askPath(const Document& document, const QString& caption, const QString& extension,
                    const QString& filter);
    void saved(const QString& path);
    // Writes the file under its progress, and once the progress has closed says how it ended:
    // the file written, or stopped with nothing written.
    using Writer = bool (*)(const Document&, const QString&, platform::Progress*);
    void writeFile(const QString& what, const Document& document, const QString& path,
                   Writer write);
    // The progress of writing or printing the document, which the storekeeper may stop.
    std::unique_ptr<platform::Progress> startProgress(const QString& what,
                                                      const Document& document) const;
    QPoint keyboardPosition() const;

    // The menu is a child of the view and ends with it. Events reach the filter while the view
    // is being destroyed, so they are told apart by address alone.
    QAbstractItemView* m_view;
    QObject* m_viewport;
    platform::Session& m_session;
    std::function<Document()> m_build;
    QMenu* m_menu;
    QAction* m_print;
    // One press of the Menu key opens the menu once: the X server reports it as a context menu
    // event and then as the key, which reaches the grid while the menu is already open.
    bool m_open = false;
    QElapsedTimer m_closed; // when the menu closed last
};

} // namespace documents
