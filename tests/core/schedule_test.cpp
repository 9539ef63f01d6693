// The weekly schedule's entries: the page's input, the settings line, the texts, and when the starts
// happen on the local clock, across both changes of daylight-saving time and midnight.
#include "core/gbk.h"
#include "core/schedule.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace tavrel {
namespace {

// Table-driven tests put form input, settings lines and clock intervals through the schedule
// functions and compare whole results. An entry is a set of day bits, a minute counted from
// midnight and an account, where an empty account stands for every account. Input becomes either
// such an entry or a refusal text, entries go to a settings line and back, and startsBetween and
// nextStart turn them into moments. Texts from the schedule functions are GBK, so they pass
// through gbkToUtf8 before being compared with the literals here.
constexpr int kMonday = 1, kTuesday = 2, kThursday = 8, kFriday = 16, kSaturday = 32, kSunday = 64;
// Days combine by bitwise or: 31 is 1+2+4+8+16, Monday to Friday, and 127 adds 32 and 64 for the
// weekend.
constexpr int kWeekdays = 31, kEveryDay = 127;

// A local time of Berlin, given with its offset so the hour shown twice in autumn is unambiguous.
QDateTime berlin(const char* isoWithOffset)
{
    // Parsing fixes the instant from the offset, and the conversion then attaches Berlin's clock
    // rules in place of that fixed offset. 02:50+02:00 and 02:50+01:00 on 2026-10-25 therefore
    // stay one hour apart although both read 02:50.
    return QDateTime::fromString(QString::fromLatin1(isoWithOffset), Qt::ISODate)
        .toTimeZone(QTimeZone("Europe/Berlin"));
}

// "03-29 #1 2026-03-29T03:00:00+02:00 10001": the start's local day, its entry, when it happens and
// its account ("all" for every account).
std::vector<std::string> described(const std::vector<ScheduledStart>& starts)
{
    std::vector<std::string> lines;
    for (const ScheduledStart& start : starts) {
        // The ISO text includes the offset, so a start at the wrong showing of a repeated hour
        // would fail the comparison. Lines keep the order of the starts, so that order is checked
        // too.
        lines.push_back(start.day.toString(QStringLiteral("MM-dd")).toStdString() + " #" + std::to_string(start.entry) +
                        " " + start.at.toString(Qt::ISODate).toStdString() + " " +
                        (start.account.empty() ? "all" : start.account));
    }
    return lines;
}

TEST(ScheduleInputCheck, RefusesWithTheReason)
{
    // Two entries clash when they share a day and the minute, and either the accounts are equal or
    // one of them is for all. These two give one clash target for each kind.
    const std::vector<ScheduleEntry> existing{{kMonday, 8 * 60, ""}, {kWeekdays, 20 * 60, "10001"}};
    struct Case {
        const char* name;
        ScheduleInput input;
        const char* message;
    };
    const char* noDay = "请至少选择一天";
    const char* badTime = "时间请按 时:分 填写，例如 08:00";
    // 128 lies above the seven day bits, so it counts as no day at all. In the clash cases the
    // message describes the existing entry, not the input: Friday and Saturday at 20:00 share only
    // Friday with the weekday entry, yet the text names Monday to Friday and account 10001.
    const std::vector<Case> cases{
        {"no day", {0, "08:00", ""}, noDay},
        {"no day of the week", {128, "08:00", ""}, noDay},
        {"hour 24", {kMonday, "24:00", ""}, badTime},
        {"minute 60", {kMonday, "7:60", ""}, badTime},
        {"minutes of one digit", {kMonday, "8:5", ""}, badTime},
        {"no colon", {kMonday, "0800", ""}, badTime},
        {"seconds", {kMonday, "08:00:00", ""}, badTime},
        {"empty", {kMonday, " ", ""}, badTime},
        {"negative", {kMonday, "-1:00", ""}, badTime},
        {"account with a letter", {kMonday, "09:00", "1000l"}, "账号必须是数字"},
        {"account in two", {kMonday, "09:00", "100 01"}, "账号必须是数字"},
        {"an account at the minute of all",
         {kMonday | kTuesday, "8:00", "10002"},
         "这个时间已经有每周任务：周一 08:00 全部账号"},
        {"all at the minute of an account",
         {kFriday | kSaturday, "20:00", ""},
         "这个时间已经有每周任务：周一至周五 20:00 账号 10001"},
        {"the same account", {kFriday, "20:00", "10001"}, "这个时间已经有每周任务：周一至周五 20:00 账号 10001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = checkScheduleInput(c.input, existing);
        // This has to be an ASSERT, because std::get below throws when the variant holds an entry
        // instead.
        ASSERT_TRUE(std::holds_alternative<std::string>(result));
        EXPECT_EQ(gbkToUtf8(std::get<std::string>(result)), c.message);
    }
}

TEST(ScheduleInputCheck, TakesTimesOfTheWholeDayAndStartsThatDoNotMeet)
{
    const std::vector<ScheduleEntry> existing{{kMonday, 8 * 60, ""}, {kWeekdays, 20 * 60, "10001"}};
    struct Case {
        const char* name;
        ScheduleInput input;
        ScheduleEntry entry;
    };
    // Each of the last four cases differs from an existing entry in just enough to avoid a clash.
    // In the last, 32|256 is reduced to 32, so the unknown bit is dropped rather than refused,
    // while a mask with no valid day is refused.
    const std::vector<Case> cases{
        {"spaces and a full-width colon", {kSunday, gbk("　8：05 "), " 10001 "}, {kSunday, 8 * 60 + 5, "10001"}},
        {"midnight", {kMonday, "0:00", ""}, {kMonday, 0, ""}},
        {"the last minute", {kEveryDay, "23:59", ""}, {kEveryDay, 23 * 60 + 59, ""}},
        {"another day at the minute of all", {kTuesday, "08:00", ""}, {kTuesday, 8 * 60, ""}},
        {"another account at that of an account", {kFriday, "20:00", "10002"}, {kFriday, 20 * 60, "10002"}},
        {"only the days of the week are kept", {kSaturday | 256, "20:00", ""}, {kSaturday, 20 * 60, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = checkScheduleInput(c.input, existing);
        // The streamed text is evaluated only when the assertion fails, so std::get is not reached
        // while the variant holds an entry.
        ASSERT_TRUE(std::holds_alternative<ScheduleEntry>(result)) << gbkToUtf8(std::get<std::string>(result));
        EXPECT_EQ(std::get<ScheduleEntry>(result), c.entry);
    }
}

TEST(ScheduleLine, IsReadBackAndNothingElseIs)
{
    EXPECT_EQ(encodeScheduleEntry({kWeekdays, 8 * 60, "10001"}), "days=31;time=08:00;account=10001");
    EXPECT_EQ(encodeScheduleEntry({kEveryDay, 0, ""}), "days=127;time=00:00;account=");
    for (const ScheduleEntry& entry : {ScheduleEntry{kWeekdays, 8 * 60, "10001"}, ScheduleEntry{kSunday, 1439, ""}}) {
        EXPECT_EQ(decodeScheduleEntry(encodeScheduleEntry(entry)), entry);
    }
    // The decoder takes only the exact form the encoder writes: fixed key order, two-digit hours,
    // no leading zero in the days, nothing before or after. It is stricter than the form, which
    // accepts 8:00.
    for (const char* line :
         {"", "days=31;time=08:00", "days=0;time=08:00;account=", "days=128;time=08:00;account=",
          "days=031;time=08:00;account=", "days=31;time=8:00;account=", "days=31;time=24:00;account=",
          "days=31;time=08:00;account=x1", "days=31;time=08:00;account=10001;",
          "time=08:00;days=31;account=", "days=31; time=08:00;account=", "days=31;time=08:00;account=10001 "}) {
        EXPECT_EQ(decodeScheduleEntry(line), std::nullopt) << line;
    }
}

TEST(ScheduleTexts, NameTheDaysTheTimeAndTheAccounts)
{
    struct Case {
        ScheduleEntry entry;
        const char* text;
    };
    // A run of three days is joined as a range, while two neighbouring days are listed singly. The
    // fourth case has bits 1, 2 and 4, giving Monday to Wednesday, then Friday and Sunday on their
    // own.
    for (const Case& c :
         {Case{{kWeekdays, 8 * 60, ""}, "周一至周五 08:00 全部账号"},
          Case{{kEveryDay, 20 * 60, "10001"}, "每天 20:00 账号 10001"},
          Case{{kSaturday | kSunday, 9 * 60 + 5, ""}, "周六、周日 09:05 全部账号"},
          Case{{kMonday | kTuesday | 4 | kFriday | kSunday, 0, ""}, "周一至周三、周五、周日 00:00 全部账号"},
          Case{{kThursday, 23 * 60 + 59, "7"}, "周四 23:59 账号 7"}}) {
        EXPECT_EQ(gbkToUtf8(scheduleEntryText(c.entry)), c.text);
    }
}

TEST(ScheduledStarts, HappenOnceAtTheirLocalMinuteAcrossMidnightAndBothClockChanges)
{
    const std::vector<ScheduleEntry> entries{
        {kEveryDay, 8 * 60, ""},         // #0
        {kSunday, 2 * 60 + 30, "10001"}, // #1: skipped in spring, shown twice in autumn
        {kEveryDay, 0, "10002"},         // #2: midnight
        {kSunday, 2 * 60 + 45, "10003"}, // #3: skipped in spring too
    };
    using Lines = std::vector<std::string>;
    struct Case {
        const char* name;
        const char* after;
        const char* upTo;
        Lines starts;
    };
    // An interval leaves out its beginning and includes its end, so consecutive intervals sharing
    // a boundary neither lose nor repeat a start. In spring 02:30 and 02:45 do not exist, and both
    // entries move to 03:00+02:00. The first autumn interval lasts two and a half real hours and
    // contains both showings of 02:30, yet yields it once, at +02:00.
    const std::vector<Case> cases{
        {"a day",
         "2026-12-16T07:00:00+01:00",
         "2026-12-17T07:00:00+01:00",
         {"12-16 #0 2026-12-16T08:00:00+01:00 all", "12-17 #2 2026-12-17T00:00:00+01:00 10002"}},
        {"its minute ends the interval",
         "2026-12-16T07:59:59+01:00",
         "2026-12-16T08:00:00+01:00",
         {"12-16 #0 2026-12-16T08:00:00+01:00 all"}},
        {"its minute begins the interval", "2026-12-16T08:00:00+01:00", "2026-12-16T08:01:00+01:00", {}},
        {"across midnight",
         "2026-12-16T23:59:59+01:00",
         "2026-12-17T00:00:30+01:00",
         {"12-17 #2 2026-12-17T00:00:00+01:00 10002"}},
        {"spring: the skipped minutes start when the gap ends",
         "2026-03-29T01:59:00+01:00",
         "2026-03-29T03:00:00+02:00",
         {"03-29 #1 2026-03-29T03:00:00+02:00 10001", "03-29 #3 2026-03-29T03:00:00+02:00 10003"}},
        {"spring: and not again after it", "2026-03-29T03:00:00+02:00", "2026-03-29T07:00:00+02:00", {}},
        {"autumn: the first showing",
         "2026-10-25T02:00:00+02:00",
         "2026-10-25T03:30:00+01:00",
         {"10-25 #1 2026-10-25T02:30:00+02:00 10001", "10-25 #3 2026-10-25T02:45:00+02:00 10003"}},
        {"autumn: not the second", "2026-10-25T02:50:00+02:00", "2026-10-25T02:50:00+01:00", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(described(startsBetween(entries, berlin(c.after), berlin(c.upTo))), c.starts);
    }
}

TEST(ScheduledStarts, TheNextIsShownWithItsDateAndDay)
{
    const std::vector<ScheduleEntry> entries{{kThursday, 8 * 60, ""}, {kFriday, 7 * 60, "10001"}};
    const auto next = nextStart(entries, berlin("2026-12-14T09:00:00+01:00"));
    EXPECT_EQ(gbkToUtf8(nextStartText(next)), "下次开始：12月17日 周四 08:00 全部账号");
    // Asking at exactly Thursday 08:00 passes over the start of that minute, as the open beginning
    // of an interval does, and Friday 07:00 comes next.
    EXPECT_EQ(gbkToUtf8(nextStartText(nextStart(entries, berlin("2026-12-17T08:00:00+01:00")))),
              "下次开始：12月18日 周五 07:00 账号 10001");
    // With no entries there is no next start, and the text function accepts that empty result.
    EXPECT_EQ(nextStart({}, berlin("2026-12-14T09:00:00+01:00")), std::nullopt);
    EXPECT_EQ(gbkToUtf8(nextStartText(std::nullopt)), "没有每周任务");
}

} // namespace
} // namespace tavrel
