/*
 * Builds the records that the history tests write and carries them into a history and back out of
 * its file. The builders take the values a test varies and fill in fixed ones for the rest, so the
 * same arguments give an equal record to compare with. HistoryTest supplies the file's path and a
 * History with short waits; record() hands it a record of any kind, and Notices gathers what it
 * reports. The two readers at the end look at the file itself.
 */
#pragma once

#include "core/gbk.h"
#include "history/history.h"

#include <QDateTime>
#include <QFuture>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

// Readable failures: Qt's strings as text.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace tavrel::history::test {

inline constexpr const char* kAccount = "10001";

// A local time in June 2024, far from any change of daylight saving time.
inline EpochMs at(int day, int hour, int minute, int second = 0)
{
    // The time is local, so the hour given here is the hour the statistics count it under,
    // whatever time zone the machine is in.
    return QDateTime(QDate(2024, 6, day), QTime(hour, minute, second)).toMSecsSinceEpoch();
}

// With the default of 1000 for the next level, 41/900 to 42/50 is a gain of 100 to finish level 41
// and 50 into level 42, 150 in all.
inline PetProgress pet(std::string_view utf8Name, int levelBefore, std::int64_t expBefore, int levelAfter,
                       std::int64_t expAfter, std::int64_t nextLevelExp = 1000, int species = 7)
{
    return {gbk(utf8Name), species, levelBefore, expBefore, nextLevelExp, levelAfter, expAfter};
}

inline BattleRecord battle(EpochMs end, PetProgress lead, std::string account = kAccount)
{
    BattleRecord record;
    record.account = std::move(account);
    record.start = end - 20'000;
    record.end = end;
    record.mapId = "101";
    record.mapName = gbk("王国城堡");
    record.monsterId = "3";
    record.monsterName = gbk("绒绒兔");
    record.mode = BattleMode::Proxy;
    record.healing = Healing::Hospital;
    // The fighter's level and experience stay the same, so what a battle gains comes from its lead
    // alone.
    record.fighter = pet("炎帝兽", 95, 100, 95, 100, 240352, 88);
    record.lead = std::move(lead);
    record.endedBy = BattleEnd::Report;
    return record;
}

inline TempleRecord temple(EpochMs end, PetProgress lead, std::string account = kAccount)
{
    return {std::move(account), TempleVariant::Pantheon, end - 60'000, end, std::move(lead)};
}

inline AwardRecord award(EpochMs at, std::int64_t coins, std::int64_t credits, std::string account = kAccount)
{
    // Here at is the parameter, which hides the function of that name. The last three values are
    // stamina, wisdom and charm, the same as in the awards the migration tests insert by hand.
    return {std::move(account), at, gbk("刷智慧"), gbk("恭喜过关"), coins, credits, 1, 2, 3};
}

inline SessionEvent session(EpochMs at, SessionEventKind kind, std::string account = kAccount)
{
    return {std::move(account), at, kind, {}};
}

inline JobEvent jobStop(EpochMs at, JobReason reason, std::string_view utf8Detail = {})
{
    return {kAccount, at, Job::Battle, JobAction::Stop, reason, gbk(utf8Detail)};
}

// A routine's event; the step's title follows from its index.
inline RoutineEvent routine(EpochMs at, EpochMs run, RoutineAction action, int step = -1, int cycles = 0,
                            std::string_view utf8Detail = {}, RoutineOrigin origin = RoutineOrigin::Schedule,
                            std::string account = kAccount)
{
    constexpr const char* kTitles[] = {"自定义单刷 绒绒兔", "高速代刷 英雄神殿", "刷学分奇林贝 智慧"};
    // A step of -1 means the event concerns the whole run and has no title. The remainder keeps
    // larger indexes within the three titles: step 4 gets the second.
    return {
        std::move(account), at, run, action, origin, step, step < 0 ? std::string() : gbk(kTitles[step % 3]), cycles,
        gbk(utf8Detail)};
}

inline void record(History& history, const Record& r)
{
    std::visit(
        [&](const auto& value) {
            using R = std::decay_t<decltype(value)>;
            // The last branch takes whatever the others leave, so a new kind of record needs its
            // own branch before it.
            if constexpr (std::is_same_v<R, BattleRecord>) {
                history.recordBattle(value);
            } else if constexpr (std::is_same_v<R, TempleRecord>) {
                history.recordTemple(value);
            } else if constexpr (std::is_same_v<R, AwardRecord>) {
                history.recordAward(value);
            } else if constexpr (std::is_same_v<R, SessionEvent>) {
                history.recordSession(value);
            } else if constexpr (std::is_same_v<R, JobEvent>) {
                history.recordJob(value);
            } else {
                history.recordRoutine(value);
            }
        },
        r);
}

// A GBK text as the test's output shows it.
inline std::string shown(const std::string& gbkText)
{
    return gbkToUtf8(gbkText);
}

template <class T> T result(QFuture<T> future)
{
    // Blocks until the answer is there. A cancelled future has no result to take, so the test is
    // marked failed and gets an empty T to go on with.
    future.waitForFinished();
    EXPECT_FALSE(future.isCanceled());
    return future.isCanceled() ? T{} : future.result();
}

// Notices of a history, as they arrive on this thread.
struct Notices {
    explicit Notices(History& history)
    {
        // The connection keeps a pointer to this object and has no context object to end it, so
        // the history must send nothing more once this object is gone.
        QObject::connect(&history, &History::notice,
                         [this](Notice kind, const std::string& text) { received.emplace_back(kind, text); });
    }
    bool waitFor(std::size_t count, int timeoutMs = 10000)
    {
        // Runs the event loop while it waits, so that queued notices can be delivered. The count
        // is of the notices since construction: waitFor(2) after waitFor(1) waits for one more.
        return QTest::qWaitFor([&] { return received.size() >= count; }, timeoutMs);
    }
    std::vector<std::pair<Notice, std::string>> received;
};

class HistoryTest : public ::testing::Test {
protected:
    QString path() const { return History::pathIn(m_dir.path()); }
    QString dir() const { return m_dir.path(); }
    static HistoryOptions quick()
    {
        HistoryOptions options;
        options.busyTimeout = std::chrono::milliseconds(100);
        options.firstRetry = std::chrono::milliseconds(20);
        options.lastRetry = std::chrono::milliseconds(100);
        return options;
    }
    std::unique_ptr<History> open(const HistoryOptions& options = quick())
    {
        return std::make_unique<History>(path(), options);
    }

private:
    // GoogleTest makes a new fixture for each test, so no test finds another's file; the directory
    // is deleted with the fixture.
    QTemporaryDir m_dir;
};

// Every record of the file, read back in time order through a connection of the test's own.
std::vector<Record> readBack(const QString& path);
// The first column of a one-row query on the file.
QVariant queryValue(const QString& path, const QString& sql);

} // namespace tavrel::history::test
