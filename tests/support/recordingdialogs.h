#pragma once

#include "platform/dialogs.h"
#include "tests/support/qtprinting.h"
#include "tests/support/recordingprogress.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Dialog services for tests: records every message, confirmation and error text in the order
// shown, answers confirmations from a queue the test fills, and records the windows shown.
//
// Every text shown must be taken by the test (takeMessages, expectMessages, takeError, ...);
// a text still untaken when the object is destroyed fails the running test, so a message that
// no test expected never passes unnoticed. A confirmation asked with no answer queued fails the
// test too and answers Cancel.
//
// showModal shows the window, runs the modal handler if one is set (the test inspects or
// drives the window there), then closes the window if it is still open, as the user would, and
// returns. showModeless shows the window and returns.
//
// With useRealBoxes, every message, confirmation and error is recorded as above and then shown
// as the program shows it: a real QMessageBox, modal, in its own event loop. The box is answered
// from inside that loop, once it is the active window, by a key or a click sent through its
// window as a user's would be, so a handler that shows a box from a key, focus, editor or
// selection event meets the nested loop, the focus change and the deferred deletions it meets
// in the program. A box that cannot be answered fails the test.
//
// Long work begun through progress is recorded (ProgressRecord): what it does, its steps and
// texts, how far it got; it shows nothing and runs to its end, unless the test has said that it
// is stopped from a step on (answerStopFrom). Records need not be taken.
//
// A file dialog is answered from a queue of paths the test fills (an empty path: cancelled);
// one asked with no answer queued fails the test and answers cancelled. A print preview paints
// its pages into the PDF file the test names. Both are recorded and must be taken like texts.
class RecordingDialogs : public platform::DialogServices
{
public:
    enum class Kind
    {
        Message,
        Confirm,
        Error,
        Question // whether to save typed entries before they are dropped
    };
    struct Shown
    {
        Kind kind;
        QString text;
        bool operator==(const Shown&) const = default;
    };

    RecordingDialogs() = default;
    RecordingDialogs(const RecordingDialogs&) = delete;
    RecordingDialogs& operator=(const RecordingDialogs&) = delete;
    ~RecordingDialogs() override;

    void message(const QString& text) override;
    bool confirm(const QString& text) override;
    // Recorded as a confirmation; a real box shows its OK button with the action's caption.
    bool confirmAction(const QString& text, const QString& action) override;
    void error(const QString& text) override;
    SaveAnswer askToSave(const QString& text) override;
    void showModal(QWidget* window) override;
    void showModeless(QWidget* window) override;

    // Confirmations and questions; one asked with no answer queued fails the test and is
    // answered Cancel ("Отмена").
    void answerNextConfirm(bool answer) { m_answers.push_back(answer); }
    void answerNextQuestion(SaveAnswer answer) { m_questionAnswers.push_back(answer); }

    // How a real box is answered: Enter or Escape pressed, or its button clicked with the mouse.
    // The button is the one the queued answer names ("ОК" or the action's caption, "Отмена",
    // "Да", "Нет"). The key is
    // pressed where the program promises it gives that answer (the one button of a message;
    // "Отмена" of a confirmation or question, which Enter and Escape both give), so a box whose
    // default or escape button is wrong fails the test; any other answer is clicked.
    enum class Answer
    {
        Enter,
        Escape,
        Click
    };
    void useRealBoxes(Answer answer = Answer::Enter)
    {
        m_real = true;
        m_realAnswer = answer;
    }
    // Who answers a real box (by default QTest through the box's window); a test on a real X
    // server answers with real input: the key (Enter, Escape) or a click on the button with
    // that caption.
    using BoxAnswerer = std::function<void(QWidget* box, Answer answer, const QString& button)>;
    void setBoxAnswerer(BoxAnswerer answerer) { m_answerer = std::move(answerer); }
    // Real boxes answered so far: each ran its own loop and was answered from inside it.
    int realBoxesAnswered() const { return m_realAnswered; }

    // File dialogs.
    struct FileRequest
    {
        QString caption;
        QString suggestedPath;
        QString filter;
    };
    QString saveFileName(const QString& caption, const QString& suggestedPath,
                         const QString& filter) override;
    void answerNextSaveFile(const QString& path) { m_fileAnswers.push_back(path); }
    std::vector<FileRequest> takeFileRequests() { return std::exchange(m_fileRequests, {}); }

    // Print previews: each paints into the PDF file set here; the files painted, in order.
    void printPreview(QPrinter& printer, const std::function<bool(QPrinter&)>& paint) override;
    void setPreviewOutput(const QString& pdfPath) { m_previewOutput = pdfPath; }
    QStringList takePreviews() { return std::exchange(m_previews, {}); }

    // Taking what was shown. Each take removes what it returns.
    std::vector<Shown> takeAll();
    QStringList takeMessages();
    QStringList takeConfirms();
    QStringList takeErrors();
    QStringList takeQuestions();
    // Exactly one error was shown (else the test fails); its text.
    QString takeError();
    // The messages (errors, confirmations) shown are exactly these, in this order.
    void expectMessages(const QStringList& expected);
    void expectErrors(const QStringList& expected);
    void expectConfirms(const QStringList& expected);
    void expectQuestions(const QStringList& expected);
    // Everything shown is exactly this, kinds and order included.
    void expectShown(const std::vector<Shown>& expected);
    void expectNothingShown();
    bool nothingShown() const { return m_shown.empty(); }

    // Long work.
    std::unique_ptr<platform::Progress> progress(const QString& what, qint64 total,
                                                 bool stoppable) override;
    // The next piece of work begun is asked to stop once it reaches this step: advance answers
    // false from a done of step on. Work that may not be stopped fails the test.
    void answerStopFrom(qint64 step) { m_stopFrom.push_back(step); }
    // The work begun so far, in order, as far as it has got; each take removes what it returns.
    std::vector<ProgressRecord> takeProgress();
    // Whether a piece of work begun still holds its progress (its window would be up).
    bool progressUnderWay() const;

    // Windows.
    void setModalHandler(std::function<void(QWidget*)> handler)
    {
        m_modalHandler = std::move(handler);
    }
    const std::vector<QPointer<QWidget>>& modalWindows() const { return m_modal; }
    const std::vector<QPointer<QWidget>>& modelessWindows() const { return m_modeless; }
    void forgetWindows();

private:
    QStringList take(Kind kind);
    // Shows the real box and answers it with the button of that caption; the caption of the
    // button the real box returned.
    // action: the OK button's caption of a confirmation.
    QString showReal(Kind kind, const QString& text, const QString& button,
                     const QString& action = {});
    std::vector<Shown> m_shown;
    std::deque<bool> m_answers;
    std::deque<SaveAnswer> m_questionAnswers;
    std::deque<QString> m_fileAnswers;
    std::vector<FileRequest> m_fileRequests;
    std::deque<qint64> m_stopFrom;
    std::vector<std::shared_ptr<ProgressRecord>> m_progress;
    QString m_previewOutput;
    QStringList m_previews;
    std::function<void(QWidget*)> m_modalHandler;
    std::vector<QPointer<QWidget>> m_modal;
    std::vector<QPointer<QWidget>> m_modeless;
    bool m_real = false;
    Answer m_realAnswer = Answer::Enter;
    int m_realAnswered = 0;
    BoxAnswerer m_answerer;
};

void PrintTo(const RecordingDialogs::Shown& shown, std::ostream* out);
