/*
 * Replaces real waiting with a queue of due times. A pause parks its coroutine at now plus the
 * duration, and advance steps m_now from one due time to the next, so a waiter sees its own due
 * time when it resumes.
 */
#include "support/virtualclock.h"

namespace tavrel::test {

QCoro::Task<> VirtualClock::pause(Milliseconds duration, std::stop_token stop)
{
    if (m_keepPauses) {
        m_pauses.push_back(duration);
    }
    if (onPause) {
        onPause(duration);
    }
    co_await m_waiters.wait(now() + std::max(duration, Milliseconds(0)), std::move(stop));
}

std::chrono::steady_clock::time_point VirtualClock::now() const
{
    return std::chrono::steady_clock::time_point(m_now);
}

std::optional<Milliseconds> VirtualClock::nextDue() const
{
    const auto due = m_waiters.earliest();
    if (!due) {
        return std::nullopt;
    }
    return std::chrono::duration_cast<Milliseconds>(due->time_since_epoch());
}

void VirtualClock::advance(Milliseconds duration)
{
    const Milliseconds target = m_now + duration;
    // The due time is asked anew each round because a resumed waiter may pause again: one that
    // pauses 300 ms over and over resumes at 300, 600 and 900 within advance(1000).
    for (auto due = nextDue(); due && *due <= target; due = nextDue()) {
        m_now = std::max(m_now, *due);
        m_waiters.resumeEarliest();
    }
    m_now = target;
}

Milliseconds VirtualClock::runUntilIdle(Milliseconds limit)
{
    const Milliseconds start = m_now;
    for (auto due = nextDue(); due && *due - start <= limit; due = nextDue()) {
        advance(*due - m_now);
    }
    return m_now - start;
}

} // namespace tavrel::test
