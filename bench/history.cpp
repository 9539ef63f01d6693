// The run history at the size of a year of running: what opening the statistics view costs (all
// its queries, per range), and what recording costs the caller (queueing) and the writer thread
// (one committed transaction).
#include "history/history.h"
#include "core/gbk.h"
#include "history/connection.h"
#include "history/store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using namespace tavrel;
using namespace tavrel::history;
using namespace std::chrono_literals;

constexpr int kDays = 365;

EpochMs dayAt(const QDate& day, int hour, int minute, int second = 0)
{
    return QDateTime(day, QTime(hour, minute, second)).toMSecsSinceEpoch();
}

struct Year {
    QTemporaryDir dir;
    QString path;
    EpochMs now = 0;
    int battles = 0;
    int temples = 0;
    int awards = 0;
    double seconds = 0;
};

BattleRecord battleAt(EpochMs end, int& level, std::int64_t& exp, int n)
{
    const std::int64_t threshold = 20'000 + 2'000 * (level % 50);
    const std::int64_t gain = 40 + n % 30;
    PetProgress lead{gbk("小焰龙"), 7, level, exp, threshold, level, exp + gain};
    if (exp + gain >= threshold) {
        lead.levelAfter = level + 1;
        lead.expAfter = exp + gain - threshold;
    }
    level = lead.levelAfter;
    exp = lead.expAfter;
    return {"10001",
            end - 25'000,
            end,
            "101",
            gbk("王国城堡"),
            "3",
            gbk("绒绒兔"),
            BattleMode::Proxy,
            Healing::Coins,
            PetProgress{gbk("炎帝兽"), 88, 95, 0, 0, 95, 0},
            lead,
            BattleEnd::Report};
}

// A year of days like a keen player's: signed in from 7 to 23 o'clock, a battle every 40 seconds
// (about 500,000 in the year), a temple run every half hour, two hours of credit farming with an
// award every 38 seconds, a lost connection every tenth day.
const Year& year()
{
    static Year* made = [] {
        auto* y = new Year;
        y->path = History::pathIn(y->dir.path());
        QElapsedTimer timer;
        timer.start();
        Connection connection(y->path, 1000ms);
        connection.open();
        Store store(connection.database());
        if (store.prepare().isValid()) {
            std::fprintf(stderr, "cannot prepare the year's file\n");
            std::abort();
        }
        const QDate last = QDate::currentDate();
        int level = 1;
        std::int64_t exp = 0;
        int n = 0;
        for (int d = kDays - 1; d >= 0; --d) {
            const QDate day = last.addDays(-d);
            store.begin();
            store.insert(SessionEvent{"10001", dayAt(day, 7, 0), SessionEventKind::SignIn, {}});
            store.insert(JobEvent{"10001", dayAt(day, 7, 1), Job::Battle, JobAction::Start, JobReason::Click, {}});
            for (EpochMs t = dayAt(day, 7, 20); t < dayAt(day, 23, 0); t += 40'000, ++n) {
                if (n % 45 == 44) {
                    PetProgress lead = battleAt(t, level, exp, n).lead;
                    store.insert(TempleRecord{"10001", TempleVariant::Pantheon, t - 120'000, t, lead});
                    ++y->temples;
                } else {
                    store.insert(battleAt(t, level, exp, n));
                    ++y->battles;
                }
            }
            for (EpochMs t = dayAt(day, 12, 0); t < dayAt(day, 14, 0); t += 38'000) {
                store.insert(AwardRecord{"10001", t, gbk("刷智慧"), gbk("恭喜过关"), 30, 3, 1, 2, 1});
                ++y->awards;
            }
            if (d % 10 == 0) {
                store.insert(SessionEvent{"10001", dayAt(day, 16, 0), SessionEventKind::ConnectionLost, {}});
                store.insert(SessionEvent{"10001", dayAt(day, 16, 1), SessionEventKind::Reconnected, {}});
            }
            store.insert(JobEvent{"10001", dayAt(day, 23, 0), Job::Battle, JobAction::Stop, JobReason::Click, {}});
            store.insert(SessionEvent{"10001", dayAt(day, 23, 1), SessionEventKind::ProgramEnd, {}});
            if (store.commit().isValid()) {
                std::fprintf(stderr, "cannot write the year's file\n");
                std::abort();
            }
        }
        y->now = dayAt(last, 23, 30);
        y->seconds = timer.elapsed() / 1000.0;
        return y;
    }();
    return *made;
}

// Opening the view: every query of one range, as the view asks for them (on the reader thread,
// handed back through the future).
void statisticsView(benchmark::State& state)
{
    const Year& y = year();
    History history(y.path);
    const auto range = static_cast<Range>(state.range(0));
    QElapsedTimer first;
    first.start();
    Statistics stats = history.statistics({{}, range, y.now}).result();
    const double firstMs = first.nsecsElapsed() / 1e6;
    for (auto _ : state) {
        stats = history.statistics({{}, range, y.now}).result();
        benchmark::DoNotOptimize(stats);
    }
    state.counters["first_ms"] = firstMs;
    state.counters["battles"] = stats.totals.battles;
    state.counters["curve"] = double(stats.levelCurve.size());
    state.counters["sessions"] = double(stats.sessions.size());
    state.counters["year_battles"] = y.battles;
    state.counters["year_awards"] = y.awards;
    state.counters["generate_s"] = y.seconds;
}
BENCHMARK(statisticsView)
    ->Arg(int(Range::Today))
    ->Arg(int(Range::Week))
    ->Arg(int(Range::All))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What a record…() call costs its caller: a copy into the queue.
void recordEnqueue(benchmark::State& state)
{
    QTemporaryDir dir;
    History history(History::pathIn(dir.path()));
    int level = 1;
    std::int64_t exp = 0;
    int n = 0;
    const BattleRecord record = battleAt(History::now(), level, exp, n);
    for (auto _ : state) {
        history.recordBattle(record);
    }
    history.flush(10min); // after the loop: not timed
}
BENCHMARK(recordEnqueue)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// What the writer thread spends on one record: its transaction, synced, into the year's file.
void recordCommit(benchmark::State& state)
{
    const Year& y = year();
    Connection connection(y.path, 1000ms);
    connection.open();
    Store store(connection.database());
    store.prepare();
    int level = 1;
    std::int64_t exp = 0;
    int n = 0;
    EpochMs t = y.now;
    for (auto _ : state) {
        if (store.write(battleAt(t += 40'000, level, exp, n++)).isValid()) {
            state.SkipWithError("write failed");
            break;
        }
    }
}
BENCHMARK(recordCommit)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
