#include "tests/support/recordingdialogs.h"

#include <QPrinter>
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
    }
    return "?";
}

} // namespace

void PrintTo(const RecordingDialogs::Shown& shown, std::ostream* out)
{
    *out << kindName(shown.kind) << " \"" << shown.text.toStdString() << '"';
}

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
    m_shown.push_back({Kind::Message, text});
}

bool RecordingDialogs::confirm(const QString& text)
{
    m_shown.push_back({Kind::Confirm, text});
    if (m_answers.empty()) {
        ADD_FAILURE() << "confirmation asked with no answer queued: " << text.toStdString();
        return false;
    }
    const bool answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

void RecordingDialogs::error(const QString& text)
{
    m_shown.push_back({Kind::Error, text});
}

void RecordingDialogs::showModal(QWidget* window)
{
    m_modal.emplace_back(window);
    if (!window)
        return;
    const QPointer<QWidget> guard(window);
    window->show();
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
    m_fileRequests.push_back({caption, suggestedPath, filter});
    if (m_fileAnswers.empty()) {
        ADD_FAILURE() << "file dialog asked with no answer queued: " << caption.toStdString();
        return {};
    }
    QString answer = std::move(m_fileAnswers.front());
    m_fileAnswers.pop_front();
    return answer;
}

void RecordingDialogs::printPreview(QPrinter& printer, const std::function<void(QPrinter&)>& paint)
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
    m_previews.append(m_previewOutput);
}

void RecordingDialogs::forgetWindows()
{
    m_modal.clear();
    m_modeless.clear();
}

std::vector<RecordingDialogs::Shown> RecordingDialogs::takeAll()
{
    return std::exchange(m_shown, {});
}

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

QString RecordingDialogs::takeError()
{
    const QStringList errors = takeErrors();
    if (errors.size() != 1) {
        ADD_FAILURE() << "expected exactly one error, shown: " << errors.size() << " "
                      << errors.join(QStringLiteral(" | ")).toStdString();
        return {};
    }
    return errors.front();
}

void RecordingDialogs::expectMessages(const QStringList& expected)
{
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

void RecordingDialogs::expectShown(const std::vector<Shown>& expected)
{
    EXPECT_EQ(takeAll(), expected) << "everything shown";
}

void RecordingDialogs::expectNothingShown()
{
    EXPECT_EQ(takeAll(), std::vector<Shown>{}) << "nothing should have been shown";
}
