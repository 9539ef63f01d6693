// An account's summary of a span: what its records say, how long it was in the game, how often its
// connection was lost.
#include "historyfixture.h"

#include <QDir>
#include <QFile>

#include <optional>

namespace tavrel::history::test {
namespace {

using namespace std::chrono_literals;
using K = SessionEventKind;

constexpr EpochMs kMinute = 60'000;
const std::string kOther = "20002";

// 12 June of account 10001: a session from the evening before with two disconnects and
// reconnections, a session the program crashed in (its next sign-in cuts it off at its last record),
// one whose connection was given up, and one still in the game past midnight. Account 20002 plays
// in between.
std::vector<Record> aDay()
{
    BattleRecord unconfirmed = battle(at(12, 2, 10), pet("小焰龙", 41, 300, 41, 350));
    unconfirmed.endedBy = BattleEnd::Unconfirmed;
    return {
        session(at(11, 22, 0), K::SignIn),
        session(at(11, 22, 0, 30), K::Welcome),
        battle(at(11, 23, 30), pet("小焰龙", 40, 0, 40, 900)), // the day before
        battle(at(12, 0, 30), pet("小焰龙", 41, 0, 41, 100)),
        session(at(12, 1, 0), K::ConnectionLost),
        session(at(12, 1, 2), K::Reconnected),
        temple(at(12, 2, 0), pet("小焰龙", 41, 100, 41, 300)),
        unconfirmed,
        session(at(12, 2, 30), K::SignIn, kOther),
        session(at(12, 2, 31), K::Welcome, kOther),
        session(at(12, 2, 40), K::ConnectionLost, kOther),
        battle(at(12, 2, 45), pet("大嘴鸭", 5, 0, 5, 99), kOther),
        award(at(12, 2, 46), 999, 99, kOther),
        session(at(12, 2, 50), K::ProgramEnd, kOther),
        session(at(12, 3, 0), K::ConnectionLost),
        session(at(12, 3, 5), K::Reconnected),
        award(at(12, 3, 30), 120, 3),
        award(at(12, 3, 40), 80, 5),
        session(at(12, 4, 0), K::ProgramEnd),
        session(at(12, 5, 0), K::SignIn, kOther),
        session(at(12, 5, 1), K::Welcome, kOther),
        session(at(12, 7, 0), K::ProgramEnd, kOther),
        session(at(12, 8, 0), K::SignIn),
        session(at(12, 8, 1), K::Welcome),
        battle(at(12, 8, 30), pet("小焰龙", 41, 350, 41, 400)),
        award(at(12, 9, 0), 50, 1), // the crashed session's last record
        session(at(12, 10, 0), K::SignIn),
        session(at(12, 10, 1), K::Welcome),
        battle(at(12, 10, 30), pet("小焰龙", 41, 400, 41, 500)),
        session(at(12, 11, 0), K::ConnectionLost),
        session(at(12, 11, 5), K::GivenUp),
        session(at(12, 11, 20), K::ProgramEnd),
        session(at(12, 20, 0), K::SignIn),
        session(at(12, 20, 1), K::Welcome),
        battle(at(12, 21, 0), pet("小焰龙", 41, 500, 41, 520)),
        battle(at(13, 0, 30), pet("小焰龙", 41, 520, 41, 600)), // the next day
    };
}

struct SpanCase {
    const char* name;
    EpochMs from;
    EpochMs to;
    DaySummary expected; // figures: battles, temple runs, unconfirmed, experience, awards, coins, credits
};

class DaySummaryTest : public HistoryTest {
protected:
    void SetUp() override
    {
        m_history = open();
        for (const Record& r : aDay()) {
            record(*m_history, r);
        }
        ASSERT_TRUE(m_history->flush(10s));
    }
    void expectSpans(std::initializer_list<SpanCase> cases)
    {
        for (const SpanCase& c : cases) {
            SCOPED_TRACE(c.name);
            const std::optional<DaySummary> summary = result(m_history->daySummary(kAccount, c.from, c.to));
            ASSERT_TRUE(summary.has_value());
            EXPECT_EQ(summary->figures, c.expected.figures);
            EXPECT_EQ(summary->inGame, c.expected.inGame);
            EXPECT_EQ(summary->disconnects, c.expected.disconnects);
        }
    }
    std::unique_ptr<History> m_history;
};

TEST_F(DaySummaryTest, ASpanCountsTheAccountsRecordsTimeInTheGameAndDisconnects)
{
    expectSpans({
        {"the whole day",
         at(12, 0, 0),
         at(13, 0, 0),
         // In the game 0:00–1:00, 1:02–3:00, 3:05–4:00, 8:01–9:00 (crashed), 10:01–11:00, 20:01–24:00.
         {{4, 1, 1, 100 + 200 + 50 + 100 + 20, 3, 250, 9}, (60 + 118 + 55 + 59 + 59 + 239) * kMinute, 3}},
        {"from the middle of a time in the game, another account playing",
         at(12, 1, 30),
         at(12, 3, 30),
         {{0, 1, 1, 200, 0, 0, 0}, (90 + 25) * kMinute, 1}},
        {"a crashed session and one given up",
         at(12, 7, 0),
         at(12, 12, 0),
         {{2, 0, 0, 150, 1, 50, 1}, (59 + 59) * kMinute, 1}},
        {"only another account in the game", at(12, 4, 0), at(12, 8, 0), {}},
        {"still in the game at the end", at(12, 20, 0), at(13, 2, 0), {{2, 0, 0, 100, 0, 0, 0}, 359 * kMinute, 0}},
    });
}

TEST_F(DaySummaryTest, ASessionStillInTheGameWhenTheProgramCrashedEndsAtItsLastRecord)
{
    m_history.reset();
    m_history = open(); // opening closes the session left open as cut off
    expectSpans({
        {"after the crash", at(12, 20, 0), at(13, 2, 0), {{2, 0, 0, 100, 0, 0, 0}, (239 + 30) * kMinute, 0}},
    });
}

TEST_F(DaySummaryTest, AWholeDaysFiguresAreTheStatisticsTotals)
{
    const Statistics stats = result(m_history->statistics({kAccount, Range::Today, at(12, 23, 0)}));
    ASSERT_TRUE(stats.ok) << shown(stats.error);
    const std::optional<DaySummary> summary = result(m_history->daySummary(kAccount, at(12, 0, 0), at(13, 0, 0)));
    ASSERT_TRUE(summary.has_value());
    const Totals& t = stats.totals;
    EXPECT_EQ(summary->figures,
              (RoutineFigures{t.battles, t.templeRuns, t.unconfirmed, t.experience, t.awards, t.coins, t.credits}));
}

TEST_F(HistoryTest, AHistoryThatCannotBeReadHasNoSummary)
{
    // A file where the history's folder should be: the history cannot be opened at all.
    const QString blocker = QDir(dir()).filePath(QStringLiteral("blocker"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    History history(History::pathIn(blocker), quick());
    EXPECT_EQ(result(history.daySummary(kAccount, at(12, 0, 0), at(13, 0, 0))), std::nullopt);
}

} // namespace
} // namespace tavrel::history::test
