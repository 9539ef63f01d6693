#pragma once

#include "core/clock.h"
#include "core/jobscope.h"
#include "protocol/sessionkeeper.h"

#include <functional>

namespace tavrel {

// Tells of a lost connection once it has lasted the set minutes without coming back: from the moment
// the game is left until the welcome. A connection given up by then was told as such.
class LongLossAlarm {
public:
    LongLossAlarm(Clock& clock, std::function<int()> minutes, std::function<void(int minutes)> tell);

    // Each change of the session's phase.
    void phaseChanged(SessionPhase before, SessionPhase now);

private:
    QCoro::Task<> wait();

    std::function<int()> m_minutes;
    std::function<void(int)> m_tell;
    SessionPhase m_phase = SessionPhase::Connecting;
    JobScope m_jobs; // last: ends the wait before what it uses goes
};

} // namespace tavrel
