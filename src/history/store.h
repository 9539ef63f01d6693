#pragma once

#include "history/records.h"
#include "history/rows.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace tavrel::history {

// The local calendar day (yyyymmdd) and hour of a moment, as the statistics group by them.
struct LocalHour {
    int day = 0;
    int hour = 0;
};
LocalHour localHour(EpochMs at);

// The writing side of one open history file: its schema and migrations, and every record with
// what the statistics keep beside it (sessions, hourly sums, the lead pet's progress). It belongs
// to the thread that uses its connection.
class Store {
public:
    explicit Store(QSqlDatabase& database);

    // Write-ahead log, commits synced, the schema created or migrated to the current version,
    // and the sessions an earlier run left open closed as cut off. A file that is no history of
    // this program (a newer schema, or tables without a version) fails as not a database.
    QSqlError prepare();

    // One record in a transaction of its own, committed before this returns.
    QSqlError write(const Record& record);
    // One record inside the caller's transaction (begin/commit), for writing many at once.
    QSqlError insert(const Record& record);
    QSqlError begin();
    QSqlError commit();
    void rollback();

    // Caps the file at this many pages (0: SQLite's own maximum); a write past it fails as a
    // full disk does.
    QSqlError setMaxPageCount(std::int64_t pages);

private:
    struct Derived {
        LocalHour local;
        std::int64_t expGained = 0;
        qint64 sessionId = 0;
        bool confirmed = true; // a battle or temple run the battle-over report ended, or another record
    };

    QSqlError createVersion1();
    // From version `from` (1 or later) to the current one, in the caller's transaction.
    QSqlError migrate(int from);
    // Version 2 fills in the rows' local hour, gain and session, and the summaries, by replaying
    // every row as a new record.
    QSqlError replayRows();
    // Version 3 counts confirmed runs apart: the summaries' counts of runs are taken again from
    // the rows.
    QSqlError recountRuns();
    QSqlError inTransaction(const std::function<QSqlError()>& work);
    // Runs the statement kept in `slot`, prepared on first use, with these values bound.
    QSqlError run(std::optional<QSqlQuery>& slot, const QString& sql, const QVariantList& values);
    QSqlError prepareIn(std::optional<QSqlQuery>& slot, const QString& sql);
    // Prepares every statement a record's write runs: a file whose tables do not fit them is found
    // at opening, not by every record failing (and being dropped) one after another.
    QSqlError prepareWrites();

    // The session the record belongs to, opening or cutting off sessions as it says.
    QSqlError enterSession(const Record& record, qint64& sessionId);
    // What is kept beside the record: session counts, hourly sums, the lead pet's progress, the
    // session's end.
    QSqlError addToSummaries(const Record& record, const Derived& derived);
    Derived derive(const Record& record, qint64 sessionId) const;

    QSqlDatabase& m_db;
    std::map<std::string, qint64> m_openSessions; // account → open session id
    std::array<std::optional<QSqlQuery>, kKinds.size()> m_insert;
    std::array<std::optional<QSqlQuery>, kKinds.size()> m_select;        // migration
    std::array<std::optional<QSqlQuery>, kKinds.size()> m_updateDerived; // migration
    std::optional<QSqlQuery> m_openSession;
    std::optional<QSqlQuery> m_cutOffSession;
    std::optional<QSqlQuery> m_countInSession;
    std::optional<QSqlQuery> m_stopInSession;
    std::optional<QSqlQuery> m_endSession;
    std::optional<QSqlQuery> m_addHourly;
    std::optional<QSqlQuery> m_addProgress;
};

} // namespace tavrel::history
