// Files of the earlier shapes (versions 1 to 3), as earlier programs wrote them, are migrated in
// place.
#include "historyfixture.h"

#include "history/connection.h"
#include "history/schema.h"

#include <QDir>
#include <QFileInfo>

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

// Writes the file by plain SQL, without History, so it has nothing that later versions keep beside
// the rows: no sessions, no sums by hour, no gains. The migration has to work those out from the
// rows. A failed ASSERT leaves this function but not the test that called it.
void makeVersion1File(const QString& path)
{
    Connection connection(path, 1000ms);
    ASSERT_TRUE(connection.open());
    QSqlDatabase& db = connection.database();
    // SQLite gives a new file user_version 0; the last of these statements marks it as version 1.
    for (const char* sql : kVersion1) {
        ASSERT_FALSE(execute(db, QString::fromUtf8(sql)).isValid()) << sql;
    }
    // The marker %3 fills two columns, the lead's level and experience before the battle, which is
    // why it is given as one text such as "41, 100". Each arg() replaces the lowest marker still
    // left, so the calls must follow the order of the numbers. The fixed values repeat those of
    // battle() and pet() in the fixture, so a row read back can be compared with a record built
    // there.
    const QString battle = QStringLiteral(
        "INSERT INTO battles VALUES (NULL, '10001', %1, %2, '101', '王国城堡', '3', '绒绒兔', 'proxy', 'hospital', "
        "'炎帝兽', 88, 95, 100, 240352, 95, 100, '小焰龙', 7, %3, 1000, %4, %5, 'report')");
    // One session from 9:00 to 10:09. The first battle gains 400 - 100 = 300; the second goes from
    // 41/900 to 42/50 and gains 100 + 50 = 150, with a level-up.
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

// Opening the old file is what migrates it. One battle is then recorded in the usual way, so the
// totals below mix migrated rows with a new one and come out right only if both are counted alike.
TEST_F(HistoryTest, AVersion1FileIsMigratedWithItsRowsKept)
{
    makeVersion1File(path());
    {
        auto history = open();
        // This battle gains 250 - 50 = 200. It comes the day after the old session ended and has
        // no sign-in before it, so it is expected to start a session of its own.
        history->recordBattle(battle(at(13, 8, 0), pet("小焰龙", 42, 50, 42, 250)));
        // Records are queued for writing; once flush() has returned true, the battle is in the
        // file and the statistics can count it.
        ASSERT_TRUE(history->flush(10s));

        // The statistics see the old rows as if they had been recorded by this program.
        const Statistics stats = result(history->statistics({kAccount, Range::All, at(13, 20, 0)}));
        ASSERT_TRUE(stats.ok) << shown(stats.error);
        EXPECT_EQ(stats.totals.battles, 3);
        // In order: the battle at 9:10, the level-up at 9:30 in its two parts, and the new battle,
        // 650 together.
        EXPECT_EQ(stats.totals.experience, 300 + (100 + 50) + 200);
        EXPECT_EQ(stats.totals.awards, 1);
        EXPECT_EQ(stats.totals.credits, 3);
        // The index is the local hour of the day. The battles at 9:10 and 9:30 fall into hour 9,
        // the new one at 8:00 does not.
        EXPECT_EQ(stats.hours[9].battles, 2);
        ASSERT_EQ(stats.levelUps.size(), 1u);
        EXPECT_EQ(stats.levelUps[0].at, at(12, 9, 30));
        ASSERT_EQ(stats.sessions.size(), 2u);
        // Sessions come newest first, so the migrated one is second, after the one the new battle
        // started.
        const SessionRow& old = stats.sessions[1];
        EXPECT_EQ(old.start, at(12, 9, 0));
        // The end is the time of the program_end event, not that of the last battle or award.
        EXPECT_EQ(old.end, at(12, 10, 9));
        EXPECT_EQ(old.ended, SessionEnd::ProgramEnd);
        EXPECT_EQ(old.battles, 2);
        EXPECT_EQ(old.awards, 1);
        // Version 1 had no sessions table, so the reason and its text have to be taken from the
        // stop row in job_events.
        EXPECT_EQ(old.stopReason, JobReason::Rule);
        // The file holds this text as UTF-8, while the program's interface returns it as GBK.
        EXPECT_EQ(old.stopDetail, gbk("经验满 10000"));
        EXPECT_EQ(stats.sessions[0].battles, 1);
    }
    EXPECT_EQ(queryValue(path(), QStringLiteral("PRAGMA user_version")).toInt(), kSchemaVersion);
    const std::vector<Record> records = readBack(path());
    // Six old rows and the new battle. In time order the first battle is at index 1 and the award
    // at index 3, after the sign-in and both battles.
    ASSERT_EQ(records.size(), 7u);
    EXPECT_EQ(records[1], Record(battle(at(12, 9, 10), pet("小焰龙", 41, 100, 41, 400))));
    EXPECT_EQ(records[3], Record(award(at(12, 10, 5), 120, 3)));
    // The first two gains were filled in by the migration, as version 1 had no such column; the
    // third was written with its record.
    EXPECT_EQ(queryValue(path(), QStringLiteral("SELECT group_concat(exp_gained) FROM battles")).toString(),
              QStringLiteral("300,150,200"));
}

// Version 2 as it was shipped, copied for the same reason.
constexpr const char* kVersion2Changes[] = {
    "ALTER TABLE battles ADD COLUMN local_day INTEGER",
    "ALTER TABLE battles ADD COLUMN local_hour INTEGER",
    "ALTER TABLE battles ADD COLUMN exp_gained INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE battles ADD COLUMN session_id INTEGER",
    "ALTER TABLE temple_runs ADD COLUMN local_day INTEGER",
    "ALTER TABLE temple_runs ADD COLUMN local_hour INTEGER",
    "ALTER TABLE temple_runs ADD COLUMN exp_gained INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE temple_runs ADD COLUMN session_id INTEGER",
    "ALTER TABLE awards ADD COLUMN local_day INTEGER",
    "ALTER TABLE awards ADD COLUMN local_hour INTEGER",
    "ALTER TABLE awards ADD COLUMN session_id INTEGER",
    "ALTER TABLE session_events ADD COLUMN session_id INTEGER",
    "ALTER TABLE job_events ADD COLUMN session_id INTEGER",
    "CREATE TABLE sessions (id INTEGER PRIMARY KEY, account TEXT NOT NULL, start_ms INTEGER NOT NULL, end_ms INTEGER, "
    "last_ms INTEGER NOT NULL, ended TEXT NOT NULL DEFAULT 'open', battles INTEGER NOT NULL DEFAULT 0, "
    "temple_runs INTEGER NOT NULL DEFAULT 0, exp_gained INTEGER NOT NULL DEFAULT 0, awards INTEGER NOT NULL DEFAULT 0, "
    "disconnects INTEGER NOT NULL DEFAULT 0, stop_reason TEXT, stop_detail TEXT NOT NULL DEFAULT '')",
    "CREATE INDEX sessions_account_last ON sessions(account, last_ms)",
    "CREATE INDEX sessions_open ON sessions(ended) WHERE ended = 'open'",
    "CREATE TABLE hourly (account TEXT NOT NULL, local_day INTEGER NOT NULL, local_hour INTEGER NOT NULL, "
    "battles INTEGER NOT NULL DEFAULT 0, temple_runs INTEGER NOT NULL DEFAULT 0, "
    "exp_gained INTEGER NOT NULL DEFAULT 0, awards INTEGER NOT NULL DEFAULT 0, coins INTEGER NOT NULL DEFAULT 0, "
    "credits INTEGER NOT NULL DEFAULT 0, stamina INTEGER NOT NULL DEFAULT 0, wisdom INTEGER NOT NULL DEFAULT 0, "
    "charm INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (account, local_day, local_hour)) WITHOUT ROWID",
    "CREATE TABLE lead_progress (id INTEGER PRIMARY KEY, account TEXT NOT NULL, at_ms INTEGER NOT NULL, "
    "species INTEGER NOT NULL, name TEXT NOT NULL, level INTEGER NOT NULL, exp INTEGER NOT NULL, "
    "level_up INTEGER NOT NULL)",
    "CREATE INDEX lead_progress_time ON lead_progress(account, at_ms)",
    "CREATE INDEX lead_progress_pet ON lead_progress(account, species, name, at_ms)",
    "CREATE INDEX lead_progress_level_ups ON lead_progress(account, species, name, at_ms) WHERE level_up = 1",
};

// Version 3 as it was shipped, with what it changed in the summaries of the rows below.
constexpr const char* kVersion3Changes[] = {
    "ALTER TABLE temple_runs ADD COLUMN ended_by TEXT NOT NULL DEFAULT 'report'",
    "ALTER TABLE sessions ADD COLUMN unconfirmed INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE hourly ADD COLUMN unconfirmed INTEGER NOT NULL DEFAULT 0",
    "UPDATE sessions SET battles = 1, exp_gained = 650, unconfirmed = 1",
    "UPDATE hourly SET battles = 1, exp_gained = 300, unconfirmed = 1 WHERE local_hour = 9",
    "DELETE FROM lead_progress WHERE level_up = 1",
    "PRAGMA user_version=3",
};

// A morning's rows: a battle the report confirmed (300 gained), one that spent its attacks
// without the report (the level-up, 150 gained), a temple run (350 gained) and an award, in one
// session. As version 2 they come with what that version kept beside them, which counted every
// battle cycle as a battle; version 3 counts it apart.
void makeFileWithAnUnconfirmedBattle(const QString& path, int version)
{
    // Each version's file goes into a directory that does not exist yet, and SQLite creates a
    // missing file but not a missing directory.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    Connection connection(path, 1000ms);
    ASSERT_TRUE(connection.open());
    QSqlDatabase& db = connection.database();
    // The statements are gathered in the order the file would have lived through them: the first
    // tables, the rows, then the changes of each later version. The version mark is overwritten on
    // the way, so the last one run decides what the file claims to be.
    QStringList statements;
    for (const char* sql : kVersion1) {
        statements << QString::fromUtf8(sql);
    }
    // Like the template for version 1 files, but with a sixth marker for how the battle ended.
    const QString battle = QStringLiteral(
        "INSERT INTO battles VALUES (NULL, '10001', %1, %2, '101', '王国城堡', '3', '绒绒兔', 'proxy', 'hospital', "
        "'炎帝兽', 88, 95, 100, 240352, 95, 100, '小焰龙', 7, %3, 1000, %4, %5, '%6')");
    // The rows go in before the tables are changed. These INSERTs name no columns, so they must
    // match the column count of version 1 and would fail once ALTER TABLE had added more.
    statements
        << QStringLiteral("INSERT INTO session_events VALUES (NULL, '10001', %1, 'sign_in', '')").arg(at(12, 9, 0))
        << battle.arg(at(12, 9, 10) - 20'000)
               .arg(at(12, 9, 10))
               .arg(QStringLiteral("41, 100"))
               .arg(41)
               .arg(400)
               .arg(QStringLiteral("report"))
        << battle.arg(at(12, 9, 30) - 20'000)
               .arg(at(12, 9, 30))
               .arg(QStringLiteral("41, 900"))
               .arg(42)
               .arg(50)
               .arg(QStringLiteral("attack_limit"))
        << QStringLiteral("INSERT INTO temple_runs VALUES (NULL, '10001', 'pantheon', %1, %2, '小焰龙', 7, 42, 50, "
                          "1000, 42, 400)")
               .arg(at(12, 10, 0) - 60'000)
               .arg(at(12, 10, 0))
        << QStringLiteral("INSERT INTO awards VALUES (NULL, '10001', %1, '刷智慧', '恭喜过关', 120, 3, 1, 2, 3)")
               .arg(at(12, 10, 5))
        << QStringLiteral("INSERT INTO job_events VALUES (NULL, '10001', %1, 'battle', 'stop', 'rule', '经验满')")
               .arg(at(12, 10, 8))
        << QStringLiteral("INSERT INTO session_events VALUES (NULL, '10001', %1, 'program_end', '')")
               .arg(at(12, 10, 9));
    // The conditions build on each other: a version 3 file goes through this block and the next
    // one.
    if (version >= 2) {
        for (const char* sql : kVersion2Changes) {
            statements << QString::fromUtf8(sql);
        }
        // Added columns are NULL or 0 in the rows already there, so what version 2 would have kept
        // is set by hand. The session's 800 is 300 + 150 + 350, and the two hours hold 450 and 350
        // of it. The session gets id 1, the number the rows refer to. The marker %2 stands twice
        // in its row, as the end and the last activity, and one arg() fills both.
        statements << QStringLiteral("UPDATE battles SET local_day = 20240612, local_hour = 9, session_id = 1, "
                                     "exp_gained = CASE ended_by WHEN 'report' THEN 300 ELSE 150 END")
                   << QStringLiteral("UPDATE temple_runs SET local_day = 20240612, local_hour = 10, session_id = 1, "
                                     "exp_gained = 350")
                   << QStringLiteral("UPDATE awards SET local_day = 20240612, local_hour = 10, session_id = 1")
                   << QStringLiteral("UPDATE session_events SET session_id = 1")
                   << QStringLiteral("UPDATE job_events SET session_id = 1")
                   << QStringLiteral(
                          "INSERT INTO sessions VALUES (1, '10001', %1, %2, %2, 'program_end', 2, 1, 800, 1, 0, "
                          "'rule', '经验满')")
                          .arg(at(12, 9, 0))
                          .arg(at(12, 10, 9))
                   << QStringLiteral("INSERT INTO hourly VALUES ('10001', 20240612, 9, 2, 0, 450, 0, 0, 0, 0, 0, 0), "
                                     "('10001', 20240612, 10, 0, 1, 350, 1, 120, 3, 1, 2, 3)")
                   << QStringLiteral(
                          "INSERT INTO lead_progress VALUES (NULL, '10001', %1, 7, '小焰龙', 41, 400, 0), "
                          "(NULL, '10001', %2, 7, '小焰龙', 42, 50, 1), (NULL, '10001', %3, 7, '小焰龙', 42, 400, 0)")
                          .arg(at(12, 9, 10))
                          .arg(at(12, 9, 30))
                          .arg(at(12, 10, 0))
                   << QStringLiteral("PRAGMA user_version=2");
    }
    // These changes correct sums that must already be there, so they follow the rows of version 2.
    // The unconfirmed battle's 150 is taken out: 800 becomes 650 for the session and 450 becomes
    // 300 for hour 9.
    if (version >= 3) {
        for (const char* sql : kVersion3Changes) {
            statements << QString::fromUtf8(sql);
        }
    }
    for (const QString& sql : statements) {
        ASSERT_FALSE(execute(db, sql).isValid()) << sql.toStdString();
    }
}

// The same answers are expected from three starting points: from version 1 the sums have to be
// worked out, from version 2 they have to be corrected, and from version 3 they have to be kept.
TEST_F(HistoryTest, AnOlderFileCountsAnUnconfirmedBattleApartAndTakesRoutineRuns)
{
    for (const int version : {1, 2, 3}) {
        SCOPED_TRACE(version);
        // Each version has a directory of its own, named after its number, so no file is opened on
        // top of the one before.
        const QString file = History::pathIn(QDir(dir()).filePath(QString::number(version)));
        makeFileWithAnUnconfirmedBattle(file, version);
        {
            History history(file, quick());
            // Nothing has been recorded yet, so these numbers rest on the migration alone.
            const Statistics stats = result(history.statistics({kAccount, Range::All, at(12, 20, 0)}));
            ASSERT_TRUE(stats.ok) << shown(stats.error);
            EXPECT_EQ(stats.totals.battles, 1);
            EXPECT_EQ(stats.totals.templeRuns, 1);
            // The battle that ended with attack_limit moves from the battles to this count, and
            // its 150 is missing from the experience below.
            EXPECT_EQ(stats.totals.unconfirmed, 1);
            EXPECT_EQ(stats.totals.experience, 300 + 350);
            EXPECT_EQ(stats.totals.awards, 1);
            EXPECT_EQ(stats.hours[9].battles, 1);
            EXPECT_EQ(stats.hours[9].unconfirmed, 1);
            // A version 2 file comes with 450 here, so a migration that kept the old sums would be
            // caught by this line.
            EXPECT_EQ(stats.hours[9].experience, 300);
            EXPECT_EQ(stats.hours[10].templeRuns, 1);
            EXPECT_EQ(stats.hours[10].experience, 350);
            ASSERT_EQ(stats.sessions.size(), 1u);
            const SessionRow& session = stats.sessions[0];
            EXPECT_EQ(session.battles, 1);
            EXPECT_EQ(session.templeRuns, 1);
            EXPECT_EQ(session.unconfirmed, 1);
            // The session's sum has to agree with the hours: 300 + 350.
            EXPECT_EQ(session.experience, 650);
            EXPECT_EQ(session.awards, 1);
            EXPECT_EQ(session.ended, SessionEnd::ProgramEnd);
            EXPECT_EQ(session.stopDetail, gbk("经验满"));
            // The level-up came with the unconfirmed battle: the curve leaves it out.
            EXPECT_TRUE(stats.levelUps.empty());
            // The point at 9:30 is gone although the level did rise. The curve goes from level 41
            // at 9:10 straight to level 42 at 10:00, where the temple run shows the new level.
            ASSERT_EQ(stats.levelCurve.size(), 2u);
            EXPECT_EQ(stats.levelCurve[0].at, at(12, 9, 10));
            EXPECT_EQ(stats.levelCurve[1].at, at(12, 10, 0));
            EXPECT_EQ(stats.levelCurve[1].level, 42);

            // The routine runs start empty and take new runs.
            EXPECT_TRUE(result(history.routineRuns(kAccount, 0, at(13, 0, 0))).empty());
            // A run is identified by the time it started, so its first event carries the same time
            // twice.
            history.recordRoutine(routine(at(12, 11, 0), at(12, 11, 0), RoutineAction::Start));
            ASSERT_TRUE(history.flush(10s));
            // The run has a start and no end event, which makes it unfinished.
            const auto unfinished = result(history.unfinishedRoutine(kAccount));
            ASSERT_TRUE(unfinished.has_value());
            EXPECT_EQ(unfinished->run, at(12, 11, 0));
        }
        // The block above has closed the history, so the file is looked at as the program leaves
        // it.
        EXPECT_EQ(queryValue(file, QStringLiteral("PRAGMA user_version")).toInt(), kSchemaVersion);
        const std::vector<Record> records = readBack(file);
        // Seven old rows and the routine's start. The count is checked first because the indexes
        // below depend on it, and std::get throws if the record there is of another kind.
        ASSERT_EQ(records.size(), 8u);
        EXPECT_EQ(std::get<BattleRecord>(records[1]).endedBy, BattleEnd::Report);
        // The old text attack_limit has to be read as Unconfirmed, whichever version the file
        // started from.
        EXPECT_EQ(std::get<BattleRecord>(records[2]).endedBy, BattleEnd::Unconfirmed);
        EXPECT_EQ(std::get<TempleRecord>(records[3]).endedBy, BattleEnd::Report); // runs before version 3
    }
}

} // namespace
} // namespace tavrel::history::test
