/*
 * Stands in for the program's dialogs while a test runs: calls are written down, then answered
 * from queues the test filled beforehand. With real boxes on, the queued answer is turned into a
 * button caption, and showReal opens the box through platform::QtDialogServices while a timer
 * answers it from inside the box's own loop. Records stay in the members until a take or expect
 * call moves them out, and the destructor reports the texts, file requests and previews that are
 * left. A test therefore queues its answers before it triggers the work and takes the records
 * afterwards.
 */
#include "tests/support/recordingdialogs.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>
#include <utility>

namespace {

const char* kindName(RecordingDialogs::Kind kind)
{
    switch (kind) {
    case RecordingDialogs::Kind::Message:
        return "message";
    case RecordingDialogs::Kind::Confirm:
        return "confirm";
    case RecordingDialogs::Kind::Error:
        return "error";
    case RecordingDialogs::Kind::Question:
        return "question";
    }
    // Reached only by a value outside the enumeration; with no default label, a compiler can warn
    // about a new kind that has no case.
    return "?";
}

// These must match the real boxes' button texts letter for letter: buttonOf finds buttons by them,
// and showReal reports the box's answer as one of them.
const QString okCaption = QStringLiteral("ОК");
const QString cancelCaption = QStringLiteral("Отмена");
const QString saveCaption = QStringLiteral("Да");
const QString discardCaption = QStringLiteral("Нет");

// Used in both directions by askToSave and showReal: to name the button to press for a queued
// answer, and to turn the real box's answer back into a caption for comparison.
QString captionOf(platform::DialogServices::SaveAnswer answer)
{
    using SaveAnswer = platform::DialogServices::SaveAnswer;
    switch (answer) {
    case SaveAnswer::Save:
        return saveCaption;
    case SaveAnswer::Discard:
        return discardCaption;
    case SaveAnswer::Stay:
        break;
    }
    return cancelCaption;
}

// Compares the whole text, so a button whose text carries a mnemonic '&' is not found by its plain
// caption. Null when no button matches.
QAbstractButton* buttonOf(QMessageBox* box, const QString& caption)
{
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == caption)
            return button;
    }
    return nullptr;
}

// How a user who means that button answers the box when asked to use the key. Enter and Escape
// are pressed where the program promises that they give that answer: the one button of a
// message, and "Отмена" of a question (Enter and Escape both stay); a box that answers the key
// otherwise fails the test by the answer it returns. Any other answer is clicked.
RecordingDialogs::Answer resolvedAnswer(QMessageBox* box, RecordingDialogs::Answer answer,
                                        const QString& caption)
{
    using Answer = RecordingDialogs::Answer;
    if (answer == Answer::Click)
        return answer;
    // With Enter asked for on a box with "ОК" and "Отмена": a wanted "Отмена" keeps the key, while
    // a wanted "ОК" becomes a click, since there are two buttons and it is not the cancel caption.
    const bool promised = box->buttons().size() == 1 || caption == cancelCaption;
    return promised ? answer : Answer::Click;
}

// Answers the box as a user would: through its window, so the key or click takes the path of a
// real one (the focus widget, the default and escape buttons, the release reaching whatever has
// the focus once the box is gone).
void answerBox(QMessageBox* box, RecordingDialogs::Answer answer, const QString& caption)
{
    // The box must already be shown, as it is when showReal's timer gets here; a widget without a
    // native window has a null handle.
    QWindow* window = box->windowHandle();
    using Answer = RecordingDialogs::Answer;
    if (answer == Answer::Click) {
        if (QAbstractButton* button = buttonOf(box, caption)) {
            // The click goes to the window, so the button's centre is mapped into the coordinates
            // of the box, which is that window's widget.
            QTest::mouseClick(window, Qt::LeftButton, {},
                              button->mapTo(box, button->rect().center()));
            return;
        }
        ADD_FAILURE() << "no button " << caption.toStdString() << " on the box";
        // Ends the box's loop, so that the blocked call returns and the test goes on with its
        // failure recorded.
        box->reject();
        return;
    }
    QTest::keyClick(window, answer == Answer::Enter ? Qt::Key_Return : Qt::Key_Escape);
}

} // namespace

