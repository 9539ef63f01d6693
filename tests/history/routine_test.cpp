// Routine runs in the history: which run is taken up again after the program ended in it, and what
// each run and step brought.
#include "historyfixture.h"

#include <QDir>

#include <optional>

namespace tavrel::history::test {
namespace {

using namespace std::chrono_literals;
using A = RoutineAction;

// The start moment also identifies a run: routine() takes the event's own time first and this
// value second, so events at 9:20 or 9:30 still belong to the 9:00 run.
const EpochMs kRun = at(12, 9, 0);
const EpochMs kLater = at(12, 11, 0);

// Fills the expected answer in the field order of UnfinishedRoutine. The title goes through gbk()
// because the history hands its text back in GBK, and the bare UTF-8 literal would compare
// unequal.
UnfinishedRoutine unfinished(EpochMs run, int step, std::string_view utf8Title, int cycles, EpochMs lastAt,
                             RoutineOrigin origin = RoutineOrigin::Schedule)
{
    return {run, origin, step, gbk(utf8Title), cycles, lastAt};
}

// One recorded sequence and the run that should be offered after it; std::nullopt means there is
// nothing to take up.
struct ResumeCase {
    const char* name;
    std::vector<RoutineEvent> events;
    std::optional<UnfinishedRoutine> expected;
};

// The account's latest run decides alone. A run started by a click is not offered, yet it still
// hides an earlier scheduled run that broke off, as the case "a later run left the earlier behind"
// shows.
TEST_F(HistoryTest, TheLatestUnfinishedRunNotStartedByAClickIsTakenUp)
{
    // Shared by several cases. After the action come the step index and the cycles done, so
    // firstStepDone closes step 0 with 3 cycles.
    const RoutineEvent start = routine(kRun, kRun, A::Start);
    const RoutineEvent firstStepDone = routine(at(12, 9, 20), kRun, A::StepEnd, 0, 3, "完成");
    // In "running step" the newest progress of step 1 says 2 cycles at 9:30, so the run goes on at
    // step 1 with 2 cycles behind it. In "between steps" step 0 has ended, so the answer is step
    // 1, dated 9:20, with no title and 0 cycles; the 2 cycles reported for step 0 are not carried
    // over. A run without a step event goes on at step 0, dated by its start.
    const ResumeCase cases[] = {
        {"running step",
         {start, routine(kRun, kRun, A::StepStart, 0), firstStepDone, routine(at(12, 9, 21), kRun, A::StepStart, 1),
          routine(at(12, 9, 25), kRun, A::StepProgress, 1, 1), routine(at(12, 9, 30), kRun, A::StepProgress, 1, 2)},
         unfinished(kRun, 1, "高速代刷 英雄神殿", 2, at(12, 9, 30))},
        {"between steps",
         {start, routine(kRun, kRun, A::StepStart, 0), routine(at(12, 9, 10), kRun, A::StepProgress, 0, 2),
          firstStepDone},
         unfinished(kRun, 1, "", 0, at(12, 9, 20))},
        {"started from the command line, no step yet",
         {routine(kRun, kRun, A::Start, -1, 0, {}, RoutineOrigin::CommandLine)},
         unfinished(kRun, 0, "", 0, kRun, RoutineOrigin::CommandLine)},
        {"ended", {start, firstStepDone, routine(at(12, 9, 21), kRun, A::End, -1, 0, "完成")}, std::nullopt},
        {"started by a click",
         {routine(kRun, kRun, A::Start, -1, 0, {}, RoutineOrigin::Click),
          routine(kRun, kRun, A::StepStart, 0, 0, {}, RoutineOrigin::Click)},
         std::nullopt},
        {"two unfinished runs",
         {start, firstStepDone, routine(kLater, kLater, A::Start), routine(kLater, kLater, A::StepStart, 0),
          routine(at(12, 11, 5), kLater, A::StepProgress, 0, 4)},
         unfinished(kLater, 0, "自定义单刷 绒绒兔", 4, at(12, 11, 5))},
        {"a later run left the earlier behind",
         {start, routine(kLater, kLater, A::Start, -1, 0, {}, RoutineOrigin::Click),
          routine(at(12, 11, 30), kLater, A::End, -1, 0, "完成", RoutineOrigin::Click)},
         std::nullopt},
        {"another account's run",
         {routine(kRun, kRun, A::Start, -1, 0, {}, RoutineOrigin::Schedule, "20002")},
         std::nullopt},
    };
    int n = 0;
    for (const ResumeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes to a directory of its own, named 0, 1, 2 and so on, so that a run from
        // an earlier case cannot become the latest run of this one.
        History history(History::pathIn(QDir(dir()).filePath(QString::number(n++))), quick());
        for (const RoutineEvent& event : c.events) {
            history.recordRoutine(event);
        }
        // The events have to be written out before they are read back. A failed ASSERT leaves the
        // whole test, so the remaining cases are then not tried.
        ASSERT_TRUE(history.flush(10s));
        EXPECT_EQ(result(history.unfinishedRoutine(kAccount)), c.expected);
    }
}

TEST_F(HistoryTest, ARunClosedInsteadOfTakenUpEndsWhereItWasCutOff)
{
    auto history = open();
    for (const RoutineEvent& event : {routine(kRun, kRun, A::Start), routine(kRun, kRun, A::StepStart, 0),
                                      routine(at(12, 9, 10), kRun, A::StepProgress, 0, 2)}) {
        history->recordRoutine(event);
    }
    ASSERT_TRUE(history->flush(10s));
    const std::optional<UnfinishedRoutine> cut = result(history->unfinishedRoutine(kAccount));
    ASSERT_TRUE(cut.has_value());

    // The cut-off state becomes an ordinary event that is recorded like the others. The run then
    // counts as ended at 9:10, its last progress, and not at the time it was closed.
    history->recordRoutine(closingEvent(kAccount, *cut, gbk("未继续：程序曾中断")));
    ASSERT_TRUE(history->flush(10s));
    EXPECT_EQ(result(history->unfinishedRoutine(kAccount)), std::nullopt);
    const std::vector<RoutineRun> runs = result(history->routineRuns(kAccount, 0, at(13, 0, 0)));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0].ended);
    EXPECT_EQ(runs[0].end, at(12, 9, 10));
    EXPECT_EQ(shown(runs[0].detail), "未继续：程序曾中断");
}

