// The weekly schedule's driver on a virtual clock, with a local clock of Berlin that follows it
// (and jumps when the test says so): when each account's routine starts, what is logged, and the page.
#include "app/scheduler.h"
#include "core/gbk.h"
#include "support/virtualclock.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <deque>
#include <set>

namespace tavrel {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Days are a bit mask, one bit a day: Wednesday is bit 2, so 4, and 127 sets all seven bits.
constexpr int kWednesday = 4, kEveryDay = 127;

// Log lines and routine starts go into one timeline, each stamped with the local time, so a single
// comparison checks their order as well as their content.
class SchedulerTest : public ::testing::Test {
protected:
    // Wednesday 16 December 2026, 07:58 in Berlin, plus the time gone by and the jumps made.
    QDateTime localNow() const
    {
        // The virtual clock drives local time, while a jump moves local time alone: 25 s gone by
        // gives 07:58:25, and a jump of 150min on top gives 10:28:25. The zone is named so that
        // the result doesn't depend on the machine's own.
        return QDateTime(QDate(2026, 12, 16), QTime(7, 58), QTimeZone("Europe/Berlin"))
            .addMSecs((clock.elapsed() + jumped).count());
    }
    std::string shown() const { return localNow().toString(QStringLiteral("HH:mm:ss")).toStdString(); }

    // Signed-in accounts, running routines and staggers are read through the callbacks when the
    // scheduler asks, so a test sets them before it advances the clock.
    void schedule(std::vector<ScheduleEntry> entries)
    {
        scheduler = std::make_unique<Scheduler>(
            view, std::move(entries),
            Scheduler::Environment{
                .clock = clock,
                .localNow = [this] { return localNow(); },
                .accounts = [this] { return signedIn; },
                .routineRunning = [this](const std::string& account) { return running.contains(account); },
                .startRoutine =
                    [this](const std::string& account) { timeline.push_back(shown() + " start " + account); },
                .log =
                    [this](const std::string& account, const std::string& line) {
                        timeline.push_back(shown() + " [" + account + "] " + gbkToUtf8(line));
                    },
                .stagger =
                    [this] {
                        // An unexpected request fails the test but still gets a delay, so the run
                        // goes on. Tests that leave the queue empty thereby check that no stagger
                        // is asked for.
                        if (staggers.empty()) {
                            ADD_FAILURE() << "no stagger left";
                            return Milliseconds(5s);
                        }
                        const Milliseconds next = staggers.front();
                        staggers.pop_front();
                        return next;
                    },
                .save = [this](const std::vector<ScheduleEntry>& entries) { saved.push_back(entries); }});
    }
    std::string next() const { return gbkToUtf8(view.next.get()); }

