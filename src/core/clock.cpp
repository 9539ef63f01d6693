#include "core/clock.h"

#include "core/pausequeue.h"

#include <QTimer>

#include <algorithm>
#include <optional>


namespace tavrel {

namespace {

using TimePoint = std::chrono::steady_clock::time_point;

} // namespace

// The pauses of one RealClock and the one timer that wakes the event loop for the earliest. The
// pauses share it, so it lasts while any of them waits, even past the clock.
class RealClock::Alarm : public std::enable_shared_from_this<Alarm> {
public:
    Alarm() = default;
    Alarm(const Alarm&) = delete;
    Alarm& operator=(const Alarm&) = delete;

    PauseQueue& queue() { return m_queue; }
    // Makes sure the event loop wakes no later than `due`.
    void wakeBy(TimePoint due);

private:
    void ring();
    void arm(TimePoint due);
    void disarm();
    void ensureTimer();

    PauseQueue m_queue;
    std::optional<TimePoint> m_armed;
    std::unique_ptr<QTimer> m_timer;
};

void RealClock::Alarm::ensureTimer()
{
    if (m_timer) {
        return;
    }
    m_timer = std::make_unique<QTimer>();
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { ring(); });
}

void RealClock::Alarm::wakeBy(TimePoint due)
{
    if (!m_armed || due < *m_armed) {
        arm(due);
    }
}

void RealClock::Alarm::arm(TimePoint due)
{
    ensureTimer();
    m_armed = due;
    // Whole milliseconds rounded up: a timer that still fires early is re-armed by ring().
    const auto left = std::chrono::ceil<Milliseconds>(due - std::chrono::steady_clock::now());
    m_timer->start(std::max(left, Milliseconds(0)));
}

void RealClock::Alarm::disarm()
{
    m_armed.reset();
    if (m_timer) {
        m_timer->stop();
    }
}

void RealClock::Alarm::ring()
{
    // A resumed job may let go of the last pause or the clock; the alarm stays until this returns.
    const std::shared_ptr<Alarm> keep = shared_from_this();
    m_armed.reset();
    // Only what was due when the alarm rang: a pause begun by a resumed job, even a zero one, waits
    // for the next pass of the event loop.
    const TimePoint rang = std::chrono::steady_clock::now();
    for (;;) {
        const std::optional<TimePoint> due = m_queue.earliest();
        if (!due || *due > rang) {
            break;
        }
        m_queue.resumeEarliest();
    }
    if (const std::optional<TimePoint> next = m_queue.earliest()) {
        arm(*next);
    } else {
        disarm();
    }
}

RealClock::RealClock() : m_alarm(std::make_shared<Alarm>())
{
}

RealClock::~RealClock() = default;

QCoro::Task<> RealClock::pause(Milliseconds duration, std::stop_token stop)
{
    const TimePoint due = std::chrono::steady_clock::now() + std::max(duration, Milliseconds(0));
    const std::shared_ptr<Alarm> alarm = m_alarm;
    alarm->wakeBy(due);
    co_await alarm->queue().wait(due, std::move(stop));
}

std::chrono::steady_clock::time_point RealClock::now() const
{
    return std::chrono::steady_clock::now();
}

} // namespace tavrel
