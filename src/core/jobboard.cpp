/*
 * Keeps plain pointers to the long jobs and asks each for its state at the moment of the question,
 * so starts and stops need no bookkeeping here.
 */
#include "core/jobboard.h"

#include <algorithm>

namespace tavrel {

void JobBoard::add(Job& job)
{
    m_jobs.push_back(&job);
}

void JobBoard::remove(const Job& job)
{
    std::erase(m_jobs, &job);
}

bool JobBoard::anotherActive(const Job& own) const
{
    return std::any_of(m_jobs.begin(), m_jobs.end(),
                       [&own](const Job* job) { return job != &own && job->state() != JobState::Idle; });
}

bool JobBoard::anyActive() const
{
    return std::any_of(m_jobs.begin(), m_jobs.end(), [](const Job* job) { return job->state() != JobState::Idle; });
}

void JobBoard::requestStopAll(StopReason reason)
{
    // requestStop() can raise signals inside this loop; a listener that adds or removes a job
    // would invalidate the iteration.
    for (Job* job : m_jobs) {
        if (job->state() == JobState::Running) {
            job->requestStop(reason);
        }
    }
}

} // namespace tavrel
