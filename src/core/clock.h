#pragma once

#include "core/cancellation.h"

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <stop_token>

namespace tavrel {

using Milliseconds = std::chrono::milliseconds;

// The one pacing seam: every pause of the program is awaited through a Clock, so tests can run
// the exact timeline on a virtual clock.
class Clock {
public:
    virtual ~Clock() = default;
    // Resumes the awaiting coroutine after at least `duration`; zero or negative resumes on the
    // next pass of the event loop. When `stop` is stopped before or during the pause, the waiter
    // is resumed at once (inside request_stop()) and the pause throws JobCancelled.
    virtual QCoro::Task<> pause(Milliseconds duration, std::stop_token stop) = 0;
    // A pause nothing cancels.
    QCoro::Task<> pause(Milliseconds duration) { return pause(duration, std::stop_token()); }
    virtual std::chrono::steady_clock::time_point now() const = 0;
};

// Pauses that end as soon after their time as the machine allows, and never before it. On Linux
// one timer descriptor with a nanosecond deadline wakes the event loop for the earliest pause (a
// long one in two steps: just before its moment, then at it); elsewhere an event-loop timer of
// whole milliseconds, rounded up, does. The clock lives on the
// event loop's thread; a pause still waiting when the clock goes ends at its time all the same.
class RealClock final : public Clock {
public:
    RealClock();
    ~RealClock() override;
    RealClock(const RealClock&) = delete;
    RealClock& operator=(const RealClock&) = delete;

    using Clock::pause;
    QCoro::Task<> pause(Milliseconds duration, std::stop_token stop) override;
    std::chrono::steady_clock::time_point now() const override;

private:
    class Alarm;
    std::shared_ptr<Alarm> m_alarm;
};

} // namespace tavrel
