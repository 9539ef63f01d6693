#include "core/connectiongate.h"
#include "core/gbk.h"
#include "core/jobboard.h"
#include "core/longjob.h"
#include "support/fakejob.h"
#include "support/fakeoutput.h"
#include "support/virtualclock.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {
namespace {

using namespace std::chrono_literals;

// A long job of three 100 ms steps per cycle that looks at its stop request after each cycle; its
// choices give `refusal` when set.
class StepJob final : public LongJob {
public:
    StepJob(Clock& clock, JobBoard& board, int& steps, ChoicesGate gate = ChoicesGate::Start)
        : LongJob(clock, board, m_output, "stopped", gate), m_steps(steps)
    {
        connect(this, &Job::stateChanged, this, [this](JobState state) { states.push_back(state); });
        connect(this, &Job::cycleFinished, this, [this](int n) { cycles.push_back(n); });
        connect(this, &Job::stopped, this, [this](StopReason why) { stops.push_back(why); });
    }

    void begin()
    {
        start([this] { return cycle(); });
    }
    using LongJob::anotherJobActive;
    using LongJob::finish;
    const std::vector<std::string>& statuses() const { return m_output.statuses; }
    const std::vector<test::FakeOutput::Message>& messages() const { return m_output.messages; }

    std::optional<Refusal> refusal;
    std::vector<JobState> states;
    std::vector<int> cycles;
    std::vector<StopReason> stops;

private:
    StartCheck checkStart() override
    {
        if (refusal) {
            return *refusal;
        }
        return [this] { begin(); };
    }
    QCoro::Task<bool> cycle()
    {
        for (int i = 0; i < 3; ++i) {
            co_await scope().pause(100ms);
            ++m_steps; // the owner's state, touched only while the scope lives
        }
        co_return endCycle();
    }

