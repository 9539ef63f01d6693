#pragma once

#include <span>

namespace tavrel::history {

// The shape of history.sqlite, numbered in PRAGMA user_version. A file is created as version 1
// and migrated one version at a time, so a fresh file and an old one take the same road: the
// statements of each version in turn, then what each version fills in, in turn.
//
// Version 1: one table per record kind (battles, temple_runs, awards, session_events,
// job_events), each with its time index; the columns are the records' fields.
// Version 2: what the statistics read without scanning a year of rows: per record the local day
// and hour, the lead pet's experience gain and the session it belongs to; the tables sessions
// (one row per session with its running counts), hourly (counts and sums per account, local day
// and hour) and lead_progress (the lead pet after every battle and temple run, with level-ups
// marked), and their indexes.
// Version 3: a battle cycle or temple run that ended without the server's battle-over report is
// unconfirmed: temple_runs gains ended_by (the rows before count as reported), sessions and hourly
// count confirmed runs only in battles, temple_runs and exp_gained and the others in unconfirmed,
// and lead_progress keeps confirmed runs only.
// Version 4: routine_events, the routine runs' events with their session, indexed by time and by
// account and run.
inline constexpr int kSchemaVersion = 4;

// The statements that make an empty file version 1.
std::span<const char* const> schemaVersion1();
// The statements that turn version `version` - 1 into `version` (2 or later) before the rows are
// filled in for it; empty for any other version.
std::span<const char* const> schemaChanges(int version);

} // namespace tavrel::history
