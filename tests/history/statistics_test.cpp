// What the statistics view reads, on a small data set whose figures are worked out by hand.
#include "historyfixture.h"

#include "history/connection.h"
#include "history/store.h"

namespace tavrel::history::test {
namespace {

using namespace std::chrono_literals;

// The moment of asking is passed in with the request instead of being read from the clock, so that
// "today" stays 12 June whenever the tests run.
const EpochMs kNow = at(12, 20, 0);

// Three sessions of account 10001 (1 May, cut off; 10 June; 12 June, today) and one battle of
// another account.
std::vector<Record> knownDays()
{
    const EpochMs may = QDateTime(QDate(2024, 5, 1), QTime(8, 0)).toMSecsSinceEpoch();
    // Experience of account 10001 on 12 June: 5 at 8:00, then 300, then 150 (100 up to level 42
    // and 50 into it), 200, and 400 from the temple run, together 1055. 10 June adds 100 and 1 May
    // adds 10. Changing a record here shifts the expected figures of several tests below.
    return {
        session(may, SessionEventKind::SignIn),
        battle(may + 30 * 60'000, pet("小焰龙", 40, 0, 40, 10)),
        session(at(10, 9, 0), SessionEventKind::SignIn),
        battle(at(10, 9, 15), pet("小焰龙", 41, 0, 41, 100)),
        award(at(10, 9, 20), 50, 2),
        session(at(10, 9, 30), SessionEventKind::ProgramEnd),
        session(at(12, 7, 59), SessionEventKind::SignIn),
        session(at(12, 7, 59, 30), SessionEventKind::Welcome),
        battle(at(12, 8, 0), pet("小火狐", 12, 0, 12, 5, 171, 9)), // another pet led then
        battle(at(12, 9, 10), pet("小焰龙", 41, 100, 41, 400)),
        battle(at(12, 9, 40), pet("小焰龙", 41, 900, 42, 50)),
        battle(at(12, 9, 50), pet("大嘴鸭", 5, 0, 5, 99), "20002"),
        battle(at(12, 10, 5), pet("小焰龙", 42, 50, 42, 250)),
        temple(at(12, 10, 30), pet("小焰龙", 42, 250, 42, 650)),
        award(at(12, 10, 35), 120, 3),
        award(at(12, 11, 0), 80, 5),
        session(at(12, 11, 10), SessionEventKind::ConnectionLost),
        session(at(12, 11, 11), SessionEventKind::Reconnected),
        jobStop(at(12, 11, 20), JobReason::Rule, "经验满"),
        session(at(12, 11, 30), SessionEventKind::ProgramEnd),
    };
}

// Gives each test a fresh history that already holds the known days; the tests differ in the range
// and account they ask for.
class StatisticsTest : public HistoryTest {
protected:
    void SetUp() override
    {
        m_history = open();
        for (const Record& r : knownDays()) {
            record(*m_history, r);
        }
        // Without the flush the tests could read a part of the data. A fatal failure in SetUp
        // keeps the test body from running.
        ASSERT_TRUE(m_history->flush(10s));
    }
    // An empty account is allowed and leaves the choice to the history. A failed read is reported
    // with EXPECT, since ASSERT cannot be used in a function that returns a value; the caller's
    // own checks then still run on the result.
    Statistics read(Range range, std::string account = kAccount)
    {
        const Statistics stats = result(m_history->statistics({std::move(account), range, kNow}));
        EXPECT_TRUE(stats.ok) << shown(stats.error);
        return stats;
    }
    std::unique_ptr<History> m_history;
};

TEST_F(StatisticsTest, HoursOfTheDayAndTotalsFollowTheRange)
{
    struct Case {
        Range range;
        int battlesAt9;
        std::int64_t expAt9;
        int activeDaysAt9;
        Totals totals;
    };
    // The 9 o'clock hour holds 300 + 150 today; the week adds the battle of 10 June with 100,
    // which makes 550 over 2 active days. The battle at 9:50 belongs to the other account. The
    // week does not reach back to 1 May, so the tenth battle-free weeks between count for nothing
    // and All differs from Week by one battle and 10 points.
    const Case cases[] = {
        {Range::Today, 2, 450, 1, {4, 1, 1055, 2, 200, 8}},
        {Range::Week, 3, 550, 2, {5, 1, 1155, 3, 250, 10}},
        {Range::All, 3, 550, 2, {6, 1, 1165, 3, 250, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.range));
        const Statistics stats = read(c.range);
        EXPECT_EQ(stats.to, kNow);
        EXPECT_EQ(stats.hours[9].battles, c.battlesAt9);
        EXPECT_EQ(stats.hours[9].experience, c.expAt9);
        EXPECT_EQ(stats.hours[9].activeDays, c.activeDaysAt9);
        // The average is taken over active days, not over the days of the range: 550 / 2 = 275 for
        // the week, although a week has more days than that.
        EXPECT_DOUBLE_EQ(stats.hours[9].experiencePerHour(), double(c.expAt9) / c.activeDaysAt9);
        EXPECT_EQ(stats.totals.battles, c.totals.battles);
        EXPECT_EQ(stats.totals.templeRuns, c.totals.templeRuns);
        EXPECT_EQ(stats.totals.experience, c.totals.experience);
        EXPECT_EQ(stats.totals.awards, c.totals.awards);
        EXPECT_EQ(stats.totals.coins, c.totals.coins);
        EXPECT_EQ(stats.totals.credits, c.totals.credits);
    }
    const Statistics today = read(Range::Today);
    EXPECT_EQ(today.from, QDateTime(QDate(2024, 6, 12), QTime(0, 0)).toMSecsSinceEpoch());
    EXPECT_EQ(today.hours[10].battles, 1);
    EXPECT_EQ(today.hours[10].templeRuns, 1);
    EXPECT_EQ(today.hours[10].experience, 600);
    // The battle of 小火狐 counts in the hours and totals; the choice of a lead pet limits the level
    // curve alone.
    EXPECT_EQ(today.hours[8].experience, 5);
    EXPECT_EQ(today.hours[11].activeDays, 0); // awards alone make no active hour
    // With no lower bound given, the range starts at the account's first record, the sign-in of 1
    // May.
    EXPECT_EQ(read(Range::All).from, QDateTime(QDate(2024, 5, 1), QTime(8, 0)).toMSecsSinceEpoch());
}

TEST_F(StatisticsTest, FarmingIsSummedPerDay)
{
    const Statistics week = read(Range::Week);
    // Days run from old to new, and a day without awards such as 11 June gets no row.
    ASSERT_EQ(week.farming.size(), 2u);
    EXPECT_EQ(week.farming[0].day, QDate(2024, 6, 10));
    EXPECT_EQ(week.farming[0].awards, 1);
    EXPECT_EQ(week.farming[0].coins, 50);
    const FarmingDay& today = week.farming[1];
    EXPECT_EQ(today.day, QDate(2024, 6, 12));
    EXPECT_EQ(today.awards, 2);
    EXPECT_EQ(today.coins, 200);
    EXPECT_EQ(today.credits, 8);
    // award() is given no value for these three, so they come from the fixture and are summed over
    // the day's two awards.
    EXPECT_EQ(today.stamina, 2);
    EXPECT_EQ(today.wisdom, 4);
    EXPECT_EQ(today.charm, 6);
    EXPECT_EQ(read(Range::Today).farming.size(), 1u);
}

TEST_F(StatisticsTest, SessionsRunFromSignInToProgramEnd)
{
    // Sessions come newest first: 12 June, 10 June, 1 May.
    const Statistics all = read(Range::All);
    ASSERT_EQ(all.sessions.size(), 3u);
    const SessionRow& today = all.sessions[0];
    EXPECT_EQ(today.start, at(12, 7, 59));
    EXPECT_EQ(today.end, at(12, 11, 30));
    // From 7:59 to 11:30 is 3 hours and 31 minutes. The Welcome event half a minute after the
    // sign-in does not open a second session.
    EXPECT_EQ(today.duration(), (3 * 60 + 31) * 60'000);
    EXPECT_EQ(today.ended, SessionEnd::ProgramEnd);
    EXPECT_EQ(today.battles, 4);
    EXPECT_EQ(today.templeRuns, 1);
    EXPECT_EQ(today.experience, 1055);
    EXPECT_EQ(today.awards, 2);
    // The loss at 11:10 and the reconnection a minute later stay within one session and count as
    // one disconnect.
    EXPECT_EQ(today.disconnects, 1);
    EXPECT_TRUE(today.jobStopped);
    EXPECT_EQ(today.stopReason, JobReason::Rule);
    EXPECT_EQ(today.stopDetail, gbk("经验满"));
    EXPECT_FALSE(all.sessions[1].jobStopped);
    // No program end on 1 May: the next sign-in closed it at its last record.
    const SessionRow& may = all.sessions[2];
    EXPECT_EQ(may.ended, SessionEnd::CutOff);
    // The last record is the battle half an hour after the sign-in, so the session lasts 30
    // minutes and not until the sign-in of 10 June.
    EXPECT_EQ(may.duration(), 30 * 60'000);
    EXPECT_EQ(read(Range::Today).sessions.size(), 1u);
    EXPECT_EQ(read(Range::Week).sessions.size(), 2u);
}

// The pet of the latest run in the range is the lead pet, and the curve keeps to its runs. The
// battle of 小火狐 at 8:00 therefore gives no point.
TEST_F(StatisticsTest, TheLevelCurveFollowsTheLastLeadPet)
{
    const Statistics today = read(Range::Today);
    EXPECT_EQ(today.leadPetName, gbk("小焰龙"));
    EXPECT_EQ(today.leadPetSpecies, 7);
    // A point holds the level after its run: the battle at 9:40 starts at 41 and ends at 42, so it
    // stands here with 42 and is the one level-up.
    const std::vector<std::pair<EpochMs, int>> expected = {
        {at(12, 9, 10), 41}, {at(12, 9, 40), 42}, {at(12, 10, 5), 42}, {at(12, 10, 30), 42}};
    ASSERT_EQ(today.levelCurve.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(today.levelCurve[i].at, expected[i].first);
        EXPECT_EQ(today.levelCurve[i].level, expected[i].second);
    }
    EXPECT_EQ(today.levelCurve.back().exp, 650);
    ASSERT_EQ(today.levelUps.size(), 1u);
    EXPECT_EQ(today.levelUps[0].at, at(12, 9, 40));
    EXPECT_EQ(today.levelUps[0].level, 42);
}

TEST_F(StatisticsTest, AccountsAreKeptApart)
{
    const Statistics other = read(Range::Today, "20002");
    EXPECT_EQ(other.totals.battles, 1);
    EXPECT_EQ(other.leadPetName, gbk("大嘴鸭"));
    // Without an account the one of the most recent session is shown.
    EXPECT_EQ(read(Range::Today, {}).account, kAccount);
}

// Cycles that ended without the battle-over report, among confirmed ones: counted apart in every
// figure, their gains and their lead pet left out.
TEST_F(HistoryTest, UnconfirmedCyclesAreCountedApartAndGainNothing)
{
    // Takes a copy of the record and returns it changed. The requires test picks the record kinds
    // that have an endedBy field, so one lambda serves battles and temple runs, and a kind without
    // the field would pass through unchanged.
    const auto unconfirmed = [](Record record) {
        std::visit(
            [](auto& run) {
                if constexpr (requires { run.endedBy; }) {
                    run.endedBy = BattleEnd::Unconfirmed;
                }
            },
            record);
        return record;
    };
    {
        // This history is closed at the end of the block and opened anew below, so the figures
        // come from what was stored and not from memory.
        auto history = open();
        const Record records[] = {
            session(at(12, 6, 55), SessionEventKind::SignIn),
            unconfirmed(battle(at(12, 7, 10), pet("小焰龙", 41, 0, 41, 100))), // an hour of nothing confirmed
            battle(at(12, 9, 10), pet("小焰龙", 41, 100, 41, 400)),
            unconfirmed(battle(at(12, 9, 20), pet("小焰龙", 41, 400, 42, 100))), // the only level-up
            temple(at(12, 10, 0), pet("小焰龙", 42, 100, 42, 300)),
            unconfirmed(temple(at(12, 10, 30), pet("小焰龙", 42, 300, 42, 900))),
            session(at(12, 11, 0), SessionEventKind::ProgramEnd),
        };
        for (const Record& r : records) {
            record(*history, r);
        }
        ASSERT_TRUE(history->flush(10s));
    }
    auto history = open();
    const Statistics stats = result(history->statistics({kAccount, Range::Today, at(12, 20, 0)}));
    ASSERT_TRUE(stats.ok) << shown(stats.error);

    struct Hour {
        int hour;
        int battles;
        int templeRuns;
        int unconfirmed;
        std::int64_t experience;
        int activeDays;
    };
    // At 7 the unconfirmed battle makes the hour active but brings no experience. At 9 the
    // confirmed battle gives 300 and the 700 of the unconfirmed one are left out; at 10 the temple
    // run gives 200 and the other 600 are left out.
    const Hour hours[] = {
        {7, 0, 0, 1, 0, 1},
        {9, 1, 0, 1, 300, 1},
        {10, 0, 1, 1, 200, 1},
        {11, 0, 0, 0, 0, 0},
    };
    for (const Hour& h : hours) {
        SCOPED_TRACE(h.hour);
        const HourOfDay& read = stats.hours[static_cast<std::size_t>(h.hour)];
        EXPECT_EQ(read.battles, h.battles);
        EXPECT_EQ(read.templeRuns, h.templeRuns);
        EXPECT_EQ(read.unconfirmed, h.unconfirmed);
        EXPECT_EQ(read.experience, h.experience);
        EXPECT_EQ(read.activeDays, h.activeDays);
    }
    EXPECT_EQ(stats.totals.battles, 1);
    EXPECT_EQ(stats.totals.templeRuns, 1);
    EXPECT_EQ(stats.totals.unconfirmed, 3);
    EXPECT_EQ(stats.totals.experience, 300 + 200);
    ASSERT_EQ(stats.sessions.size(), 1u);
    EXPECT_EQ(stats.sessions[0].battles, 1);
    EXPECT_EQ(stats.sessions[0].templeRuns, 1);
    EXPECT_EQ(stats.sessions[0].unconfirmed, 3);
    EXPECT_EQ(stats.sessions[0].experience, 500);
    // The curve holds the confirmed runs only, so the unconfirmed level-up is none.
    ASSERT_EQ(stats.levelCurve.size(), 2u);
    EXPECT_EQ(stats.levelCurve[0].at, at(12, 9, 10));
    EXPECT_EQ(stats.levelCurve[1].at, at(12, 10, 0));
    EXPECT_EQ(stats.levelCurve[1].exp, 300);
    EXPECT_TRUE(stats.levelUps.empty());
}

// Thinning applies to the points of the curve; the level-ups and the totals still have to reflect
// all 2000 battles.
TEST_F(HistoryTest, ALongRangeIsThinnedToTheAskedPoints)
{
    {
        // The battles are written through the store directly, in one transaction. The connection
        // goes out of scope before the history opens the same file.
        Connection connection(path(), 1000ms);
        ASSERT_TRUE(connection.open());
        Store store(connection.database());
        // The store answers with an error object, and isValid() means that there is an error;
        // ASSERT_FALSE therefore stands for success.
        ASSERT_FALSE(store.prepare().isValid());
        ASSERT_FALSE(store.begin().isValid());
        // 2000 battles over the day, a level every 200.
        for (int i = 0; i < 2000; ++i) {
            // Battles 0 to 199 are fought at level 10. Battle 199 goes from 199 points to level 11
            // with 0 points, and battle 1999 in the same way from level 19 to 20. At 36 seconds
            // apart the last one falls at 19:59:24, just inside the range asked for below.
            const int level = 10 + i / 200;
            const bool up = i % 200 == 199;
            ASSERT_FALSE(
                store
                    .insert(battle(at(12, 0, 0) + i * 36'000,
                                   pet("小焰龙", level, i % 200, up ? level + 1 : level, up ? 0 : i % 200 + 1)))
                    .isValid());
        }
        ASSERT_FALSE(store.commit().isValid());
    }
    auto history = open();
    StatisticsRequest request{kAccount, Range::Today, at(12, 20, 0) - 1, 100};
    const Statistics stats = result(history->statistics(request));
    ASSERT_TRUE(stats.ok) << shown(stats.error);
    // The limit of 100 is strict, while the lower bound leaves the thinning some play in how it
    // spreads the points.
    EXPECT_LE(stats.levelCurve.size(), 100u);
    EXPECT_GE(stats.levelCurve.size(), 95u);
    EXPECT_TRUE(std::is_sorted(stats.levelCurve.begin(), stats.levelCurve.end(),
                               [](const LevelPoint& a, const LevelPoint& b) { return a.at < b.at; }));
    // The newest point has to survive the thinning, or the curve would end before the current
    // level.
    EXPECT_EQ(stats.levelCurve.back().at, at(12, 0, 0) + 1999 * 36'000);
    EXPECT_EQ(stats.levelCurve.back().level, 20);
    // One level-up for each block of 200 battles, more than could be relied on if they were taken
    // from the thinned curve.
    EXPECT_EQ(stats.levelUps.size(), 10u);
    EXPECT_EQ(stats.totals.battles, 2000);
}

} // namespace
} // namespace tavrel::history::test
