/*
 * Drives the battle job through its start checks and cycles, and compares the packets and pauses
 * it produces with timelines written out by hand. A test picks rows in the choice lists, clicks
 * the button, moves the virtual clock and feeds in reports or replies. An expected timeline is a
 * healing part followed by a solo or proxy battle. A started job goes on cycle after cycle, so a
 * second click or a refusal report must come before the clock is run to idle.
 */
#include "fixture.h"

namespace tavrel::test {
namespace {

using namespace battle;

class BattleJobTest : public AutomationTest {
public:
    BattleJobTest()
    {
        // The lead fights in mode 0 and the helper, slot 2, in mode 1. The lead's fourth skill is
        // left empty so that row 3 of the skill list holds no skill, which the start check must
        // refuse.
        PetSlot& lead = pets[0];
        lead.name = gbk("小火龙");
        lead.level = 45;
        lead.nextLevelExp = 3000; // progress "120\\3000"
        lead.expToGo = 120;
        lead.skills = {PetSkill{0x0063, 30, gbk("火花")}, PetSkill{0x0064, 20, gbk("撞击")},
                       PetSkill{0x0065, 10, gbk("咆哮")}, PetSkill{}};
        PetSlot& helper = pets[1];
        helper.name = gbk("炎魔");
        helper.skills = {PetSkill{0x0120, 5, gbk("火焰喷发")}, PetSkill{0x012E, 5, gbk("烈焰冲锋")},
                         PetSkill{0x0121, 5, gbk("守护")}, PetSkill{0x0122, 5, gbk("怒吼")}};
        pets[2].skills[0].name = gbk("第三只的技能");
        monstersReported({{0x00A1, gbk("树精")}, {0x00A2, gbk("石怪")}});
        position.moveTo(20, gbk("天空城"));
        // listPets() hands the roster a copy, so it comes after the slots are filled; a later
        // change to pets needs another call.
        listPets();
    }

    // Mode row, monster row, skill row and heal row, as the player picks them.
    void choose(int mode, int monster, int skill, int heal)
    {
        // The mode is picked first because it fills the skill list, in which the third pick then
        // chooses a row.
        choices.mode.pick(mode);
        choices.monster.pick(monster);
        choices.skill.pick(skill);
        choices.heal.pick(heal);
    }
    void click() { job.click(); }

    BattleJob& job = automation.battle();