// GoogleTest finds this by argument-dependent lookup when a comparison of shown texts fails, and
// prints an entry as, say, error "abc".
void PrintTo(const RecordingDialogs::Shown& shown, std::ostream* out)
{
    *out << kindName(shown.kind) << " \"" << shown.text.toStdString() << '"';
}

// File requests and previews fail one by one, while the remaining texts are gathered into a single
// failure in the order shown. ADD_FAILURE does not throw or return, so the whole destructor runs.
RecordingDialogs::~RecordingDialogs()
{
    for (const FileRequest& request : m_fileRequests)
        ADD_FAILURE() << "file dialog asked but never checked by the test: "
                      << request.caption.toStdString();
    for (const QString& preview : m_previews)
        ADD_FAILURE() << "print preview shown but never checked by the test: "
                      << preview.toStdString();
    if (m_shown.empty())
        return;
    std::string list;
    for (const Shown& shown : m_shown)
        list += std::string("\n  ") + kindName(shown.kind) + ": " + shown.text.toStdString();
    ADD_FAILURE() << "shown but never checked by the test:" << list;
}

void RecordingDialogs::message(const QString& text)
{
    // Recorded before the box opens, because its loop may run code that shows more texts; their
    // records then follow this one.
    m_shown.push_back({Kind::Message, text});
    if (m_real)
        showReal(Kind::Message, text, okCaption);
}

bool RecordingDialogs::confirm(const QString& text)
{
    // Shares the queue and the record kind of confirmAction, so a test cannot tell the two apart
    // by what was recorded.
    return confirmAction(text, okCaption);
}

bool RecordingDialogs::confirmAction(const QString& text, const QString& action)
{
    m_shown.push_back({Kind::Confirm, text});
    // The text is already recorded here, so the test still has to take it. No real box opens on
    // this path.
    if (m_answers.empty()) {
        ADD_FAILURE() << "confirmation asked with no answer queued: " << text.toStdString();
        return false;
    }
    const bool answer = m_answers.front();
    // Removed before the box opens, so a confirmation asked from inside the box's loop gets the
    // next answer and not this one again.
    m_answers.pop_front();
    if (m_real) {
        const QString clicked =
            showReal(Kind::Confirm, text, answer ? action : cancelCaption, action);
        // showReal returns either the action's caption or "Отмена". For a queued false the button
        // is "Отмена", clicked == action is false, and the two sides agree.
        EXPECT_EQ(clicked == action, answer)
            << "the real box answered otherwise: " << text.toStdString();
    }
    return answer;
}

void RecordingDialogs::error(const QString& text)
{
    m_shown.push_back({Kind::Error, text});
    if (m_real)
        showReal(Kind::Error, text, okCaption);
}

platform::DialogServices::SaveAnswer RecordingDialogs::askToSave(const QString& text)
{
    m_shown.push_back({Kind::Question, text});
    if (m_questionAnswers.empty()) {
        ADD_FAILURE() << "question asked with no answer queued: " << text.toStdString();
        return SaveAnswer::Stay;
    }
    const SaveAnswer answer = m_questionAnswers.front();
    m_questionAnswers.pop_front();
    if (m_real) {
        // No action is passed, since showReal reads it only for confirmations.
        const QString clicked = showReal(Kind::Question, text, captionOf(answer));
        EXPECT_EQ(clicked, captionOf(answer))
            << "the real box answered otherwise: " << text.toStdString();
    }
    return answer;
}

