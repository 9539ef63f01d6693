// The run history of a session on the built-in world, played through MainWindow's widgets on the
// real clock: two solo battle cycles and one farming award. The history file in the work
// directory then holds exactly those records with what the world reports of them, and the
// statistics on page 11 show them. Pictures of the statistics go next to the test program.

#include "e2e/e2efixture.h"
#include "sandbox/gamedata.h"
#include "ui/mainwindow.h"
#include "ui/rollupmenu.h"
#include "ui/statisticsview.h"

#include <QApplication>
#include <QChart>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrel::e2e {
namespace {

constexpr const char* kAccount = "10001";
constexpr int kJobTimeoutMs = 90000;

QString shotPath(const QString& name)
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir + '/' + name;
}

class HistoryEndToEnd : public ProgramOnWorld {
protected:
    QString file() const { return historyFile(); }
    std::size_t rowCount(const char* table)
    {
        const auto rows = rowsOf(file(), QStringLiteral("SELECT count(*) FROM %1").arg(QString::fromUtf8(table)));
        return rows.empty() ? 0 : rows[0].value(0).toULongLong();
    }
};

TEST_F(HistoryEndToEnd, TwoBattlesAndAnAwardAreKeptAndShown)
{
    ASSERT_NO_FATAL_FAILURE(signInAndEnter(QString::fromUtf8(kAccount), QStringLiteral("demo")));
    ASSERT_NE(program.history(), nullptr);
    const auto team = sandbox::gamedata::startingPets(kAccount);
    const auto monster = sandbox::gamedata::monstersOf(sandbox::gamedata::kStartMap).at(0);

    // Two solo battle cycles with coin healing: stopped once the second has begun.
    ASSERT_NO_FATAL_FAILURE(startSoloBattles());
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("battle", kAccount, "start ") >= 2; }, kJobTimeoutMs));
    ASSERT_NO_FATAL_FAILURE(click(control<QPushButton>("按钮3")));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return account().automation().battle().state() == JobState::Idle; }, kJobTimeoutMs));
    ASSERT_EQ(count("battle", kAccount, "won "), 2u);

    // One farming award: stopped in the cycle after it.
    ASSERT_NO_FATAL_FAILURE(openPage(3));
    ASSERT_NO_FATAL_FAILURE(pick(control<RollUpMenu>("组件_列表_学分"), 2)); // 刷体能 [夹娃娃机]
    ASSERT_NO_FATAL_FAILURE(click(control<QPushButton>("按钮4")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("farm", kAccount, "end") >= 1; }, kJobTimeoutMs));
    ASSERT_NO_FATAL_FAILURE(click(control<QPushButton>("按钮4")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return status() == QStringLiteral("已经停止刷学分"); }, kReplyTimeoutMs));

    // The history holds exactly these records.
    ASSERT_TRUE(program.history()->flush(std::chrono::seconds(10)));
    EXPECT_EQ(rowCount("battles"), 2u);
    EXPECT_EQ(rowCount("temple_runs"), 0u);
    EXPECT_EQ(rowCount("awards"), 1u);
    const auto battles = rowsOf(file(), QStringLiteral("SELECT account, map_id, monster_id, mode, healing, ended_by, "
                                                       "lead_species, lead_level_before, lead_exp_before, "
                                                       "lead_level_after, lead_exp_after, end_ms >= start_ms "
                                                       "FROM battles ORDER BY start_ms"));
    ASSERT_EQ(battles.size(), 2u);
    const int gained = 20 + 12 * monster.level; // what the world gives slot 1 for a won battle
    for (std::size_t i = 0; i < battles.size(); ++i) {
        const QStringList& b = battles[i];
        SCOPED_TRACE(b.join(' ').toStdString());
        EXPECT_EQ(b.mid(0, 7), (QStringList{kAccount, QString::number(sandbox::gamedata::kStartMap),
                                            QString::number(monster.species), "solo", "coins", "report",
                                            QString::number(team[0].species)}));
        EXPECT_EQ(b[7], QString::number(team[0].level)); // no level-up from two battles
        EXPECT_EQ(b[9], b[7]);
        EXPECT_EQ(b[10].toInt() - b[8].toInt(), gained);
        EXPECT_EQ(b[11], "1");
    }
    EXPECT_EQ(battles[0][8].toInt(), team[0].exp);
    EXPECT_EQ(battles[1][8], battles[0][10]); // the second begins where the first ended
    const auto awards = rowsOf(file(), QStringLiteral("SELECT account, project, message, coins, credits, stamina, "
                                                      "wisdom, charm FROM awards"));
    ASSERT_EQ(awards.size(), 1u);
    EXPECT_EQ(awards[0], (QStringList{kAccount, "刷体能 [夹娃娃机]", "成功获得奖励", "30", "5", "2", "0", "0"}));
    const auto jobs = rowsOf(file(), QStringLiteral("SELECT job, action, reason FROM job_events ORDER BY id"));
    const std::vector<QStringList> expectedJobs{{"battle", "start", "click"},
                                                {"battle", "stop", "click"},
                                                {"farming", "start", "click"},
                                                {"farming", "stop", "click"}};
    EXPECT_EQ(jobs, expectedJobs);
    const auto sessions = rowsOf(file(), QStringLiteral("SELECT account, kind FROM session_events ORDER BY id"));
    const std::vector<QStringList> expectedSessions{{kAccount, "sign_in"}, {kAccount, "welcome"}};
    EXPECT_EQ(sessions, expectedSessions);

    // Page 11 switches from the run log to the statistics, which show the same.
    ASSERT_NO_FATAL_FAILURE(openPage(11));
    ASSERT_NE(control<StatisticsView>("statisticsView"), nullptr);
    EXPECT_TRUE(control<QPlainTextEdit>("编辑框3")->isVisible());
    EXPECT_FALSE(control<StatisticsView>("statisticsView")->isVisible());
    QSignalSpy refreshed(control<StatisticsView>("statisticsView"), &StatisticsView::refreshed);
    ASSERT_NO_FATAL_FAILURE(click(control<QPushButton>("showStatisticsButton")));
    EXPECT_FALSE(control<QPlainTextEdit>("编辑框3")->isVisible());
    EXPECT_TRUE(control<StatisticsView>("statisticsView")->isVisible());
    ASSERT_TRUE(refreshed.wait(kReplyTimeoutMs));
    StatisticsView* statistics = control<StatisticsView>("statisticsView");
    EXPECT_TRUE(statistics->summaryText().startsWith(
        QStringLiteral("战斗 2  神殿 0  经验 %1  奖励 1  学分 5  奇林贝 30").arg(2 * gained)))
        << statistics->summaryText().toStdString();
    EXPECT_TRUE(statistics->emptyNote(statistics->levelChart()).isEmpty());
    EXPECT_TRUE(statistics->emptyNote(statistics->hourChart()).isEmpty());
    EXPECT_TRUE(statistics->emptyNote(statistics->farmingChart()).isEmpty());
    QTableWidget* table = statistics->sessionTable();
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 3)->text(), QStringLiteral("2")); // battles
    EXPECT_EQ(table->item(0, 6)->text(), QStringLiteral("1")); // awards

    const std::pair<int, const char*> tabs[] = {
        {0, "history-level.png"}, {1, "history-hours.png"}, {2, "history-farming.png"}, {3, "history-sessions.png"}};
    for (const auto& [tab, name] : tabs) {
        statistics->tabs()->setCurrentIndex(tab);
        // The chart lays out its series over a few passes of the event loop.
        QTest::qWait(300);
        EXPECT_TRUE(window()->grab().save(shotPath(QString::fromUtf8(name))));
    }

    // And back to the run log.
    ASSERT_NO_FATAL_FAILURE(click(control<QPushButton>("showLogButton")));
    EXPECT_TRUE(control<QPlainTextEdit>("编辑框3")->isVisible());
    EXPECT_FALSE(control<StatisticsView>("statisticsView")->isVisible());

    expectCleanRun(kAccount);
}

} // namespace
} // namespace tavrel::e2e
