#pragma once

#include "platform/progress.h"

#include <QString>
#include <functional>
#include <memory>
#include <utility>

class QPrinter;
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
    // Asks where to save a file: the dialog's caption, the suggested path and the file type
    // filter ("PDF (*.pdf)"). The path chosen, with the filter's extension when it had none;
    // empty when the user cancelled. Services that show no such dialog answer as a user who
    // cancels.
    virtual QString saveFileName(const QString& caption, const QString& suggestedPath,
                                 const QString& filter);
    // Shows the print preview of what paint draws on the printer (again whenever the user
    // changes the page set-up), from which the user prints; returns when it is closed.
    // Services that show no preview do nothing, as a user who closes it at once.
    virtual void printPreview(QPrinter& printer, const std::function<void(QPrinter&)>& paint);
    // Asks before typed entries would be dropped: "Да" (save them, then go on), "Нет" (drop
    // them, go on) or "Отмена" (stay), which Enter and Escape answer. Services that show no
    // such question answer as a user who stays.
    enum class SaveAnswer
    {
        Save,
        Discard,
        Stay
    };
    virtual SaveAnswer askToSave(const QString& text);
    // Begins a piece of work that may take longer than about half a second: what is being done,
    // its number of steps (0: not known) and whether the storekeeper may stop it. The dialog shows
    // only when the work is still going after about half a second. Services that show no dialog
    // give a SilentProgress.
    virtual std::unique_ptr<Progress> progress(const QString& what, qint64 total, bool stoppable);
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
    QString saveFileName(const QString& caption, const QString& suggestedPath,
                         const QString& filter) override;
    void printPreview(QPrinter& printer, const std::function<void(QPrinter&)>& paint) override;
    SaveAnswer askToSave(const QString& text) override;
};

// What a piece of work (a save, a deletion) has to tell the storekeeper about one row, handed to
// the window that started it as it happens. Kept as data, so that the window may show each one
// at once or gather them.
struct Outcome
{
    enum class Kind
    {
        Stored,        // the row is written to the table
        AlreadyStored, // the table holds the row's entries already; nothing was written
        Refused,       // the row is not stored; the work goes on with the next row
        Stopped,       // the row is not stored and the work ends there
        Saved          // the work is done and what it stored is on disk (no row)
    };
    static constexpr int noRow = -1; // the grid's first row may be a row of entries
    int row = noRow;
    Kind kind = Kind::Saved;
    QString text; // what to tell; empty when there is nothing to say
    bool operator==(const Outcome&) const = default;
};

// Where a room's work hands its outcomes; the window that starts the work supplies it.
class Feedback
{
public:
    virtual ~Feedback() = default;
    virtual void report(const Outcome& outcome) = 0;
};

// The windows' feedback: each outcome is first noted by the window (which rows are stored), then
// its text is shown in the message box, and the work goes on once the storekeeper has read it.
class MessageFeedback : public Feedback
{
public:
    using Noted = std::function<void(const Outcome&)>;
    explicit MessageFeedback(DialogServices& dialogs, Noted noted = {})
        : m_dialogs(dialogs), m_noted(std::move(noted))
    {}
    void report(const Outcome& outcome) override;

private:
    DialogServices& m_dialogs;
    Noted m_noted;
};

inline const QString applicationTitle = QStringLiteral("Склад");
// The question asked before a window drops entries typed but not saved.
inline const QString unsavedEntriesQuestion =
    QStringLiteral("Введённые данные не сохранены. Сохранить?");

// The window keeps the position it was given instead of being centred when shown.
void keepDesignedPosition(QWidget* window);
// Moves the window so that it is centred on its parent's window, inside the parent's screen.
void centreOnParent(QWidget* window);

} // namespace platform
