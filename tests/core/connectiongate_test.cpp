#include "core/connectiongate.h"
#include "core/jobscope.h"
#include "core/resumablechain.h"
#include "support/virtualclock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrel {
namespace {

using namespace std::chrono_literals;
using Log = std::vector<std::string>;
using test::VirtualClock;

std::string at(const VirtualClock& clock)
{
    return std::to_string(clock.elapsed().count());
}

class ConnectionGateTest : public ::testing::Test {
protected:
    // Pauses on the gate's clock and notes how the pause ended.
    QCoro::Task<> pauseNoting(Milliseconds duration, std::stop_token stop = {})
    {
        try {
            co_await gate.clock().pause(duration, stop);
            log.push_back("done " + at(clock));
        } catch (const JobCancelled&) {
            log.push_back("cancelled " + at(clock));
        }
    }

    VirtualClock clock;
    ConnectionGate gate{clock};
    Log log;
    JobScope jobs{clock};
};

TEST_F(ConnectionGateTest, ALossCutsEveryPauseAndNotesWhatTheLatestStillOwed)
{
    ASSERT_TRUE(gate.isUp());
    jobs.run(pauseNoting(600ms));
    jobs.run(pauseNoting(1000ms));
    clock.advance(250ms);
    gate.close();
    // Cut inside the call, at the moment of the loss.
    EXPECT_EQ(log, (Log{"cancelled 250", "cancelled 250"}));
    EXPECT_EQ(gate.owedUntil(), clock.now() + 750ms);
    EXPECT_EQ(gate.losses(), 1u);

    // A pause begun while the connection is down ends at once, and is owed in full.
    jobs.run(pauseNoting(2000ms));
    EXPECT_EQ(log.back(), "cancelled 250");
    EXPECT_EQ(gate.owedUntil(), clock.now() + 2000ms);
    EXPECT_EQ(clock.waiting(), 0u);

    gate.open();
    jobs.run(pauseNoting(100ms));
    clock.runUntilIdle();
    EXPECT_EQ(log.back(), "done 350");
}

TEST_F(ConnectionGateTest, TheCallersOwnStopIsNoLossAndOwesNothing)
{
    std::stop_source stop;
    jobs.run(pauseNoting(600ms, stop.get_token()));
    clock.advance(100ms);
    stop.request_stop();
    EXPECT_EQ(log, (Log{"cancelled 100"}));
    EXPECT_TRUE(gate.isUp());
    EXPECT_EQ(gate.losses(), 0u);
    // The loss that follows finds nothing to cut: only the loss moment is owed.
    gate.close();
    EXPECT_EQ(gate.owedUntil(), clock.now());
}

// A job of three steps per cycle on the gate's clock, run as a resumable chain.
class ResumableChainTest : public ConnectionGateTest {
protected:
    QCoro::Task<bool> cycle()
    {
        const int n = ++cycles;
        for (int step = 1; step <= 3; ++step) {
            log.push_back("cycle " + std::to_string(n) + " step " + std::to_string(step) + " at " + at(clock));
            co_await gate.clock().pause(500ms);
        }
        co_return n < lastCycle;
    }
    void start(Milliseconds leadIn = 0ms)
    {
        jobs.run(resumableChain(
            gate.clock(), [this] { return cycle(); },
            ChainRules{.leadIn = leadIn,
                       .closing = 100ms,
                       .startsAfterLeadIn = {},
                       .wanted = [this] { return run.get(); },
                       .wantedChanged = run.notifier(),
                       .stoppedDuringLoss = [this] { log.push_back("stopped at " + at(clock)); }}));
    }

    int cycles = 0;
    int lastCycle = 100;
    Value<bool> run{true};
};

TEST_F(ResumableChainTest, ACutCycleIsAbandonedAndAFreshOneFollowsTheWelcomeAfterWhatWasOwed)
{
    struct Case {
        const char* name;
        Milliseconds cut;   // into the first cycle
        Milliseconds gap;   // from the loss to the welcome
        std::string resume; // when the fresh cycle starts
    };
    const Case cases[] = {
        // Cut 200 ms into a 500 ms pause: 300 owed, then the 100 ms closing pause.
        {"back sooner than owed", 700ms, 50ms, "1100"},
        {"back later than owed", 700ms, 3000ms, "3700"},
        {"cut at the very start of a pause", 500ms, 0ms, "1100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock localClock;
        ConnectionGate localGate{localClock};
        JobScope localJobs(localClock);
        log.clear();
        cycles = 0;
        // Each case on its own clock and gate.
        localJobs.run(resumableChain(
            localGate.clock(),
            [&]() -> QCoro::Task<bool> {
                const int n = ++cycles;
                for (int step = 1; step <= 3; ++step) {
                    log.push_back("cycle " + std::to_string(n) + " step " + std::to_string(step) + " at " +
                                  at(localClock));
                    co_await localGate.clock().pause(500ms);
                }
                co_return n < 2;
            },
            ChainRules{.closing = 100ms}));
        localClock.advance(c.cut);
        localGate.close();
        localClock.advance(c.gap);
        localGate.open();
        localClock.runUntilIdle();
        ASSERT_GE(log.size(), 4u);
        EXPECT_EQ(log[1], "cycle 1 step 2 at 500");
        EXPECT_EQ(log[log.size() - 3], "cycle 2 step 1 at " + c.resume) << testing::PrintToString(log);
        EXPECT_EQ(cycles, 2);
    }
}

TEST_F(ResumableChainTest, AStopDuringTheLossEndsTheJobAtOnceAndForGood)
{
    start();
    clock.advance(200ms);
    gate.close();
    clock.advance(5000ms);
    run.set(false);
    EXPECT_EQ(log.back(), "stopped at 5200");
    gate.open();
    clock.runUntilIdle();
    EXPECT_EQ(cycles, 1);
    EXPECT_EQ(clock.waiting(), 0u);
}

TEST_F(ResumableChainTest, ALossDuringTheOwedPauseWaitsForTheNextWelcomeAndStillOwesIt)
{
    start();
    clock.advance(100ms);
    gate.close(); // owes until 500, then the 100 ms closing pause
    gate.open();
    clock.advance(200ms);
    gate.close(); // cuts the owed pause, which is still owed
    clock.advance(200ms);
    gate.open();
    clock.advance(199ms);
    EXPECT_EQ(cycles, 1);
    clock.advance(1ms);
    EXPECT_EQ(log.back(), "cycle 2 step 1 at 700");
}

TEST_F(ResumableChainTest, ALeadInCutByALossStartsTheFirstCycleAfterTheWelcome)
{
    lastCycle = 1;
    start(2000ms);
    clock.advance(1500ms);
    gate.close();
    clock.advance(100ms);
    gate.open();
    // The lead-in's rest (500 ms) and the closing pause are owed.
    clock.advance(499ms);
    EXPECT_EQ(cycles, 0);
    clock.runUntilIdle();
    EXPECT_EQ(log.front(), "cycle 1 step 1 at 2100");
    EXPECT_EQ(cycles, 1);
}

TEST_F(ResumableChainTest, WithoutAGateTheChainRunsAsAnyChain)
{
    lastCycle = 2;
    jobs.run(resumableChain(
        clock,
        [this]() -> QCoro::Task<bool> {
            log.push_back("cycle at " + at(clock));
            co_await clock.pause(300ms);
            co_return ++cycles < lastCycle;
        },
        ChainRules{.leadIn = 200ms}));
    clock.runUntilIdle();
    EXPECT_EQ(log, (Log{"cycle at 200", "cycle at 500"}));
}

} // namespace
} // namespace tavrel
