// A file of the first shape (version 1), as an earlier program wrote it, is migrated in place.
#include "historyfixture.h"

#include "history/connection.h"

namespace tavrel::history::test {
namespace {

using namespace std::chrono_literals;

// Version 1 as it was shipped, copied here so a change to the program's own copy cannot hide a
// broken migration.
constexpr const char* kVersion1[] = {
    "CREATE TABLE battles (id INTEGER PRIMARY KEY, account TEXT NOT NULL, start_ms INTEGER NOT NULL, "
    "end_ms INTEGER NOT NULL, map_id TEXT NOT NULL, map_name TEXT NOT NULL, monster_id TEXT NOT NULL, "
    "monster_name TEXT NOT NULL, mode TEXT NOT NULL, healing TEXT NOT NULL, fighter_name TEXT NOT NULL, "
    "fighter_species INTEGER NOT NULL, fighter_level_before INTEGER NOT NULL, fighter_exp_before INTEGER NOT NULL, "
    "fighter_next_level_exp INTEGER NOT NULL, fighter_level_after INTEGER NOT NULL, "
    "fighter_exp_after INTEGER NOT NULL, lead_name TEXT NOT NULL, lead_species INTEGER NOT NULL, "
    "lead_level_before INTEGER NOT NULL, lead_exp_before INTEGER NOT NULL, lead_next_level_exp INTEGER NOT NULL, "
    "lead_level_after INTEGER NOT NULL, lead_exp_after INTEGER NOT NULL, ended_by TEXT NOT NULL)",
    "CREATE INDEX battles_time ON battles(end_ms)",
    "CREATE TABLE temple_runs (id INTEGER PRIMARY KEY, account TEXT NOT NULL, variant TEXT NOT NULL, "
    "start_ms INTEGER NOT NULL, end_ms INTEGER NOT NULL, lead_name TEXT NOT NULL, lead_species INTEGER NOT NULL, "
    "lead_level_before INTEGER NOT NULL, lead_exp_before INTEGER NOT NULL, lead_next_level_exp INTEGER NOT NULL, "
    "lead_level_after INTEGER NOT NULL, lead_exp_after INTEGER NOT NULL)",
    "CREATE INDEX temple_runs_time ON temple_runs(end_ms)",
    "CREATE TABLE awards (id INTEGER PRIMARY KEY, account TEXT NOT NULL, at_ms INTEGER NOT NULL, "
    "project TEXT NOT NULL, message TEXT NOT NULL, coins INTEGER NOT NULL, credits INTEGER NOT NULL, "
    "stamina INTEGER NOT NULL, wisdom INTEGER NOT NULL, charm INTEGER NOT NULL)",
    "CREATE INDEX awards_time ON awards(at_ms)",
    "CREATE TABLE session_events (id INTEGER PRIMARY KEY, account TEXT NOT NULL, at_ms INTEGER NOT NULL, "
    "kind TEXT NOT NULL, detail TEXT NOT NULL)",
    "CREATE INDEX session_events_time ON session_events(at_ms)",
    "CREATE TABLE job_events (id INTEGER PRIMARY KEY, account TEXT NOT NULL, at_ms INTEGER NOT NULL, "
    "job TEXT NOT NULL, action TEXT NOT NULL, reason TEXT NOT NULL, detail TEXT NOT NULL)",
    "CREATE INDEX job_events_time ON job_events(at_ms)",
    "PRAGMA user_version=1",
};

void makeVersion1File(const QString& path)
{
    Connection connection(path, 1000ms);
    ASSERT_TRUE(connection.open());
    QSqlDatabase& db = connection.database();
    for (const char* sql : kVersion1) {
        ASSERT_FALSE(execute(db, QString::fromUtf8(sql)).isValid()) << sql;
    }
    const QString battle = QStringLiteral(
        "INSERT INTO battles VALUES (NULL, '10001', %1, %2, '101', '王国城堡', '3', '绒绒兔', 'proxy', 'hospital', "
        "'炎帝兽', 88, 95, 100, 240352, 95, 100, '小焰龙', 7, %3, 1000, %4, %5, 'report')");
    const QString rows[] = {
        QStringLiteral("INSERT INTO session_events VALUES (NULL, '10001', %1, 'sign_in', '')").arg(at(12, 9, 0)),
        battle.arg(at(12, 9, 10) - 20'000).arg(at(12, 9, 10)).arg(QStringLiteral("41, 100")).arg(41).arg(400),
        battle.arg(at(12, 9, 30) - 20'000).arg(at(12, 9, 30)).arg(QStringLiteral("41, 900")).arg(42).arg(50),
        QStringLiteral("INSERT INTO awards VALUES (NULL, '10001', %1, '刷智慧', '恭喜过关', 120, 3, 1, 2, 3)")
            .arg(at(12, 10, 5)),
        QStringLiteral("INSERT INTO job_events VALUES (NULL, '10001', %1, 'battle', 'stop', 'rule', '经验满 10000')")
            .arg(at(12, 10, 8)),
        QStringLiteral("INSERT INTO session_events VALUES (NULL, '10001', %1, 'program_end', '')").arg(at(12, 10, 9)),
    };
    for (const QString& sql : rows) {
        ASSERT_FALSE(execute(db, sql).isValid()) << sql.toStdString();
    }
}

TEST_F(HistoryTest, AVersion1FileIsMigratedWithItsRowsKept)
{
    makeVersion1File(path());
    {
        auto history = open();
        history->recordBattle(battle(at(13, 8, 0), pet("小焰龙", 42, 50, 42, 250)));
        ASSERT_TRUE(history->flush(10s));

        // The statistics see the old rows as if they had been recorded by this program.
        const Statistics stats = result(history->statistics({kAccount, Range::All, at(13, 20, 0)}));
        ASSERT_TRUE(stats.ok) << shown(stats.error);
        EXPECT_EQ(stats.totals.battles, 3);
        EXPECT_EQ(stats.totals.experience, 300 + (100 + 50) + 200);
        EXPECT_EQ(stats.totals.awards, 1);
        EXPECT_EQ(stats.totals.credits, 3);
        EXPECT_EQ(stats.hours[9].battles, 2);
        ASSERT_EQ(stats.levelUps.size(), 1u);
        EXPECT_EQ(stats.levelUps[0].at, at(12, 9, 30));
        ASSERT_EQ(stats.sessions.size(), 2u);
        const SessionRow& old = stats.sessions[1];
        EXPECT_EQ(old.start, at(12, 9, 0));
        EXPECT_EQ(old.end, at(12, 10, 9));
        EXPECT_EQ(old.ended, SessionEnd::ProgramEnd);
        EXPECT_EQ(old.battles, 2);
        EXPECT_EQ(old.awards, 1);
        EXPECT_EQ(old.stopReason, JobReason::Rule);
        EXPECT_EQ(old.stopDetail, gbk("经验满 10000"));
        EXPECT_EQ(stats.sessions[0].battles, 1);
    }
    EXPECT_EQ(queryValue(path(), QStringLiteral("PRAGMA user_version")).toInt(), 2);
    const std::vector<Record> records = readBack(path());
    ASSERT_EQ(records.size(), 7u);
    EXPECT_EQ(records[1], Record(battle(at(12, 9, 10), pet("小焰龙", 41, 100, 41, 400))));
    EXPECT_EQ(records[3], Record(award(at(12, 10, 5), 120, 3)));
    EXPECT_EQ(queryValue(path(), QStringLiteral("SELECT group_concat(exp_gained) FROM battles")).toString(),
              QStringLiteral("300,150,200"));
}

} // namespace
} // namespace tavrel::history::test
