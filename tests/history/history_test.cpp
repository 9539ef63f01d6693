// Writing the history: what goes in comes back, nothing is lost at close, and a bad file or a
// full disk is reported once while the program goes on.
#include "historyfixture.h"

#include "history/schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

namespace tavrel::history::test {
namespace {

using namespace std::chrono_literals;

std::vector<Record> aDayOfRecords()
{
    BattleRecord levelUp = battle(at(12, 9, 30), pet("小焰龙", 41, 900, 42, 50));
    levelUp.mode = BattleMode::Solo;
    levelUp.healing = Healing::InPlace;
    levelUp.endedBy = BattleEnd::Unconfirmed;
    TempleRecord hero = temple(at(12, 10, 0), pet("小焰龙", 42, 50, 42, 400));
    hero.variant = TempleVariant::HeroTemple;
    TempleRecord unreported = temple(at(12, 10, 2), pet("小焰龙", 42, 400, 42, 450));
    unreported.endedBy = BattleEnd::Unconfirmed;
    const EpochMs run = at(12, 9, 2, 30);
    return {
        session(at(12, 9, 0), SessionEventKind::SignIn),
        session(at(12, 9, 1), SessionEventKind::Welcome),
        JobEvent{kAccount, at(12, 9, 2), Job::Battle, JobAction::Start, JobReason::Click, {}},
        routine(run, run, RoutineAction::Start, -1, 0, {}, RoutineOrigin::CommandLine),
        routine(at(12, 9, 3), run, RoutineAction::StepStart, 0, 0, {}, RoutineOrigin::CommandLine),
        battle(at(12, 9, 10), pet("小焰龙", 41, 100, 41, 400)),
        routine(at(12, 9, 10, 30), run, RoutineAction::StepProgress, 0, 1, {}, RoutineOrigin::CommandLine),
        levelUp,
        routine(at(12, 9, 31), run, RoutineAction::StepEnd, 0, 2, "完成", RoutineOrigin::CommandLine),
        hero,
        unreported,
        award(at(12, 10, 5), 120, 3),
        SessionEvent{kAccount, at(12, 10, 6), SessionEventKind::ConnectionLost, gbk("连接被关闭")},
        session(at(12, 10, 7), SessionEventKind::Reconnected),
        jobStop(at(12, 10, 8), JobReason::Rule, "经验满 10000"),
        routine(at(12, 10, 8, 30), run, RoutineAction::End, -1, 0, "程序结束", RoutineOrigin::CommandLine),
        session(at(12, 10, 9), SessionEventKind::ProgramEnd),
    };
}

TEST_F(HistoryTest, RecordsComeBackAsTheyWereWritten)
{
    const std::vector<Record> records = aDayOfRecords();
    {
        auto history = open();
        for (const Record& r : records) {
            record(*history, r);
        }
        ASSERT_TRUE(history->flush(10s));
    }
    EXPECT_EQ(readBack(path()), records);
    // Texts are stored as UTF-8, whatever the program's own code page.
    EXPECT_EQ(queryValue(path(), QStringLiteral("SELECT lead_name FROM battles LIMIT 1")).toString(),
              QStringLiteral("小焰龙"));
    EXPECT_EQ(queryValue(path(), QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    EXPECT_EQ(queryValue(path(), QStringLiteral("PRAGMA user_version")).toInt(), kSchemaVersion);
    // What the statistics keep beside the records: one session with its counts, the gains of the
    // confirmed runs (the level-up's battle and the second temple run are not).
    EXPECT_EQ(queryValue(path(), QStringLiteral("SELECT count(*) FROM sessions")).toInt(), 1);
    EXPECT_EQ(queryValue(path(), QStringLiteral("SELECT battles || ' ' || temple_runs || ' ' || unconfirmed || ' ' || "
                                                "exp_gained || ' ' || awards || ' ' || disconnects || ' ' || ended || "
                                                "' ' || stop_reason FROM sessions"))
                  .toString(),
              QStringLiteral("1 1 2 650 1 1 program_end rule"));
    EXPECT_EQ(queryValue(path(), QStringLiteral("SELECT group_concat(level || ' ' || level_up, ',') "
                                                "FROM (SELECT * FROM lead_progress ORDER BY id)"))
                  .toString(),
              QStringLiteral("41 0,42 0"));
}

TEST_F(HistoryTest, ClosingWritesWhatIsQueued)
{
    constexpr int kCount = 200;
    {
        auto history = open();
        for (int i = 0; i < kCount; ++i) {
            history->recordBattle(battle(at(12, 9, 0, 0) + i * 1000, pet("小焰龙", 41, i, 41, i + 1)));
        }
    }
    EXPECT_EQ(readBack(path()).size(), std::size_t{kCount});
}

TEST_F(HistoryTest, ASessionLeftOpenIsCutOffAtItsLastRecord)
{
    {
        auto history = open();
        history->recordSession(session(at(12, 9, 0), SessionEventKind::SignIn));
        history->recordBattle(battle(at(12, 9, 5), pet("小焰龙", 41, 0, 41, 10)));
    }
    {
        auto reopened = open();
        reopened->recordSession(session(at(12, 11, 0), SessionEventKind::SignIn));
        ASSERT_TRUE(reopened->flush(10s));
    }
    // The first run's session ends at its battle; the second's stays open until the next opening.
    EXPECT_EQ(queryValue(path(), QStringLiteral("SELECT group_concat(ended || ' ' || coalesce(end_ms - start_ms, '-'), "
                                                "',') FROM (SELECT * FROM sessions ORDER BY id)"))
                  .toString(),
              QStringLiteral("cut_off 300000,open -"));
}

struct SetAsideCase {
    const char* name;
    const char* asideMark;
    // Makes the file unusable; returns what has to live while the history opens it.
    std::function<std::shared_ptr<void>(const QString& path)> spoil;
};

std::shared_ptr<void> writeGarbage(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(8192, 'x'));
    QFile wal(path + QStringLiteral("-wal"));
    EXPECT_TRUE(wal.open(QIODevice::WriteOnly));
    wal.write("not a log");
    return nullptr;
}

std::shared_ptr<void> holdExclusiveLock(const QString& path)
{
    auto connection = std::make_shared<Connection>(path, 0ms);
    EXPECT_TRUE(connection->open());
    for (const char* sql :
         {"CREATE TABLE held (x)", "PRAGMA locking_mode=EXCLUSIVE", "BEGIN EXCLUSIVE", "INSERT INTO held VALUES (1)"}) {
        EXPECT_FALSE(execute(connection->database(), QString::fromLatin1(sql)).isValid()) << sql;
    }
    return connection;
}

// The program's own file, damaged where the next record does not write: an index page of the
// awards says it is a page of another kind. Found by fuzzing: the writer went on in the file, and
// the statistics failed on every read of the awards from then on.
std::shared_ptr<void> damageAnIndexPage(const QString& path)
{
    {
        History history(path);
        history.recordAward(award(at(12, 8, 0), 30, 5));
        EXPECT_TRUE(history.flush(10s));
    }
    const qint64 pageSize = queryValue(path, QStringLiteral("PRAGMA page_size")).toLongLong();
    const qint64 page =
        queryValue(path, QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'awards_time'")).toLongLong();
    QFile file(path);
    EXPECT_TRUE(page > 1 && file.open(QIODevice::ReadWrite) && file.seek((page - 1) * pageSize));
    file.write("\x05", 1); // the kind of a table's inner page
    return nullptr;
}

// The program's own file whose header names a schema format SQLite does not know: every
// statement fails with SQLite's plain error. Found by fuzzing: the writer kept retrying the file
// and no record was ever written.
std::shared_ptr<void> spoilTheSchemaFormat(const QString& path)
{
    {
        History history(path);
        history.recordAward(award(at(12, 8, 0), 30, 5));
        EXPECT_TRUE(history.flush(10s));
    }
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadWrite) && file.seek(44));
    file.write("\x00\x00\x00\x05", 4);
    return nullptr;
}

// The program's own file whose summary of the hours lost a column every award writes (a mangled
// table definition). Found by fuzzing: each record failed on it alone and was dropped, one after
// another.
std::shared_ptr<void> renameASummaryColumn(const QString& path)
{
    {
        History history(path);
        history.recordAward(award(at(12, 8, 0), 30, 5));
        EXPECT_TRUE(history.flush(10s));
    }
    Connection connection(path, 0ms);
    EXPECT_TRUE(connection.open());
    EXPECT_FALSE(
        execute(connection.database(), QStringLiteral("ALTER TABLE hourly RENAME COLUMN wisdom TO j")).isValid());
    return nullptr;
}

TEST_F(HistoryTest, AnUnusableFileIsSetAsideAndAFreshOneStarted)
{
    const SetAsideCase cases[] = {
        {"not a database", ".corrupt-", writeGarbage},
        {"damaged away from the next record", ".corrupt-", damageAnIndexPage},
        {"a schema format SQLite does not know", ".corrupt-", spoilTheSchemaFormat},
        {"tables that do not fit the writes", ".corrupt-", renameASummaryColumn},
        {"locked by another connection", ".locked-", holdExclusiveLock},
    };
    for (const SetAsideCase& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path());
        QFile::remove(path() + QStringLiteral("-wal"));
        const auto holder = c.spoil(path());
        const QByteArray before = [&] {
            QFile file(path());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        auto history = open();
        Notices notices(*history);
        history->recordBattle(battle(at(12, 9, 0), pet("小焰龙", 41, 0, 41, 10)));
        ASSERT_TRUE(history->flush(10s));
        ASSERT_TRUE(notices.waitFor(1));
        EXPECT_EQ(notices.received[0].first, Notice::SetAside);
        const QStringList aside = QDir(dir()).entryList({QStringLiteral("history.sqlite") + c.asideMark + '*'});
        ASSERT_FALSE(aside.isEmpty());
        const QString asideName = aside.filter(QRegularExpression(QStringLiteral("\\d$"))).value(0);
        EXPECT_NE(notices.received[0].second.find(fromQString(asideName)), std::string::npos);
        // The old file is kept as it was, its log beside it.
        QFile kept(QDir(dir()).filePath(asideName));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), before);
        if (c.asideMark == std::string(".corrupt-")) {
            EXPECT_TRUE(QFileInfo::exists(kept.fileName() + QStringLiteral("-wal")));
        }
        // The fresh file has the record, and the statistics read it.
        EXPECT_EQ(readBack(path()).size(), 1u);
        const Statistics stats = result(history->statistics({kAccount, Range::All, at(12, 20, 0)}));
        EXPECT_TRUE(stats.ok) << shown(stats.error);
        EXPECT_EQ(stats.totals.battles, 1);
        history.reset();
        for (const QString& name : aside) {
            QFile::remove(QDir(dir()).filePath(name));
        }
    }
}