// A scheduled run of three steps (battles, a temple run, farming) and a later battle run started by
// a click that is still under way, among records outside their steps.
std::vector<Record> twoRuns()
{
    // Its gain of 100, from 400 to 500 within level 41, must stay out of the experience of step 0,
    // while the cycle itself is counted as unconfirmed.
    BattleRecord unreported = battle(at(12, 9, 10), pet("小焰龙", 41, 400, 41, 500));
    unreported.endedBy = BattleEnd::Unconfirmed;
    const RoutineOrigin click = RoutineOrigin::Click;
    return {
        battle(at(12, 8, 59), pet("小焰龙", 41, 0, 41, 100)), // before the run
        routine(kRun, kRun, A::Start),
        routine(kRun, kRun, A::StepStart, 0),
        battle(at(12, 9, 5), pet("小焰龙", 41, 100, 41, 400)),
        routine(at(12, 9, 5, 1), kRun, A::StepProgress, 0, 1),
        battle(at(12, 9, 6), pet("大嘴鸭", 5, 0, 5, 99), "20002"), // another account
        unreported,
        routine(at(12, 9, 10, 1), kRun, A::StepProgress, 0, 2),
        battle(at(12, 9, 15), pet("小焰龙", 41, 900, 42, 50)), // 100 to finish 41, 50 into 42
        routine(at(12, 9, 20), kRun, A::StepEnd, 0, 3, "完成"),
        routine(at(12, 9, 21), kRun, A::StepStart, 1),
        temple(at(12, 9, 30), pet("小焰龙", 42, 50, 42, 450)),
        routine(at(12, 9, 31), kRun, A::StepEnd, 1, 1, "停止：连接断开"),
        routine(at(12, 9, 32), kRun, A::StepStart, 2),
        award(at(12, 9, 40), 120, 3),
        award(at(12, 9, 50), 80, 5),
        routine(at(12, 9, 55), kRun, A::StepEnd, 2, 2, "完成"),
        award(at(12, 9, 56), 50, 1), // between the last step and the run's end
        routine(at(12, 10, 0), kRun, A::End, -1, 0, "完成"),
        routine(kLater, kLater, A::Start, -1, 0, {}, click),
        routine(kLater, kLater, A::StepStart, 0, 0, {}, click),
        battle(at(12, 11, 5), pet("小焰龙", 42, 450, 42, 650)),
        routine(at(12, 11, 5), kLater, A::StepProgress, 0, 1, {}, click),
    };
}