    test::FakeOutput m_output;
    int& m_steps;
};

class LongJobTest : public ::testing::Test {
protected:
    test::VirtualClock clock;
    JobBoard board;
    int steps = 0;
    StepJob job{clock, board, steps};
};

TEST_F(LongJobTest, RunsCyclesUntilTheStopIsSeenAndReportsTheReasonAskedFor)
{
    clock.advance(5s);
    job.begin();
    EXPECT_EQ(job.state(), JobState::Running);
    EXPECT_EQ(job.startedAt(), clock.now());
    clock.advance(650ms); // two cycles and into the third
    EXPECT_EQ(job.cyclesSinceStart(), 2);

    job.requestStop(StopReason::Rule);
    job.requestStop(StopReason::Click); // already stopping: the first reason holds
    EXPECT_EQ(job.state(), JobState::Stopping);
    clock.runUntilIdle();

    EXPECT_EQ(steps, 9); // the cycle under way finished
    EXPECT_EQ(job.states, (std::vector<JobState>{JobState::Running, JobState::Stopping, JobState::Idle}));
    EXPECT_EQ(job.cycles, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(job.stops, std::vector<StopReason>{StopReason::Rule});
    EXPECT_EQ(job.statuses(), std::vector<std::string>{"stopped"});

    // A new start counts its cycles afresh.
    job.begin();
    clock.advance(300ms);
    EXPECT_EQ(job.cyclesSinceStart(), 1);
}

TEST_F(LongJobTest, AStopRequestOnlyReachesARunningJob)
{
    job.requestStop(StopReason::Click);
    EXPECT_EQ(job.state(), JobState::Idle);
    EXPECT_TRUE(job.states.empty());
    EXPECT_TRUE(job.stops.empty());
}

TEST_F(LongJobTest, AnEndWithoutARequestReportsItsOwnReason)
{
    job.begin();
    job.finish(StopReason::Refusal);
    EXPECT_EQ(job.stops, std::vector<StopReason>{StopReason::Refusal});
    job.finish(StopReason::Refusal); // already Idle: nothing more
    EXPECT_EQ(job.stops.size(), 1u);
}

TEST_F(LongJobTest, EndCancelsTheChainAtOnce)
{
    job.begin();
    clock.advance(150ms);
    job.end();
    EXPECT_EQ(job.state(), JobState::Idle);
    EXPECT_EQ(job.stops, std::vector<StopReason>{StopReason::ProgramEnd});
    EXPECT_TRUE(job.statuses().empty()); // the program's end is no stop to tell of
    EXPECT_EQ(clock.waiting(), 0u);
    clock.advance(1s);
    EXPECT_EQ(steps, 1); // nothing ran after the end
    job.end();           // an Idle job has nothing to end
    EXPECT_EQ(job.stops.size(), 1u);
}

TEST_F(LongJobTest, DestroyingTheJobMidPauseLeavesNothingToResume)
{
    auto doomed = std::make_unique<StepJob>(clock, board, steps);
    doomed->begin();
    clock.advance(50ms);
    doomed.reset();
    EXPECT_EQ(clock.waiting(), 0u);
    clock.advance(1s);
    EXPECT_EQ(steps, 0);
}

// The same job pacing on a gate's clock: a lost connection reaches the chain, not the scope.
class LongJobAcrossALossTest : public ::testing::Test {
protected:
    test::VirtualClock clock;
    ConnectionGate gate{clock};
    JobBoard board;
    int steps = 0;
    StepJob job{gate.clock(), board, steps};
};

TEST_F(LongJobAcrossALossTest, ACutCycleIsAbandonedAndAFreshOneFollowsTheWelcomeAndTheOwedPause)
{
    job.begin();
    clock.advance(150ms); // one step done, cut halfway through the second
    gate.close();
    clock.advance(1000ms);
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(job.state(), JobState::Running);
    gate.open(); // the cut pause ended long ago: the fresh cycle starts at once
    clock.advance(300ms);
    EXPECT_EQ(steps, 4);
    EXPECT_EQ(job.cycles, std::vector<int>{1});
    EXPECT_TRUE(job.stops.empty());
    job.requestStop(StopReason::Click);
    clock.runUntilIdle();
}

TEST_F(LongJobAcrossALossTest, AStopDuringTheLossEndsTheJobAtOnceWithTheReasonAskedFor)
{
    for (const StopReason reason : {StopReason::Rule, StopReason::Click}) {
        SCOPED_TRACE(static_cast<int>(reason));
        steps = 0;
        job.begin();
        clock.advance(150ms);
        gate.close();
        job.requestStop(reason);
        EXPECT_EQ(job.state(), JobState::Idle);
        EXPECT_EQ(job.stops.back(), reason);
        EXPECT_EQ(job.statuses().back(), "stopped");
        gate.open();
        clock.runUntilIdle();
        EXPECT_EQ(steps, 1);
        EXPECT_EQ(clock.waiting(), 0u);
    }
}

TEST_F(LongJobAcrossALossTest, TheProgramsEndDuringTheLossLeavesNothingWaiting)
{
    job.begin();
    clock.advance(150ms);
    gate.close();
    job.end();
    EXPECT_EQ(job.state(), JobState::Idle);
    EXPECT_EQ(job.stops, std::vector<StopReason>{StopReason::ProgramEnd});
    gate.open();
    clock.runUntilIdle();
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(clock.waiting(), 0u);
}

// A click looks at the board and the job's state first, then at the job's choices, which some jobs
// check before their stop too.
TEST(LongJobClick, IsIgnoredRefusedAStopOrAStart)
{
    using Gate = LongJob::ChoicesGate;
    struct Row {
        const char* what;
        Gate gate;
        JobState another; // the board's other job
        JobState before;  // the job's own state at the click
        bool choicesRefuse;
        std::string message; // the refusal the player is shown; empty: none
        JobState after;
    };
    const std::string busy = gbk("您好像还有什么事情在做");
    const std::string noChoice = "no choice";
    const JobState idle = JobState::Idle;
    const JobState running = JobState::Running;
    const JobState stopping = JobState::Stopping;
    const std::vector<Row> rows = {
        {"stopping: ignored", Gate::Start, idle, stopping, true, "", stopping},
        {"stopping: ignored, the choices unchecked", Gate::StartAndStop, idle, stopping, true, "", stopping},
        {"another job runs", Gate::Start, running, idle, false, busy, idle},
        {"another job stops, this one runs", Gate::StartAndStop, stopping, running, true, busy, running},
        {"running: stops, the choices unchecked", Gate::Start, idle, running, true, "", stopping},
        {"running: the choices refuse the stop", Gate::StartAndStop, idle, running, true, noChoice, running},
        {"running: stops", Gate::StartAndStop, idle, running, false, "", stopping},
        {"idle: the choices refuse the start", Gate::Start, idle, idle, true, noChoice, idle},
        {"idle: the choices refuse the start, either gate", Gate::StartAndStop, idle, idle, true, noChoice, idle},
        {"idle: starts", Gate::Start, idle, idle, false, "", running},
        {"idle: starts, either gate", Gate::StartAndStop, idle, idle, false, "", running},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        test::VirtualClock clock;
        JobBoard board;
        test::FakeJob other;
        board.add(other);
        int steps = 0;
        StepJob job(clock, board, steps, row.gate);
        if (row.before != idle) {
            job.begin();
        }
        if (row.before == stopping) {
            job.requestStop(StopReason::Click);
        }
        other.set(row.another);
        if (row.choicesRefuse) {
            job.refusal = Refusal{noChoice};
        }
        job.click();
        EXPECT_EQ(job.messages().size(), row.message.empty() ? 0u : 1u);
        if (!job.messages().empty()) {
            EXPECT_EQ(job.messages()[0].text, row.message);
            EXPECT_EQ(job.messages()[0].caption, "");
        }
        EXPECT_EQ(job.state(), row.after);
    }
}

TEST(JobBoard, ExcludesEveryOtherJobThatRunsOrStops)
{
    test::VirtualClock clock;
    JobBoard board;
    int steps = 0;
    StepJob first(clock, board, steps);
    StepJob second(clock, board, steps);
    EXPECT_FALSE(first.anotherJobActive());

    first.begin();
    EXPECT_FALSE(first.anotherJobActive()); // a job never excludes itself
    EXPECT_TRUE(second.anotherJobActive());
    first.requestStop(StopReason::Click);
    EXPECT_TRUE(second.anotherJobActive()); // still stopping
    clock.runUntilIdle();
    EXPECT_FALSE(second.anotherJobActive());

    // Stopping every job reaches only the running ones.
    first.begin();
    board.requestStopAll(StopReason::Click);
    EXPECT_EQ(first.state(), JobState::Stopping);
    EXPECT_TRUE(second.states.empty());
    clock.runUntilIdle();
}

} // namespace
} // namespace tavrel
