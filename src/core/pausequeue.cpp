/*
 * Keeps suspended coroutines in a map ordered by due time, then by a running number.
 * await_suspend() enters the awaiter; resumeEarliest() or withdraw() takes it out.
 */
#include "core/pausequeue.h"

namespace tavrel {

PauseQueue::Awaiter::Awaiter(PauseQueue& queue, TimePoint due, std::stop_token stop)
    : StoppableAwait(std::move(stop)), m_queue(&queue), m_due(due)
{
}

PauseQueue::Awaiter::~Awaiter()
{
    // Only a frame destroyed while it waits gets here still queued; its entry must go with it.
    withdraw();
}

void PauseQueue::Awaiter::await_suspend(std::coroutine_handle<> waiter)
{
    m_sequence = m_queue->m_sequence++;
    m_queue->m_waiters.emplace(Key{m_due, m_sequence}, this);
    m_queued = true;
    watchStop(waiter);
}

void PauseQueue::Awaiter::withdraw()
{
    if (m_queued && m_queue != nullptr) {
        m_queue->m_waiters.erase(Key{m_due, m_sequence});
    }
    m_queued = false;
}

PauseQueue::~PauseQueue()
{
    // Detached awaiters skip the erase in withdraw(), as the map is gone by then.
    for (auto& [key, awaiter] : m_waiters) {
        awaiter->m_queue = nullptr;
    }
}

std::optional<PauseQueue::TimePoint> PauseQueue::earliest() const
{
    if (m_waiters.empty()) {
        return std::nullopt;
    }
    return m_waiters.begin()->first.first;
}

void PauseQueue::resumeEarliest()
{
    if (m_waiters.empty()) {
        return;
    }
    Awaiter* awaiter = m_waiters.begin()->second;
    // Entry and flag are cleared before resuming, since the coroutine may destroy the awaiter or
    // change the queue inside resume().
    m_waiters.erase(m_waiters.begin());
    awaiter->m_queued = false;
    awaiter->waiter().resume();
}

} // namespace tavrel
