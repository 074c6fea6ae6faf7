/*
 * Writes the steps and texts of a piece of work into a shared record and answers stop once the
 * step chosen by the test is reached.
 */
#include "tests/support/recordingprogress.h"

#include <gtest/gtest.h>

RecordingProgress::~RecordingProgress()
{
    m_record->ended = true;
}

bool RecordingProgress::advance(qint64 done)
{
    // A step counted back would show the storekeeper a bar going backwards.
    EXPECT_GE(done, m_record->lastDone) << "progress of " << m_record->what.toStdString();
    // A total of 0 or less sets no upper limit.
    if (m_record->total > 0) {
        EXPECT_LE(done, m_record->total) << "progress of " << m_record->what.toStdString();
    }
    m_record->lastDone = done;
    ++m_record->advances;
    // With stopFrom 3, advance(2) answers true and advance(3) false.
    if (m_record->stopFrom && done >= *m_record->stopFrom) {
        m_record->stopAnswered = true;
        return false;
    }
    return true;
}

void RecordingProgress::setText(const QString& what)
{
    m_record->texts.append(what);
}
