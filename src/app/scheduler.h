#pragma once

#include "core/clock.h"
#include "core/jobscope.h"
#include "core/runlogfile.h"
#include "core/schedule.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace tavrel {

// Starts the accounts' routines at the times of the weekly schedule and keeps page 8 (每周任务)
// current. It wakes at the next start, or at least every minute, and makes the starts whose local
// instant lies between its last look and now. Several accounts starting together start one after the
// other, a pause of `stagger` apart, so the server never sees them start in the same second. A jump of
// the local clock is told apart from the time the pause took: the starts a jump forward passes over
// (the machine slept, the clock was set) are not made, and a jump back makes no start a second time.
class Scheduler : public QObject {
    Q_OBJECT
public:
    struct Environment {
        Clock& clock;
        LocalTimeSource localNow;
        // The accounts signed in now, in order.
        std::function<std::vector<std::string>()> accounts;
        std::function<bool(const std::string&)> routineRunning;
        // Starts that account's routine.
        std::function<void(const std::string&)> startRoutine;
        // A line (GBK) for an account's log; the empty account is the program's own log.
        std::function<void(const std::string& account, const std::string& line)> log;
        // The pause between two accounts starting (a random 5..30 s).
        std::function<Milliseconds()> stagger;
        std::function<void(const std::vector<ScheduleEntry>&)> save;
    };

    Scheduler(ScheduleView& view, std::vector<ScheduleEntry> entries, Environment env);
    ~Scheduler() override;
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Adds the start the player filled in, or shows why not; true when it was added (and saved).
    bool add(const ScheduleInput& input);
    // Removes the entry at `index` (and saves); an index out of range does nothing.
    void remove(int index);
    const std::vector<ScheduleEntry>& entries() const { return m_entries; }
    // Shows the accounts signed in now on the page; the page is also brought up to date at each wake.
    void accountsChanged();

private:
    // One account's start, waiting for its turn.
    struct Pending {
        std::string account;
        std::string label; // "每周任务 08:00"
        std::chrono::steady_clock::time_point due;
    };
    // A start made (or passed over), by its entry and its local day.
    using Made = std::tuple<int, int, std::string, qint64>;

    QCoro::Task<> watch();
    void rewatch();
    void changed();
    void wake();
    void check(const QDateTime& now);
    void make(const ScheduledStart& start, const std::string& label);
    void queue(const std::string& account, const std::string& label);
    void startDue();
    Milliseconds untilNextWake(const QDateTime& now) const;
    std::optional<ScheduledStart> nextToMake(const QDateTime& now) const;
    Made madeKey(const ScheduledStart& start) const;

    ScheduleView& m_view;
    std::vector<ScheduleEntry> m_entries;
    Environment m_env;
    // The latest local instant looked at (ms since the epoch): starts up to it are behind us, even
    // when the local clock has gone back since.
    qint64 m_reached;
    // The local instant and the clock's time at the last look, which tell a jump of the local clock
    // from the time that passed.
    qint64 m_lastLocal;
    std::chrono::steady_clock::time_point m_lastSteady;
    // Every start made, by its local day and minute: a change of time zone shows a minute again at a
    // later instant.
    std::set<Made> m_made;
    std::deque<Pending> m_pending;
    JobScope m_scope;
};

} // namespace tavrel
