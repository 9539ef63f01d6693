/*
 * Runs the temple job on a virtual clock and compares what it sends, with the pauses between,
 * against a timeline written out by hand. A run goes to the arena hall, heals, changes to the
 * temple, starts the battle, switches to the second pet and attacks until the battle is reported
 * over or four further attacks are made. A stop by click lets the run under way finish. The clicks
 * are therefore placed at computed moments inside a run, and the clock is then run until idle to
 * see what still follows.
 */
#include "fixture.h"

namespace tavrel::test {
namespace {

using namespace battle;

const std::string kTempleAttack = "000000000000000601020000012E";
// What each temple's run sends to move from the arena hall and to start its battle.
const std::string kHeroMapChange = "000000000000000A00484E85000000000001";
// The map changes above and below name the map left and the map entered: 0048 is 72, the arena
// hall, and 4E85 is 20101. The pantheon's 51A5 is 20901.
const std::string kHeroBattleStart = "000000000000000901000000F000000000";
const std::string kPantheonMapChange = "000000000000000A004851A5000000000001";
const std::string kPantheonBattleStart = "000000000000000901000000EE00000000";

class TempleJobTest : public AutomationTest {
protected:
    TempleJobTest()
    {
        pets[0].name = gbk("小火龙");
        pets[0].level = 41;
        pets[0].nextLevelExp = 4000; // progress "500\\4000"
        pets[0].expToGo = 500;
        pets[1].name = gbk("炎魔");
        // Map 20 is 0014 in a packet and is not the arena hall, so a run has to send a move first
        // unless a test places the player elsewhere.
        position.moveTo(20, {});
        listPets();
    }
    void click() { job.click(); }

    TempleJob& job = automation.temple();

