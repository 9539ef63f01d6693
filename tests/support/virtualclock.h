#pragma once

#include "core/clock.h"
#include "core/pausequeue.h"

#include <functional>
#include <vector>

namespace tavrel::test {

// A clock that only moves when the test advances it. Waiters resume in time order (ties in the
// order they began to wait) and every pause is recorded as it begins, a cancelled one too.
class VirtualClock final : public Clock {
public:
    using Clock::pause;
    QCoro::Task<> pause(Milliseconds duration, std::stop_token stop) override;
    std::chrono::steady_clock::time_point now() const override;

    // Moves time forward by `duration`, resuming every waiter that falls due on the way.
    void advance(Milliseconds duration);
    // Advances waiter by waiter until nobody waits or `limit` has passed; returns the time moved.
    Milliseconds runUntilIdle(Milliseconds limit = Milliseconds(24 * 3600 * 1000));
    Milliseconds elapsed() const { return m_now; }
    size_t waiting() const { return m_waiters.size(); }
    const std::vector<Milliseconds>& pauses() const { return m_pauses; }
    // Whether pauses() keeps every pause (on by default); a long run that never reads them turns
    // it off, or the list grows by every pause of the run.
    void keepPauses(bool keep) { m_keepPauses = keep; }

    // Called for every pause as it begins (for example to append it to a timeline).
    std::function<void(Milliseconds)> onPause;

private:
    // The earliest waiter's due time, when there is one.
    std::optional<Milliseconds> nextDue() const;

    Milliseconds m_now{0};
    PauseQueue m_waiters;
    std::vector<Milliseconds> m_pauses;
    bool m_keepPauses = true;
};

} // namespace tavrel::test
