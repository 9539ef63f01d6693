/*
 * Holds the SQL that builds and upgrades the history database, as one ordered list of statements
 * per schema version, handed out through two lookup functions. Store runs the first list on an
 * empty file, then the later lists in ascending order, and fills in rows only after the last of
 * them. Order counts inside a list too, since a table has to exist before its index. A file that
 * has reached a version does not run that version's list again, so an edit to an existing list
 * reaches only files below it; files already there need a new version.
 */
#include "history/schema.h"

#include <array>

namespace tavrel::history {

namespace {

// Enum fields are stored as the ASCII codes of records.h, texts as UTF-8, times as epoch ms.
constexpr std::array kVersion1 = {
    R"(CREATE TABLE battles (
        id INTEGER PRIMARY KEY,
        account TEXT NOT NULL,
        start_ms INTEGER NOT NULL,
        end_ms INTEGER NOT NULL,
        map_id TEXT NOT NULL,
        map_name TEXT NOT NULL,
        monster_id TEXT NOT NULL,
        monster_name TEXT NOT NULL,
        mode TEXT NOT NULL,
        healing TEXT NOT NULL,
        fighter_name TEXT NOT NULL,
        fighter_species INTEGER NOT NULL,
        fighter_level_before INTEGER NOT NULL,
        fighter_exp_before INTEGER NOT NULL,
        fighter_next_level_exp INTEGER NOT NULL,
        fighter_level_after INTEGER NOT NULL,
        fighter_exp_after INTEGER NOT NULL,
        lead_name TEXT NOT NULL,
        lead_species INTEGER NOT NULL,
        lead_level_before INTEGER NOT NULL,
        lead_exp_before INTEGER NOT NULL,
        lead_next_level_exp INTEGER NOT NULL,
        lead_level_after INTEGER NOT NULL,
        lead_exp_after INTEGER NOT NULL,
        ended_by TEXT NOT NULL))",        "CREATE INDEX battles_time ON battles(end_ms)",
    R"(CREATE TABLE temple_runs (
        id INTEGER PRIMARY KEY,
        account TEXT NOT NULL,
        variant TEXT NOT NULL,
        start_ms INTEGER NOT NULL,
        end_ms INTEGER NOT NULL,
        lead_name TEXT NOT NULL,
        lead_species INTEGER NOT NULL,
        lead_level_before INTEGER NOT NULL,
        lead_exp_before INTEGER NOT NULL,
        lead_next_level_exp INTEGER NOT NULL,
        lead_level_after INTEGER NOT NULL,
        lead_exp_after INTEGER NOT NULL))",    "CREATE INDEX temple_runs_time ON temple_runs(end_ms)",
    R"(CREATE TABLE awards (
        id INTEGER PRIMARY KEY,
        account TEXT NOT NULL,
        at_ms INTEGER NOT NULL,
        project TEXT NOT NULL,
        message TEXT NOT NULL,
        coins INTEGER NOT NULL,
        credits INTEGER NOT NULL,
        stamina INTEGER NOT NULL,
        wisdom INTEGER NOT NULL,
        charm INTEGER NOT NULL))",         "CREATE INDEX awards_time ON awards(at_ms)",
    R"(CREATE TABLE session_events (
        id INTEGER PRIMARY KEY,
        account TEXT NOT NULL,
        at_ms INTEGER NOT NULL,
        kind TEXT NOT NULL,
        detail TEXT NOT NULL))", "CREATE INDEX session_events_time ON session_events(at_ms)",
    R"(CREATE TABLE job_events (
        id INTEGER PRIMARY KEY,
        account TEXT NOT NULL,
        at_ms INTEGER NOT NULL,
        job TEXT NOT NULL,
        action TEXT NOT NULL,
        reason TEXT NOT NULL,
        detail TEXT NOT NULL))",     "CREATE INDEX job_events_time ON job_events(at_ms)",
};

