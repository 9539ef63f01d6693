/*
 * Pins down when and in what order pauses end, on a virtual clock that moves only when the test
 * advances it and on a real one that needs the Qt event loop. Small coroutines pause and then
 * append to a log, so the order of the log is the order in which they resumed. Virtual time allows
 * exact moments to be compared, while real time is held to order and bounds.
 */
#include "core/clock.h"
#include "core/jobscope.h"
#include "support/virtualclock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tavrel {
namespace {

using namespace std::chrono_literals;

// The name is taken by value so that the coroutine frame owns it across the pause; the clock and
// the log are references and must outlive the job.
QCoro::Task<> sleeper(Clock& clock, Milliseconds ms, std::string name, std::vector<std::string>& log)
{
    co_await clock.pause(ms);
    log.push_back(name);
}

TEST(VirtualClock, ResumesWaitersInTimeOrderThenArrivalOrder)
{
    test::VirtualClock clock;
    JobScope jobs(clock);
    std::vector<std::string> log;
    jobs.run(sleeper(clock, 600ms, "a600", log));
    jobs.run(sleeper(clock, 100ms, "b100", log));
    jobs.run(sleeper(clock, 600ms, "c600", log));
    jobs.run(sleeper(clock, 0ms, "d0", log));
    // At 599 ms both 600 ms pauses are one short. The next millisecond makes them due together,
    // and the one begun first resumes first.
    clock.advance(599ms);
    EXPECT_EQ(log, (std::vector<std::string>{"d0", "b100"}));
    clock.advance(1ms);
    EXPECT_EQ(log, (std::vector<std::string>{"d0", "b100", "a600", "c600"}));
    EXPECT_EQ(clock.pauses(), (std::vector<Milliseconds>{600ms, 100ms, 600ms, 0ms}));
}

// Pauses with `stop` and notes how the pause ended.
QCoro::Task<> notedPause(Clock& clock, Milliseconds ms, std::stop_token stop, std::string name,
                         std::vector<std::string>& log)
{
    try {
        co_await clock.pause(ms, std::move(stop));
        log.push_back(name + " resumed");
    } catch (const JobCancelled&) {
        // The cancellation stops here, so the job ends normally and the scope has no exception to
        // deal with.
        log.push_back(name + " cancelled");
    }
}

TEST(VirtualClock, AStoppedPauseEndsAtOnceLeavesTheQueueAndIsStillRecorded)
{
    test::VirtualClock clock;
    JobScope jobs(clock);
    std::vector<std::string> log;
    std::stop_source before, during, never;
    before.request_stop();
    jobs.run(notedPause(clock, 100ms, before.get_token(), "before", log));
    jobs.run(notedPause(clock, 100ms, during.get_token(), "during", log));
    jobs.run(notedPause(clock, 50ms, never.get_token(), "never", log));
    jobs.run(notedPause(clock, 100ms, never.get_token(), "last", log));
    EXPECT_EQ(log, std::vector<std::string>{"before cancelled"});
    // Three of the four: the pause given an already stopped token is not in the queue.
    EXPECT_EQ(clock.waiting(), 3u);

    clock.advance(20ms);
    during.request_stop();
    // Ended inside request_stop(), before the time it waited for.
    EXPECT_EQ(log, (std::vector<std::string>{"before cancelled", "during cancelled"}));
    EXPECT_EQ(clock.waiting(), 2u);

    clock.runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"before cancelled", "during cancelled", "never resumed", "last resumed"}));
    // The 20 ms already advanced count towards the remaining pauses, so the last one ends at 100
    // ms, not at 120.
    EXPECT_EQ(clock.elapsed(), 100ms);
    EXPECT_EQ(clock.pauses(), (std::vector<Milliseconds>{100ms, 100ms, 50ms, 100ms}));
}

TEST(VirtualClock, NestedPausesAreScheduledFromTheirOwnStart)
{
    test::VirtualClock clock;
    JobScope jobs(clock);
    std::vector<std::string> log;
    auto chain = [&]() -> QCoro::Task<> {
        co_await clock.pause(100ms);
        log.push_back("t" + std::to_string(clock.elapsed().count()));
        co_await clock.pause(250ms);
        log.push_back("t" + std::to_string(clock.elapsed().count()));
    };
    jobs.run(chain());
    // The second pause begins at 100, so it ends at 100 + 250 = 350; measured from the start of
    // the job it would end at 250.
    EXPECT_EQ(clock.runUntilIdle(), 350ms);
    EXPECT_EQ(log, (std::vector<std::string>{"t100", "t350"}));
}

