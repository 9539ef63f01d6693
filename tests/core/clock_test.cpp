#include "core/clock.h"
#include "core/jobs.h"
#include "support/virtualclock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrel {
namespace {

using namespace std::chrono_literals;

QCoro::Task<> sleeper(Clock& clock, Milliseconds ms, std::string name, std::vector<std::string>& log)
{
    co_await clock.pause(ms);
    log.push_back(name);
}

TEST(VirtualClock, ResumesWaitersInTimeOrderThenArrivalOrder)
{
    test::VirtualClock clock;
    std::vector<std::string> log;
    spawn(sleeper(clock, 600ms, "a600", log));
    spawn(sleeper(clock, 100ms, "b100", log));
    spawn(sleeper(clock, 600ms, "c600", log));
    spawn(sleeper(clock, 0ms, "d0", log));
    clock.advance(599ms);
    EXPECT_EQ(log, (std::vector<std::string>{"d0", "b100"}));
    clock.advance(1ms);
    EXPECT_EQ(log, (std::vector<std::string>{"d0", "b100", "a600", "c600"}));
    EXPECT_EQ(clock.pauses(), (std::vector<Milliseconds>{600ms, 100ms, 600ms, 0ms}));
}

TEST(VirtualClock, NestedPausesAreScheduledFromTheirOwnStart)
{
    test::VirtualClock clock;
    std::vector<std::string> log;
    auto chain = [&]() -> QCoro::Task<> {
        co_await clock.pause(100ms);
        log.push_back("t" + std::to_string(clock.elapsed().count()));
        co_await clock.pause(250ms);
        log.push_back("t" + std::to_string(clock.elapsed().count()));
    };
    spawn(chain());
    EXPECT_EQ(clock.runUntilIdle(), 350ms);
    EXPECT_EQ(log, (std::vector<std::string>{"t100", "t350"}));
}

TEST(Jobs, ChainStartsSuccessorUntilCycleSaysStop)
{
    test::VirtualClock clock;
    int cycles = 0;
    runChain([&]() -> QCoro::Task<bool> {
        ++cycles;
        co_await clock.pause(10ms);
        co_return cycles < 3;
    });
    clock.runUntilIdle();
    EXPECT_EQ(cycles, 3);
    EXPECT_EQ(clock.elapsed(), 30ms);
}

TEST(RealClock, NeverResumesEarly)
{
    RealClock clock;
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
        spawn(run());
        loop.exec();
        EXPECT_GE(took, Milliseconds(ms)) << ms;
        EXPECT_LT(took, Milliseconds(ms) + 200ms) << ms; // slack on the late side only
    }
}

} // namespace
} // namespace tavrel
