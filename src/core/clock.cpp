#include "core/clock.h"

#include <QTimer>

#include <coroutine>

namespace tavrel {

namespace {

// Awaitable single-shot precise timer.
struct TimerAwaiter {
    int ms;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QTimer::singleShot(ms, Qt::PreciseTimer, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<> RealClock::pause(Milliseconds duration)
{
    const auto deadline = std::chrono::steady_clock::now() + duration;
    if (duration.count() <= 0) {
        co_await TimerAwaiter{0};
        co_return;
    }
    for (;;) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            break;
        }
        // Round up so a sub-millisecond remainder still waits instead of spinning.
        const auto ms = std::chrono::ceil<Milliseconds>(left).count();
        co_await TimerAwaiter{static_cast<int>(ms)};
    }
}

std::chrono::steady_clock::time_point RealClock::now() const
{
    return std::chrono::steady_clock::now();
}

} // namespace tavrel
