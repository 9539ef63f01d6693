/*
 * Shows what becomes of the coroutines a JobScope runs when they finish, throw, or are cancelled
 * by a call or by the end of the scope. Jobs log each step as they resume, and a Mark logs when
 * its frame is torn down, so comparing one log checks both what ran and the order of unwinding.
 * All but one of the tests use virtual time, where the clock's count of waiting pauses also shows
 * that a cancelled job left nothing queued.
 */
#include "core/jobscope.h"
#include "support/virtualclock.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrel {
namespace {

using namespace std::chrono_literals;
using Log = std::vector<std::string>;

// Notes in the log when the frame holding it goes, however it goes.
struct Mark {
    Log& log;
    std::string text;
    std::function<void()> then = {};
    ~Mark()
    {
        log.push_back(text);
        // Called after the text is logged, so the entry is in place whatever `then` destroys. A
        // destructor is noexcept by default: an exception from `then` would end the program.
        if (then) {
            then();
        }
    }
};

// An owner of jobs as a subsystem holds them: the scope is its last member, so its jobs are
// cancelled before the members they use go.
class Owner {
public:
    Owner(Clock& clock, Log& log) : m_log(log), m_jobs(clock) {}

    JobScope& jobs() { return m_jobs; }

    // Pauses `steps` times, noting each step in the owner's own state.
    QCoro::Task<> stepper(std::string name, int steps, Milliseconds step = 100ms)
    {
        const Mark end{m_log, name + " ends"};
        for (int i = 1; i <= steps; ++i) {
            // The pause goes through the owner's scope, so a cancel ends the job here, before it
            // touches m_steps again.
            co_await m_jobs.pause(step);
            m_steps.push_back(name + " step " + std::to_string(i));
            m_log.push_back(m_steps.back());
        }
    }

    // A job three tasks deep, the innermost waiting.
    QCoro::Task<> nested()
    {
        const Mark end{m_log, "job ends"};
        co_await middle();
        m_log.push_back("job continues");
    }

private:
    QCoro::Task<> middle()
    {
        const Mark end{m_log, "middle ends"};
        co_await inner();
        m_log.push_back("middle continues");
    }
    QCoro::Task<> inner()
    {
        const Mark end{m_log, "inner ends"};
        co_await m_jobs.pause(500ms);
        m_log.push_back("inner continues");
    }

    Log& m_log;
    std::vector<std::string> m_steps;
    JobScope m_jobs;
};

class JobScopeTest : public ::testing::Test {
protected:
    // Owners and scopes are locals of the tests and go before these two members, which their jobs
    // use until they have unwound.
    test::VirtualClock clock;
    Log log;
};

TEST_F(JobScopeTest, ACancelledJobNeverResumesPastItsPause)
{
    Owner owner(clock, log);
    owner.jobs().run(owner.stepper("a", 3));
    EXPECT_TRUE(owner.jobs().isBusy());
    clock.advance(100ms);
    EXPECT_EQ(log, Log{"a step 1"});

    // One step of three is done, and the job is now in its second pause, due at 200 ms.
    owner.jobs().cancel();
    // Unwound before cancel() returned.
    EXPECT_EQ(log, (Log{"a step 1", "a ends"}));
    EXPECT_EQ(owner.jobs().jobCount(), 0u);
    EXPECT_EQ(clock.waiting(), 0u);
    clock.advance(1000ms);
    EXPECT_EQ(log, (Log{"a step 1", "a ends"}));
}

TEST_F(JobScopeTest, ACancelUnwindsNestedTasksInnermostFirst)
{
    Owner owner(clock, log);
    owner.jobs().run(owner.nested());
    clock.advance(100ms);
    owner.jobs().cancel();
    // Each frame unwinds before the cancellation reaches the task awaiting it, and it passes
    // through every co_await, so none of the "continues" lines is logged.
    EXPECT_EQ(log, (Log{"inner ends", "middle ends", "job ends"}));
    clock.runUntilIdle();
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(JobScopeTest, AJobCancelsAnotherScopesJobsAndGoesOn)
{
    Owner target(clock, log);
    target.jobs().run(target.stepper("b1", 5));
    target.jobs().run(target.stepper("b2", 5, 70ms));
    JobScope canceller(clock);
    const auto cancelB = [&]() -> QCoro::Task<> {
        co_await canceller.pause(150ms);
        target.jobs().cancel();
        log.push_back("a cancelled b");
        // Both jobs unwound inside cancel(), which is why their endings come before this job's own
        // line in the log.
        EXPECT_FALSE(target.jobs().isBusy());
        co_await canceller.pause(100ms);
        log.push_back("a goes on");
    };
    canceller.run(cancelB());
    clock.runUntilIdle();
    // The two jobs of the other scope unwind in an order of the library's choosing.
    ASSERT_EQ(log.size(), 7u);
    // b2 steps at 70 and 140 ms and b1 at 100; the cancel at 150 comes before their next steps at
    // 210 and 200.
    EXPECT_EQ(Log(log.begin(), log.begin() + 3), (Log{"b2 step 1", "b1 step 1", "b2 step 2"}));
    EXPECT_TRUE(std::is_permutation(log.begin() + 3, log.begin() + 5, Log{"b1 ends", "b2 ends"}.begin()));
    EXPECT_EQ(Log(log.begin() + 5, log.end()), (Log{"a cancelled b", "a goes on"}));
    EXPECT_FALSE(canceller.isBusy());
}

TEST_F(JobScopeTest, TheOwnersEndCancelsEveryWaitingJob)
{
    std::optional<Owner> owner(std::in_place, clock, log);
    owner->jobs().run(owner->stepper("a", 3, 100ms));
    owner->jobs().run(owner->stepper("b", 3, 300ms));
    owner->jobs().run(owner->stepper("c", 3, 0ms));
    clock.advance(150ms);
    owner.reset();
    // The zero pauses of c all end before a's first step at 100 ms. At 150 the owner goes while a
    // waits for 200 and b for 300, which makes 4 + 1 + 2 = 7 entries.
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(Log(log.begin(), log.begin() + 4), (Log{"c step 1", "c step 2", "c step 3", "c ends"}));
    EXPECT_EQ(log[4], "a step 1");
    EXPECT_TRUE(std::is_permutation(log.begin() + 5, log.end(), Log{"a ends", "b ends"}.begin()));
    EXPECT_EQ(clock.waiting(), 0u);
    clock.advance(5000ms);
    EXPECT_EQ(log.size(), 7u);
}

TEST(JobScopeOnTheRealClock, TheOwnersEndCancelsAWaitingJobAndNothingResumesLater)
{
    RealClock clock;
    Log log;
    std::optional<Owner> owner(std::in_place, clock, log);
    owner->jobs().run(owner->stepper("a", 3, 20ms));
    owner->jobs().run(owner->stepper("b", 3, 300ms));
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.size() >= 4; }, 5000));
    EXPECT_EQ(log, (Log{"a step 1", "a step 2", "a step 3", "a ends"}));
    owner.reset();
    EXPECT_EQ(log.back(), "b ends");
    // Long enough to pass the 300 ms at which b would have stepped, so a timer left behind would
    // show up as a sixth entry.
    QTest::qWait(400);
    EXPECT_EQ(log.size(), 5u);
}