// SQLite accepts a NOT NULL column on an existing table only with a non-null default, so
// exp_gained starts at 0, while day, hour and session stay NULL in old rows until
// Store::replayRows sets them. Days are numbers of the form year * 10000 + month * 100 + day: 5
// March 2024 is 20240305. A session is inserted with just its account, start and last time, so the
// defaults here make it 'open' with zero counts. The primary key of hourly is the conflict target
// by which Store adds to an existing hour instead of inserting a second row.
constexpr std::array kVersion2 = {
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
    R"(CREATE TABLE sessions (
        id INTEGER PRIMARY KEY,
        account TEXT NOT NULL,
        start_ms INTEGER NOT NULL,
        end_ms INTEGER,
        last_ms INTEGER NOT NULL,
        ended TEXT NOT NULL DEFAULT 'open',
        battles INTEGER NOT NULL DEFAULT 0,
        temple_runs INTEGER NOT NULL DEFAULT 0,
        exp_gained INTEGER NOT NULL DEFAULT 0,
        awards INTEGER NOT NULL DEFAULT 0,
        disconnects INTEGER NOT NULL DEFAULT 0,
        stop_reason TEXT,
        stop_detail TEXT NOT NULL DEFAULT ''))",
    "CREATE INDEX sessions_account_last ON sessions(account, last_ms)",
    "CREATE INDEX sessions_open ON sessions(ended) WHERE ended = 'open'",
    R"(CREATE TABLE hourly (
        account TEXT NOT NULL,
        local_day INTEGER NOT NULL,
        local_hour INTEGER NOT NULL,
        battles INTEGER NOT NULL DEFAULT 0,
        temple_runs INTEGER NOT NULL DEFAULT 0,
        exp_gained INTEGER NOT NULL DEFAULT 0,
        awards INTEGER NOT NULL DEFAULT 0,
        coins INTEGER NOT NULL DEFAULT 0,
        credits INTEGER NOT NULL DEFAULT 0,
        stamina INTEGER NOT NULL DEFAULT 0,
        wisdom INTEGER NOT NULL DEFAULT 0,
        charm INTEGER NOT NULL DEFAULT 0,
        PRIMARY KEY (account, local_day, local_hour)) WITHOUT ROWID)",
    R"(CREATE TABLE lead_progress (
        id INTEGER PRIMARY KEY,
        account TEXT NOT NULL,
        at_ms INTEGER NOT NULL,
        species INTEGER NOT NULL,
        name TEXT NOT NULL,
        level INTEGER NOT NULL,
        exp INTEGER NOT NULL,
        level_up INTEGER NOT NULL))",
    "CREATE INDEX lead_progress_time ON lead_progress(account, at_ms)",
    "CREATE INDEX lead_progress_pet ON lead_progress(account, species, name, at_ms)",
    "CREATE INDEX lead_progress_level_ups ON lead_progress(account, species, name, at_ms) WHERE level_up = 1",
};

// Only temple_runs gains ended_by, as battles has had it since version 1. The new column lands at
// the end of the table, which does no harm because Store's inserts and selects name their columns.
// The two unconfirmed counters must exist before any row is replayed, since the statements that
// count a record write to them even when the file comes from version 1.
constexpr std::array kVersion3 = {
    // The code of BattleEnd::Report.
    "ALTER TABLE temple_runs ADD COLUMN ended_by TEXT NOT NULL DEFAULT 'report'",
    "ALTER TABLE sessions ADD COLUMN unconfirmed INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE hourly ADD COLUMN unconfirmed INTEGER NOT NULL DEFAULT 0",
};

// The routine runs. A file that had none starts without them: nothing older is filled in.
constexpr std::array kVersion4 = {
    R"(CREATE TABLE routine_events (
        id INTEGER PRIMARY KEY,
        account TEXT NOT NULL,
        at_ms INTEGER NOT NULL,
        run_ms INTEGER NOT NULL,
        action TEXT NOT NULL,
        origin TEXT NOT NULL,
        step INTEGER NOT NULL,
        step_title TEXT NOT NULL,
        cycles INTEGER NOT NULL,
        detail TEXT NOT NULL,
        session_id INTEGER))",
    "CREATE INDEX routine_events_time ON routine_events(at_ms)",
    "CREATE INDEX routine_events_run ON routine_events(account, run_ms)",
};

} // namespace

// Store::createVersion1 runs these in one transaction and then sets user_version to 1. No
// statement has IF NOT EXISTS, so a file that already holds these tables makes the first one fail.
// The span points into a static array and stays valid for the whole program.
std::span<const char* const> schemaVersion1()
{
    return kVersion1;
}

// Store::migrate asks for each version above the file's own: a file at version 2 gets the lists of
// 3 and 4, in that order.
std::span<const char* const> schemaChanges(int version)
{
    switch (version) {
    // The one list whose new columns need every old row replayed, which happens when the file
    // started below version 2.
    case 2:
        return kVersion2;
    case 3:
        return kVersion3;
    // Adds only a new table and its indexes, so migrate has no fill-in step for it.
    case 4:
        return kVersion4;
    // An empty list is not an error to migrate, which runs nothing and still stamps kSchemaVersion
    // on the file. Raising that constant therefore needs a new case here as well, or the new
    // statements are skipped without notice.
    default:
        return {};
    }
}

} // namespace tavrel::history