// Starts two timers and then makes the blocking call that opens the box. Both timers fire inside
// the box's nested loop, and their lambdas may refer to the locals because the call returns before
// this function ends.
QString RecordingDialogs::showReal(Kind kind, const QString& text, const QString& button,
                                   const QString& action)
{
    // Turns null if the box is deleted, in which case the poll searches again instead of touching
    // a dead object.
    QPointer<QMessageBox> box;
    bool answered = false;
    QElapsedTimer waited;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!box) {
            box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Another modal window, or a box with a different text, is not the one waited for; the
            // next tick, 10 ms later, looks again.
            if (!box || box->text() != text) {
                box = nullptr;
                return;
            }
            // The two seconds allowed for getting the focus count from the moment the box is
            // found, not from the start of polling.
            waited.start();
        }
        // A user reads the box once it has come up and taken the focus; without a window
        // manager that gives it, it is answered after a moment all the same.
        if (!box->isActiveWindow() && waited.elapsed() < 2000)
            return;
        // Stopped before answering: the key or click may process events, and another tick then
        // would answer a second time.
        poll.stop();
        // Says that an answer was sent, not that it had the wanted effect; confirmAction and
        // askToSave check that by the returned caption.
        answered = true;
        const Answer how = resolvedAnswer(box, m_realAnswer, button);
        if (m_answerer)
            m_answerer(box, how, button);
        else
            answerBox(box, how, button);
        // The answer ends the box's loop from inside the key or click handling the test sent,
        // which on Windows processes events of its own: their wait takes the loop's wake-up,
        // and the box's loop would sleep on until the next timer. A fresh wake-up lets it see
        // that it is done.
        QCoreApplication::eventDispatcher()->wakeUp();
    });
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [&] {
        if (answered)
            return;
        ADD_FAILURE() << "the box was not answered: " << text.toStdString();
        // Rejects whichever message box is on top, whatever its text, so that the blocked call can
        // return. answered stays false, so the check after the call adds its own failure.
        if (auto* open = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            open->reject();
    });
    // Both timers have to be running before the switch below, as its calls do not return until the
    // box is closed.
    poll.start();
    giveUp.start(15000);
    platform::QtDialogServices real;
    // Message and error boxes return nothing, so their caption stays "ОК"; the other two kinds
    // overwrite it.
    QString clicked = okCaption;
    switch (kind) {
    case Kind::Message:
        real.message(text);
        break;
    case Kind::Confirm:
        clicked = real.confirmAction(text, action) ? action : cancelCaption;
        break;
    case Kind::Error:
        real.error(text);
        break;
    case Kind::Question:
        clicked = captionOf(real.askToSave(text));
        break;
    }
    if (!answered) {
        ADD_FAILURE() << "the box returned before it was answered: " << text.toStdString();
        return clicked;
    }
    // Counts only boxes answered by the poll, not ones closed by the give-up timer or by
    // themselves.
    ++m_realAnswered;
    return clicked;
}

void RecordingDialogs::showModal(QWidget* window)
{
    // A null window is recorded too. The entry is a QPointer, so it reads null once the window has
    // been deleted.
    m_modal.emplace_back(window);
    if (!window)
        return;
    // The handler may close or even delete the window; without this guard the check after it could
    // use a dead pointer.
    const QPointer<QWidget> guard(window);
    window->show();
    // Called directly, with no event loop of its own: the window is closed as soon as the handler
    // returns, or at once if none is set.
    if (m_modalHandler)
        m_modalHandler(window);
    if (guard && guard->isVisible())
        guard->close();
}

void RecordingDialogs::showModeless(QWidget* window)
{
    m_modeless.emplace_back(window);
    if (window)
        window->show();
}

QString RecordingDialogs::saveFileName(const QString& caption, const QString& suggestedPath,
                                       const QString& filter)
{
    // Recorded before the queue is looked at, so even a request without an answer must be taken by
    // the test.
    m_fileRequests.push_back({caption, suggestedPath, filter});
    if (m_fileAnswers.empty()) {
        ADD_FAILURE() << "file dialog asked with no answer queued: " << caption.toStdString();
        return {};
    }
    QString answer = std::move(m_fileAnswers.front());
    m_fileAnswers.pop_front();
    return answer;
}

void RecordingDialogs::printPreview(QPrinter& printer, const std::function<bool(QPrinter&)>& paint)
{
    if (m_previewOutput.isEmpty()) {
        ADD_FAILURE() << "print preview shown with no output file set";
        return;
    }
    // Switching the printer to PDF output resets its page set-up; the program's is kept.
    const QPageLayout layout = printer.pageLayout();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(m_previewOutput);
    printer.setPageLayout(layout);
    paint(printer);
    // The output path stays set, so a test that wants to keep two previews names another file
    // between them.
    m_previews.append(m_previewOutput);
}

