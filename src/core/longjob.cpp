/*
 * Runs a chain of cycles in the job's scope and moves the state from Idle to Running, Stopping and
 * back to Idle. A click or a rule merely marks the job Stopping; the cycle notices it at
 * stopIfRequested() or endCycle(), which show the stopped text and lead to finish(). end() takes
 * the short way and cancels the scope before finish(). State changes go through setState(), which
 * keeps the signal and the notifier for the waiting chain in step.
 */
#include "core/longjob.h"

#include "core/connectiongate.h"
#include "core/gbk.h"

#include <utility>

namespace tavrel {

LongJob::LongJob(Clock& clock, JobBoard& board, Output& output, std::string stoppedText, ChoicesGate gate)
    : m_board(board), m_output(output), m_stoppedText(std::move(stoppedText)), m_choicesGate(gate), m_scope(clock)
{
    m_board.add(*this);
}

LongJob::~LongJob()
{
    m_scope.cancel();
    m_board.remove(*this);
}

bool LongJob::inGame() const
{
    const ConnectionGate* gate = GatedClock::gateOf(m_scope.clock());
    return gate == nullptr || gate->isUp();
}

void LongJob::requestStop(StopReason reason)
{
    // Ignored while Stopping too, so the first reason asked for is the one kept.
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
    // Overwrites the reason of a stop already asked for, as finish() prefers m_stopReason while
    // Stopping: a rule's stop cut short by the program's end is reported as ProgramEnd.
    m_stopReason = reason;
    finish(reason);
}

void LongJob::start(Cycle cycle, ChainRules rules)
{
    // Reset before setState(), whose listeners may already read the count and the start time.
    m_cycles = 0;
    m_stopReason = StopReason::Click;
    m_startedAt = m_scope.clock().now();
    if (!rules.wanted) {
        rules.wanted = [this] { return m_state == JobState::Running; };
        rules.wantedChanged = &m_stateChanges;
    }
    if (!rules.stoppedDuringLoss) {
        rules.stoppedDuringLoss = [this] { endStopped(); };
    }
    // Must come before the chain: a task runs up to its first await at once, and a cycle that
    // checks stopRequested() while the job is still Idle would take that for a stop.
    setState(JobState::Running);
    m_scope.run(chain(std::move(cycle), std::move(rules)));
}

QCoro::Task<> LongJob::buttonClicked()
{
    // The button is disabled while the last cycle finishes; a second chain must never start.
    if (m_state == JobState::Stopping) {
        co_return;
    }
    if (anotherJobActive()) {
        co_await refuse(gbk("您好像还有什么事情在做"));
        co_return;
    }
    // With StartAndStop a running job goes on to checkStart(), and a refusal there leaves it
    // running.
    if (m_state == JobState::Running && m_choicesGate == ChoicesGate::Start) {
        requestStop(StopReason::Click);
        co_return;
    }
    const StartCheck checked = checkStart();
    if (const Refusal* refusal = std::get_if<Refusal>(&checked)) {
        co_await refuse(refusal->text);
        co_return;
    }
    if (m_state == JobState::Running) {
        requestStop(StopReason::Click);
        co_return;
    }
    std::get<std::function<void()>>(checked)();
}

QCoro::Task<> LongJob::refuse(std::string text)
{
    co_await cancellable(m_output.message(std::move(text)), m_scope.token());
}

void LongJob::reportTo(RunJournal& journal, JobKind kind)
{
    connect(this, &Job::stateChanged, this, [&journal, kind](JobState state) {
        if (state == JobState::Running) {
            journal.jobStarted(kind);
        }
    });
    // The journal records the jobs still running at the program's end itself, in its last records.
    connect(this, &Job::stopped, this, [&journal, kind](StopReason reason) {
        if (reason != StopReason::ProgramEnd) {
            journal.jobStopped(kind, reason);
        }
    });
}

QCoro::Task<> LongJob::chain(Cycle cycle, ChainRules rules)
{
    // A gate's loss cancels the cycle's pause and reaches the chain, which resumes after the
    // welcome; the scope's own cancellation ends it.
    co_await resumableChain(
        m_scope.clock(),
        [this, &cycle]() -> QCoro::Task<bool> {
            const bool goesOn = co_await cycle();
            // A job ended from inside its own cycle (the program ends) leaves at once.
            if (m_state == JobState::Idle) {
                co_return false;
            }
            co_return goesOn;
        },
        std::move(rules), m_scope.token());
}

void LongJob::countCycle(bool confirmed)
{
    ++m_cycles;
    emit cycleFinished(m_cycles, confirmed);
}

bool LongJob::stopIfRequested()
{
    if (!stopRequested()) {
        return false;
    }
    endStopped();
    return true;
}

bool LongJob::endCycle(bool confirmed)
{
    countCycle(confirmed);
    return !stopIfRequested();
}

void LongJob::endStopped()
{
    m_output.showStatus(m_stoppedText);
    finish(StopReason::Click);
}

void LongJob::finish(StopReason reason)
{
    if (m_state == JobState::Idle) {
        return;
    }
    // endStopped() passes Click, but a stop asked for with Rule is still reported as Rule; the
    // argument counts only when the job was not Stopping.
    const StopReason why = m_state == JobState::Stopping ? m_stopReason : reason;
    setState(JobState::Idle);
    emit stopped(why);
}

void LongJob::setState(JobState state)
{
    if (state == m_state) {
        return;
    }
    // Stored before anything is raised, so that listeners reading state() and the default `wanted`
    // see the new value.
    m_state = state;
    emit m_stateChanges.changed();
    emit stateChanged(state);
}

} // namespace tavrel