TEST_F(JobScopeTest, AJobUnwindingMayEndItsOwnScope)
{
    // The first job to unwind destroys the owner, and so the scope, while its cancel() is still
    // stopping the other job.
    std::optional<Owner> owner(std::in_place, clock, log);
    auto job = [&](std::string name) -> QCoro::Task<> {
        // The Mark writes to the fixture's log, not to anything in the owner, so that log is still
        // there once `then` has destroyed the owner.
        const Mark end{log, name + " ends", [&] { owner.reset(); }};
        co_await owner->jobs().pause(100ms);
        log.push_back(name + " resumed");
    };
    owner->jobs().run(job("a"));
    owner->jobs().run(job("b"));
    owner->jobs().cancel();
    EXPECT_FALSE(owner.has_value());
    // Two endings and no "resumed" entry: neither job got past its pause.
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(clock.waiting(), 0u);
}

TEST_F(JobScopeTest, TheScopeTakesNewJobsAfterACancel)
{
    Owner owner(clock, log);
    owner.jobs().run(owner.stepper("old", 2));
    // Taken before the cancel, since a requested stop cannot be withdrawn: the scope needs a fresh
    // token for new jobs, while the old one stays stopped.
    const std::stop_token oldToken = owner.jobs().token();
    owner.jobs().cancel();
    EXPECT_TRUE(oldToken.stop_requested());
    EXPECT_FALSE(owner.jobs().token().stop_requested());

    owner.jobs().run(owner.stepper("new", 2));
    clock.runUntilIdle();
    EXPECT_EQ(log, (Log{"old ends", "new step 1", "new step 2", "new ends"}));
    EXPECT_FALSE(owner.jobs().isBusy());
}

TEST_F(JobScopeTest, JobsThatEndOrLeaveByCancellationAreCountedOut)
{
    JobScope jobs(clock);
    const auto done = []() -> QCoro::Task<> { co_return; };
    // A lambda coroutine reads its captures through the closure object, so the closure is kept in
    // a named variable that outlives the job; a temporary would be gone when the pause ends.
    const auto leaves = [&]() -> QCoro::Task<> {
        co_await jobs.pause(10ms);
        throw JobCancelled(); // a job may leave this way from any depth
    };
    const auto waits = [&]() -> QCoro::Task<> { co_await jobs.pause(20ms); };
    jobs.run(done());
    jobs.run(leaves());
    jobs.run(waits());
    // done() returned without suspending and is already counted out; the other two wait for 10 and
    // 20 ms.
    EXPECT_EQ(jobs.jobCount(), 2u);
    clock.advance(10ms);
    // The first job left by throwing JobCancelled although nobody cancelled the scope, and the job
    // still waiting is unaffected.
    EXPECT_EQ(jobs.jobCount(), 1u);
    clock.advance(10ms);
    EXPECT_EQ(jobs.jobCount(), 0u);
}

TEST_F(JobScopeTest, AnyOtherFailureOfAJobEndsTheProgramLoudly)
{
    // The threadsafe style runs the statement in a newly started copy of the test program, so only
    // that child dies, and its error output is matched against the message.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            JobScope jobs(clock);
            const auto fails = [&]() -> QCoro::Task<> {
                // The pause puts the throw after run() has returned, so the failure arises while
                // the clock is being advanced.
                co_await jobs.pause(10ms);
                throw std::out_of_range("position 12");
            };
            jobs.run(fails());
            clock.advance(10ms);
        },
        "A job failed: position 12");
}

} // namespace
} // namespace tavrel