TEST(RealClock, PausesEndInTimeOrderAndAStopEndsOneAtOnce)
{
    RealClock clock;
    JobScope jobs(clock);
    std::vector<std::string> log;
    std::stop_source stop;
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::chrono::steady_clock::duration> took;
    auto timed = [&](Milliseconds ms, std::stop_token token, std::string name) -> QCoro::Task<> {
        co_await notedPause(clock, ms, std::move(token), std::move(name), log);
        took.push_back(std::chrono::steady_clock::now() - started);
    };
    jobs.run(timed(40ms, {}, "a40"));
    jobs.run(timed(10ms, {}, "b10"));
    jobs.run(timed(25ms, stop.get_token(), "c25"));
    jobs.run(timed(0ms, {}, "d0"));
    jobs.run(timed(-5ms, {}, "e-5"));
    stop.request_stop();
    // The zero and the negative pause have not ended either: both need the event loop, which has
    // not run since they began.
    EXPECT_EQ(log, std::vector<std::string>{"c25 cancelled"});

    ASSERT_TRUE(QTest::qWaitFor([&] { return log.size() == 5; }, 5000));
    EXPECT_EQ(log,
              (std::vector<std::string>{"c25 cancelled", "d0 resumed", "e-5 resumed", "b10 resumed", "a40 resumed"}));
    // Times are appended in the same order as log entries, so index 3 belongs to b10 and index 4
    // to a40.
    EXPECT_GE(took[3], 10ms);
    EXPECT_GE(took[4], 40ms);
}

TEST(RealClock, AZeroPauseWaitsForTheNextPassOfTheEventLoop)
{
    RealClock clock;
    JobScope jobs(clock);
    int passes = 0;
    auto repeat = [&]() -> QCoro::Task<> {
        for (int i = 0; i < 3; ++i) {
            co_await clock.pause(0ms);
            ++passes;
        }
    };
    jobs.run(repeat());
    // After pass 1 at most one pause may have ended, after pass 2 at most two, because a pause
    // renewed during a pass has to wait for a later one. The cap of 1000 turns a pause that never
    // ends into a failed expectation instead of a hang.
    for (int pass = 1; passes < 3 && pass <= 1000; ++pass) {
        QCoreApplication::processEvents();
        EXPECT_LE(passes, pass);
    }
    EXPECT_EQ(passes, 3);
}

TEST(RealClock, APauseStillWaitingWhenItsClockGoesEndsAtItsTime)
{
    std::vector<std::string> log;
    // The scope has a clock of its own, so the reset below destroys only the clock on which the
    // pause began.
    RealClock scopeClock;
    JobScope jobs(scopeClock);
    std::optional<RealClock> clock(std::in_place);
    jobs.run(notedPause(*clock, 20ms, {}, "pause", log));
    clock.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.empty(); }, 5000));
    EXPECT_EQ(log, std::vector<std::string>{"pause resumed"});
}

TEST(RealClock, NeverResumesEarly)
{
    RealClock clock;
    JobScope jobs(clock);
    for (int ms : {1, 5, 17, 50}) {
        QEventLoop loop;
        std::chrono::steady_clock::time_point started;
        std::chrono::steady_clock::duration took{};
        auto run = [&]() -> QCoro::Task<> {
            started = std::chrono::steady_clock::now();
            co_await clock.pause(Milliseconds(ms));
            took = std::chrono::steady_clock::now() - started;
            loop.quit();
        };
        // The job has to be suspended when run() returns, since a quit() made before exec() would
        // be lost and the loop would not end.
        jobs.run(run());
        loop.exec();
        EXPECT_GE(took, Milliseconds(ms)) << ms;
        EXPECT_LT(took, Milliseconds(ms) + 200ms) << ms; // slack on the late side only
    }
}

} // namespace
} // namespace tavrel
