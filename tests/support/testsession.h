#pragma once

#include "platform/session.h"
#include "tests/support/recordingdialogs.h"

#include <QDate>
#include <QString>
#include <QTemporaryDir>

// A session for tests: a fresh temporary program folder, the Russian locale with a fixed
// today (22.12.2026 unless told), and recording dialogs. While it lives, errors that escape
// event handlers in the running platform::Application are recorded by its dialogs too, so a
// test must take them like any other message.
class TestSession
{
public:
    explicit TestSession(QDate today = QDate(2026, 12, 22));
    ~TestSession();
    TestSession(const TestSession&) = delete;
    TestSession& operator=(const TestSession&) = delete;

    platform::Session& session() { return m_session; }
    RecordingDialogs& dialogs() { return m_dialogs; }
    // The program folder, with its trailing '/'.
    const QString& folder() const { return m_session.programFolder; }
    // A file in the program folder.
    QString path(const QString& fileName) const { return folder() + fileName; }

private:
    QTemporaryDir m_dir;
    RecordingDialogs m_dialogs;
    platform::Session m_session;
    platform::DialogServices* m_previousApplicationDialogs = nullptr;
};
