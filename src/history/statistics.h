#pragma once

#include "history/records.h"

#include <QDate>
#include <QFuture>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrel::history {

// Today, the last seven calendar days (today included), or everything recorded.
enum class Range { Today, Week, All };

struct StatisticsRequest {
    std::string account; // empty: the account of the most recent session
    Range range = Range::Today;
    EpochMs now = 0;       // the range ends here and its days are counted back from here
    int curvePoints = 300; // at most this many points on the level curve
};

// Battles and temple runs count only when the server's battle-over report confirmed them; a cycle
// that ended without it is counted apart as unconfirmed, and the experience its lead pet may have
// gained is not counted.

// The lead pet at the end of a confirmed battle or temple run.
struct LevelPoint {
    EpochMs at = 0;
    int level = 0;
    std::int64_t exp = 0;
};

// Activity in one hour of the day (local time), summed over the days of the range. An active
// day is one on which battles, temple runs or unconfirmed cycles were recorded in that hour;
// dividing by it gives the rate of an hour the program was at work.
struct HourOfDay {
    std::int64_t experience = 0; // gained by the lead pet in confirmed battles and temple runs
    int battles = 0;
    int templeRuns = 0;
    int unconfirmed = 0;
    int activeDays = 0;

    double experiencePerHour() const { return activeDays == 0 ? 0.0 : double(experience) / activeDays; }
    double battlesPerHour() const { return activeDays == 0 ? 0.0 : double(battles) / activeDays; }
};

struct FarmingDay {
    QDate day; // local
    int awards = 0;
    std::int64_t coins = 0;
    std::int64_t credits = 0;
    std::int64_t stamina = 0;
    std::int64_t wisdom = 0;
    std::int64_t charm = 0;
};

// A session runs from a sign-in (or a welcome, or any record, when none of its account is open)
// to the program's end. One that never saw the program end (the program crashed or the machine
// went down) is closed as cut off at its last record, when the history is opened next time or
// when the next sign-in of its account comes.
enum class SessionEnd { Open, ProgramEnd, CutOff };

struct SessionRow {
    EpochMs start = 0;
    EpochMs end = 0; // the program end, or the last record of an open or cut-off session
    SessionEnd ended = SessionEnd::Open;
    int battles = 0;
    int templeRuns = 0;
    int unconfirmed = 0;
    std::int64_t experience = 0;
    int awards = 0;
    int disconnects = 0;
    bool jobStopped = false; // whether a job stopped in the session; the last stop's reason:
    JobReason stopReason = JobReason::Click;
    std::string stopDetail; // GBK

    EpochMs duration() const { return end - start; }
};

struct Totals {
    int battles = 0;
    int templeRuns = 0;
    std::int64_t experience = 0;
    int awards = 0;
    std::int64_t coins = 0;
    std::int64_t credits = 0;
    int unconfirmed = 0;
};

struct Statistics {
    bool ok = false;
    std::string error; // GBK, when not ok
    std::string account;
    Range range = Range::Today;
    EpochMs from = 0; // the range as queried
    EpochMs to = 0;
    // The pet that led at the last confirmed run of the range, and its progress; other pets that led
    // earlier are left out so the curve stays one pet's.
    std::string leadPetName; // GBK
    int leadPetSpecies = 0;
    std::vector<LevelPoint> levelCurve; // in time order, thinned to about curvePoints
    std::vector<LevelPoint> levelUps;   // the records on which that pet reached a new level
    std::array<HourOfDay, 24> hours{};
    std::vector<FarmingDay> farming;  // days with awards, in order
    std::vector<SessionRow> sessions; // newest first, those that touch the range
    Totals totals;
};

struct ExportRequest {
    QString path;        // the CSV file to write
    std::string account; // empty: every account
    EpochMs from = 0;    // records that start in [from, to)
    EpochMs to = 0;
};

struct ExportResult {
    bool ok = false;
    int rows = 0;      // records written, the header row not counted
    std::string error; // GBK, when not ok
};

