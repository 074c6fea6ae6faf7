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

// Real Qt dialogs.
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

} // namespace platform