struct FailureCase {
    const char* name;
    std::function<void(const QString& path)> beforeOpen;
    std::function<void(History&)> afterOpen;
    std::function<void(History&, const QString& path)> unblock;
};

TEST_F(HistoryTest, AFullOrUnwritableDiskIsReportedOnceAndWritingResumes)
{
    const FailureCase cases[] = {
        {"size limit reached", [](const QString&) {},
         [](History& history) { history.setMaxPageCount(1); }, // below the file's size: it cannot grow
         [](History& history, const QString&) { history.setMaxPageCount(0); }},
        {"a directory where the file belongs", [](const QString& path) { QDir().mkpath(path); }, [](History&) {},
         [](History&, const QString& path) { QDir(path).removeRecursively(); }},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path());
        c.beforeOpen(path());
        auto history = open();
        c.afterOpen(*history);
        Notices notices(*history);
        constexpr int kCount = 50;
        for (int i = 0; i < kCount; ++i) {
            BattleRecord r = battle(at(12, 9, 0) + i * 1000, pet("小焰龙", 41, i, 41, i + 1));
            r.monsterName = std::string(2000, 'm'); // rows large enough to need new pages
            history->recordBattle(r);
        }
        ASSERT_TRUE(notices.waitFor(1));
        // More tries fail, and say nothing more: a try counts once the notice it sent is posted.
        ASSERT_TRUE(history->waitForFailedTries(3, 10s));
        QCoreApplication::sendPostedEvents();
        ASSERT_EQ(notices.received.size(), 1u);
        EXPECT_FALSE(history->flush(0ms)); // nothing was written meanwhile
        EXPECT_EQ(notices.received[0].first, Notice::WriteFailed);
        EXPECT_NE(notices.received[0].second.find(gbk("磁盘已满或不可写")), std::string::npos);

        c.unblock(*history, path());
        ASSERT_TRUE(history->flush(10s));
        ASSERT_TRUE(notices.waitFor(2));
        EXPECT_EQ(notices.received[1].first, Notice::WriteResumed);
        EXPECT_EQ(history->droppedRecords(), 0u);
        history.reset();
        EXPECT_EQ(readBack(path()).size(), std::size_t{kCount});
    }
}

