// The stop rules on the long jobs, wired as the program wires them, on a virtual clock: each rule stops the running job
// as a stop click would, at the right cycle, and says so.
#include "app/goalswiring.h"
#include "automation/fixture.h"
#include "protocol/leveltable.h"
#include "rewards/fakeweb.h"

#include <QDateTime>

namespace tavrel::test {
namespace {

// A solo battle with coin healing whose battle-over report never comes: 9.7 s a cycle.
constexpr Milliseconds kBattleCycle = 600ms + 600ms + 1200ms + 1200ms + 5 * 1200ms + 100ms;

class RecordingNotifier final : public DesktopNotifier {
public:
    void notify(const std::string& title, const std::string& text) override { shown.push_back(title + "|" + text); }
    std::vector<std::string> shown;
};

class GoalsOnJobs : public AutomationTest {
public:
    GoalsOnJobs()
    {
        PetSlot& lead = pets[0];
        lead.species = 7;
        lead.name = gbk("小火龙");
        lead.level = 10;
        lead.exp = 100;
        lead.nextLevelExp = 864;
        lead.expToGo = 764;
        lead.skills = {PetSkill{0x0063, 30, gbk("火花")}, PetSkill{}, PetSkill{}, PetSkill{}};
        monstersReported({{0x00A1, gbk("树精")}});
        position.moveTo(20, gbk("天空城"));
        listPets();
        choices.mode.pick(0);
        choices.monster.pick(0);
        choices.skill.pick(0);
        choices.heal.pick(0);
    }

