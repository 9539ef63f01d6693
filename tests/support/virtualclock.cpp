#include "support/virtualclock.h"

namespace tavrel::test {

struct VirtualAwaiter {
    VirtualClock* clock;
    Milliseconds due;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const { clock->add(due, handle); }
    void await_resume() const noexcept {}
};

QCoro::Task<> VirtualClock::pause(Milliseconds duration)
{
    m_pauses.push_back(duration);
    if (onPause) {
        onPause(duration);
    }
    co_await VirtualAwaiter{this, m_now + std::max(duration, Milliseconds(0))};
}

std::chrono::steady_clock::time_point VirtualClock::now() const
{
    return std::chrono::steady_clock::time_point(m_now);
}

void VirtualClock::add(Milliseconds due, std::coroutine_handle<> handle)
{
    m_waiters.emplace(std::make_pair(due, m_sequence++), handle);
}

void VirtualClock::advance(Milliseconds duration)
{
    const Milliseconds target = m_now + duration;
    while (!m_waiters.empty() && m_waiters.begin()->first.first <= target) {
        auto it = m_waiters.begin();
        m_now = std::max(m_now, it->first.first);
        auto handle = it->second;
        m_waiters.erase(it);
        handle.resume();
    }
    m_now = target;
}

Milliseconds VirtualClock::runUntilIdle(Milliseconds limit)
{
    const Milliseconds start = m_now;
    while (!m_waiters.empty()) {
        const Milliseconds next = m_waiters.begin()->first.first;
        if (next - start > limit) {
            break;
        }
        advance(next - m_now);
    }
    return m_now - start;
}

} // namespace tavrel::test
