#pragma once

#include "core/clock.h"
#include "core/observable.h"

#include <QCoroTask>

#include <functional>
#include <stop_token>

namespace tavrel {

// One cycle of a job: true when the next cycle follows.
using Cycle = std::function<QCoro::Task<bool>()>;

// How a job's chain of cycles lives through a lost connection.
struct ChainRules {
    // A pause before the first cycle (the time a move needs before its first packet); a loss cuts
    // it like any pause of the cycles.
    Milliseconds leadIn{0};
    // What every cycle waits after its last packet before it ends: a cycle cut short owes it too.
    Milliseconds closing{0};
    // Whether the first cycle follows a lead-in that ran its time (a later start may have taken
    // the chain's place); empty: it does.
    std::function<bool()> startsAfterLeadIn{};
    // Whether the job is still to run: checked before the fresh cycle that follows a loss.
    std::function<bool()> wanted{};
    // Raised when `wanted` may have changed (a stop clicked while the connection is lost ends the
    // wait at once).
    Notifier* wantedChanged = nullptr;
    // The job was stopped while the connection was lost: it ends here, its fresh cycle never runs.
    std::function<void()> stoppedDuringLoss{};
};

// Runs `cycle` on `clock` until a cycle returns false; awaits of its own (the lead-in, the wait
// for the welcome, the owed time) end with JobCancelled when `stop` is stopped, as the cycles'
// pauses do in their scope. When `clock` is the gated clock of a ConnectionGate, a cycle cut by a lost connection is
// abandoned where it stands: the chain waits until the player is in the game again and the pause the cut step still
// owed (and the cycle's closing pause) has passed, then starts a fresh cycle, or ends through `stoppedDuringLoss` when
// the job was stopped meanwhile. Any other cancellation ends the chain.
QCoro::Task<> resumableChain(Clock& clock, Cycle cycle, ChainRules rules, std::stop_token stop = {});

} // namespace tavrel
