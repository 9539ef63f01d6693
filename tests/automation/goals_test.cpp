// The checks of the goals page's input, and when a clock time is next reached.
#include "automation/goals.h"
#include "core/gbk.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

// The 30 seconds matter at both ends of the clock check. 22:15 counts as passed, since it means
// 22:15:00, and the twelve-hour limit falls at 10:15:30 the next day, so 10:15 is still accepted
// and 10:16 is not.
const QDateTime kEvening(QDate(2026, 12, 13), QTime(22, 15, 30));

// A refusal carries the control it belongs to and the message in GBK. A rule that is switched off
// is checked as well: level 300 is refused even with levelOn false.
TEST(GoalInputCheck, RefusesEachBadValueAtItsControlWithItsMessage)
{
    struct Case {
        const char* name;
        GoalInput input;
        GoalField field;
        const char* message;
    };
    const char* level = "目标等级必须是 1 到 100 之间的整数";
    const char* count = "次数必须是大于 0 的整数";
    const char* elapsed = "运行时间请按 时:分 填写，至少 0:01，例如 2:30";
    const char* clockFormat = "停止时刻请按 时:分 填写，例如 23:30";
    // A clock time has no date, so one that passed today could only mean tomorrow. 22:14 would be
    // almost 24 hours ahead, beyond the twelve allowed, and is therefore reported as passed.
    const char* clockPassed = "这个时刻已经过去：请填写今后 12 小时之内的时刻";
    // The texts must match in full: "4O" ends in a letter, not a zero, "1:5" lacks a minute digit,
    // and a lone space counts as missing. 24:00 is a format error; midnight is written 00:00.
    const std::vector<Case> cases{
        {"level 0", {.levelOn = true, .level = "0"}, GoalField::Level, level},
        {"level 101", {.levelOn = true, .level = "101"}, GoalField::Level, level},
        {"level missing", {.levelOn = true, .level = " "}, GoalField::Level, level},
        {"level not a number", {.levelOn = true, .level = "4O"}, GoalField::Level, level},
        {"level negative", {.levelOn = true, .level = "-5"}, GoalField::Level, level},
        {"bad level of a rule that is off", {.levelOn = false, .level = "300"}, GoalField::Level, level},
        {"count 0", {.countOn = true, .count = "0"}, GoalField::Count, count},
        {"count with a fraction", {.countOn = true, .count = "2.5"}, GoalField::Count, count},
        {"no running time", {.elapsedOn = true, .elapsed = "0:00"}, GoalField::Elapsed, elapsed},
        {"minutes of one digit", {.elapsedOn = true, .elapsed = "1:5"}, GoalField::Elapsed, elapsed},
        {"sixty minutes", {.elapsedOn = true, .elapsed = "1:60"}, GoalField::Elapsed, elapsed},
        {"minutes without hours", {.elapsedOn = true, .elapsed = "90"}, GoalField::Elapsed, elapsed},
        {"hour 24", {.clockOn = true, .clock = "24:00"}, GoalField::Clock, clockFormat},
        {"clock without colon", {.clockOn = true, .clock = "2330"}, GoalField::Clock, clockFormat},
        {"a minute ago", {.clockOn = true, .clock = "22:14"}, GoalField::Clock, clockPassed},
        {"this very minute", {.clockOn = true, .clock = "22:15"}, GoalField::Clock, clockPassed},
        {"this morning", {.clockOn = true, .clock = "10:16"}, GoalField::Clock, clockPassed},
        // The first bad rule, top down, is the one named.
        {"level before count", {.levelOn = true, .level = "0", .countOn = true, .count = "0"}, GoalField::Level, level},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = checkGoalInput(c.input, kEvening);
        // Must be an ASSERT: std::get throws when the variant holds the other alternative.
        ASSERT_TRUE(std::holds_alternative<GoalRefusal>(result));
        EXPECT_EQ(std::get<GoalRefusal>(result), (GoalRefusal{c.field, gbk(c.message)}));
    }
}

TEST(GoalInputCheck, TakesGoodValuesAndKeepsThoseOfRulesThatAreOff)
{
    const GoalInput input{.levelOn = true,
                          .level = " 100 ",
                          .countOn = false,
                          .count = "200",
                          .elapsedOn = true,
                          .elapsed = gbk("12：05"), // a full-width colon is taken too
                          .clockOn = true,
                          .clock = "06:30", // tomorrow morning, across midnight
                          .endProgram = true};
    const auto result = checkGoalInput(input, kEvening);
    ASSERT_TRUE(std::holds_alternative<GoalSettings>(result));
    // Times are stored as plain minutes, without a date: 12:05 becomes 725 and 06:30 becomes 390,
    // counted from midnight. Spaces around the level are dropped, and 100 is the highest level
    // accepted.
    EXPECT_EQ(std::get<GoalSettings>(result), (GoalSettings{.levelOn = true,
                                                            .level = 100,
                                                            .countOn = false,
                                                            .count = 200,
                                                            .elapsedOn = true,
                                                            .elapsedMinutes = 12 * 60 + 5,
                                                            .clockOn = true,
                                                            .clockMinute = 6 * 60 + 30,
                                                            .endProgram = true}));

    // Rules that are off may be left empty; a passed time of a rule that is off is kept.
    const auto empty = checkGoalInput({.clockOn = false, .clock = "22:00"}, kEvening);
    ASSERT_TRUE(std::holds_alternative<GoalSettings>(empty));
    // 22:00 passed half an hour less 14.5 minutes ago, yet it is stored as 1320 because its rule
    // is off. The empty fields leave the defaults of GoalSettings.
    EXPECT_EQ(std::get<GoalSettings>(empty), (GoalSettings{.clockMinute = 22 * 60}));
}

TEST(NextClockTime, IsTheNearestMomentAheadWithinHalfADay)
{
    struct Case {
        const char* name;
        QTime target;
        std::optional<QDateTime> expected;
    };
    const QDate today = kEvening.date();
    const QDate tomorrow = today.addDays(1);
    // Midnight belongs to the next date and is 1 h 44 min 30 s ahead. A target outside the window
    // gives nullopt instead of a moment further away.
    const std::vector<Case> cases{
        {"later this evening", QTime(23, 30), QDateTime(today, QTime(23, 30))},
        {"the next minute", QTime(22, 16), QDateTime(today, QTime(22, 16))},
        {"midnight", QTime(0, 0), QDateTime(tomorrow, QTime(0, 0))},
        {"tomorrow morning", QTime(10, 15), QDateTime(tomorrow, QTime(10, 15))},
        {"just past twelve hours ahead", QTime(10, 16), std::nullopt},
        {"this very minute", QTime(22, 15), std::nullopt},
        {"earlier this evening", QTime(20, 0), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The function takes minutes since midnight, so 23:30 is passed as 1410.
        EXPECT_EQ(nextClockTime(c.target.hour() * 60 + c.target.minute(), kEvening), c.expected);
    }
}

TEST(GoalTexts, ShowHoursAndClockTimes)
{
    // A running time is not wrapped at 24 hours and its hours are not padded, while a clock time
    // pads both parts to two digits: 125 minutes gives 2:05, minute 1389 gives 23:09.
    EXPECT_EQ(hoursMinutesText(0), "0:00");
    EXPECT_EQ(hoursMinutesText(125), "2:05");
    EXPECT_EQ(hoursMinutesText(100 * 60), "100:00");
    EXPECT_EQ(clockText(0), "00:00");
    EXPECT_EQ(clockText(23 * 60 + 9), "23:09");
}

} // namespace
} // namespace tavrel
