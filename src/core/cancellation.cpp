#include "core/cancellation.h"

namespace tavrel {

bool StoppableAwait::cancelledAlready()
{
    m_cancelled = m_stop.stop_requested();
    return m_cancelled;
}

void StoppableAwait::watchStop(std::coroutine_handle<> waiter)
{
    m_waiter = waiter;
    // A token stopped already was seen by await_ready, and stops come from this thread only, so
    // the callback cannot run inside this constructor (which would resume the waiter too early).
    m_onStop.emplace(m_stop, OnStop{this});
}

void StoppableAwait::cancel() noexcept
{
    withdraw();
    m_cancelled = true;
    // The resumed coroutine unwinds and destroys this awaiter, its stop callback included: nothing
    // of it may be touched after the resume.
    const std::coroutine_handle<> waiter = m_waiter;
    waiter.resume();
}

bool Wakeup::Awaiter::await_ready()
{
    return cancelledAlready() || m_wakeup.m_woken;
}

void Wakeup::Awaiter::await_suspend(std::coroutine_handle<> waiter)
{
    m_wakeup.m_waiter = waiter;
    watchStop(waiter);
}

void Wakeup::wake()
{
    m_woken = true;
    const std::coroutine_handle<> waiter = std::exchange(m_waiter, {});
    if (waiter) {
        waiter.resume();
    }
}

} // namespace tavrel
