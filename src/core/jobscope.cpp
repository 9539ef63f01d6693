#include "core/jobscope.h"

#include <QtGlobal>

#include <exception>
#include <utility>

namespace tavrel {

namespace {

// The top of every job: counts it while it runs and ends its cancellation. Any other exception
// would otherwise vanish with the detached frame, leaving a job silently dead.
QCoro::Task<> supervise(QCoro::Task<> job, std::shared_ptr<std::size_t> jobs)
{
    ++*jobs;
    try {
        co_await job;
    } catch (const JobCancelled&) {
    } catch (const std::exception& failure) {
        qFatal("A job failed: %s", failure.what());
    } catch (...) {
        qFatal("A job failed with an unknown exception");
    }
    --*jobs;
}

} // namespace

JobScope::~JobScope()
{
    cancel();
}

void JobScope::run(QCoro::Task<> job)
{
    // The supervising frame owns the job and frees itself at its end.
    (void)supervise(std::move(job), m_jobs);
}

void JobScope::cancel()
{
    // The fresh source is in place before any job unwinds, and the stopping one lives on this stack
    // until the last stop callback has returned, whatever the unwinding jobs do to the scope (end
    // it, cancel it again, start new jobs).
    std::stop_source stopping = std::exchange(m_stop, std::stop_source());
    stopping.request_stop();
}

} // namespace tavrel
