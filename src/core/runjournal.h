#pragma once

#include "core/job.h"
#include "core/petslot.h"

#include <cstdint>
#include <string>

namespace tavrel {

// A pet as a record keeps it.
struct PetSnapshot {
    std::string name; // GBK
    std::uint16_t species = 0;
    int level = 0;
    std::int64_t exp = 0;
    std::int64_t nextLevelExp = 0; // the level's threshold, 0 when it has none

    bool operator==(const PetSnapshot&) const = default;
};
PetSnapshot snapshotOf(const PetSlot& slot);

// A battle cycle as it begins: what it fights with and against.
struct BattleBegin {
    std::string mapId; // decimal
    std::string mapName;
    std::uint16_t monsterId = 0;
    std::string monsterName;
    bool proxy = false;
    int healMode = 1;    // 0 in place, 1 coins, 2 hospital
    int fighterSlot = 1; // 1 solo, 2 proxy
    PetSnapshot fighter;
    PetSnapshot lead;
};

// A temple run as it begins.
struct TempleBegin {
    bool pantheon = false;
    PetSnapshot lead;
};

// A farming award as it was claimed; amounts are the reply's leading numbers (0 when missing).
struct AwardClaim {
    std::string project; // the list entry
    std::string message;
    std::int64_t coins = 0;
    std::int64_t credits = 0;
    std::int64_t stamina = 0;
    std::int64_t wisdom = 0;
    std::int64_t charm = 0;
};

// Where the jobs and the connection tell what happened, one call at each event, for the run
// history. A call only notes the event and returns at once: nothing here may hold up a job's pace.
// Texts are GBK.
class RunJournal {
public:
    virtual ~RunJournal() = default;
    // A journal that keeps nothing, for whoever is made without one.
    static RunJournal& none();

    virtual void jobStarted(JobKind job) = 0;
    virtual void jobStopped(JobKind job, StopReason reason) = 0;

    // A battle cycle or a temple run; the end says whether the battle-over report came (or the
    // attacks were spent). The pets after it are taken from the pet list that follows.
    virtual void battleBegan(const BattleBegin& battle) = 0;
    virtual void battleEnded(bool reported) = 0;
    virtual void templeRunBegan(const TempleBegin& run) = 0;
    virtual void templeRunEnded(bool reported) = 0;
    virtual void awardClaimed(const AwardClaim& award) = 0;

    // The game connection.
    virtual void connectionLost(const std::string& detail) = 0;
    virtual void reconnected() = 0;
    virtual void connectionGivenUp() = 0;
};

} // namespace tavrel
