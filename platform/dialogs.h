#pragma once

#include <QString>

class QWidget;

namespace platform {

// Every message the program shows, and every modal or modeless showing of a window, goes
// through this interface. Production shows real dialogs captioned "Склад"; tests record.
class DialogServices
{
public:
    virtual ~DialogServices() = default;
    virtual void message(const QString& text) = 0; // message box, one OK button
    virtual bool confirm(const QString& text) = 0; // OK (true) or Cancel (false)
    virtual void error(const QString& text) = 0;   // the standard error box
    virtual void showModal(QWidget* window) = 0;   // returns when the window has closed
    virtual void showModeless(QWidget* window) = 0;
};

// Real Qt dialogs. A window that is not yet visible is centred on its parent's window when it
// is shown (the secondary windows are top-level windows parented to the main window), unless
// keepDesignedPosition was called for it.
class QtDialogServices : public DialogServices
{
public:
    void message(const QString& text) override;
    bool confirm(const QString& text) override;
    void error(const QString& text) override;
    void showModal(QWidget* window) override;
    void showModeless(QWidget* window) override;
};

inline const QString applicationTitle = QStringLiteral("Склад");

// The window keeps the position it was given instead of being centred when shown.
void keepDesignedPosition(QWidget* window);
// Moves the window so that it is centred on its parent's window, inside the parent's screen.
void centreOnParent(QWidget* window);

} // namespace platform
