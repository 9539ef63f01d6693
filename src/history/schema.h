#pragma once

#include <span>

namespace tavrel::history {

// The shape of history.sqlite, numbered in PRAGMA user_version. A file is created as version 1
// and migrated one version at a time, so a fresh file and an old one take the same road.
//
// Version 1: one table per record kind (battles, temple_runs, awards, session_events,
// job_events), each with its time index; the columns are the records' fields.
// Version 2: what the statistics read without scanning a year of rows: per record the local day
// and hour, the lead pet's experience gain and the session it belongs to; the tables sessions
// (one row per session with its running counts), hourly (counts and sums per account, local day
// and hour) and lead_progress (the lead pet after every battle and temple run, with level-ups
// marked), and their indexes.
inline constexpr int kSchemaVersion = 2;

// The statements that make an empty file version 1 (kept for the migration tests too).
std::span<const char* const> schemaVersion1();
// The statements that turn version 1 into version 2 before its rows are replayed.
std::span<const char* const> schemaVersion2Changes();

} // namespace tavrel::history
