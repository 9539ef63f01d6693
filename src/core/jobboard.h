#pragma once

#include "core/job.h"

#include <vector>

namespace tavrel {

// The long jobs that must never run together (wild-monster battles, credit farming, temple runs):
// their packets would interleave, one would clear the other's battle-over report, and each moves
// the character to maps of its own. A job asks the board before it starts.
class JobBoard {
public:
    // A job is known to the board from add() to remove(); add it once.
    void add(Job& job);
    void remove(const Job& job);
    // True while a job other than `own` runs or is stopping.
    bool anotherActive(const Job& own) const;
    // Whether any job runs or is stopping.
    bool anyActive() const;
    // Asks every running job to stop after its current step; a job already stopping is left to
    // finish its stop.
    void requestStopAll(StopReason reason);
    const std::vector<Job*>& jobs() const { return m_jobs; }

private:
    std::vector<Job*> m_jobs;
};

} // namespace tavrel
