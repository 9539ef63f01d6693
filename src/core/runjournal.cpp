/*
 * Provides a journal whose calls do nothing, so callers can report events without checking for a
 * null journal, and copies a pet slot's fields into a record.
 */
#include "core/runjournal.h"

namespace tavrel {

namespace {

class NoJournal final : public RunJournal {
public:
    void jobStarted(JobKind) override {}
    void jobStopped(JobKind, StopReason) override {}
    void battleBegan(const BattleBegin&) override {}
    void battleEnded(bool) override {}
    void templeRunBegan(const TempleBegin&) override {}
    void templeRunEnded(bool) override {}
    void awardClaimed(const AwardClaim&) override {}
    void connectionLost(const std::string&) override {}
    void reconnected() override {}
    void connectionGivenUp() override {}
};

} // namespace

RunJournal& RunJournal::none()
{
    static NoJournal journal;
    return journal;
}

PetSnapshot snapshotOf(const PetSlot& slot)
{
    // The values fill PetSnapshot by position, so they must keep its members' order.
    return {slot.name, slot.species, slot.level, slot.exp, slot.nextLevelExp};
}

} // namespace tavrel
