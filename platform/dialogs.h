#pragma once

#include "platform/progress.h"

#include <QString>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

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
    // A confirmation whose OK button names what it does ("Сторно"); Cancel ("Отмена") is what
    // Enter and Escape answer. Services that show no such box answer as their confirm.
    virtual bool confirmAction(const QString& text, const QString& action);
    // Asks where to save a file: the dialog's caption, the suggested path and the file type
    // filter ("PDF (*.pdf)"). The path chosen, with the filter's extension when it had none;
    // empty when the user cancelled. Services that show no such dialog answer as a user who
    // cancels.
    virtual QString saveFileName(const QString& caption, const QString& suggestedPath,
                                 const QString& filter);
    // Shows the print preview of what paint draws on the printer (again whenever the user
    // changes the page set-up), from which the user prints; returns when it is closed. A paint
    // that answers false was stopped: the preview closes instead of showing it.
    // Services that show no preview do nothing, as a user who closes it at once.
    virtual void printPreview(QPrinter& printer, const std::function<bool(QPrinter&)>& paint);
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
    // only when the work is still going after about half a second, or sooner at a step when the
    // steps done so far show that it will take that long. Services that show no dialog give a
    // SilentProgress.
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
    bool confirmAction(const QString& text, const QString& action) override;
    void error(const QString& text) override;
    void showModal(QWidget* window) override;
    void showModeless(QWidget* window) override;
    QString saveFileName(const QString& caption, const QString& suggestedPath,
                         const QString& filter) override;
    void printPreview(QPrinter& printer, const std::function<bool(QPrinter&)>& paint) override;
    SaveAnswer askToSave(const QString& text) override;
    // A QProgressDialog captioned "Склад", window-modal over the active window, so that the
    // windows' buttons and keys start no other work while it shows; "Отмена" (and Esc) only for
    // work that may be stopped.
    std::unique_ptr<Progress> progress(const QString& what, qint64 total, bool stoppable) override;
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

// A message of a piece of work that the window gathered into one list instead of a box: the
// grid row it is about (Outcome::noRow for none), the product named in that row, the text.
struct GatheredMessage
{
    int row = Outcome::noRow;
    QString product;
    QString text;
    bool operator==(const GatheredMessage&) const = default;
};

// The windows' feedback: each outcome is first noted by the window (which rows are stored), then
// its text is shown in the message box, and the work goes on once the storekeeper has read it.
// A window that gives a list shows at most boxesAtMost boxes for the rows of one piece of work:
// a save of many incomplete rows must not take a box and a click for each one. The texts past
// them are gathered and handed to the list when the work ends (finish). How the work ended, the
// final "Данные сохранены на диск." or the stop, is always a box of its own, shown after the
// list when there is one: the rows' messages come in row order, and the last word is the end.
class MessageFeedback : public Feedback
{
public:
    using Noted = std::function<void(const Outcome&)>;
    // What the window supplies for gathering: the product of a row of its grid, and the window
    // that lists the gathered messages (it returns when the storekeeper has closed it).
    struct Gathering
    {
        std::function<QString(int row)> productOf;
        std::function<void(const std::vector<GatheredMessage>&)> showList;
    };
    static constexpr int boxesAtMost = 5;

    explicit MessageFeedback(DialogServices& dialogs, Noted noted = {}, Gathering gathering = {})
        : m_dialogs(dialogs), m_noted(std::move(noted)), m_gathering(std::move(gathering))
    {}
    void report(const Outcome& outcome) override;
    // The work has ended: the gathered messages are listed, then the box of its end that was
    // held back for them is shown.
    void finish();
    // Runs the work and then finish, also when the work throws (the error then follows the
    // list, in the standard error box, as the end of the work).
    void finishAfter(const std::function<void()>& work);

private:
    DialogServices& m_dialogs;
    Noted m_noted;
    Gathering m_gathering;
    int m_boxes = 0;
    std::vector<GatheredMessage> m_gathered;
    QString m_endHeldBack;
};

// What a save says when the storekeeper stopped it between two batches: done of its total rows
// were gone through (stored, or refused with their message), the others are left as they were.
QString savingStoppedMessage(qint64 done, qint64 total);

// What a search window's line says when the search found nothing: no box to answer, the list
// stays as it was.
QString nothingFoundText(const QString& searched);

inline const QString applicationTitle = QStringLiteral("Склад");
// The question asked before a window drops entries typed but not saved.
inline const QString unsavedEntriesQuestion =
    QStringLiteral("Введённые данные не сохранены. Сохранить?");

// The window keeps the position it was given instead of being centred when shown.
void keepDesignedPosition(QWidget* window);
// Moves the window so that it is centred on its parent's window, inside the parent's screen.
void centreOnParent(QWidget* window);

} // namespace platform