    // From the temple's map change to the end of a run.
    static void battle(Timeline& t, const TempleVariant& v, int further)
    {
        // Told apart by address, so `v` has to be the object heroTemple() or pantheon() returns; a
        // copy of the hero temple would get the pantheon's packets.
        const bool hero = &v == &heroTemple();
        t.send("9527000000030004", hero ? kHeroMapChange : kPantheonMapChange)
            .pause(static_cast<int>(v.afterMapChange.count()));
        t.send(kStartHeader, hero ? kHeroBattleStart : kPantheonBattleStart)
            .pause(static_cast<int>(v.afterBattleStart.count()));
        t.send(kStepHeader, kEmptyBody).pause(400);
        // The first pet only opens the battle. The attacks come from the second, whose name
        // fighterName() gives, while the status and log lines report the first.
        t.send(kActionHeader, kSwitchToSlot2).pause(400);
        t.send(kTurnHeader, kEmptyBody).pause(400);
        t.send(kActionHeader, kTempleAttack).pause(static_cast<int>(v.afterFirstAttack.count()));
        // Each further round lasts 800 ms, 200 after the turn and 600 after the attack. `further`
        // is 4 when no battle-over report comes.
        for (int i = 0; i < further; ++i) {
            t.send(kTurnHeader, kEmptyBody).pause(200);
            t.send(kActionHeader, kTempleAttack).pause(600);
        }
        t.pause(1000);
    }
};

// One click both starts and stops, and it tests for another job first, then for a missing temple,
// and only then for a stop. A refused click thus leaves a running job running, as the two rows
// with "stop refused" show.
TEST_F(TempleJobTest, ClickChecksComeBeforeTheStopTest)
{
    struct Row {
        const char* what;
        JobState another;
        int temple;
        bool templesRun; // started before the click
        std::string message;
    };
    const char* const busy = "您好像还有什么事情在做";
    const std::vector<Row> rows = {
        {"another job runs", JobState::Running, 0, false, busy},
        {"another job stopping", JobState::Stopping, 0, false, busy},
        {"another job runs, no temple chosen", JobState::Running, 2, false, busy},
        {"another job runs, stop refused", JobState::Running, 0, true, busy},
        {"no temple", JobState::Idle, 2, false, "请选择代刷对象哟"},
        {"no temple, stop refused", JobState::Idle, 2, true, "请选择代刷对象哟"},
    };
    for (const auto& row : rows) {
        if (row.templesRun) {
            // The start needs a temple and no other job, so it is made before the row's own
            // conditions are set.
            temples.setSelection(0);
            click();
            ASSERT_EQ(job.state(), JobState::Running) << row.what;
        }
        output.messages.clear();
        other.set(row.another);
        temples.setSelection(row.temple);
        click();
        EXPECT_EQ(messageTexts(), (std::vector<std::string>{gbk(row.message)})) << row.what;
        EXPECT_EQ(job.state(), row.templesRun ? JobState::Running : JobState::Idle) << row.what;
        // The clock does not move inside the loop, so a started run is still in its first pause,
        // where it has neither sent anything nor counted itself. The checks after the loop rely on
        // that.
        job.end(StopReason::Click); // before the run's first pause is over
        other.set(JobState::Idle);
    }
    clock.runUntilIdle();
    EXPECT_TRUE(link.sends().empty());
    EXPECT_EQ(job.runCount(), 0);
}

TEST_F(TempleJobTest, HeroTempleRunWithCoinHealingAndStopDuringTheLongWait)
{
    temples.pick(0);
    click();
    EXPECT_EQ(job.state(), JobState::Running);
    // 1.0 + 1.0 + 0.8 + 1.0 + 0.4 × 4 s in, the run waits 6 s after its first attack.
    clock.advance(7000ms);
    // The job is only Stopping now: the rest of the wait, the four further attacks and the closing
    // pause still follow, and then no second run.
    click();
    EXPECT_EQ(job.state(), JobState::Stopping);
    clock.runUntilIdle();

    Timeline t;
    // The move from map 20 (0014) to the arena hall, 72 (0048).
    t.pause(1000).send("9527000000030004" + kAccountHex + "000000000000000A00140048000000000001").pause(1000);
    t.send(kCoinHealHeader, kCoinHealSlot1).send(kCoinHealHeader, kCoinHealSlot2).pause(800);
    battle(t, heroTemple(), 4);
    EXPECT_EQ(link.timeline, t.entries);
    // These two packets are spelled out in full, so that a mistake in the constants or in battle()
    // cannot hide on both sides of the comparison above.
    EXPECT_EQ(t.entries[6], "send 9527000000030004" + kAccountHex + "000000000000000A00484E85000000000001");
    EXPECT_EQ(t.entries[8], "send 95270000000B0001" + kAccountHex + "000000000000000901000000F000000000");
    // 1.0 + 1.0 + 0.8 + 1.0 + 4 × 0.4 + 6.0 + 1.0 = 12.4 s, and 3.2 s for the four further rounds:
    // 15.6 s in all.
    EXPECT_EQ(clock.elapsed(), 12400ms + 4 * 800ms);

    EXPECT_EQ(output.statuses,
              (std::vector<std::string>{gbk("代刷英雄神殿 1 次中 | 宠物：小火龙 现在等级：41级 剩余经验：500\\4000"),
                                        gbk("已经停止")}));
    // The second line appears because no battle-over report came during the run.
    EXPECT_EQ(output.logLines,
              (std::vector<std::string>{gbk("代刷英雄神殿 | 小火龙 现在等级：41级 剩余经验：500\\4000"),
                                        gbk("第 1 次代刷未收到战斗结束")}));
    EXPECT_EQ(job.state(), JobState::Idle);
    EXPECT_EQ(job.fighterName(), gbk("炎魔"));
    EXPECT_EQ(job.runCount(), 1);
}

TEST_F(TempleJobTest, PantheonRunsForVipUntilTheBattleIsOverAndTheCountGoesOn)
{
    character.setVip(true);
    position.moveTo(72, {}); // already in the arena hall: the move only tells so
    temples.pick(1);
    click();
    // First attack at 1.0 + 1.0 + 0.8 + 1.5 + 0.6 + 1.2 = 6.1 s; the first further one at 7.1 s.
    clock.advance(7200ms);
    // The report falls into the first further round. That round is finished and no other begins,
    // hence one further attack in the timeline instead of four.
    reports.reportBattleOver();
    click();
    clock.runUntilIdle();

    Timeline t;
    // Two pauses in a row, since the move between them sends no packet. A VIP also heals with one
    // packet instead of one for each slot, so the map change is entry 4 here and not 6.
    t.pause(1000).pause(1000).send(kHealHeader, kHealBody).pause(800);
    battle(t, pantheon(), 1);
    EXPECT_EQ(link.timeline, t.entries);
    EXPECT_EQ(t.entries[4], "send 9527000000030004" + kAccountHex + "000000000000000A004851A5000000000001");
    EXPECT_EQ(t.entries[6], "send 95270000000B0001" + kAccountHex + "000000000000000901000000EE00000000");
    // The run has taken the report, so it cannot end the battle of a later run.
    EXPECT_FALSE(reports.battleOver());
    EXPECT_EQ(output.statuses,
              (std::vector<std::string>{gbk("您正在当前地图哟"),
                                        gbk("代刷万神殿 1 次中 | 宠物：小火龙 现在等级：41级 剩余经验：500\\4000"),
                                        gbk("已经停止")}));
    EXPECT_EQ(output.logLines,
              (std::vector<std::string>{gbk("代刷万神殿 | 小火龙 现在等级：41级 剩余经验：500\\4000")}));
    EXPECT_EQ(job.runCount(), 1);

    // A new start goes on counting.
    click();
    // A stop inside the first pause does not cancel the run: it still counts itself as the second
    // and plays to its end.
    click();
    clock.runUntilIdle();
    EXPECT_EQ(job.runCount(), 2);
    // The last but one, as the stop adds its own status after it.
    EXPECT_EQ(output.statuses.at(output.statuses.size() - 2),
              gbk("代刷万神殿 2 次中 | 宠物：小火龙 现在等级：41级 剩余经验：500\\4000"));
}

// The too-frequent report ends the job like a stop, after the run under way, but without the
// status a click brings.
TEST_F(TempleJobTest, TooFrequentEndsTheRunsBeforeTheNextSendsAnything)
{
    temples.pick(0);
    click();
    clock.advance(7000ms); // inside the first run
    reports.reportTooFrequent();
    clock.runUntilIdle();

    Timeline t;
    t.pause(1000).send("9527000000030004" + kAccountHex + "000000000000000A00140048000000000001").pause(1000);
    t.send(kCoinHealHeader, kCoinHealSlot1).send(kCoinHealHeader, kCoinHealSlot2).pause(800);
    battle(t, heroTemple(), 4);
    EXPECT_EQ(link.timeline, t.entries); // the run under way finishes; no next run
    EXPECT_EQ(job.state(), JobState::Idle);
    EXPECT_EQ(job.runCount(), 1);
    EXPECT_EQ(output.statuses.size(), 1u); // no "已经停止"

    // The report outlasts the job it ended: a new start ends too, before its run is counted.
    expectStartEndsAtOnce([this] { click(); }, job);
    EXPECT_EQ(job.runCount(), 1);
}

TEST_F(TempleJobTest, RunsFollowOneAnotherUntilStopped)
{
    temples.pick(1);
    click();
    temples.pick(0); // the chosen temple stays fixed while the job runs
    // A whole run takes 11.3 s; the next one counts itself after its first second.
    clock.advance(8100ms + 4 * 800ms + 1000ms + 1ms);
    EXPECT_EQ(job.runCount(), 2);
    click();
    clock.runUntilIdle();
    EXPECT_EQ(job.runCount(), 2);
    const std::string pantheonStart = "send 95270000000B0001" + kAccountHex + kPantheonBattleStart;
    // Both runs went to the pantheon although the menu has shown the hero temple since the first
    // one began.
    EXPECT_EQ(std::count(link.timeline.begin(), link.timeline.end(), pantheonStart), 2);
    EXPECT_EQ(job.state(), JobState::Idle);
}

} // namespace
} // namespace tavrel::test
