#pragma once

#include <QCoroTask>

#include <chrono>
#include <memory>

namespace tavrel {

using Milliseconds = std::chrono::milliseconds;

// The one pacing seam: every pause of the program is awaited through a Clock, so tests can run
// the exact timeline on a virtual clock.
class Clock {
public:
    virtual ~Clock() = default;
    // Resumes the awaiting coroutine after at least `duration`; zero or negative resumes on the
    // next pass of the event loop.
    virtual QCoro::Task<> pause(Milliseconds duration) = 0;
    virtual std::chrono::steady_clock::time_point now() const = 0;
};

// Event-loop timers with millisecond precision. A timer that fires before the full time has
// passed is re-armed for the remainder, so a pause never ends early.
class RealClock final : public Clock {
public:
    QCoro::Task<> pause(Milliseconds duration) override;
    std::chrono::steady_clock::time_point now() const override;
};

} // namespace tavrel