    // Battle start, B.0002: from step 9 of a cycle.
    static void opening(Timeline& t, const std::string& monster)
    {
        t.send(kStartHeader, "0000000000000009010000" + monster + "00000000").pause(600);
        t.send(kStepHeader, kEmptyBody).pause(600);
    }
    // The battle of a cycle after its healing: opening, attacks and the closing pause.
    static void soloBattle(Timeline& t, const std::string& monster, const std::string& skill, int further)
    {
        opening(t, monster);
        t.send(kActionHeader, "000000000000000601010000" + skill).pause(600);
        t.send(kTurnHeader, kEmptyBody).pause(600);
        // further counts the attacks after the first. It is 5 when no battle-over report arrives;
        // each takes two pauses, 1200 ms.
        for (int i = 0; i < further; ++i) {
            t.send(kActionHeader, "000000000000000601020000" + skill).pause(600);
            t.send(kTurnHeader, kEmptyBody).pause(600);
        }
        t.pause(100);
    }
    // The proxy battle opens with the switch to slot 2 instead of an attack. Each further round is
    // therefore turn first, then attack, the reverse of the solo order, and the battle ends on an
    // attack with no turn packet after it.
    static void proxyBattle(Timeline& t, const std::string& monster, const std::string& skill, int further)
    {
        opening(t, monster);
        t.send(kActionHeader, kSwitchToSlot2).pause(600);
        for (int i = 0; i < further; ++i) {
            t.send(kTurnHeader, kEmptyBody).pause(600);
            t.send(kActionHeader, "000000000000000601020000" + skill).pause(600);
        }
        t.pause(100);
    }
    std::string mapMove(const std::string& from, const std::string& to) const
    {
        return "9527000000030004" + kAccountHex + "000000000000000A" + from + to + "000000000001";
    }
    void arriveAt(const std::string& mapHex)
    {
        mapChangeReply("9527000000030004" + kAccountHex + "00000000" + "0000008A" + "000000000000" + mapHex +
                       std::string(40, '0'));
    }
};

// Each row makes one check fail while the checks before it pass, which pins their order: another
// job, mode, monster, skill, healing. With nothing chosen, all four choices are missing and only
// the mode is named.
TEST_F(BattleJobTest, StartChecksRefuseInOrder)
{
    struct Row {
        const char* what;
        std::function<void(BattleJobTest&)> setup;
        std::string message;
    };
    // Row 4 of the monster and skill lists is the blank entry; monster row 2 and skill row 3 are
    // real places that hold nothing. Both kinds are refused with the same message.
    const std::vector<Row> rows = {
        {"farming runs",
         [](BattleJobTest& t) {
             t.choose(0, 0, 0, 0);
             t.other.set(JobState::Running);
         },
         "您好像还有什么事情在做"},
        {"nothing chosen", [](BattleJobTest&) {}, "必须选择战斗模式"},
        {"no monster", [](BattleJobTest& t) { t.choices.mode.pick(0); }, "必须选择个战斗对象"},
        {"blank monster row with a fifth monster written into it",
         [](BattleJobTest& t) {
             t.choose(0, 4, 0, 0);
             t.monstersReported({{0x00A1, gbk("树精")}, {0x00A2, gbk("石怪")}, {}, {}, {0x00A5, gbk("多余")}});
         },
         "必须选择个战斗对象"},
        {"monster row without a monster", [](BattleJobTest& t) { t.choose(0, 2, 0, 0); }, "必须选择个战斗对象"},
        {"no skill", [](BattleJobTest& t) { t.choose(0, 0, 4, 0); }, "必须选择一个技能"},
        {"skill row the pet has no skill in", [](BattleJobTest& t) { t.choose(0, 0, 3, 0); }, "必须选择一个技能"},
        {"no healing", [](BattleJobTest& t) { t.choose(1, 0, 0, 2); }, "必须选择战斗的回血"},
    };
    for (const auto& row : rows) {
        BattleJobTest& t = *this;
        // The rows share one fixture: what one row picked, reported or set running would otherwise
        // decide the outcome of the next.
        choices.mode.setSelection(2);
        choices.monster.setSelection(4);
        choices.skill.setSelection(4);
        choices.heal.setSelection(2);
        scene.clearWildMonsters();
        monstersReported({{0x00A1, gbk("树精")}, {0x00A2, gbk("石怪")}});
        other.set(JobState::Idle);
        output.messages.clear();
        row.setup(t);
        click();
        EXPECT_EQ(messageTexts(), (std::vector<std::string>{gbk(row.message)})) << row.what;
        EXPECT_EQ(job.state(), JobState::Idle) << row.what;
    }
    clock.runUntilIdle();
    EXPECT_TRUE(link.timeline.empty());
    EXPECT_EQ(job.battleCount(), 0);
}

TEST_F(BattleJobTest, AnotherJobBlocksTheStartUntilItHasStopped)
{
    choose(0, 0, 0, 0);
    for (const JobState another : {JobState::Running, JobState::Stopping}) {
        output.messages.clear();
        other.set(another);
        click();
        EXPECT_EQ(messageTexts(), (std::vector<std::string>{gbk("您好像还有什么事情在做")}));
        EXPECT_EQ(job.state(), JobState::Idle);
    }
    clock.runUntilIdle();
    EXPECT_TRUE(link.timeline.empty());

    other.set(JobState::Idle);
    click();
    EXPECT_EQ(job.state(), JobState::Running);
}

TEST_F(BattleJobTest, TheRunningJobsButtonStopsItWhateverTheChoicesNowAre)
{
    choose(0, 0, 0, 0);
    click();
    choose(2, 4, 4, 2); // every list back on its blank entry
    click();
    // With these choices a start would be refused with a message; none appears because a click on
    // a running job skips the start checks.
    EXPECT_TRUE(output.messages.empty());
    EXPECT_EQ(job.state(), JobState::Stopping);
    clock.runUntilIdle();
    EXPECT_EQ(job.state(), JobState::Idle);
    EXPECT_EQ(job.battleCount(), 1);
}

TEST_F(BattleJobTest, ModeFillsTheSkillList)
{
    choices.mode.pick(1);
    EXPECT_EQ(choices.skill.entry(0), gbk("火焰喷发"));
    EXPECT_EQ(choices.skill.entry(3), gbk("怒吼"));
    choices.mode.pick(0);
    EXPECT_EQ(choices.skill.entry(0), gbk("火花"));
    // Row 3 held the helper's fourth skill a moment ago; the lead has none there, so the refill
    // must blank it. Row 4 is the blank entry in either mode.
    EXPECT_EQ(choices.skill.entry(3), "");
    EXPECT_EQ(choices.skill.entry(4), "");
}

TEST_F(BattleJobTest, SoloCycleWithCoinHealing)
{
    choose(0, 0, 0, 0);
    click();
    click(); // stop: the running cycle finishes
    EXPECT_EQ(job.state(), JobState::Stopping);
    clock.runUntilIdle();

    Timeline t;
    t.pause(600).send(kCoinHealHeader, kCoinHealSlot1).pause(600);
    soloBattle(t, "00A1", "0063", 5);
    EXPECT_EQ(link.timeline, t.entries);
    // Two packets are spelled out in full, so that they do not rest on the fixture's templates and
    // helpers alone. Entry 0 is the first pause, which puts the first two sends at 1 and 3.
    EXPECT_EQ(t.entries[1], "send 95270000000B000F" + kAccountHex + "000000000000000C000000060102000000000001");
    EXPECT_EQ(t.entries[3], "send 95270000000B0001" + kAccountHex + "000000000000000901000000A100000000");
    // Six pauses of 600 ms lead up to the attack loop, five further attacks take 1200 ms each and
    // the closing pause 100 ms: 9700 ms.
    EXPECT_EQ(clock.elapsed(), 3600ms + 5 * 1200ms + 100ms);

    EXPECT_EQ(output.statuses,
              (std::vector<std::string>{
                  gbk(" 小火龙 使用 火花 和 天空城的树精 战斗 第 1 次中 | 小火龙 等级：45 经验：120\\3000"),
                  gbk("已经停止")}));
    // No battle-over report came: the log says so.
    EXPECT_EQ(output.logLines, (std::vector<std::string>{gbk("和 树精 进行战斗 | 小火龙 等级：45 经验：120\\3000"),
                                                         gbk("第 1 次战斗未收到战斗结束")}));
    EXPECT_EQ(job.state(), JobState::Idle);
    EXPECT_EQ(job.battleCount(), 1);
    EXPECT_EQ(job.fighterName(), gbk("小火龙"));
}

TEST_F(BattleJobTest, BattleOverAfterTheSecondFurtherAttackEndsTheAttacks)
{
    choose(0, 1, 1, 0);
    click();
    // 3.6 s to the attack loop, then the second further attack goes out at 4.8 s.
    clock.advance(4900ms);
    // At 4.9 s the second further attack is out but its turn packet, due at 5.4 s, is not. That
    // turn is still sent, and the loop ends before a third attack.
    reports.reportBattleOver();
    click();
    clock.runUntilIdle();

    Timeline t;
    t.pause(600).send(kCoinHealHeader, kCoinHealSlot1).pause(600);
    soloBattle(t, "00A2", "0064", 2);
    EXPECT_EQ(link.timeline, t.entries);
    EXPECT_FALSE(reports.battleOver());
}

TEST_F(BattleJobTest, ProxyCycleWithHospitalHealing)
{
    choose(1, 0, 1, 1);
    EXPECT_EQ(choices.skill.entry(1), gbk("烈焰冲锋"));
    click();
    click();
    // The hospital's reply arrives while the cycle waits there.
    clock.advance(700ms);
    // The move was sent at 0.6 s and its wait lasts to 1.6 s. The reply puts the player on map
    // 0039, so the way back is a real move from 0039 to 0014.
    arriveAt("0039");
    clock.runUntilIdle();

    Timeline t;
    t.pause(600).send(mapMove("0014", "0039")).pause(1000).send(kHealHeader, kHealBody).pause(10000);
    t.send(mapMove("0039", "0014")).pause(600);
    proxyBattle(t, "00A1", "012E", 5);
    EXPECT_EQ(link.timeline, t.entries);
    EXPECT_EQ(job.returnMapId(), "20");
    EXPECT_EQ(output.statuses, (std::vector<std::string>{gbk(" 炎魔 使用 烈焰冲锋 和 天空城的树精战斗第 1 次中 | "
                                                             "您的宠物：小火龙 现在等级：45级 剩余经验：120\\3000"),
                                                         gbk("正在医院回血,请等待10秒"), gbk("已经停止")}));
    EXPECT_EQ(output.logLines,
              (std::vector<std::string>{gbk("和 树精 进行战斗 | 小火龙 现在等级：45级 剩余经验：120\\3000"),
                                        gbk("第 1 次战斗未收到战斗结束")}));
}

TEST_F(BattleJobTest, ProxyCoinHealingHealsBothSlotsAndIgnoresAnEarlierBattleOver)
{
    choose(1, 0, 1, 0);
    click();
    click();
    reports.reportBattleOver(); // late report of an earlier battle: cleared after the switch
    clock.runUntilIdle();

    Timeline t;
    t.pause(600).send(kCoinHealHeader, kCoinHealSlot1).pause(100).send(kCoinHealHeader, kCoinHealSlot2).pause(600);
    proxyBattle(t, "00A1", "012E", 5);
    EXPECT_EQ(link.timeline, t.entries);
}

TEST_F(BattleJobTest, VipHealsInPlaceEveryCycleAndTheCountGoesOn)
{
    character.setVip(true);
    std::vector<int> cycles;
    std::vector<StopReason> stops;
    QObject::connect(&job, &Job::cycleFinished, [&](int n) { cycles.push_back(n); });
    QObject::connect(&job, &Job::stopped, [&](StopReason why) { stops.push_back(why); });
    // Heal row 2 is the blank entry, which the start checks refuse in their last row; a VIP starts
    // with it and heals in place, with no move to the hospital.
    choose(0, 0, 0, 2);
    click();
    EXPECT_TRUE(output.messages.empty());
    EXPECT_EQ(job.startedAt(), clock.now());
    // Let the first cycle end and the second begin, then stop.
    clock.advance(3600ms + 6000ms + 100ms + 1ms);
    // One cycle takes 9700 ms, so at 9701 ms the second has begun; the click lets it finish and no
    // third one starts.
    click();
    clock.runUntilIdle();

    Timeline cycle;
    cycle.pause(600).send(kHealHeader, kHealBody).pause(600);
    soloBattle(cycle, "00A1", "0063", 5);
    std::vector<std::string> expected = cycle.entries;
    expected.insert(expected.end(), cycle.entries.begin(), cycle.entries.end());
    EXPECT_EQ(link.timeline, expected);
    EXPECT_EQ(job.battleCount(), 2);
    EXPECT_EQ(cycles, (std::vector<int>{1, 2}));
    EXPECT_EQ(stops, std::vector<StopReason>{StopReason::Click});
    EXPECT_EQ(output.statuses.at(1),
              gbk(" 小火龙 使用 火花 和 天空城的树精 战斗 第 2 次中 | 小火龙 等级：45 经验：120\\3000"));

    // A new start continues the count.
    click();
    click();
    clock.runUntilIdle();
    EXPECT_EQ(job.battleCount(), 3);
    EXPECT_EQ(job.cyclesSinceStart(), 1); // the cycles of a start count from its start
    EXPECT_EQ(cycles, (std::vector<int>{1, 2, 1}));
    EXPECT_EQ(output.statuses.at(3),
              gbk(" 小火龙 使用 火花 和 天空城的树精 战斗 第 3 次中 | 小火龙 等级：45 经验：120\\3000"));
}

TEST_F(BattleJobTest, StopDuringTheHospitalWaitFinishesTheCycle)
{
    choose(0, 0, 0, 1);
    click();
    clock.advance(5000ms); // inside the 10-second wait at the hospital
    click();
    EXPECT_EQ(job.state(), JobState::Stopping);
    click(); // the disabled button cannot start a second job
    EXPECT_EQ(job.state(), JobState::Stopping);
    clock.runUntilIdle();

    Timeline t;
    t.pause(600).send(mapMove("0014", "0039")).pause(1000).send(kHealHeader, kHealBody).pause(10000);
    // No reply came: the way back is the map the player still stands on.
    t.pause(600);
    soloBattle(t, "00A1", "0063", 5);
    EXPECT_EQ(link.timeline, t.entries);
    EXPECT_EQ(output.statuses.back(), gbk("已经停止"));
    EXPECT_EQ(output.statuses.at(output.statuses.size() - 2), gbk("您正在当前地图哟"));
    EXPECT_EQ(job.state(), JobState::Idle);
    EXPECT_EQ(job.battleCount(), 1);
}

TEST_F(BattleJobTest, TooFrequentEndsTheJobAtTheNextCycle)
{
    choose(0, 0, 0, 0);
    click();
    clock.advance(2000ms);
    // At 2.0 s the battle is between its step packet and the first attack. It is still carried
    // through with all its attacks; the refusal takes effect only before the next cycle.
    reports.reportTooFrequent();
    clock.runUntilIdle();

    Timeline t;
    t.pause(600).send(kCoinHealHeader, kCoinHealSlot1).pause(600);
    soloBattle(t, "00A1", "0063", 5);
    EXPECT_EQ(link.timeline, t.entries);
    EXPECT_EQ(job.state(), JobState::Idle);
    EXPECT_EQ(job.battleCount(), 1);
    EXPECT_EQ(output.statuses.size(), 1u); // no "已经停止"

    // The refusal outlives the job run that met it: a new click stops before sending anything, and
    // the count stays at 1.
    expectStartEndsAtOnce([this] { click(); }, job);
    EXPECT_EQ(job.battleCount(), 1);
}

} // namespace
} // namespace tavrel::test
