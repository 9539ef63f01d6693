#pragma once

#include "core/cancellation.h"

#include <chrono>
#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <utility>

namespace tavrel {

// Coroutines waiting for points in time, in time order (ties in the order they began to wait).
// Its owner, a clock, says when time has come; a waiter whose stop token is stopped leaves the
// queue at once (see StoppableAwait). One thread only.
class PauseQueue {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    class Awaiter final : public StoppableAwait {
    public:
        Awaiter(PauseQueue& queue, TimePoint due, std::stop_token stop);
        ~Awaiter();
        bool await_ready() { return cancelledAlready(); }
        void await_suspend(std::coroutine_handle<> waiter);

    private:
        friend class PauseQueue;
        void withdraw() override;

        PauseQueue* m_queue;
        TimePoint m_due;
        bool m_queued = false;
        std::uint64_t m_sequence = 0;
    };

    PauseQueue() = default;
    // Waiters still queued are never resumed by time; a stop of their token still ends their wait.
    ~PauseQueue();
    PauseQueue(const PauseQueue&) = delete;
    PauseQueue& operator=(const PauseQueue&) = delete;

    // The awaiter is made in place at the co_await, where it stays: it is never copied or moved.
    struct Wait {
        PauseQueue* queue;
        TimePoint due;
        std::stop_token stop;
        Awaiter operator co_await() { return Awaiter(*queue, due, std::move(stop)); }
    };

    // Suspends the awaiting coroutine until resumeEarliest() reaches it.
    Wait wait(TimePoint due, std::stop_token stop) { return Wait{this, due, std::move(stop)}; }
    std::optional<TimePoint> earliest() const;
    // Takes the earliest waiter out of the queue and resumes it. The resumed coroutine may wait
    // again, or cancel others, before this returns.
    void resumeEarliest();
    std::size_t size() const { return m_waiters.size(); }
    bool empty() const { return m_waiters.empty(); }

private:
    using Key = std::pair<TimePoint, std::uint64_t>;
    std::map<Key, Awaiter*> m_waiters;
    std::uint64_t m_sequence = 0;
};

} // namespace tavrel
