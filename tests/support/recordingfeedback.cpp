/*
 * Collects the outcomes that work reports, so that a test can compare them in order afterwards:
 * report stores them, expect takes and compares them, and the destructor fails the test with
 * whatever is left.
 */
#include "tests/support/recordingfeedback.h"

#include <gtest/gtest.h>

namespace {

const char* kindName(platform::Outcome::Kind kind)
{
    using Kind = platform::Outcome::Kind;
    switch (kind) {
    case Kind::Stored:
        return "stored";
    case Kind::AlreadyStored:
        return "already stored";
    case Kind::Refused:
        return "refused";
    case Kind::Stopped:
        return "stopped";
    case Kind::Saved:
        return "saved";
    }
    return "?";
}

} // namespace

void platform::PrintTo(const Outcome& outcome, std::ostream* out)
{
    *out << "row " << outcome.row << ' ' << kindName(outcome.kind) << " \""
         << outcome.text.toStdString() << '"';
}

RecordingFeedback::~RecordingFeedback()
{
    if (m_outcomes.empty())
        return;
    std::string list;
    for (const platform::Outcome& outcome : m_outcomes)
        list += "\n  " + ::testing::PrintToString(outcome);
    ADD_FAILURE() << "reported but never checked by the test:" << list;
}

void RecordingFeedback::report(const platform::Outcome& outcome)
{
    // Stored before the handler runs, so outcomes reported from inside the handler come after this
    // one.
    m_outcomes.push_back(outcome);
    if (m_onReport)
        m_onReport(outcome);
}

void RecordingFeedback::expect(const std::vector<platform::Outcome>& expected)
{
    // take empties the list first, so a mismatch is not reported again by the destructor.
    EXPECT_EQ(take(), expected);
}
