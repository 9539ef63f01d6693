#pragma once

#include "history/records.h"

#include <QDate>
#include <QFuture>
#include <QString>

#include <array>
#include <cstdint>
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

// The read side of the history. Every call runs on the history's reader thread with its own
// connection and hands its result back through the future (awaitable with QCoro, or watched
// with a QFutureWatcher); none blocks the caller.
class HistoryReads {
public:
    virtual ~HistoryReads() = default;
    virtual QFuture<Statistics> statistics(const StatisticsRequest& request) = 0;
    virtual QFuture<ExportResult> exportCsv(const ExportRequest& request) = 0;
};

// The first millisecond of a range ending at `now` (local days); 0 for Range::All.
EpochMs rangeStart(Range range, EpochMs now);

} // namespace tavrel::history
