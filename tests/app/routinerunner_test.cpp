// A routine's steps run through the jobs, their choices and the stop rules as clicks would, on a
// virtual clock: each step ends by its limit, a refused start is skipped with its reason, a stop ends
// the run, and a run the program did not finish goes on where it stood.
#include "app/goalswiring.h"
#include "app/routinerunner.h"
#include "automation/fixture.h"
#include "rewards/fakeweb.h"

#include <QDateTime>

namespace tavrel::test {
namespace {

// Swallows desktop notices, so alerts raised during a run do not reach the real desktop.
class NoNotifier final : public DesktopNotifier {
public:
    void notify(const std::string&, const std::string&) override {}
};

// A battle step that the fixture below can start as it stands: the monster is reported on the map
// and the lead pet has the skill. A count of 0 leaves the step without any limit, which the
// editing test uses to get a refusal.
RoutineStep battles(int count)
{
    RoutineStep step;
    step.kind = StepKind::Battle;
    step.monster = 0x00A1;
    step.monsterName = gbk("树精");
    step.skill = gbk("火花");
    step.until.count = count;
    return step;
}

RoutineStep templeRuns(int count)
{
    RoutineStep step;
    step.kind = StepKind::Temple;
    step.temple = 0;
    step.until.count = count;
    return step;
}

// The one kind of step built here without a limit: it ends by arriving.
RoutineStep travelTo(std::uint32_t map, std::string_view utf8Name)
{
    RoutineStep step;
    step.kind = StepKind::Travel;
    step.map = map;
    step.mapName = utf8ToGbk(utf8Name);
    return step;
}

RoutineStep farmingCycles(int count)
{
    RoutineStep step;
    step.kind = StepKind::Farming;
    step.project = 0;
    step.until.count = count;
    return step;
}

class RoutineOnJobs : public AutomationTest {
public:
    RoutineOnJobs()
    {
        // The levels and skills just meet what the temple asks: the first pet above 40, the second
        // above 90 with both of its skills. Tests break one of these at a time and call listPets
        // again so that the change is reported.
        pets[0].species = 7;
        pets[0].name = gbk("小火龙");
        pets[0].level = 45;
        pets[0].skills = {PetSkill{0x0063, 30, gbk("火花")}, PetSkill{}, PetSkill{}, PetSkill{}};
        pets[1].species = 9;
        pets[1].name = gbk("烈焰兽");
        pets[1].level = 95;
        pets[1].skills = {PetSkill{0x012E, 30, gbk("火焰喷发")}, PetSkill{0x012F, 30, gbk("烈焰冲锋")}, PetSkill{},
                          PetSkill{}};
        monstersReported({{0x00A1, gbk("树精")}});
        // Map 20 is also the target of the travel steps in the tests, so those need no journey.
        position.moveTo(20, gbk("天空城"));
        listPets();
        // Every web request without a reply of its own gets this reward. Its 30 is what the first
        // farming total shows after one cycle.
        web.defaultReply = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><result><message><![CDATA[成功获得奖励]]>"
                           "</message><money>30</money><exp>5</exp></result>";
        QObject::connect(&runner, &RoutineRunner::finished, [this](bool completed) { finished.push_back(completed); });
    }

    // Turns the recorded marks into readable lines, so a whole run can be compared as one list. A
    // mark with a step gives action, step index, title and cycles, then any detail, as in "end
    // step 0 自定义单刷 树精 3 已完成".
    std::vector<std::string> marks() const
    {
        std::vector<std::string> lines;
        for (const RoutineMark& mark : recorded) {
            // Indexed by the action's numeric value, so these words have to stay in the order of
            // the enumerators.
            static constexpr const char* kActions[] = {"start", "step", "progress", "end step", "end"};
            std::string line = kActions[static_cast<int>(mark.action)];
            // Marks for the run as a whole carry a negative step; they show only the action and
            // any detail.
            if (mark.step >= 0) {
                line += " " + std::to_string(mark.step) + " " + gbkToUtf8(mark.stepTitle) + " " +
                        std::to_string(mark.cycles);
            }
            if (!mark.detail.empty()) {
                line += " " + gbkToUtf8(mark.detail);
            }
            lines.push_back(line);
        }
        return lines;
    }
    std::vector<StepOutcome> outcomes() const
    {
        std::vector<StepOutcome> list;
        for (const StepState& state : view.steps.get()) {
            list.push_back(state.outcome);
        }
        return list;
    }
    void setRoutine(std::vector<RoutineStep> steps, RoutineEnding ending = RoutineEnding::Stay)
    {
        view.routine.set(Routine{std::move(steps), ending});
    }

