// The battle jobs across a lost connection, on the gate's clock: where each resumes, when, and a
// stop while the connection is down.

#include "core/connectiongate.h"
#include "fixture.h"

#include <algorithm>

namespace tavrel::test {
namespace {

using namespace battle;

class ResumeTest : public ::testing::Test {
public:
    ResumeTest()
    {
        session.setCredentials({"10001", "", ""});
        link.attach(clock);
        std::array<PetSlot, 6> pets;
        PetSlot& lead = pets[0];
        lead.name = gbk("小火龙");
        lead.level = 45;
        lead.skills = {PetSkill{0x0063, 30, gbk("火花")}, PetSkill{}, PetSkill{}, PetSkill{}};
        pets[1].name = gbk("炎魔");
        roster.publish(pets, true);
        scene.reportWildMonsters({WildMonster{0x00A1, gbk("树精")}}, 1);
        position.moveTo(20, gbk("天空城"));
    }

    void startBattles()
    {
        choices.mode.pick(0); // solo
        choices.monster.pick(0);
        choices.skill.pick(0);
        choices.heal.pick(0); // coins
        clickBattles();
    }
    void startTempleRuns()
    {
        temples.pick(1); // 万神殿
        clickTempleRuns();
    }
    void clickBattles() { automation.battle().click(); }
    void clickTempleRuns() { automation.temple().click(); }
    // Cuts the connection `cut` after the start and brings it back `gap` later; what the jobs do
    // from then on is on the timeline.
    void loseAt(Milliseconds cut, Milliseconds gap)
    {
        clock.advance(cut);
        gate.close();
        const auto lost = link.timeline.size();
        clock.advance(gap);
        EXPECT_EQ(link.timeline.size(), lost) << "nothing while the connection is down";
        link.timeline.clear();
        gate.open();
    }
    // The first `n` entries of the timeline from now on, the jobs running until they are there.
    std::vector<std::string> next(std::size_t n)
    {
        for (int step = 0; step < 300 && link.timeline.size() < n; ++step) {
            clock.advance(100ms);
        }
        link.timeline.resize(std::min(n, link.timeline.size()));
        return link.timeline;
    }

