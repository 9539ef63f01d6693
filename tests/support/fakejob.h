#pragma once

#include "core/job.h"

#include <chrono>
#include <vector>

namespace tavrel::test {

// A long job whose state a test sets: stands for the other jobs of a job board.
class FakeJob final : public Job {
public:
    JobState state() const override { return m_state; }
    int cyclesSinceStart() const override { return 0; }
    std::chrono::steady_clock::time_point startedAt() const override { return {}; }
    void requestStop(StopReason reason) override
    {
        stopRequests.push_back(reason);
        if (m_state == JobState::Running) {
            set(JobState::Stopping);
        }
    }
    void set(JobState state)
    {
        m_state = state;
        emit stateChanged(state);
    }

    std::vector<StopReason> stopRequests;

private:
    JobState m_state = JobState::Idle;
};

} // namespace tavrel::test