// Battles, temple runs and awards are recorded here without a run or step number. What they count
// for follows from the account and from their time, which has to lie between a step's start and
// end.
TEST_F(HistoryTest, EachStepOfARunCountsTheRecordsOfItsTime)
{
    auto history = open();
    for (const Record& r : twoRuns()) {
        record(*history, r);
    }
    ASSERT_TRUE(history->flush(10s));

    const std::vector<RoutineRun> runs = result(history->routineRuns(kAccount, at(12, 0, 0), at(13, 0, 0)));
    ASSERT_EQ(runs.size(), 2u);
    // Runs come newest first, so the 9:00 run stands behind the 11:00 one.
    const RoutineRun& scheduled = runs[1];
    EXPECT_EQ(scheduled.start, kRun);
    EXPECT_EQ(scheduled.end, at(12, 10, 0));
    EXPECT_TRUE(scheduled.ended);
    EXPECT_EQ(scheduled.origin, RoutineOrigin::Schedule);
    EXPECT_EQ(shown(scheduled.detail), "完成");

    struct StepRow {
        const char* title;
        EpochMs start;
        EpochMs end;
        const char* detail;
        int cycles;
        RoutineFigures figures; // battles, temple runs, unconfirmed, experience, awards, coins, credits
    };
    // Step 0 gains 300 at 9:05 (100 to 400) and 150 at 9:15; its 3 cycles are the 2 confirmed
    // battles and the unconfirmed one. Step 1 gains 400 from the temple run, and step 2 adds up
    // two awards to 120 + 80 coins and 3 + 5 credits.
    const StepRow steps[] = {
        {"自定义单刷 绒绒兔", kRun, at(12, 9, 20), "完成", 3, {2, 0, 1, 300 + 150, 0, 0, 0}},
        {"高速代刷 英雄神殿", at(12, 9, 21), at(12, 9, 31), "停止：连接断开", 1, {0, 1, 0, 400, 0, 0, 0}},
        {"刷学分奇林贝 智慧", at(12, 9, 32), at(12, 9, 55), "完成", 2, {0, 0, 0, 0, 2, 200, 8}},
    };
    ASSERT_EQ(scheduled.steps.size(), std::size(steps));
    for (int i = 0; i < int(std::size(steps)); ++i) {
        SCOPED_TRACE(i);
        const RoutineStepRun& step = scheduled.steps[static_cast<std::size_t>(i)];
        EXPECT_EQ(step.index, i);
        EXPECT_EQ(shown(step.title), steps[i].title);
        EXPECT_EQ(step.start, steps[i].start);
        EXPECT_EQ(step.end, steps[i].end);
        EXPECT_TRUE(step.ended);
        EXPECT_EQ(shown(step.detail), steps[i].detail);
        EXPECT_EQ(step.cycles, steps[i].cycles);
        EXPECT_EQ(step.figures, steps[i].figures);
    }
    // The run's figures are the sum of its steps: 450 + 400 = 850. The award at 9:56 lies inside
    // the run but after the last step, so its 50 coins are missing here.
    EXPECT_EQ(scheduled.figures, (RoutineFigures{2, 1, 1, 850, 2, 200, 8}));

    // The run under way reaches to its last event, the battle of that moment included.
    const RoutineRun& running = runs[0];
    EXPECT_EQ(running.origin, RoutineOrigin::Click);
    EXPECT_FALSE(running.ended);
    EXPECT_EQ(running.end, at(12, 11, 5));
    ASSERT_EQ(running.steps.size(), 1u);
    EXPECT_FALSE(running.steps[0].ended);
    EXPECT_EQ(running.steps[0].figures, (RoutineFigures{1, 0, 0, 200, 0, 0, 0}));

    // Runs that started in the range only.
    const std::vector<RoutineRun> later = result(history->routineRuns(kAccount, at(12, 9, 1), at(13, 0, 0)));
    // The range begins at 9:01, so the 9:00 run is left out although it went on until 10:00.
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].start, kLater);
}

} // namespace
} // namespace tavrel::history::test