    Session session;
    NameTables names;
    Character character;
    PetRoster roster;
    MapPosition position;
    Scene scene;
    VirtualClock clock;
    ConnectionGate gate{clock};
    RecordingLink link;
    PacketSender sender{session, link};
    FakeOutput output;
    JobBoard board;
    BattleReports reports;
    Automation automation{roster, names, character, position, scene, gate.clock(), board, reports, sender, output};
    BattleChoices& choices = automation.battle().choices();
    MenuState& temples = automation.temple().templeChoice();
};

TEST_F(ResumeTest, BattlesResumeFromTheHealingOfAFreshCycleOnceTheOwedPausesHavePassed)
{
    // A cycle: 600, heal, 600, start, 600, step, 600, first attack (at 2400), 600, turn ...
    struct Case {
        const char* name;
        Milliseconds cut;
        Milliseconds gap;
        int owed; // the rest of the cut pause and the cycle's closing 100 ms, when still to come
    };
    const Case cases[] = {
        {"back before the cut pause would have ended", 2700ms, 100ms, 300},
        {"back after it", 2700ms, 5000ms, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Battles are counted since the program started: this start's second is the next but one.
        const int second = automation.battle().battleCount() + 2;
        startBattles();
        loseAt(c.cut, c.gap);
        Timeline t;
        if (c.owed > 0) {
            t.pause(c.owed);
        }
        t.pause(600).send(kCoinHealHeader, kCoinHealSlot1).pause(600);
        t.send(kStartHeader, "0000000000000009010000" + std::string("00A1") + "00000000");
        EXPECT_EQ(next(t.entries.size()), t.entries);
        EXPECT_EQ(automation.battle().battleCount(), second);
        EXPECT_NE(output.statuses.back().find(gbk(" 战斗 第 ") + std::to_string(second) + gbk(" 次中 | ")),
                  std::string::npos);
        EXPECT_EQ(automation.battle().state(), JobState::Running);
        clickBattles();
        clock.runUntilIdle();
        ASSERT_EQ(automation.battle().state(), JobState::Idle);
    }
}

TEST_F(ResumeTest, ABattleCutInTheHospitalOwesTheRestOfItsWait)
{
    choices.mode.pick(0);
    choices.monster.pick(0);
    choices.skill.pick(0);
    choices.heal.pick(1); // the hospital: 600, move, 1,000, heal, 10,000 ...
    clickBattles();
    // Cut 2 s into the 10 s wait (which began at 1,600), back 1 s later: 7 s of it and the
    // closing 100 ms are still owed.
    loseAt(3600ms, 1000ms);
    const auto timeline = next(2);
    EXPECT_EQ(timeline, (std::vector<std::string>{"pause 7100", "pause 600"}));
}

TEST_F(ResumeTest, TempleRunsResumeWithANewRun)
{
    startTempleRuns();
    // A pantheon run: 1,000, move to 72, 1,000, heals, 800, temple move, 1,500, start (at 4,300),
    // 600, step ... Cut during the 1,500 after the temple move.
    loseAt(4000ms, 3000ms);
    const auto timeline = next(3);
    // Nothing owed any more: the new run begins with its own first pause and its move.
    ASSERT_EQ(timeline.size(), 3u);
    EXPECT_EQ(timeline[0], "pause 1000");
    EXPECT_EQ(timeline[1].substr(0, 21), "send 9527000000030004"); // to the arena hall
    EXPECT_EQ(automation.temple().runCount(), 2);
    clock.advance(1000ms);
    EXPECT_NE(output.statuses.back().find(gbk("代刷万神殿 2 次中")), std::string::npos);
}

TEST_F(ResumeTest, AStopWhileTheConnectionIsDownEndsTheJobForGood)
{
    struct Case {
        const char* name;
        std::function<void(ResumeTest&)> start;
        std::function<void(ResumeTest&)> stop;
        const Job& job;
    };
    const Case cases[] = {
        {"battles", [](ResumeTest& t) { t.startBattles(); }, [](ResumeTest& t) { t.clickBattles(); },
         automation.battle()},
        {"temple runs", [](ResumeTest& t) { t.startTempleRuns(); }, [](ResumeTest& t) { t.clickTempleRuns(); },
         automation.temple()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.start(*this);
        clock.advance(1300ms);
        gate.close();
        clock.advance(20000ms);
        std::vector<StopReason> reasons;
        const auto connection =
            QObject::connect(&c.job, &Job::stopped, [&](StopReason why) { reasons.push_back(why); });
        c.stop(*this);
        // At once, not when the connection is back, and as a click.
        EXPECT_EQ(c.job.state(), JobState::Idle);
        EXPECT_EQ(output.statuses.back(), gbk("已经停止"));
        EXPECT_EQ(reasons, std::vector<StopReason>{StopReason::Click});
        QObject::disconnect(connection);
        link.timeline.clear();
        gate.open();
        clock.runUntilIdle();
        EXPECT_TRUE(link.timeline.empty());
        EXPECT_EQ(clock.waiting(), 0u);
    }
}

TEST_F(ResumeTest, TheReportOfABattleTheLossCutDoesNotEndTheFreshOne)
{
    startBattles();
    // The battle is reported over after its first attack (2400); the connection is lost before
    // the cycle has taken the report.
    clock.advance(2500ms);
    reports.reportBattleOver();
    loseAt(200ms, 5s);
    // As the program wires it: the welcome of the new connection comes before the gate opens.
    reports.welcomed();
    link.timeline.clear();
    for (int step = 0; step < 300 && link.sends().size() < 12; ++step) {
        clock.advance(100ms);
    }
    // The fresh cycle's battle, up to the next cycle's start: its further attacks follow its first.
    std::vector<std::string> battle;
    int starts = 0;
    for (const std::string& sent : link.sends()) {
        starts += sent.starts_with(kStartHeader);
        if (starts == 2) {
            break;
        }
        battle.push_back(sent.substr(0, kActionHeader.size()));
    }
    EXPECT_GT(std::count(battle.begin(), battle.end(), std::string(kActionHeader)), 1) << "only its first attack";
    clickBattles();
    clock.runUntilIdle();
}

TEST_F(ResumeTest, TwoCyclesThatHearNothingLoseTheConnectionAndTheJobResumesAfterTheWelcome)
{
    struct Case {
        const char* name;
        std::function<void(ResumeTest&)> start;
        std::function<int(ResumeTest&)> cycles;
        const char* unreported; // the run log's line for a cycle without a battle-over report
    };
    const Case cases[] = {
        {"battles", [](ResumeTest& t) { t.startBattles(); },
         [](ResumeTest& t) { return t.automation.battle().battleCount(); }, "次战斗未收到战斗结束"},
        {"temple runs", [](ResumeTest& t) { t.startTempleRuns(); },
         [](ResumeTest& t) { return t.automation.temple().runCount(); }, "次代刷未收到战斗结束"},
    };
    // As the program wires it: the connection is given up, which closes the gate.
    QObject::connect(&reports, &BattleReports::serverSilent, [this] { gate.close(); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = c.cycles(*this);
        output.logLines.clear();
        c.start(*this);
        const auto unreported = [&] {
            return std::count_if(output.logLines.begin(), output.logLines.end(), [&](const std::string& line) {
                return line.find(gbk(c.unreported)) != std::string::npos;
            });
        };
        // While the server talks (a scene packet now and then), cycles without a report go on; the
        // silence begins in the middle of a cycle.
        for (int step = 0; step < 600 && c.cycles(*this) < before + 2; ++step) {
            reports.heard();
            clock.advance(100ms);
        }
        for (int step = 0; step < 15; ++step) {
            reports.heard();
            clock.advance(100ms);
        }
        ASSERT_TRUE(gate.isUp());
        const int atSilence = c.cycles(*this);
        const auto unreportedAtSilence = unreported();
        // Then not a word: the end of the second cycle begun in the silence gives the connection up.
        for (int step = 0; step < 600 && gate.isUp(); ++step) {
            clock.advance(100ms);
        }
        ASSERT_FALSE(gate.isUp());
        EXPECT_EQ(c.cycles(*this), atSilence + 2);
        EXPECT_EQ(unreported() - unreportedAtSilence, 3) << "the cycle under way and the two unanswered ones";
        link.timeline.clear();
        clock.advance(60s);
        EXPECT_TRUE(link.timeline.empty()) << "nothing more into the silent connection";
        gate.open();
        EXPECT_FALSE(next(2).empty()) << "a fresh cycle after the welcome";
        EXPECT_EQ(c.cycles(*this), atSilence + 3);
        c.start(*this); // stop
        clock.runUntilIdle();
    }
}

} // namespace
} // namespace tavrel::test
