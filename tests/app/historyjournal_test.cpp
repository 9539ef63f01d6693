// The run history as the jobs write it: battle cycles, temple runs and farming awards played on a
// virtual clock, with the server's battle-over reports and pet lists given by the test at their
// moments, and the journal's rules for a run's pets after it.

#include "app/historyjournal.h"
#include "automation/automation.h"
#include "core/gbk.h"
#include "history/history.h"
#include "rewards/creditfarming.h"
#include "rewards/fakeweb.h"
#include "support/fakeoutput.h"
#include "support/recordinglink.h"
#include "support/virtualclock.h"

#include <QFuture>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tavrel {
namespace {

using namespace history;
using test::FakeOutput;
using test::FakeWeb;
using test::RecordingLink;
using test::VirtualClock;
using ms = Milliseconds;

// The virtual clock's zero on the wall clock: 2026-12-13 02:00 UTC.
constexpr EpochMs kEpoch = 1796004000000;

// A farming reply with three amounts; the award test expects them back as 30 coins, 5 credits and
// 2 stamina.
const char* const kPaid =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><result><message><![CDATA[成功获得奖励]]></message>"
    "<money>30</money><exp>5</exp><power>2</power></result>";
// A reply with a message and no amount elements, so the award read from it must carry zeros and
// still keep the message.
const char* const kRefused =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><result><message><![CDATA[今天的奖励已经领完]]></message></result>";

// Builds a pet list slot with its fields agreeing: expToGo is derived, so 1000 of 3000 leaves
// 2000. Skills stay at the defaults of PetSlot and have to be set afterwards where a job needs
// one. The level is narrowed to eight bits, so keep it at 255 or below.
PetSlot pet(const char* name, std::uint16_t species, int level, std::uint32_t exp, std::int64_t nextLevelExp)
{
    PetSlot slot;
    slot.name = gbk(name);
    slot.species = species;
    slot.level = static_cast<std::uint8_t>(level);
    slot.exp = exp;
    slot.nextLevelExp = nextLevelExp;
    slot.expToGo = nextLevelExp - exp;
    return slot;
}

// The expected before and after of one pet. `next` is the threshold of the level the pet had
// before the run; after a level-up it still belongs to the old level.
PetProgress progress(const char* name, int species, int level, std::int64_t exp, std::int64_t next, int levelAfter,
                     std::int64_t expAfter)
{
    return {gbk(name), species, level, exp, next, levelAfter, expAfter};
}

// `at` counts milliseconds from the virtual clock's zero, as in advanceTo, and becomes wall time
// here. The account must equal the one the fixture logs in with, since records are compared whole.
JobEvent jobEvent(EpochMs at, history::Job job, JobAction action, JobReason reason = JobReason::Click)
{
    return {"10001", kEpoch + at, job, action, reason, {}};
}

// The jobs and the journal on one virtual clock; what the journal writes is kept in `records`.
class JournalTest : public ::testing::Test {
protected:
    JournalTest()
    {
        // The journal asks the session for the account number, so this "10001" is what turns up in
        // every expected record.
        session.setCredentials({"10001", "KEY", "&angel_uin=10001&angel_key=KEY"});
        config.gameWebHost = "game.test";
        pets[0] = pet("小火龙", 4, 45, 1000, 3000);
        pets[0].skills = {PetSkill{0x0063, 30, gbk("火花")}, PetSkill{}, PetSkill{}, PetSkill{}};
        pets[1] = pet("炎魔", 95, 92, 500, 90000);
        pets[1].skills = {PetSkill{0x012E, 5, gbk("烈焰冲锋")}, PetSkill{}, PetSkill{}, PetSkill{}};
        listPets();
        // 0x00A1 is 161 in decimal, which is the monsterId "161" the battle records expect; the
        // map number 20 below becomes mapId "20" in the same way.
        scene.reportWildMonsters({WildMonster{0x00A1, gbk("树精")}}, 1);
        position.moveTo(20, gbk("天空城"));
        link.attach(clock);
    }

