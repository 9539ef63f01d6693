// How late the real clock's pauses end, against the previous clock kept here as the baseline
// (event-loop timers of whole milliseconds, each rounded up), under the same conditions: the two
// take turns, one pause at a time, as a job pauses. Lateness is the time from the pause's due
// moment to the moment the resumed coroutine runs. A pause must never end early.
// A third row is the machine's floor: the thread itself blocks on a timer descriptor, with no event
// loop in between (the benchmark's loop stands still meanwhile, which no program could afford).
// Then the CPU time the process spends over an idle stretch that is one pending pause, on each
// clock: the cost of waiting.
//
// Run: bench_clock [pauses per length] [idle seconds]   defaults 200 and 10 (about eight minutes).
// Prints the machine's load average at the start and the end: the machine may be shared.
// Exit status 1 when a pause ended early.

#include "core/clock.h"
#include "core/jobscope.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <coroutine>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tavrel;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// The previous real clock, unchanged: a precise event-loop timer of whole milliseconds, rounded
// up, re-armed for any remainder.
class MillisecondClock final : public Clock {
public:
    using Clock::pause;
    QCoro::Task<> pause(Milliseconds duration, std::stop_token) override
    {
        const auto deadline = SteadyClock::now() + duration;
        if (duration.count() <= 0) {
            co_await TimerAwaiter{0};
            co_return;
        }
        for (;;) {
            const auto left = deadline - SteadyClock::now();
            if (left <= SteadyClock::duration::zero()) {
                break;
            }
            co_await TimerAwaiter{static_cast<int>(std::chrono::ceil<Milliseconds>(left).count())};
        }
    }
    SteadyClock::time_point now() const override { return SteadyClock::now(); }

private:
    struct TimerAwaiter {
        int ms;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) const
        {
            QTimer::singleShot(ms, Qt::PreciseTimer, [handle] { handle.resume(); });
        }
        void await_resume() const noexcept {}
    };
};

// The machine's floor: the calling thread blocks on a timer descriptor until the due moment.
class BlockingClock final : public Clock {
public:
    BlockingClock() : m_descriptor(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC)) {}
    ~BlockingClock() override { close(m_descriptor); }
    BlockingClock(const BlockingClock&) = delete;
    BlockingClock& operator=(const BlockingClock&) = delete;

    using Clock::pause;
    QCoro::Task<> pause(Milliseconds duration, std::stop_token) override
    {
        const auto due =
            std::chrono::duration_cast<std::chrono::nanoseconds>((SteadyClock::now() + duration).time_since_epoch())
                .count();
        itimerspec spec{};
        spec.it_value.tv_sec = static_cast<time_t>(due / 1'000'000'000);
        spec.it_value.tv_nsec = static_cast<long>(due % 1'000'000'000);
        timerfd_settime(m_descriptor, TFD_TIMER_ABSTIME, &spec, nullptr);
        std::uint64_t expirations = 0;
        [[maybe_unused]] const auto got = read(m_descriptor, &expirations, sizeof expirations);
        co_return;
    }
    SteadyClock::time_point now() const override { return SteadyClock::now(); }

private:
    int m_descriptor;
};

struct Contender {
    const char* name;
    Clock& clock;
    std::vector<double> latenessMs;
    int early = 0;
};

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string loadAverage()
{
    QFile file("/proc/loadavg");
    if (!file.open(QIODevice::ReadOnly)) {
        return "unknown";
    }
    return file.readAll().trimmed().toStdString();
}

double at(const std::vector<double>& sorted, double fraction)
{
    const auto index = static_cast<std::size_t>(std::max(0.0, fraction * static_cast<double>(sorted.size()) - 1.0));
    return sorted[std::min(index, sorted.size() - 1)];
}

QCoro::Task<> measure(std::vector<Contender>& contenders, Milliseconds length, int pauses)
{
    for (int i = 0; i < pauses; ++i) {
        for (Contender& contender : contenders) {
            const auto due = SteadyClock::now() + length;
            co_await contender.clock.pause(length);
            const auto ended = SteadyClock::now();
            if (ended < due) {
                ++contender.early;
            }
            contender.latenessMs.push_back(std::chrono::duration<double, std::milli>(ended - due).count());
        }
    }
}

QCoro::Task<> idle(Clock& clock, std::chrono::seconds stretch, double& cpuPercent)
{
    const double started = processCpuSeconds();
    co_await clock.pause(stretch);
    cpuPercent = (processCpuSeconds() - started) / static_cast<double>(stretch.count()) * 100.0;
}

QCoro::Task<> run(int pauses, std::chrono::seconds stretch, int& status)
{
    std::printf("load average at the start: %s\n\n", loadAverage().c_str());
    std::printf("%-18s %6s %5s %9s %9s %9s %9s %6s\n", "clock", "pause", "n", "min ms", "median ms", "p99 ms", "max ms",
                "early");
    MillisecondClock previous;
    RealClock current;
    BlockingClock floor;
    for (const Milliseconds length : {600ms, 100ms, 10ms}) {
        std::vector<Contender> contenders = {{"millisecond timer", previous, {}, 0},
                                             {"timer descriptor", current, {}, 0},
                                             {"floor (blocking)", floor, {}, 0}};
        co_await measure(contenders, length, pauses);
        for (Contender& contender : contenders) {
            std::vector<double>& sorted = contender.latenessMs;
            std::sort(sorted.begin(), sorted.end());
            std::printf("%-18s %6lld %5zu %9.3f %9.3f %9.3f %9.3f %6d\n", contender.name,
                        static_cast<long long>(length.count()), sorted.size(), sorted.front(), at(sorted, 0.5),
                        at(sorted, 0.99), sorted.back(), contender.early);
            if (contender.early > 0) {
                status = 1;
            }
        }
    }
    std::printf("\nCPU over one idle pause of %lld s:\n", static_cast<long long>(stretch.count()));
    const std::pair<const char*, Clock*> idlers[] = {{"millisecond timer", &previous}, {"timer descriptor", &current}};
    for (const auto& [name, clock] : idlers) {
        double percent = 0;
        co_await idle(*clock, stretch, percent);
        std::printf("%-18s %.4f %% of a core\n", name, percent);
    }
    std::printf("\nload average at the end: %s\n", loadAverage().c_str());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int pauses = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const std::chrono::seconds stretch(argc > 2 ? std::max(1, std::atoi(argv[2])) : 10);
    int status = 0;
    auto all = [&]() -> QCoro::Task<> {
        co_await run(pauses, stretch, status);
        QCoreApplication::exit(status);
    };
    RealClock clock;
    JobScope jobs(clock);
    jobs.run(all());
    return QCoreApplication::exec();
}
