/*
 * Waits out the set minutes from the moment the session leaves the game, cancels on return, and
 * tells unless the connection was given up.
 */
#include "app/longlossalarm.h"

#include <algorithm>
#include <chrono>

namespace tavrel {

LongLossAlarm::LongLossAlarm(Clock& clock, std::function<int()> minutes, std::function<void(int)> tell)
    : m_minutes(std::move(minutes)), m_tell(std::move(tell)), m_jobs(clock)
{
}

void LongLossAlarm::phaseChanged(SessionPhase before, SessionPhase now)
{
    m_phase = now;
    if (now == SessionPhase::InGame) {
        m_jobs.cancel();
    } else if (before == SessionPhase::InGame) {
        // A change between two phases outside the game starts no second wait.
        m_jobs.run(wait());
    }
}

QCoro::Task<> LongLossAlarm::wait()
{
    // Zero or less counts as 1.
    const int minutes = std::max(1, m_minutes());
    co_await m_jobs.pause(std::chrono::minutes(minutes));
    if (m_phase != SessionPhase::GivenUp) {
        m_tell(minutes);
    }
}

} // namespace tavrel
