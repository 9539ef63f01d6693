#include "core/longjob.h"

namespace tavrel {

LongJob::LongJob(Clock& clock, JobBoard& board) : m_board(board), m_scope(clock)
{
    m_board.add(*this);
}

LongJob::~LongJob()
{
    m_scope.cancel();
    m_board.remove(*this);
}

void LongJob::requestStop(StopReason reason)
{
    if (m_state != JobState::Running) {
        return;
    }
    m_stopReason = reason;
    setState(JobState::Stopping);
}

void LongJob::end(StopReason reason)
{
    if (m_state == JobState::Idle) {
        return;
    }
    m_scope.cancel();
    m_stopReason = reason;
    finish(reason);
}

void LongJob::start(Cycle cycle)
{
    m_cycles = 0;
    m_stopReason = StopReason::Click;
    m_startedAt = m_scope.clock().now();
    setState(JobState::Running);
    m_scope.run(chain(std::move(cycle)));
}

QCoro::Task<> LongJob::chain(Cycle cycle)
{
    for (;;) {
        const bool goesOn = co_await cycle();
        // A job ended from inside its own cycle (the program ends) leaves at once.
        if (!goesOn || m_state == JobState::Idle) {
            co_return;
        }
    }
}

void LongJob::countCycle()
{
    ++m_cycles;
    emit cycleFinished(m_cycles);
}

void LongJob::finish(StopReason reason)
{
    if (m_state == JobState::Idle) {
        return;
    }
    const StopReason why = m_state == JobState::Stopping ? m_stopReason : reason;
    setState(JobState::Idle);
    emit stopped(why);
}

void LongJob::setState(JobState state)
{
    if (state == m_state) {
        return;
    }
    m_state = state;
    emit stateChanged(state);
}

} // namespace tavrel