    // The rules as the player types them on the page; every test's input is good.
    void rules(GoalInput input) { ASSERT_TRUE(goals.apply(input)) << gbkToUtf8(goalsView.refusal.get()); }
    void startBattles() { automation.battle().click(); }
    // A pet list showing slot 1 at this level and experience, as the pet list handler shows it.
    void petListShows(int level, std::uint32_t exp)
    {
        PetSlot& lead = pets[0];
        lead.level = static_cast<std::uint8_t>(level);
        lead.exp = exp;
        lead.nextLevelExp = nextLevelExp(level);
        lead.expToGo = lead.nextLevelExp - exp;
        listPets();
    }
    std::vector<std::string> ruleLines() const
    {
        std::vector<std::string> lines;
        for (const auto& line : output.logLines) {
            if (line.rfind(gbk("定时停止"), 0) == 0 || line == gbk("按设定结束程序")) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    QDateTime localStart{QDate(2026, 12, 13), QTime(9, 0)};
    int ended = 0;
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
    RecordingNotifier notifier;
    PlayerAlerts alerts{notifier};
    std::vector<GoalSettings> saved;
    GoalsView goalsView;
    Goals goals{goalsView, GoalSettings{},
                Goals::Environment{.clock = clock,
                                   .localNow = [this] { return localStart.addMSecs(clock.elapsed().count()); },
                                   .output = output,
                                   .alerts = alerts,
                                   .endProgram = [this] { ++ended; },
                                   .save = [this](const GoalSettings& s) { saved.push_back(s); },
                                   .leadPet = [this] { return LeadPet::of(roster.pets()[0]); },
                                   .farmTotals = [this] { return farming.totals(); }}};
    GoalsWiring wiring{roster, automation.battle(), automation.temple(), farming, goals, reports, alerts};
};

TEST_F(GoalsOnJobs, TheCountStopsTheBattlesAfterTheirThirdCycle)
{
    rules({.countOn = true, .count = "3"});
    startBattles();
    clock.advance(2 * kBattleCycle + 1s);
    EXPECT_EQ(automation.battle().state(), JobState::Running);
    clock.runUntilIdle();

    EXPECT_EQ(automation.battle().battleCount(), 3);
    EXPECT_EQ(clock.elapsed(), 3 * kBattleCycle);
    EXPECT_EQ(automation.battle().state(), JobState::Idle);
    EXPECT_EQ(output.statuses.back(), gbk("已经停止"));
    EXPECT_EQ(ruleLines(), std::vector<std::string>{gbk("定时停止：已完成 3 次战斗")});
    EXPECT_EQ(notifier.shown, std::vector<std::string>{gbk("任务已按设定停止|定时停止：已完成 3 次战斗")});
    EXPECT_EQ(ended, 0);

    // The count is of this start: a new start runs three cycles again.
    startBattles();
    clock.runUntilIdle();
    EXPECT_EQ(automation.battle().battleCount(), 6);
}

TEST_F(GoalsOnJobs, TheCountOfTempleRunsStopsTheRuns)
{
    rules({.countOn = true, .count = "2"});
    temples.pick(1);
    automation.temple().click();
    clock.runUntilIdle();

    EXPECT_EQ(automation.temple().runCount(), 2);
    EXPECT_EQ(automation.temple().state(), JobState::Idle);
    EXPECT_EQ(output.statuses.back(), gbk("已经停止"));
    EXPECT_EQ(ruleLines(), std::vector<std::string>{gbk("定时停止：已完成 2 次代刷")});
}

TEST_F(GoalsOnJobs, TheCountOfFarmingCyclesStopsAsAClickAfterTheClaimWould)
{
    web.defaultReply = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><result><message><![CDATA[成功获得奖励]]>"
                       "</message><money>30</money><exp>5</exp><power>2</power></result>";
    rules({.countOn = true, .count = "2"});
    farming.projectChoice().pick(0);
    farming.click();
    // Each cycle of 38 s, after the 2-second start, is closed 200 ms after its claim.
    clock.advance(2s + 38s + 200ms);
    // One cycle done: one award in 40.2 s, of 30 coins, 5 credits and 2 stamina.
    EXPECT_EQ(goalsView.eta.get().awardsPerHour, "89.6");
    EXPECT_EQ(goalsView.eta.get().totalsPerHour, gbk("奇林贝 2687 学分 448 体能 179 智慧 0 魅力 0"));
    clock.advance(38s + 200ms - 1ms);
    EXPECT_EQ(farming.state(), JobState::Running);
    clock.advance(1ms);
    EXPECT_EQ(farming.state(), JobState::Stopping);
    clock.runUntilIdle();

    // The cycle after the stop sees it at its first second, as after a click during a claim.
    EXPECT_EQ(web.reads.size(), 2u);
    EXPECT_EQ(output.statuses.back(), gbk("已经停止刷学分"));
    EXPECT_EQ(ruleLines(), std::vector<std::string>{gbk("定时停止：已完成 2 次刷学分")});
    const EtaTexts eta = goalsView.eta.get();
    EXPECT_EQ(eta.job, gbk("刷学分奇林贝 已停止，共完成 2 次"));
    EXPECT_EQ(eta.awardsPerHour, "91.8"); // 2 in 78.4 s
    EXPECT_EQ(eta.totalsPerHour, gbk("奇林贝 2755 学分 459 体能 184 智慧 0 魅力 0"));
}

TEST_F(GoalsOnJobs, TheLevelStopsTheCycleInWhichThePetListShowsIt)
{
    rules({.levelOn = true, .level = "11"});
    startBattles();
    // After the first battle the pet gained, but is still level 10.
    clock.advance(5s);
    petListShows(10, 500);
    clock.advance(kBattleCycle); // into the second cycle
    EXPECT_EQ(automation.battle().state(), JobState::Running);
    petListShows(11, 20);
    EXPECT_EQ(automation.battle().state(), JobState::Stopping);
    clock.runUntilIdle();

    EXPECT_EQ(automation.battle().battleCount(), 2);
    EXPECT_EQ(clock.elapsed(), 2 * kBattleCycle);
    EXPECT_EQ(output.statuses.back(), gbk("已经停止"));
    EXPECT_EQ(ruleLines(), std::vector<std::string>{gbk("定时停止：首位宠物 小火龙 已达到 11 级")});
}

TEST_F(GoalsOnJobs, TheEstimateCountsOnlyBattlesTheServerReportedOverWhileTheCountRuleCountsEveryCycle)
{
    rules({.countOn = true, .count = "3"});
    startBattles();
    // Battles one and three are reported over and gain 100 each; the second hears no report.
    clock.advance(5s);
    reports.reportBattleOver();
    petListShows(10, 200);
    clock.advance(kBattleCycle); // the second cycle, unreported
    clock.advance(kBattleCycle);
    reports.reportBattleOver();
    petListShows(10, 300);
    clock.runUntilIdle();

    EXPECT_EQ(automation.battle().battleCount(), 3);
    EXPECT_EQ(ruleLines(), std::vector<std::string>{gbk("定时停止：已完成 3 次战斗")});
    EXPECT_EQ(goalsView.eta.get().perBattle, "100.0") << "200 in two battles, not three";
}

TEST_F(GoalsOnJobs, TheRunningTimeStopsTheCycleItEndsIn)
{
    rules({.elapsedOn = true, .elapsed = "0:01"});
    startBattles();
    clock.runUntilIdle();

    // One minute falls inside the seventh cycle (58.2 s to 67.9 s), which finishes.
    EXPECT_EQ(automation.battle().battleCount(), 7);
    EXPECT_EQ(clock.elapsed(), 7 * kBattleCycle);
    EXPECT_EQ(output.statuses.back(), gbk("已经停止"));
    EXPECT_EQ(ruleLines(), std::vector<std::string>{gbk("定时停止：已运行 0:01")});
}

TEST_F(GoalsOnJobs, TheClockTimeStopsAcrossMidnightAndTheProgramMayEnd)
{
    localStart = QDateTime(QDate(2026, 12, 13), QTime(23, 59, 30));
    rules({.clockOn = true, .clock = "00:00", .endProgram = true});
    startBattles();
    clock.advance(3 * kBattleCycle);
    EXPECT_EQ(automation.battle().state(), JobState::Running);
    EXPECT_EQ(ended, 0);
    clock.runUntilIdle();

    // Midnight comes 30 s after the start, inside the fourth cycle.
    EXPECT_EQ(automation.battle().battleCount(), 4);
    EXPECT_EQ(clock.elapsed(), 4 * kBattleCycle);
    EXPECT_EQ(output.statuses.back(), gbk("已经停止"));
    EXPECT_EQ(ruleLines(), (std::vector<std::string>{gbk("定时停止：时间已到 00:00"), gbk("按设定结束程序")}));
    EXPECT_EQ(ended, 1);
}

TEST_F(GoalsOnJobs, TheFirstRuleReachedStopsAndTheOthersStaySilent)
{
    rules({.countOn = true, .count = "5", .elapsedOn = true, .elapsed = "0:01"});
    startBattles();
    clock.runUntilIdle();
    EXPECT_EQ(automation.battle().battleCount(), 5);
    EXPECT_EQ(ruleLines(), std::vector<std::string>{gbk("定时停止：已完成 5 次战斗")});
    EXPECT_EQ(notifier.shown.size(), 1u);
}

TEST_F(GoalsOnJobs, RulesAppliedWhileTheJobRunsHoldFromItsStart)
{
    startBattles();
    clock.advance(3 * kBattleCycle + 1s);
    rules({.countOn = true, .count = "2"});
    // Three cycles are already done: the running one is the last.
    EXPECT_EQ(automation.battle().state(), JobState::Stopping);
    clock.runUntilIdle();
    EXPECT_EQ(automation.battle().battleCount(), 4);
    EXPECT_EQ(ruleLines(), std::vector<std::string>{gbk("定时停止：已完成 2 次战斗")});
}

TEST_F(GoalsOnJobs, AStopClickOrARefusalIsNoRuleAndTheRefusalIsHeardOf)
{
    rules({.countOn = true, .count = "9"});
    startBattles();
    clock.advance(1s);
    startBattles(); // the player's stop click
    clock.runUntilIdle();
    EXPECT_EQ(automation.battle().battleCount(), 1);
    EXPECT_TRUE(ruleLines().empty());
    EXPECT_TRUE(notifier.shown.empty());

    startBattles();
    clock.advance(1s);
    reports.reportTooFrequent();
    clock.runUntilIdle();
    EXPECT_EQ(automation.battle().state(), JobState::Idle);
    EXPECT_TRUE(ruleLines().empty());
    ASSERT_EQ(notifier.shown.size(), 1u);
    EXPECT_EQ(notifier.shown[0].substr(0, gbk("战斗被拒绝").size()), gbk("战斗被拒绝"));
}

TEST_F(GoalsOnJobs, AppliedRulesAreSavedAndARefusedInputChangesNothing)
{
    rules({.levelOn = true, .level = "40", .countOn = false, .count = "200"});
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], (GoalSettings{.levelOn = true, .level = 40, .count = 200}));

    // A good level with a bad count: neither is taken.
    EXPECT_FALSE(goals.apply({.levelOn = true, .level = "50", .countOn = true, .count = "0"}));
    EXPECT_EQ(goalsView.refusedField.get(), GoalField::Count);
    EXPECT_EQ(goalsView.refusal.get(), gbk("次数必须是大于 0 的整数"));
    EXPECT_EQ(goals.settings(), saved[0]);
    EXPECT_EQ(saved.size(), 1u);

    // Putting it right clears the refusal.
    rules({.levelOn = true, .level = "50", .countOn = true, .count = "1"});
    EXPECT_EQ(goalsView.refusedField.get(), GoalField::None);
    EXPECT_TRUE(goalsView.refusal.get().empty());
    EXPECT_EQ(goals.settings().level, 50);
}

} // namespace
} // namespace tavrel::test