// What the account's records of a span of time say, counted as the statistics count them: confirmed
// battles and temple runs with the experience their lead pet gained, the unconfirmed cycles apart,
// and the awards of credit farming.
struct RoutineFigures {
    int battles = 0;
    int templeRuns = 0;
    int unconfirmed = 0;
    std::int64_t experience = 0;
    int awards = 0;
    std::int64_t coins = 0;
    std::int64_t credits = 0;

    RoutineFigures& operator+=(const RoutineFigures& other);
    bool operator==(const RoutineFigures&) const = default;
};

// What an account's day (or any span) brought, for its summary: the records of [from, to) counted as
// a routine's figures are, how long it was in the game then and how often its connection was lost.
struct DaySummary {
    RoutineFigures figures; // counted exactly as a routine's figures of a span are counted
    EpochMs inGame = 0;     // time in [from, to) the account was in the game
    int disconnects = 0;    // connections lost in [from, to)
    bool operator==(const DaySummary&) const = default;
};

// One step of a routine run, from its first event to its end. The figures are the account's records
// in [start, end): a step that never ended (the program ended in it, or it still runs) reaches to
// the next step's start, else through the run's end or last event.
struct RoutineStepRun {
    int index = 0;
    std::string title; // GBK
    EpochMs start = 0;
    EpochMs end = 0;
    bool ended = false;
    std::string detail; // GBK: how it ended
    int cycles = 0;     // the latest count of its progress or end
    RoutineFigures figures;
};

struct RoutineRun {
    EpochMs start = 0; // the run's id
    EpochMs end = 0;   // its End, or its last event while it has none
    bool ended = false;
    RoutineOrigin origin = RoutineOrigin::Click;
    std::string detail;                // GBK: how it ended
    std::vector<RoutineStepRun> steps; // in the order they began
    RoutineFigures figures;            // its steps' together
};

// A run the program ended or crashed in, to be taken up again: the step that was running (or the one
// after the last that ended), and the cycles done in it.
struct UnfinishedRoutine {
    EpochMs run = 0;
    RoutineOrigin origin = RoutineOrigin::Schedule;
    int step = 0;
    std::string stepTitle; // GBK; empty when the step had not begun
    int cycles = 0;
    EpochMs lastAt = 0; // the run's last event, where it was cut off

    bool operator==(const UnfinishedRoutine&) const = default;
};

// The End that closes an unfinished run instead of taking it up, dated where the run was cut off so
// the run's length stays what it ran.
RoutineEvent closingEvent(const std::string& account, const UnfinishedRoutine& run, std::string detail);

// The read side of the history. Every call runs on the history's reader thread with its own
// connection and hands its result back through the future (awaitable with QCoro, or watched
// with a QFutureWatcher); none blocks the caller.
class HistoryReads {
public:
    virtual ~HistoryReads() = default;
    virtual QFuture<Statistics> statistics(const StatisticsRequest& request) = 0;
    virtual QFuture<ExportResult> exportCsv(const ExportRequest& request) = 0;
    // The account's routine runs that started in [from, to), newest first (at most 200); empty also
    // when the history cannot be read.
    virtual QFuture<std::vector<RoutineRun>> routineRuns(const std::string& account, EpochMs from, EpochMs to) = 0;
    // The account's latest run, when it has no End and neither was it started by a click. A later
    // run, however it began, leaves an earlier one behind for good. None when the history cannot be
    // read: nothing is taken up that cannot be told.
    virtual QFuture<std::optional<UnfinishedRoutine>> unfinishedRoutine(const std::string& account) = 0;
    // The account's summary of [from, to). None when the history cannot be read: a summary that
    // says nothing happened would be wrong.
    virtual QFuture<std::optional<DaySummary>> daySummary(const std::string& account, EpochMs from, EpochMs to) = 0;
};

// The first millisecond of a range ending at `now` (local days); 0 for Range::All.
EpochMs rangeStart(Range range, EpochMs now);

} // namespace tavrel::history
