/*
 * Pins down the waits between reconnect attempts: a nominal wait that doubles up to a cap, and the
 * wait handed out, which a random draw moves within a band around the nominal one. Passing the
 * draw in as a function makes the results exact to the millisecond, while the last test takes the
 * default source and can check bounds only.
 */
#include "protocol/reconnectschedule.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavrel {
namespace {

using namespace std::chrono_literals;

TEST(ReconnectScheduleTest, TheNominalWaitDoublesFromTwoSecondsUpToFiveMinutes)
{
    const std::vector<Milliseconds> expected{2s, 4s, 8s, 16s, 32s, 64s, 128s, 256s, 300s, 300s};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(ReconnectSchedule::nominal(static_cast<int>(i) + 1), expected[i]) << "attempt " << i + 1;
    }
    // Doubling 2 s this often would overflow a 64-bit count, so a very high attempt number must
    // still come out as the cap.
    EXPECT_EQ(ReconnectSchedule::nominal(1000), 300s);
}

TEST(ReconnectScheduleTest, EachWaitIsDrawnWithinTwentyPercentAndNeverPassesTheCap)
{
    struct Case {
        const char* name;
        double draw;
        std::vector<Milliseconds> waits;
    };
    // A draw d scales the nominal wait by 0.8 + 0.4 d, loses the fraction of a millisecond and is
    // capped: 0.999999 gives 2000 ms * 1.1999996 = 2399 ms, and attempt 8 would give 307 s but
    // stays at 300 s.
    const Case cases[] = {
        {"lowest draw", 0.0, {1600ms, 3200ms, 6400ms, 12800ms, 25600ms, 51200ms, 102400ms, 204800ms, 240s, 240s}},
        {"middle draw", 0.5, {2s, 4s, 8s, 16s, 32s, 64s, 128s, 256s, 300s, 300s}},
        {"highest draw", 0.999999, {2399ms, 4799ms, 9599ms, 19199ms, 38399ms, 76799ms, 153599ms, 300s, 300s, 300s}},
        // A faulty source is held to the band.
        {"draw beyond one", 7.0, {2400ms, 4800ms, 9600ms, 19200ms, 38400ms, 76800ms, 153600ms, 300s, 300s, 300s}},
        {"negative draw", -3.0, {1600ms, 3200ms, 6400ms, 12800ms, 25600ms, 51200ms, 102400ms, 204800ms, 240s, 240s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReconnectSchedule schedule([&c] { return c.draw; });
        for (std::size_t i = 0; i < c.waits.size(); ++i) {
            EXPECT_EQ(schedule.next(), c.waits[i]) << "attempt " << i + 1;
        }
        EXPECT_EQ(schedule.attempts(), static_cast<int>(c.waits.size()));
    }
}

TEST(ReconnectScheduleTest, AResetStartsAgainAtTheFirstWait)
{
    ReconnectSchedule schedule([] { return 0.5; });
    schedule.next();
    schedule.next();
    EXPECT_EQ(schedule.next(), 8s);
    schedule.reset();
    EXPECT_EQ(schedule.attempts(), 0);
    EXPECT_EQ(schedule.next(), 2s);
}

TEST(ReconnectScheduleTest, TheSystemsDrawsStayInsideTheBand)
{
    ReconnectSchedule schedule;
    // Twelve attempts run past the ninth, where the cap takes over from the doubling.
    for (int attempt = 1; attempt <= 12; ++attempt) {
        const Milliseconds nominal = ReconnectSchedule::nominal(attempt);
        const Milliseconds wait = schedule.next();
        EXPECT_GE(wait.count(), nominal.count() * 8 / 10) << attempt;
        EXPECT_LE(wait.count(), std::min<long long>(nominal.count() * 12 / 10, 300000)) << attempt;
    }
}

} // namespace
} // namespace tavrel
