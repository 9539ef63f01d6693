#pragma once

// The long jobs as they are today keep their run state in their button's value and their cycles
// in program-wide counts. Until they implement Job themselves, these adapters show them to the
// goals as Jobs; everything that bridges them lives in this file and its source, to be dropped
// as a whole.

#include "automation/automation.h"
#include "automation/goals.h"
#include "core/job.h"
#include "core/playeralerts.h"
#include "core/programstate.h"
#include "rewards/creditfarming.h"

#include <QObject>

#include <functional>

namespace tavrel {

// A job whose run state is a button's value (按钮3, 按钮7, 按钮4) and whose cycle ends are told
// through `cycleEnded`.
class RunFlagJob final : public Job {
public:
    // `stopValue`: what a stop click writes into the flag (Stopping, or Idle for farming);
    // `refused`: whether an end without a click was the server refusing battles.
    RunFlagJob(Value<JobRun>& flag, Clock& clock, JobRun stopValue, std::function<bool()> refused);

    JobState state() const override;
    int cyclesSinceStart() const override { return m_cycles; }
    std::chrono::steady_clock::time_point startedAt() const override { return m_startedAt; }
    void requestStop(StopReason reason) override;

    // The job's cycle is over and the job is about to decide whether to go on.
    void cycleEnded();

private:
    void flagChanged();

    Value<JobRun>& m_flag;
    Clock& m_clock;
    JobRun m_stopValue;
    std::function<bool()> m_refused;
    JobRun m_last = JobRun::Idle;
    int m_cycles = 0;
    std::chrono::steady_clock::time_point m_startedAt{};
    StopReason m_reason = StopReason::Click;
};

// The three jobs of today adapted and handed to the goals, with the pet lists (slot 1) and the
// too-frequent refusal of the battle jobs.
class CurrentJobs {
public:
    CurrentJobs(ProgramState& state, Clock& clock, Automation& automation, CreditFarming& farming, Goals& goals,
                PlayerAlerts& alerts);
    ~CurrentJobs();
    CurrentJobs(const CurrentJobs&) = delete;
    CurrentJobs& operator=(const CurrentJobs&) = delete;

    Job& battle() { return m_battle; }
    Job& temple() { return m_temple; }
    Job& farming() { return m_farming; }

private:
    Automation& m_automation;
    CreditFarming& m_farmingJob;
    RunFlagJob m_battle;
    RunFlagJob m_temple;
    RunFlagJob m_farming;
    QObject m_context; // ends the connections made here before the jobs go
};

} // namespace tavrel
