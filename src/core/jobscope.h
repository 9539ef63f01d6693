#pragma once

#include "core/cancellation.h"
#include "core/clock.h"

#include <QCoroTask>

#include <cstddef>
#include <memory>
#include <stop_token>

namespace tavrel {

// The jobs of one owner (a subsystem that runs jobs holds one as a member), which the owner can
// cancel at any time. A job is a coroutine that awaits only through the scope's token: its pauses
// (`co_await m_jobs.pause(step)`), its web transfers (`token()`), and anything else through
// `cancellable(task, token())`.
//
// cancel() stops the token: every job waiting on it is resumed at once, inside the call, its await
// throws JobCancelled, the job unwinds to the top of run() and its frames are freed. So when
// cancel() returns none of the jobs will ever resume again, and a job never touches its owner
// after an await unless the scope, and so the owner, is still alive. For that to hold:
//   - declare the scope after the members its jobs use (it is destroyed first, and its destructor
//     cancels), or call cancel() first in the owner's destructor;
//   - never catch JobCancelled (or everything) inside a job;
//   - a job that cancels its own scope is not stopped by it (it is running, not waiting): it must
//     leave at once, by co_return or by throwing JobCancelled.
// One thread: the event loop's.
class JobScope {
public:
    explicit JobScope(Clock& clock) : m_clock(clock) {}
    // Cancels every job still running.
    ~JobScope();
    JobScope(const JobScope&) = delete;
    JobScope& operator=(const JobScope&) = delete;

    // Takes charge of a job (a QCoro task has already run up to its first await). Its end by
    // cancellation is silent; any other exception is a bug and ends the program loudly.
    void run(QCoro::Task<> job);
    // Cancels every job of the scope synchronously (see above); the scope then takes new jobs on a
    // fresh token.
    void cancel();

    std::stop_token token() const { return m_stop.get_token(); }
    // A pause of the scope's clock that the scope's cancel() ends.
    QCoro::Task<> pause(Milliseconds duration) { return m_clock.pause(duration, token()); }
    Clock& clock() const { return m_clock; }

    // Jobs started here that have not ended yet.
    std::size_t jobCount() const { return *m_jobs; }
    bool isBusy() const { return jobCount() > 0; }

private:
    Clock& m_clock;
    std::stop_source m_stop;
    // Shared with the running jobs, which count themselves out even if they outlive the scope.
    std::shared_ptr<std::size_t> m_jobs = std::make_shared<std::size_t>(0);
};

} // namespace tavrel
