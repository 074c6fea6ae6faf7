#pragma once

#include "platform/dialogs.h"

#include <functional>
#include <ostream>
#include <utility>
#include <vector>

// Feedback for tests that call a room's work directly: records every outcome (row, kind, text)
// in the order the work reported it. Every outcome must be taken by the test (take, expect); one
// still untaken when the object is destroyed fails the running test, so an outcome that no test
// expected never passes unnoticed.
class RecordingFeedback : public platform::Feedback
{
public:
    RecordingFeedback() = default;
    RecordingFeedback(const RecordingFeedback&) = delete;
    RecordingFeedback& operator=(const RecordingFeedback&) = delete;
    ~RecordingFeedback() override;

    void report(const platform::Outcome& outcome) override;

    // Runs with each outcome as it is reported, while the work waits for the window, as a
    // storekeeper reads a message (another copy may save meanwhile).
    void setOnReport(std::function<void(const platform::Outcome&)> onReport)
    {
        m_onReport = std::move(onReport);
    }

    std::vector<platform::Outcome> take() { return std::exchange(m_outcomes, {}); }
    // The outcomes reported are exactly these, in this order.
    void expect(const std::vector<platform::Outcome>& expected);

private:
    std::vector<platform::Outcome> m_outcomes;
    std::function<void(const platform::Outcome&)> m_onReport;
};

namespace platform {
void PrintTo(const Outcome& outcome, std::ostream* out);
}