    test::VirtualClock clock;
    Milliseconds jumped{0};
    std::vector<std::string> signedIn{"10001", "10002", "10003"};
    std::set<std::string> running;
    std::deque<Milliseconds> staggers;
    Lines timeline;
    std::vector<std::vector<ScheduleEntry>> saved;
    ScheduleView view;
    // Declared last and so destroyed first, while the members its callbacks reach through this
    // still exist.
    std::unique_ptr<Scheduler> scheduler;
};

TEST_F(SchedulerTest, StartsTheRoutineAtItsMinuteAndShowsTheNextStart)
{
    clock.advance(25s);
    schedule({{kWednesday, 8 * 60, "10002"}});
    EXPECT_EQ(next(), "下次开始：12月16日 周三 08:00 账号 10002");
    EXPECT_EQ(view.accounts.get(), signedIn);
    // From 07:58:25 the first pause is a full 60 s, to 07:59:25. The next is cut to the 35 s left
    // before 08:00, so the start falls on the minute itself.
    clock.advance(3min);

    EXPECT_EQ(timeline, (Lines{"08:00:00 [10002] 每周任务 08:00：开始流程", "08:00:00 start 10002"}));
    EXPECT_EQ(next(), "下次开始：12月23日 周三 08:00 账号 10002");
    // It looks once a minute, and at the start.
    EXPECT_EQ(std::vector<Milliseconds>(clock.pauses().begin(), clock.pauses().begin() + 3),
              (std::vector<Milliseconds>{60s, 35s, 60s}));
    // Making a start doesn't change the list, so nothing is saved.
    EXPECT_TRUE(saved.empty());
}

TEST_F(SchedulerTest, AccountsStartingTogetherStartOneAfterAnotherAndARunningRoutineIsLeftAlone)
{
    signedIn.push_back("10004");
    running = {"10002"};
    // Three accounts can start, which takes two gaps: 10001 at once, 10003 after 7 s and 10004
    // after another 12 s, at 08:00:19. The running 10002 uses up none.
    staggers = {7s, 12s};
    // An empty account number stands for all signed-in accounts. 10009 isn't among them, so its
    // entry is only logged.
    schedule({{kWednesday, 8 * 60, ""}, {kWednesday, 8 * 60 + 1, "10009"}});
    clock.advance(5min);

    EXPECT_EQ(timeline, (Lines{"08:00:00 [10002] 每周任务 08:00：流程正在运行，本次跳过",
                               "08:00:00 [10001] 每周任务 08:00：开始流程", "08:00:00 start 10001",
                               "08:00:07 [10003] 每周任务 08:00：开始流程", "08:00:07 start 10003",
                               "08:00:19 [10004] 每周任务 08:00：开始流程", "08:00:19 start 10004",
                               "08:01:00 [] 每周任务 08:01：账号 10009 未登录，本次不开始"}));
    EXPECT_TRUE(staggers.empty());
}

TEST_F(SchedulerTest, StartsPassedOverBySleepAreNotMadeButLoggedOnceEach)
{
    schedule({{kEveryDay, 8 * 60, ""}, {kEveryDay, 9 * 60, "10001"}, {kEveryDay, 12 * 60, "10001"}});
    clock.advance(30s);
    // The machine sleeps from 07:58:30 to 10:28:30; the pause under way ends half a minute later.
    jumped = 150min;
    clock.advance(30s);
    // One line for each missed entry, even for the 08:00 one that covers three accounts. The 12:00
    // entry is still ahead at 10:29 and stays due.
    EXPECT_EQ(timeline, (Lines{"10:29:00 [] 错过了每周任务 08:00（电脑休眠或时钟调整），本次不开始",
                               "10:29:00 [] 错过了每周任务 09:00 账号 10001（电脑休眠或时钟调整），本次不开始"}));
    EXPECT_EQ(next(), "下次开始：12月16日 周三 12:00 账号 10001");

    timeline.clear();
    // Runs to 12:29. The exact comparison below also shows that the missed entries are neither
    // made up for nor logged again.
    clock.advance(2h);
    EXPECT_EQ(timeline, (Lines{"12:00:00 [10001] 每周任务 12:00：开始流程", "12:00:00 start 10001"}));
}

TEST_F(SchedulerTest, AClockSetBackMakesNoStartTwice)
{
    schedule({{kEveryDay, 8 * 60, "10001"}});
    clock.advance(2min + 30s);
    jumped = -10min; // 08:00:30 becomes 07:50:30
    // Local time goes from 07:50:30 to 08:20:30 and so passes 08:00 a second time on the same
    // date.
    clock.advance(30min);
    EXPECT_EQ(timeline, (Lines{"08:00:00 [10001] 每周任务 08:00：开始流程", "08:00:00 start 10001"}));
    EXPECT_EQ(next(), "下次开始：12月17日 周四 08:00 账号 10001");

    // The next day's start is made as ever.
    clock.advance(24h);
    EXPECT_EQ(timeline.back(), "08:00:00 start 10001");
    // Two lines for each of the two starts, a log line and the start itself.
    EXPECT_EQ(timeline.size(), 4u);
}

TEST_F(SchedulerTest, EntriesAreAddedAndRemovedWithTheirRefusalsAndSaved)
{
    clock.advance(25s); // it looks at 25 s past each minute
    schedule({});
    EXPECT_EQ(next(), "没有每周任务");
    emit view.events.addRequested({0, "08:00", ""});
    EXPECT_EQ(gbkToUtf8(view.refusal.get()), "请至少选择一天");
    EXPECT_TRUE(saved.empty());

    clock.advance(20s);
    // It is 07:58:45, so this entry's minute has already begun: it is accepted but not started
    // today. The hour may be given with one digit.
    emit view.events.addRequested({kWednesday, "7:58", ""});
    emit view.events.addRequested({kWednesday, "7:59", "10001"});
    const std::vector<ScheduleEntry> both{{kWednesday, 7 * 60 + 58, ""}, {kWednesday, 7 * 60 + 59, "10001"}};
    // An accepted entry clears the earlier refusal.
    EXPECT_EQ(view.refusal.get(), "");
    EXPECT_EQ(view.entries.get(), both);
    EXPECT_EQ(saved.back(), both);
    EXPECT_EQ(next(), "下次开始：12月16日 周三 07:59 账号 10001");
    // Refused although the account differs from the existing entry's; the message names the entry
    // already there.
    EXPECT_FALSE(scheduler->add({kWednesday, "07:59", ""}));
    EXPECT_EQ(gbkToUtf8(view.refusal.get()), "这个时间已经有每周任务：周三 07:59 账号 10001");
    // Added during a pause that ends after it, and started at its minute all the same.
    clock.advance(60s);
    EXPECT_EQ(timeline, (Lines{"07:59:00 [10001] 每周任务 07:59：开始流程", "07:59:00 start 10001"}));

    emit view.events.removeRequested(1);
    // No entry has index 5, so the request changes nothing and saves nothing: the three saves are
    // two additions and one removal.
    emit view.events.removeRequested(5);
    EXPECT_EQ(saved.back(), std::vector<ScheduleEntry>{both[0]});
    EXPECT_EQ(saved.size(), 3u);
    EXPECT_EQ(next(), "下次开始：12月23日 周三 07:58 全部账号");
}

} // namespace
} // namespace tavrel
