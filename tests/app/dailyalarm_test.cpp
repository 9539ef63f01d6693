// The daily summary's alarm on a virtual clock, with a local clock of Berlin that follows it (and
// jumps when the test says so).
#include "app/dailyalarm.h"
#include "support/virtualclock.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace tavrel {
namespace {

using namespace std::chrono_literals;

class DailyAlarmTest : public ::testing::Test {
protected:
    QDateTime localNow() const { return start.addMSecs((clock.elapsed() - begun + jumped).count()); }

    void begin(QTime at)
    {
        start = QDateTime(QDate(2026, 12, 16), at, QTimeZone("Europe/Berlin"));
        begun = clock.elapsed();
        alarm = std::make_unique<DailyAlarm>(DailyAlarm::Environment{.clock = clock,
                                                                     .localNow = [this] { return localNow(); },
                                                                     .minute = [this] { return minute; },
                                                                     .ring = [this] { rings.push_back(localNow()); }});
    }

    test::VirtualClock clock;
    QDateTime start;
    Milliseconds begun{0};
    Milliseconds jumped{0};
    std::optional<int> minute = 21 * 60;
    std::vector<QDateTime> rings;
    std::unique_ptr<DailyAlarm> alarm;
};

TEST_F(DailyAlarmTest, RingsAtTheMinuteEachDayAndAStartAfterItWaitsForTomorrow)
{
    begin(QTime(20, 58, 30));
    clock.advance(90s - 1ms);
    EXPECT_TRUE(rings.empty()) << "never early";
    clock.advance(1ms);
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_EQ(rings[0].time(), QTime(21, 0));
    clock.advance(24h);
    ASSERT_EQ(rings.size(), 2u);
    EXPECT_EQ(rings[1], QDateTime(QDate(2026, 12, 17), QTime(21, 0), QTimeZone("Europe/Berlin")));

    alarm.reset();
    rings.clear();
    begin(QTime(21, 30));
    clock.advance(23h);
    EXPECT_TRUE(rings.empty());
    clock.advance(30min);
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_EQ(rings[0].date(), QDate(2026, 12, 17));
}

TEST_F(DailyAlarmTest, JumpsOfTheLocalClockRingOnceAndAChangedTimeCounts)
{
    begin(QTime(20, 0));
    // The machine sleeps across the minute: one late ring.
    jumped = 2h;
    clock.advance(1min);
    ASSERT_EQ(rings.size(), 1u);
    // Set back before it: no second ring that day.
    jumped = 0ms;
    clock.advance(1h + 5min);
    EXPECT_EQ(rings.size(), 1u);

    // A time set to one already past today waits for tomorrow; off rings nothing.
    minute = 20 * 60;
    clock.advance(10min);
    EXPECT_EQ(rings.size(), 1u);
    minute.reset();
    clock.advance(48h);
    EXPECT_EQ(rings.size(), 1u);
    minute = 22 * 60;
    clock.advance(24h);
    EXPECT_EQ(rings.size(), 2u);
    EXPECT_EQ(rings[1].time().hour(), 22);

    // A time changed to one a few seconds ahead rings at it once the alarm is told, not a minute later.
    clock.advance(
        Milliseconds(localNow().msecsTo(QDateTime(localNow().date(), QTime(21, 58, 57), localNow().timeZone()))));
    minute = 21 * 60 + 59;
    alarm->recheck();
    clock.advance(3s - 1ms);
    EXPECT_EQ(rings.size(), 2u);
    clock.advance(1ms);
    ASSERT_EQ(rings.size(), 3u);
    EXPECT_EQ(rings[2].time(), QTime(21, 59));
}

} // namespace
} // namespace tavrel