TEST_F(HistoryTest, WhileTheDiskRefusesAtMostMaxQueuedRecordsWait)
{
    HistoryOptions options = quick();
    options.maxQueued = 5;
    // Records that come during the pause after a failed try are tried at its end, not only once
    // another record comes.
    options.firstRetry = options.lastRetry = 500ms;
    QDir().mkpath(path()); // the file cannot be opened at all
    auto history = open(options);
    Notices notices(*history);
    ASSERT_TRUE(notices.waitFor(1)); // the first try has failed
    for (int i = 0; i < 8; ++i) {
        history->recordBattle(battle(at(12, 9, i), pet("小焰龙", 41, 0, 41, 1)));
    }
    EXPECT_EQ(history->droppedRecords(), 3u);
    QDir(path()).removeRecursively();
    ASSERT_TRUE(history->flush(10s));
    history.reset();
    EXPECT_EQ(readBack(path()).size(), 5u);
}

TEST_F(HistoryTest, ClosingWithTheDiskStillFullDoesNotWait)
{
    HistoryOptions options = quick();
    options.firstRetry = 1h; // a retry would never come before the test's time-out
    auto history = open(options);
    history->setMaxPageCount(1);
    Notices notices(*history);
    for (int i = 0; i < 10; ++i) {
        BattleRecord r = battle(at(12, 9, i), pet("小焰龙", 41, 0, 41, 1));
        r.monsterName = std::string(2000, 'm');
        history->recordBattle(r);
    }
    ASSERT_TRUE(notices.waitFor(1));
    history.reset(); // returns: the records still queued are given up
    EXPECT_LT(readBack(path()).size(), 10u);
}

} // namespace
} // namespace tavrel::history::test