    // Local time starts here and moves with the virtual clock through localNow below, so waiting
    // in a test takes no real time and does not depend on the day it runs.
    QDateTime localStart{QDate(2026, 12, 13), QTime(9, 0)};
    FakeWeb web;
    Config config;
    CreditFarming farming{config,
                          session,
                          clock,
                          board,
                          sender,
                          output,
                          web,
                          [](const std::string&) {},
                          []() -> QCoro::Task<bool> { co_return true; }};
    NoNotifier notifier;
    PlayerAlerts alerts{notifier};
    GoalsView goalsView;
    // The lead pet and the farming totals are read through functions at the time of asking, so the
    // goals see levels and rewards as they change during a run.
    Goals goals{goalsView, GoalSettings{},
                Goals::Environment{.clock = clock,
                                   .localNow = [this] { return localStart.addMSecs(clock.elapsed().count()); },
                                   .output = output,
                                   .alerts = alerts,
                                   .endProgram = {},
                                   .save = {},
                                   .leadPet = [this] { return LeadPet::of(roster.pets()[0]); },
                                   .farmTotals = [this] { return farming.totals(); }}};
    // Declared after the jobs, goals and alerts it is built from, so it is destroyed before them.
    GoalsWiring wiring{roster, automation.battle(), automation.temple(), farming, goals, reports, alerts};
    // Read through a hook on each question, so a test can flip it in the middle of a run.
    bool inGame = true;
    std::vector<Routine> saved;
    std::vector<RoutineMark> recorded;
    std::vector<RoutineEnding> endings;
    std::vector<bool> finished;
    RoutineView view;
    // Last of the members, since its hooks and job references point at those above. It starts with
    // an empty routine; tests fill one in through setRoutine.
    RoutineRunner runner{view,
                         Routine{},
                         {automation.battle(), automation.temple(), farming, automation.travel(), goals},
                         {.clock = clock,
                          .output = output,
                          .names = names,
                          .pets = roster,
                          .position = position,
                          .scene = scene,
                          .character = character,
                          .inGame = [this] { return inGame; },
                          .save = [this](const Routine& routine) { saved.push_back(routine); },
                          .record = [this](const RoutineMark& mark) { recorded.push_back(mark); },
                          .ending = [this](RoutineEnding ending) { endings.push_back(ending); }}};
};

TEST_F(RoutineOnJobs, ThreeStepsRunOneAfterAnotherEachToItsLimitThenTheEnding)
{
    setRoutine({battles(3), templeRuns(2), farmingCycles(1)}, RoutineEnding::SignOut);
    // The first step is already under way when start returns, before the clock has moved.
    ASSERT_TRUE(runner.start(RoutineOrigin::Schedule));
    EXPECT_EQ(view.runningStep.get(), 0);
    EXPECT_EQ(view.progress.get(), gbk("第 1 步：自定义单刷 树精 0/3"));
    clock.runUntilIdle();

    EXPECT_EQ(automation.battle().battleCount(), 3);
    EXPECT_EQ(automation.temple().runCount(), 2);
    // One cycle at 30 from the default reply: a second cycle would show here as a larger total.
    EXPECT_EQ(farming.totals()[0], 30);
    EXPECT_EQ(outcomes(), (std::vector{StepOutcome::Done, StepOutcome::Done, StepOutcome::Done}));
    EXPECT_EQ(finished, std::vector<bool>{true});
    EXPECT_EQ(endings, std::vector<RoutineEnding>{RoutineEnding::SignOut});
    EXPECT_FALSE(runner.running());
    EXPECT_EQ(view.runningStep.get(), -1);
    // Each step opens with 0 cycles, reports every cycle up to its limit and closes with the final
    // count before the next one opens. The run itself has one start and one end around them all.
    EXPECT_EQ(marks(), (std::vector<std::string>{"start", "step 0 自定义单刷 树精 0", "progress 0 自定义单刷 树精 1",
                                                 "progress 0 自定义单刷 树精 2", "progress 0 自定义单刷 树精 3",
                                                 "end step 0 自定义单刷 树精 3 已完成", "step 1 高速代刷 英雄神殿 0",
                                                 "progress 1 高速代刷 英雄神殿 1", "progress 1 高速代刷 英雄神殿 2",
                                                 "end step 1 高速代刷 英雄神殿 2 已完成", "step 2 刷学分奇林贝 智慧 0",
                                                 "progress 2 刷学分奇林贝 智慧 1",
                                                 "end step 2 刷学分奇林贝 智慧 1 已完成", "end 流程完成"}));
    // The step's limits acted, and the page's own rules are back.
    EXPECT_EQ(goalsView.rulesState.get(), gbk("未设定停止条件"));
}

TEST_F(RoutineOnJobs, TheRunningStepShowsItsProgress)
{
    setRoutine({templeRuns(10)});
    runner.start(RoutineOrigin::Click);
    // A hero-temple run: the move, the battle and its attacks, then the next run at once.
    clock.advance(1s);
    EXPECT_EQ(view.progress.get(), gbk("第 1 步：高速代刷 英雄神殿 0/10"));
    // The fifth run begins as the fourth closes.
    while (automation.temple().runCount() < 5) {
        // runCount counts runs that have begun, while the progress text counts those that have
        // closed. Stopping as soon as the fifth begins therefore shows 4/10.
        clock.advance(100ms);
    }
    EXPECT_EQ(view.progress.get(), gbk("第 1 步：高速代刷 英雄神殿 4/10"));
}

// One rig per case of a table.
struct Rig : RoutineOnJobs {
    // The base class leaves TestBody pure virtual; this empty one lets a test create the fixture
    // as a plain object. GoogleTest does not call SetUp on such an object, so everything it needs
    // has to come from the constructor.
    void TestBody() override {}
};

// A row of the table below: arrange spoils either the rig or the step before the start, and reason
// is the text expected in both the step's note and the log.
struct SkipCase {
    const char* name;
    std::function<void(Rig&, RoutineStep&)> arrange;
    RoutineStep step;
    const char* reason; // UTF-8
};

TEST_F(RoutineOnJobs, ARefusedStartSkipsTheStepWithItsReasonAndTheRoutineGoesOn)
{
    const std::vector<SkipCase> cases{
        {"slot 2 too low", [](Rig& t, RoutineStep&) { t.pets[1].level = 80, t.listPets(); }, templeRuns(1),
         "第二只宠物必须大于90级"},
        {"slot 1 too low", [](Rig& t, RoutineStep&) { t.pets[0].level = 40, t.listPets(); }, templeRuns(1),
         "第一只宠物必须大于40级"},
        {"slot 2 without the skills", [](Rig& t, RoutineStep&) { t.pets[1].skills[1] = PetSkill{}, t.listPets(); },
         templeRuns(1), "第二只宠物必须带有[火焰喷发][烈焰冲锋]技能"},
        {"monster not on the map",
         [](Rig& t, RoutineStep&) {
             t.monstersReported({{0x00B2, gbk("石怪")}});
         },
         battles(1), "野怪 树精 不在当前地图 天空城"},
        {"skill the pet lacks", [](Rig&, RoutineStep& step) { step.skill = gbk("冰冻光束"); }, battles(1),
         "出战宠物没有技能 冰冻光束"},
        {"monster gone from the name table", [](Rig& t, RoutineStep&) { t.names.setPetNames("[7x]"); }, battles(1),
         "野怪 树精 已不在宠物名表中"},
        {"a step read back off", [](Rig&, RoutineStep& step) { step = decodeStep("kind=battle;mode=x"); }, battles(1),
         "无法读取：数值不对"},
        {"another job runs", [](Rig& t, RoutineStep&) { t.farming.projectChoice().pick(0), t.farming.click(); },
         battles(1), "另一个任务正在运行"},
    };
    for (const SkipCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for every row, so a lowered level, a missing monster or a running job does not
        // carry over to the next.
        Rig t;
        // arrange may change the step, and the table is const, so it works on a copy.
        RoutineStep step = c.step;
        c.arrange(t, step);
        // The second step targets the map the rig already stands on. It needs none of the things
        // the rows spoil, so it shows that the routine went on after the skip.
        t.setRoutine({step, travelTo(20, "天空城")});
        ASSERT_TRUE(t.runner.start(RoutineOrigin::Click));
        t.clock.advance(10s);
        EXPECT_EQ(t.outcomes(), (std::vector{StepOutcome::Skipped, StepOutcome::Done}));
        // Steps are indexed from 0 here, but the log line below counts them from 1.
        EXPECT_EQ(gbkToUtf8(t.view.steps.get()[0].note), c.reason);
        EXPECT_TRUE(t.output.logLines.end() != std::find(t.output.logLines.begin(), t.output.logLines.end(),
                                                         gbk("流程第 1 步跳过：") + utf8ToGbk(c.reason)));
        // A skipped step does not spoil the run: the routine still reports that it was completed.
        EXPECT_EQ(t.finished, std::vector<bool>{true});
    }
}

TEST_F(RoutineOnJobs, AStopClickOrStoppingTheRoutineEndsTheRunAfterTheCycle)
{
    for (const bool byRoutine : {false, true}) {
        SCOPED_TRACE(byRoutine ? "停止流程" : "stop click");
        Rig t;
        t.setRoutine({battles(5), templeRuns(1)}, RoutineEnding::SignOut);
        t.runner.start(RoutineOrigin::Click);
        // Three seconds in, the first of five battles is under way. The stop does not cut it off:
        // running until idle lets that battle close, which gives a count of one.
        t.clock.advance(3s);
        if (byRoutine) {
            t.runner.stop();
        } else {
            t.automation.battle().click();
        }
        t.clock.runUntilIdle();
        EXPECT_EQ(t.automation.battle().battleCount(), 1);
        EXPECT_EQ(t.automation.temple().runCount(), 0);
        // The step that was interrupted is marked stopped and the later one is left waiting, so
        // the two can be told apart from skipped or finished steps.
        EXPECT_EQ(t.outcomes(), (std::vector{StepOutcome::Stopped, StepOutcome::Waiting}));
        EXPECT_EQ(t.finished, std::vector<bool>{false});
        // The ending belongs to a completed run only: a stopped one must not sign the player out.
        EXPECT_TRUE(t.endings.empty());
        EXPECT_FALSE(t.runner.running());
    }
}

TEST_F(RoutineOnJobs, AnUnfinishedRunGoesOnAtItsStepWithTheCyclesLeft)
{
    setRoutine({battles(3), templeRuns(3), farmingCycles(1)});
    // Resumes at step index 1 with 2 cycles already done. The limit of 3 then leaves a single
    // temple run, and the battle step before it counts as done without one battle.
    ASSERT_TRUE(runner.start(RoutineOrigin::CommandLine, RoutineResume{1, 2}));
    clock.runUntilIdle();
    EXPECT_EQ(automation.battle().battleCount(), 0);
    EXPECT_EQ(automation.temple().runCount(), 1);
    EXPECT_EQ(outcomes(), (std::vector{StepOutcome::Done, StepOutcome::Done, StepOutcome::Done}));
    // A resumed run writes no second start mark; its first mark is the step with the cycles it
    // had, so the record goes on from the earlier one.
    EXPECT_EQ(marks().front(), "step 1 高速代刷 英雄神殿 2");
    EXPECT_EQ(output.logLines.front(), gbk("继续上次未完成的流程：第 2 步，已完成 2 次"));
}

TEST_F(RoutineOnJobs, ARoutineStartedOutsideTheGameWaitsForItAndThenRuns)
{
    // Reconnecting, or still entering the game: the step waits, nothing is refused or skipped.
    inGame = false;
    setRoutine({battles(1)});
    // Being outside the game is not a refusal: start succeeds, and the step counts as running
    // although its job has not begun.
    ASSERT_TRUE(runner.start(RoutineOrigin::Schedule));
    clock.advance(60s);
    EXPECT_EQ(automation.battle().battleCount(), 0);
    EXPECT_EQ(outcomes(), std::vector{StepOutcome::Running});
    EXPECT_EQ(output.logLines.back(), gbk("流程等待进入游戏后继续"));
    inGame = true;
    // Setting the flag tells the runner nothing. It has to notice the change by itself as the
    // clock runs.
    clock.runUntilIdle();
    EXPECT_EQ(automation.battle().battleCount(), 1);
    EXPECT_EQ(outcomes(), std::vector{StepOutcome::Done});
}

TEST_F(RoutineOnJobs, EditsAndStartsThatCannotBeTakenSayWhy)
{
    EXPECT_FALSE(runner.start(RoutineOrigin::Click));
    EXPECT_EQ(view.refusal.get(), gbk("流程没有步骤：请先添加步骤"));

    // A count of 0 means no limit, so with no box ticked the step would never end and is refused.
    StepInput input{.choices = battles(0)};
    EXPECT_FALSE(runner.add(input));
    EXPECT_EQ(view.refusal.get(), gbk("没有停止条件：请至少填写等级、次数或运行时间之一"));
    input.countOn = true;
    input.count = "0";
    EXPECT_FALSE(runner.add(input));
    input.count = "3";
    input.timeOn = true;
    // Minutes need two digits: "1:5" is refused, while "1:05" is taken as 1 × 60 + 5 = 65 minutes.
    input.time = "1:5";
    EXPECT_FALSE(runner.add(input));
    input.time = "1:05";
    ASSERT_TRUE(runner.add(input));
    EXPECT_EQ(view.refusal.get(), "");
    // Only the accepted step was saved; the three refused attempts before it wrote nothing.
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.back().steps.back().until, (StepLimits{.level = 0, .count = 3, .minutes = 65}));

