#include "core/clock.h"

#include "core/pausequeue.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <optional>

#ifdef __linux__
#include <sys/timerfd.h>
#include <unistd.h>
#endif

namespace tavrel {

namespace {

using TimePoint = std::chrono::steady_clock::time_point;

// A longer wait rings this much before its moment and is then set again for the moment itself: a
// core idle for long takes a few tenths of a millisecond to wake, one idle so briefly wakes at once.
constexpr std::chrono::microseconds kFinalStretch{500};

} // namespace

// The pauses of one RealClock and the one timer that wakes the event loop for the earliest. The
// pauses share it, so it lasts while any of them waits, even past the clock.
class RealClock::Alarm : public std::enable_shared_from_this<Alarm> {
public:
    Alarm() = default;
    ~Alarm();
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
    int m_descriptor = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<QTimer> m_timer; // where there is no timer descriptor
};

RealClock::Alarm::~Alarm()
{
    m_notifier.reset();
#ifdef __linux__
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
    }
#endif
}

void RealClock::Alarm::ensureTimer()
{
    if (m_notifier || m_timer) {
        return;
    }
#ifdef __linux__
    // steady_clock is CLOCK_MONOTONIC here, so its time points are the descriptor's deadlines.
    m_descriptor = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_descriptor >= 0) {
        m_notifier = std::make_unique<QSocketNotifier>(m_descriptor, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { ring(); });
        return;
    }
#endif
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
#ifdef __linux__
    if (m_notifier) {
        const bool longWait = due - std::chrono::steady_clock::now() > kFinalStretch;
        const TimePoint rings = longWait ? due - kFinalStretch : due;
        const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(rings.time_since_epoch()).count();
        itimerspec spec{};
        // A zero deadline would disarm; any past one expires at once.
        const long long at = std::max<long long>(since, 1);
        spec.it_value.tv_sec = static_cast<time_t>(at / 1'000'000'000);
        spec.it_value.tv_nsec = static_cast<long>(at % 1'000'000'000);
        ::timerfd_settime(m_descriptor, TFD_TIMER_ABSTIME, &spec, nullptr);
        return;
    }
#endif
    // Whole milliseconds rounded up: a timer that still fires early is re-armed by ring().
    const auto left = std::chrono::ceil<Milliseconds>(due - std::chrono::steady_clock::now());
    m_timer->start(std::max(left, Milliseconds(0)));
}

void RealClock::Alarm::disarm()
{
    m_armed.reset();
#ifdef __linux__
    if (m_notifier) {
        const itimerspec never{};
        ::timerfd_settime(m_descriptor, TFD_TIMER_ABSTIME, &never, nullptr);
        return;
    }
#endif
    if (m_timer) {
        m_timer->stop();
    }
}

void RealClock::Alarm::ring()
{
    // A resumed job may let go of the last pause or the clock; the alarm stays until this returns.
    const std::shared_ptr<Alarm> keep = shared_from_this();
    m_armed.reset();
#ifdef __linux__
    if (m_notifier) {
        std::uint64_t expirations = 0;
        [[maybe_unused]] const auto drained = ::read(m_descriptor, &expirations, sizeof expirations);
    }
#endif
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