    // The server's battle-over report and the pet list it asks for, with slot 1 now at this
    // level and experience.
    void battleOver(int level, std::uint32_t exp)
    {
        // The report goes first and the list follows at the same virtual moment, as the server's
        // answer would. Tests call this while a run is open, so the journal already holds the new
        // values when the run ends.
        reports.reportBattleOver();
        PetSlot& lead = pets[0];
        // The slot is rebuilt whole: species and threshold are carried over, while the skills fall
        // back to their defaults. The threshold stays the old one even when the level rises.
        lead = pet("小火龙", lead.species, level, exp, lead.nextLevelExp);
        listPets();
        // The journal has no link to the roster in this fixture, so it must be handed the list by
        // hand. A bare listPets() changes what the jobs read and leaves the journal untold.
        journal.petListArrived(roster.pets());
    }
    // Hands `pets` to the roster, as a pet list would.
    void listPets()
    {
        // The roster gets a copy, so `pets` remains the test's own draft of the next list.
        std::array<PetSlot, 6> list = pets;
        roster.publish(list, true);
    }
    // Moves the clock to `at` milliseconds after the start.
    void advanceTo(int at) { clock.advance(ms(at) - clock.elapsed()); }

    Config config;
    std::array<PetSlot, 6> pets; // the next pet list's
    PetRoster roster;
    Session session;
    NameTables names;
    Character character;
    MapPosition position;
    Scene scene;
    VirtualClock clock;
    RecordingLink link;
    // Members are built in the order they are declared: the session and link must stand above the
    // sender, and the clock, board, reports and journal above the jobs that take them. Moving one
    // below its user would hand out an object not yet built.
    PacketSender sender{session, link};
    FakeOutput output;
    FakeWeb web;
    // Filled in the order of writing, so comparing the whole vector checks the sequence too and
    // catches a record too many.
    std::vector<Record> records;
    // Both callbacks read live state: the account from the session, the time from the virtual
    // clock plus kEpoch. That makes every timestamp exact to the millisecond. The journal is
    // declared before the jobs, so it also outlives them.
    HistoryJournal journal{clock, [this](Record record) { records.push_back(std::move(record)); },
                           [this] { return session.accountNumber(); },
                           [this] { return kEpoch + clock.elapsed().count(); }};
    JobBoard board;
    BattleReports reports;
    Automation automation{roster, names, character, position, scene, clock, board, reports, sender, output, journal};
    // A reference into `automation`, so it has to stay below it.
    BattleChoices& choices = automation.battle().choices();
    // Farming writes to the same journal as the battles and temples. The coroutine answers true
    // without suspending, so it adds no virtual time to the award moments the tests count on.
    CreditFarming farming{config,
                          session,
                          clock,
                          board,
                          sender,
                          output,
                          web,
                          [](const std::string&) {},
                          []() -> QCoro::Task<bool> { co_return true; },
                          journal};
};

// A full solo cycle takes 9700 ms: 600 + 600 + 1200 + 1200 up to the end of the first attack's
// pause, five more attacks of 1200, then 100 before the next cycle. With a report the attacks end
// at 3600 and the next cycle starts at 3700; without one they end at 3700 + 9600 = 13300.
TEST_F(JournalTest, BattleCyclesKeepTheirPetsBeforeAndAfterAndHowTheyEnded)
{
    choices.mode.pick(0); // 单刷
    choices.monster.pick(0);
    choices.skill.pick(0);
    choices.heal.pick(0); // coins
    automation.battle().click();

    // Cycle 1 (from 0): the report comes during the first attack's pause; the attack loop sees
    // it at 3600.
    advanceTo(3000);
    battleOver(45, 1400);
    // Cycle 2 (from 3700): no report, the five further attacks are spent at 13300; stopped meanwhile.
    advanceTo(5000);
    // A second click asks for a stop. The running cycle is still played to its end, which is why
    // the stop event stands at 13400 and not at 5000.
    automation.battle().click();
    clock.runUntilIdle();
    ASSERT_EQ(automation.battle().state(), JobState::Idle);

    // The list came at 3000, before the cycle ended at 3600, so the record can be written at its
    // end with 1400 already in it. In a solo battle the fighter and the lead are the same pet.
    const BattleRecord first{.account = "10001",
                             .start = kEpoch,
                             .end = kEpoch + 3600,
                             .mapId = "20",
                             .mapName = gbk("天空城"),
                             .monsterId = "161",
                             .monsterName = gbk("树精"),
                             .mode = BattleMode::Solo,
                             .healing = Healing::Coins,
                             .fighter = progress("小火龙", 4, 45, 1000, 3000, 45, 1400),
                             .lead = progress("小火龙", 4, 45, 1000, 3000, 45, 1400),
                             .endedBy = BattleEnd::Report};
    // The second cycle starts from what the last list showed, 1400. No further list comes, so its
    // after equals its before. It is still waiting for one when the job stops, and is written just
    // ahead of the stop event.
    BattleRecord second = first;
    second.start = kEpoch + 3700;
    second.end = kEpoch + 13300;
    second.fighter = second.lead = progress("小火龙", 4, 45, 1400, 3000, 45, 1400);
    second.endedBy = BattleEnd::Unconfirmed;
    const std::vector<Record> expected{
        jobEvent(0, history::Job::Battle, JobAction::Start),
        first,
        second,
        jobEvent(13400, history::Job::Battle, JobAction::Stop),
    };
    EXPECT_EQ(records, expected);
}

// The fighter and the lead are different pets here, so a mix-up of the two slots, hidden in a solo
// battle, would show.
TEST_F(JournalTest, AProxyBattleKeepsTheSecondPetAsFighterAndTheFirstAsLead)
{
    choices.mode.pick(1); // 代刷
    choices.monster.pick(0);
    choices.skill.pick(0);
    choices.heal.pick(1); // hospital
    automation.battle().click();
    advanceTo(14000); // past the hospital trip, in the attack loop
    // A level-up: 2900 of 3000 done, then 150 into level 46.
    battleOver(46, 150);
    automation.battle().click();
    clock.runUntilIdle();

    // Start, battle and stop. The count is asserted first because the next line reads index 1 and
    // expects a battle there.
    ASSERT_EQ(records.size(), 3u);
    const auto& battle = std::get<BattleRecord>(records[1]);
    EXPECT_EQ(battle.mode, BattleMode::Proxy);
    EXPECT_EQ(battle.healing, Healing::Hospital);
    // The list brought nothing new for slot 2, so the fighter ends as it began.
    EXPECT_EQ(battle.fighter, progress("炎魔", 95, 92, 500, 90000, 92, 500));
    EXPECT_EQ(battle.lead, progress("小火龙", 4, 45, 1000, 3000, 46, 150));
    EXPECT_EQ(battle.endedBy, BattleEnd::Report);
    // The gain runs across the level: 3000 - 1000 = 2000 to finish level 45, plus 150 into level
    // 46. A plain difference of the two experiences would be 150 - 1000.
    EXPECT_EQ(experienceGained(battle.lead), 2000 + 150);
}

TEST_F(JournalTest, ATempleRunKeepsItsVariantTimesAndTheLeadPetsLevelUp)
{
    // Replaces the lead before the click, because the run takes its "before" from the roster at
    // 2000. With 2500 of 2600 the pet is close enough for a level-up.
    pets[0] = pet("小火龙", 4, 40, 2500, 2600);
    listPets();
    automation.temple().templeChoice().setSelection(0); // 英雄神殿
    automation.temple().click();
    // The run reads its pets at 2000 and attacks first at 5400; the report comes in the 6-second
    // wait after it and the attack loop sees it at 11400.
    advanceTo(9000);
    battleOver(41, 300);
    advanceTo(12000);
    // The run ended at 11400 and a one-second pause follows, so a click at 12000 stops the job at
    // 12400 before another run begins.
    automation.temple().click();
    clock.runUntilIdle();
    ASSERT_EQ(automation.temple().state(), JobState::Idle);

    // The run's start is the moment its pets are read, not the click. endedBy is left out, so the
    // record is compared with the default of TempleRecord; the test without a report names
    // Unconfirmed instead.
    const std::vector<Record> expected{
        jobEvent(0, history::Job::Temple, JobAction::Start),
        TempleRecord{.account = "10001",
                     .variant = history::TempleVariant::HeroTemple,
                     .start = kEpoch + 2000,
                     .end = kEpoch + 11400,
                     .lead = progress("小火龙", 4, 40, 2500, 2600, 41, 300)},
        jobEvent(12400, history::Job::Temple, JobAction::Stop),
    };
    EXPECT_EQ(records, expected);
}

TEST_F(JournalTest, ATempleRunWithoutTheReportIsKeptUnconfirmed)
{
    pets[0] = pet("小火龙", 4, 40, 2500, 2600);
    listPets();
    automation.temple().templeChoice().setSelection(0); // 英雄神殿
    automation.temple().click();
    // No report: after the wait that follows the first attack (11400) the four further attacks are
    // spent at 14600; stopped meanwhile.
    advanceTo(12000);
    // This time the click falls inside the run, which still spends its attacks until 14600 and
    // then the one-second pause, giving the stop at 15600.
    automation.temple().click();
    clock.runUntilIdle();
    ASSERT_EQ(automation.temple().state(), JobState::Idle);

    // No list followed the run, so the lead's level and experience after it repeat those before
    // it.
    const std::vector<Record> expected{
        jobEvent(0, history::Job::Temple, JobAction::Start),
        TempleRecord{.account = "10001",
                     .variant = history::TempleVariant::HeroTemple,
                     .start = kEpoch + 2000,
                     .end = kEpoch + 14600,
                     .lead = progress("小火龙", 4, 40, 2500, 2600, 40, 2500),
                     .endedBy = BattleEnd::Unconfirmed},
        jobEvent(15600, history::Job::Temple, JobAction::Stop),
    };
    EXPECT_EQ(records, expected);
}

TEST_F(JournalTest, FarmingKeepsEveryAwardWithItsAmountsARefusedOneToo)
{
    // One reply for each award, taken in order. The third cycle is stopped before its claim, so
    // two are enough.
    web.replies = {kPaid, kRefused};
    farming.projectChoice().setSelection(2); // 刷体能 [夹娃娃机]
    farming.click();
    // Awards at 40000 and at 40200 + 38000 = 78200; the stop is seen at the next second.
    advanceTo(79000);
    // The second award's cycle closes at 78200 + 200 = 78400. The third one looks for a stop after
    // its first second, so this click at 79000 is seen at 79400.
    farming.click();
    clock.runUntilIdle();
    ASSERT_EQ(farming.state(), JobState::Idle);

    // Builds an expected award; the project is the text of the entry selected above, and amounts
    // not named here stay at their defaults.
    const auto award = [](EpochMs at, const char* message, std::int64_t coins, std::int64_t credits,
                          std::int64_t stamina) {
        return AwardRecord{.account = "10001",
                           .at = kEpoch + at,
                           .project = gbk("刷体能 [夹娃娃机]"),
                           .message = gbk(message),
                           .coins = coins,
                           .credits = credits,
                           .stamina = stamina};
    };
    // The refused claim is a record of its own, with the server's message and zero amounts, rather
    // than being dropped.
    const std::vector<Record> expected{
        jobEvent(0, history::Job::Farming, JobAction::Start),
        award(40000, "成功获得奖励", 30, 5, 2),
        award(78200, "今天的奖励已经领完", 0, 0, 0),
        jobEvent(79400, history::Job::Farming, JobAction::Stop),
    };
    EXPECT_EQ(records, expected);
}

TEST_F(JournalTest, TheServersRefusalStopsTheJobWithItsReason)
{
    // The refusal is reported before the job starts and still holds when it does. The job
    // therefore stops at 0, before it has read any pets, and no temple record stands between the
    // two events.
    reports.reportTooFrequent();
    automation.temple().templeChoice().setSelection(1);
    automation.temple().click();
    clock.runUntilIdle();
    const std::vector<Record> expected{jobEvent(0, history::Job::Temple, JobAction::Start),
                                       jobEvent(0, history::Job::Temple, JobAction::Stop, JobReason::Refusal)};
    EXPECT_EQ(records, expected);
}

// The journal alone: when a run's pets after it are taken, and from which list.
TEST(HistoryJournal, ARunTakesItsPetsFromTheListThatFollowsItsReport)
{
    // One call to the journal, or just a passing of time. End and EndWithoutReport differ in
    // whether the battle-over report had come, and so do CutReported and Cut. NextBegin acts like
    // Begin and only makes the table easier to read.
    struct Step {
        enum Kind {
            Begin,
            End,
            EndWithoutReport,
            List,
            OtherPetList,
            Wait,
            NextBegin,
            Stop,
            Lost,
            Cut,
            CutReported
        } kind;
        // A moment counted from the case's start, not a duration. Steps must be in ascending
        // order, since the clock is moved by the difference.
        int ms = 0;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        int writtenAt;    // ms after the start, when the battle is written
        std::int64_t exp; // the lead's experience after
        BattleEnd endedBy;
    };
    // A list brings experience 1050, so 1050 in a row means a list was used and 1000 means the run
    // was written unchanged. The wait for a list is 3000 ms from the end: a battle ended at 100 is
    // written at 3100, though the step moves the clock on to 5000. A stop ends that wait at once
    // when no report came (written at 200), but with a report the journal goes on waiting for its
    // list (250).
    const std::vector<Case> cases{
        {"the list comes after the end",
         {{Step::Begin}, {Step::End, 100}, {Step::List, 150}},
         150,
         1050,
         BattleEnd::Report},
        {"the list came while the battle ran",
         {{Step::Begin}, {Step::List, 50}, {Step::End, 100}},
         100,
         1050,
         BattleEnd::Report},
        {"no list comes: written after the wait, unchanged",
         {{Step::Begin}, {Step::End, 100}, {Step::Wait, 5000}},
         100 + 3000,
         1000,
         BattleEnd::Report},
        {"a late report's list within the wait after the attack limit",
         {{Step::Begin}, {Step::EndWithoutReport, 100}, {Step::List, 600}},
         600,
         1050,
         BattleEnd::Unconfirmed},
        {"the next battle begins first",
         {{Step::Begin}, {Step::End, 100}, {Step::NextBegin, 200}},
         200,
         1000,
         BattleEnd::Report},
        {"another pet took slot 1",
         {{Step::Begin}, {Step::OtherPetList, 50}, {Step::End, 100}},
         100,
         1000,
         BattleEnd::Report},
        {"the job stops after the attack limit",
         {{Step::Begin}, {Step::EndWithoutReport, 100}, {Step::Stop, 200}},
         200,
         1000,
         BattleEnd::Unconfirmed},
        {"the job stops while the report's list is on its way",
         {{Step::Begin}, {Step::End, 100}, {Step::Stop, 200}, {Step::List, 250}},
         250,
         1050,
         BattleEnd::Report},
        {"the connection is lost while the list is on its way",
         {{Step::Begin}, {Step::End, 100}, {Step::Lost, 300}},
         300,
         1000,
         BattleEnd::Report},
        // The job abandons a run the loss cuts: it is written at once, confirmed when its report
        // had come.
        {"the connection is lost in the middle of the battle",
         {{Step::Begin}, {Step::Cut, 100}},
         100,
         1000,
         BattleEnd::Unconfirmed},
        {"the connection is lost after the report, its list came",
         {{Step::Begin}, {Step::List, 50}, {Step::CutReported, 100}},
         100,
         1050,
         BattleEnd::Report},
        {"the connection is lost after the report, before its list",
         {{Step::Begin}, {Step::CutReported, 100}, {Step::List, 150}},
         100,
         1000,
         BattleEnd::Report},
    };
    // Each case gets its own clock, journal and pets, so a wait or a list left over from one
    // cannot reach the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VirtualClock clock;
        std::vector<std::pair<long long, BattleRecord>> battles; // written at, record
        // Keeps battles and lets job events go, so stopping the job does not disturb the count.
        // The time of writing is noted beside the record because the record itself holds only the
        // battle's own times.
        HistoryJournal journal(
            clock,
            [&](Record record) {
                if (auto* battle = std::get_if<BattleRecord>(&record)) {
                    battles.emplace_back(clock.elapsed().count(), std::move(*battle));
                }
            },
            [] { return std::string("10001"); }, [&] { return kEpoch + clock.elapsed().count(); });
        std::array<PetSlot, 6> pets{};
        pets[0] = pet("小火龙", 4, 45, 1000, 3000);
        // Takes the lead as `pets` stands at the call, by reference, so a battle begun after a
        // List step would start from 1050.
        const auto begin = [&] {
            BattleBegin battle;
            battle.fighter = battle.lead = snapshotOf(pets[0]);
            journal.battleBegan(battle);
        };
        for (const Step& step : c.steps) {
            // Waits that run out on the way fire at their own time, before the step itself acts.
            clock.advance(ms(step.ms) - clock.elapsed());
            switch (step.kind) {
            case Step::Begin:
            case Step::NextBegin:
                begin();
                break;
            case Step::End:
            case Step::EndWithoutReport:
                journal.battleEnded(step.kind == Step::End);
                break;
            case Step::List:
                pets[0].exp = 1050;
                journal.petListArrived(pets);
                break;
            case Step::OtherPetList: {
                // A copy, so `pets` keeps the original lead. The stranger's 2000 must not end up
                // as the lead's experience.
                auto others = pets;
                others[0] = pet("石怪", 7, 45, 2000, 3000);
                journal.petListArrived(others);
                break;
            }
            case Step::Wait:
                break;
            case Step::Stop:
                journal.jobStopped(JobKind::Battle, StopReason::Click);
                break;
            case Step::Lost:
                journal.connectionLost("");
                break;
            case Step::Cut:
            case Step::CutReported:
                // The job's cut comes first and the loss second, as when a job gives up its run on
                // a lost connection. The cut already writes the battle, and the loss after it must
                // not write it again.
                journal.runCut(step.kind == Step::CutReported);
                journal.connectionLost("");
                break;
            }
        }
        // Exactly one: a battle written twice fails here, and so does one that was lost. In the
        // case with a next battle, that second one is still open and has written nothing.
        ASSERT_EQ(battles.size(), 1u);
        const auto& [writtenAt, battle] = battles[0];
        EXPECT_EQ(writtenAt, c.writtenAt);
        // Every case ends or cuts its battle at 100, and the record must say so however long the
        // journal then waited to write it.
        EXPECT_EQ(battle.end, kEpoch + 100);
        // No list here changes the level, and the other pet is level 45 too, so it is the
        // experience below that tells whose values were taken.
        EXPECT_EQ(battle.lead.levelAfter, 45);
        EXPECT_EQ(battle.lead.expAfter, c.exp);
        EXPECT_EQ(battle.endedBy, c.endedBy);
    }
}

} // namespace
} // namespace tavrel
