#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace tavrel::history {

// Every time in the history is wall-clock milliseconds since the Unix epoch (UTC), as
// QDateTime::currentMSecsSinceEpoch() gives it. Days and hours of day are local to this machine
// at the moment a record is written.
using EpochMs = std::int64_t;

// Texts in the records are GBK, as everywhere in the program; the history stores them as UTF-8.

// A pet as seen before and after a battle or a temple run.
struct PetProgress {
    std::string name;
    int speciesNo = 0;
    int levelBefore = 0;
    std::int64_t expBefore = 0;
    // The experience the level before needed to go up (the level table's threshold); 0 when the
    // level has none. It lets a level-up's gain count the experience that finished the old level.
    std::int64_t nextLevelExpBefore = 0;
    int levelAfter = 0;
    std::int64_t expAfter = 0;

    bool operator==(const PetProgress&) const = default;
};

// The experience a pet gained: the difference within one level; across a level-up what finished
// the old level plus what the new one holds. A pet whose level went down (another pet took its
// place) gained nothing.
std::int64_t experienceGained(const PetProgress& pet);

enum class BattleMode { Solo, Proxy };
enum class Healing { InPlace, Coins, Hospital };
// Whether the server's battle-over report came; a battle cycle or temple run that ended without it
// is no battle the statistics count.
enum class BattleEnd { Report, Unconfirmed };
enum class TempleVariant { HeroTemple, Pantheon };
enum class SessionEventKind { SignIn, Welcome, ConnectionLost, Reconnected, GivenUp, ProgramEnd };
enum class Job { Battle, Temple, Farming };
enum class JobAction { Start, Stop };
enum class JobReason { Click, Rule, Refusal, ConnectionGivenUp, ProgramEnd };
enum class RoutineAction { Start, StepStart, StepProgress, StepEnd, End };
// What started a routine run; only a run the player did not start by a click is taken up again
// after the program ended or crashed in it.
enum class RoutineOrigin { Click, Schedule, CommandLine };

struct BattleRecord {
    std::string account; // decimal digits
    EpochMs start = 0;
    EpochMs end = 0;
    std::string mapId;
    std::string mapName;
    std::string monsterId;
    std::string monsterName;
    BattleMode mode = BattleMode::Solo;
    Healing healing = Healing::Coins;
    PetProgress fighter; // the pet that fought
    PetProgress lead;    // the first pet, which gains the experience (the fighter too in solo mode)
    BattleEnd endedBy = BattleEnd::Report;

    bool operator==(const BattleRecord&) const = default;
};

struct TempleRecord {
    std::string account;
    TempleVariant variant = TempleVariant::HeroTemple;
    EpochMs start = 0;
    EpochMs end = 0;
    PetProgress lead;
    BattleEnd endedBy = BattleEnd::Report;

    bool operator==(const TempleRecord&) const = default;
};

struct AwardRecord {
    std::string account;
    EpochMs at = 0;
    std::string project; // the chosen farming project, as the list shows it
    std::string message; // the award's message
    std::int64_t coins = 0;
    std::int64_t credits = 0;
    std::int64_t stamina = 0;
    std::int64_t wisdom = 0;
    std::int64_t charm = 0;

    bool operator==(const AwardRecord&) const = default;
};

struct SessionEvent {
    std::string account;
    EpochMs at = 0;
    SessionEventKind kind = SessionEventKind::SignIn;
    std::string detail;

    bool operator==(const SessionEvent&) const = default;
};

struct JobEvent {
    std::string account;
    EpochMs at = 0;
    Job job = Job::Battle;
    JobAction action = JobAction::Start;
    JobReason reason = JobReason::Click;
    std::string detail; // the rule's text for JobReason::Rule

    bool operator==(const JobEvent&) const = default;
};

// One step of a routine run: its start, the end of each of its cycles, its end; and the run's own
// start and end. Every event of a run carries the run's id, the time of its Start.
struct RoutineEvent {
    std::string account;
    EpochMs at = 0;
    EpochMs run = 0;
    RoutineAction action = RoutineAction::Start;
    RoutineOrigin origin = RoutineOrigin::Click;
    int step = -1;         // zero-based, for the step actions
    std::string stepTitle; // e.g. "高速代刷 英雄神殿"
    int cycles = 0;        // StepProgress and StepEnd: the step's cycles done so far
    // Why a step ended ("done", "skipped: reason", "stopped: reason"), or how the run ended.
    std::string detail;

    bool operator==(const RoutineEvent&) const = default;
};

using Record = std::variant<BattleRecord, TempleRecord, AwardRecord, SessionEvent, JobEvent, RoutineEvent>;

// Stable ASCII codes stored in the database and their way back (an unknown code reads as the
// enum's first value), and short Chinese names (UTF-8) for the statistics view and the CSV export.
// Defined for the enums above.
template <class Enum> std::string_view code(Enum value);
template <class Enum> Enum fromCode(std::string_view text);
template <class Enum> std::string_view label(Enum value);

} // namespace tavrel::history
