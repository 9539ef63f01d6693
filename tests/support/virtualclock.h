#pragma once

#include "core/clock.h"

#include <coroutine>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace tavrel::test {

// A clock that only moves when the test advances it. Waiters resume in time order (ties in the
// order they began to wait) and every pause is recorded.
class VirtualClock final : public Clock {
public:
    QCoro::Task<> pause(Milliseconds duration) override;
    std::chrono::steady_clock::time_point now() const override;

    // Moves time forward by `duration`, resuming every waiter that falls due on the way.
    void advance(Milliseconds duration);
    // Advances waiter by waiter until nobody waits or `limit` has passed; returns the time moved.
    Milliseconds runUntilIdle(Milliseconds limit = Milliseconds(24 * 3600 * 1000));
    Milliseconds elapsed() const { return m_now; }
    size_t waiting() const { return m_waiters.size(); }
    const std::vector<Milliseconds>& pauses() const { return m_pauses; }

    // Called for every pause as it begins (for example to append it to a timeline).
    std::function<void(Milliseconds)> onPause;

private:
    friend struct VirtualAwaiter;
    void add(Milliseconds due, std::coroutine_handle<> handle);

    Milliseconds m_now{0};
    unsigned long long m_sequence = 0;
    std::map<std::pair<Milliseconds, unsigned long long>, std::coroutine_handle<>> m_waiters;
    std::vector<Milliseconds> m_pauses;
};

} // namespace tavrel::test