std::unique_ptr<platform::Progress> RecordingDialogs::progress(const QString& what, qint64 total,
                                                               bool stoppable)
{
    // Shared between this object and the progress handed out, so the work can go on writing to it
    // after takeProgress has dropped it from the list.
    auto record = std::make_shared<ProgressRecord>();
    record->what = what;
    record->total = total;
    record->stoppable = stoppable;
    if (!m_stopFrom.empty()) {
        if (!stoppable)
            ADD_FAILURE() << "asked to stop work that may not be stopped: " << what.toStdString();
        // Each queued step serves one piece of work, in the order begun, and is used up even if
        // that work may not be stopped.
        record->stopFrom = m_stopFrom.front();
        m_stopFrom.pop_front();
    }
    m_progress.push_back(record);
    return std::make_unique<RecordingProgress>(std::move(record));
}

std::vector<ProgressRecord> RecordingDialogs::takeProgress()
{
    std::vector<ProgressRecord> records;
    // Returns copies: work still running goes on changing its own record but not the copy, and
    // progressUnderWay no longer sees it.
    for (const std::shared_ptr<ProgressRecord>& record : std::exchange(m_progress, {}))
        records.push_back(*record);
    return records;
}

bool RecordingDialogs::progressUnderWay() const
{
    return std::any_of(
        m_progress.cbegin(), m_progress.cend(),
        [](const std::shared_ptr<ProgressRecord>& record) { return !record->ended; });
}

// Drops only the pointers; the windows themselves are neither closed nor deleted.
void RecordingDialogs::forgetWindows()
{
    m_modal.clear();
    m_modeless.clear();
}

std::vector<RecordingDialogs::Shown> RecordingDialogs::takeAll()
{
    return std::exchange(m_shown, {});
}

// Splits the list in one pass and keeps the order on both sides: from message A, error B, message
// C, taking messages returns A and C and leaves B.
QStringList RecordingDialogs::take(Kind kind)
{
    QStringList texts;
    std::vector<Shown> rest;
    for (Shown& shown : m_shown) {
        if (shown.kind == kind)
            texts.append(shown.text);
        else
            rest.push_back(std::move(shown));
    }
    m_shown = std::move(rest);
    return texts;
}

QStringList RecordingDialogs::takeMessages()
{
    return take(Kind::Message);
}

QStringList RecordingDialogs::takeConfirms()
{
    return take(Kind::Confirm);
}

QStringList RecordingDialogs::takeErrors()
{
    return take(Kind::Error);
}

QStringList RecordingDialogs::takeQuestions()
{
    return take(Kind::Question);
}

QString RecordingDialogs::takeError()
{
    const QStringList errors = takeErrors();
    // The errors have already been removed here, so the destructor does not report them a second
    // time.
    if (errors.size() != 1) {
        ADD_FAILURE() << "expected exactly one error, shown: " << errors.size() << " "
                      << errors.join(QStringLiteral(" | ")).toStdString();
        return {};
    }
    return errors.front();
}

void RecordingDialogs::expectMessages(const QStringList& expected)
{
    // The texts are taken whether or not they match, so one mismatch gives one failure. The other
    // expect methods work the same way.
    EXPECT_EQ(takeMessages(), expected) << "messages shown";
}

void RecordingDialogs::expectErrors(const QStringList& expected)
{
    EXPECT_EQ(takeErrors(), expected) << "errors shown";
}

void RecordingDialogs::expectConfirms(const QStringList& expected)
{
    EXPECT_EQ(takeConfirms(), expected) << "confirmations asked";
}

void RecordingDialogs::expectQuestions(const QStringList& expected)
{
    EXPECT_EQ(takeQuestions(), expected) << "questions asked";
}

void RecordingDialogs::expectShown(const std::vector<Shown>& expected)
{
    EXPECT_EQ(takeAll(), expected) << "everything shown";
}

void RecordingDialogs::expectNothingShown()
{
    EXPECT_EQ(takeAll(), std::vector<Shown>{}) << "nothing should have been shown";
}