    runner.add({.choices = templeRuns(0), .countOn = true, .count = "2"});
    // Moves the second step up by one, which puts the temple ahead of the battle.
    runner.move(1, -1);
    EXPECT_EQ(view.routine.get().steps[0].kind, StepKind::Temple);
    runner.start(RoutineOrigin::Click);
    EXPECT_FALSE(runner.start(RoutineOrigin::Click));
    EXPECT_EQ(view.refusal.get(), gbk("流程已在运行"));
    // The steps are locked while the routine runs: the removal leaves both in place and only sets
    // the refusal text.
    runner.remove(0);
    EXPECT_EQ(view.routine.get().steps.size(), 2u);
    EXPECT_EQ(view.refusal.get(), gbk("流程运行中不能修改"));
}

TEST(RoutineSteps, AStepKeptInTheSettingsReadsBackOrIsOffWithTheReason)
{
    // Given a second limit and a changed mode and healing, so that a field lost in writing or
    // reading would break the comparison.
    RoutineStep battle = battles(3);
    battle.until.level = 45;
    battle.mode = 2;
    battle.healing = 2;
    for (const RoutineStep& step : {battle, templeRuns(2), farmingCycles(1), travelTo(20, "天空城")}) {
        EXPECT_EQ(decodeStep(encodeStep(step)), step) << encodeStep(step);
    }
    // decodeStep hands back a step for any of these lines, with the reason in its off field. The
    // rows separate an unknown kind, a repeated key, a bad value, and lines that read well but
    // describe a step that cannot run, such as a temple limited by level.
    const std::vector<std::pair<std::string, std::string>> bad{
        {"", "无法读取：没有这种步骤"},
        {"kind=dance", "无法读取：没有这种步骤"},
        {"kind=temple;temple=1;temple=1", "无法读取：格式不对"},
        {"kind=temple;temple=1", "没有停止条件：请至少填写等级、次数或运行时间之一"},
        {"kind=temple;temple=7;count=2", "没有这个神殿"},
        {"kind=temple;temple=1;level=45", "代刷不能按等级停止"},
        {"kind=battle;monster=161;monsterName=zz;mode=1;healing=1;count=1", "无法读取：数值不对"},
        {"kind=battle;monster=161;monsterName=;mode=1;healing=1;count=1", "没有选择野怪"},
        {"kind=travel;map=-3;mapName=41", "无法读取：数值不对"},
    };
    for (const auto& [line, why] : bad) {
        EXPECT_EQ(gbkToUtf8(decodeStep(line).off), why) << line;
    }
}

} // namespace
} // namespace tavrel::test
