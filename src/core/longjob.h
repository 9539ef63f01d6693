#pragma once

#include "core/clock.h"
#include "core/job.h"
#include "core/jobboard.h"
#include "core/jobscope.h"
#include "core/observable.h"
#include "core/output.h"
#include "core/resumablechain.h"
#include "core/runjournal.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <variant>

namespace tavrel {

// Why a click does not start a long job: the message the player is shown (GBK).
struct Refusal {
    std::string text;

    bool operator==(const Refusal&) const = default;
};

// What the three long jobs share: the run state with its signals, the count of cycles since the
// start, the place on the job board, the scope their chain of cycles runs in, what a click on the
// start and stop button does and the way a stop ends the chain. A subclass checks its choices for
// a start, and its cycles look for a stop at their checkpoints. The chain lives through a lost
// connection (see resumableChain) when the job paces on a gate's clock.
class LongJob : public Job {
    Q_OBJECT
public:
    // Which clicks check the job's choices: those that would start it, or the stop's too (with a
    // blank choice the button then stops nothing).
    enum class ChoicesGate { Start, StartAndStop };

    // `stoppedText` (GBK) is the status the job shows once a stop has ended it.
    LongJob(Clock& clock, JobBoard& board, Output& output, std::string stoppedText, ChoicesGate gate);
    // Cancels the chain: nothing of the job runs after it.
    ~LongJob() override;

    JobState state() const override { return m_state; }
    int cyclesSinceStart() const override { return m_cycles; }
    std::chrono::steady_clock::time_point startedAt() const override { return m_startedAt; }
    // Running becomes Stopping; the chain ends at its next checkpoint.
    void requestStop(StopReason reason) override;
    // The program ends: the chain is cancelled at once and the job is Idle.
    void end(StopReason reason = StopReason::ProgramEnd);

    // The player's click on the job's start and stop button, run in the job's scope: nothing while
    // the job is Stopping, a refusal while another job of the board is active, a stop request
    // while it runs, otherwise a start or the refusal its choices give (see ChoicesGate).
    void click() { m_scope.run(buttonClicked()); }

protected:
    // The job's choices checked for a start: the refusal they give, or how the job starts.
    using StartCheck = std::variant<Refusal, std::function<void()>>;
    virtual StartCheck checkStart() = 0;
    // The check of a job whose start takes `Start` from its choices: `checked`'s refusal, or a
    // start through `begin(start)`.
    template <typename Start, typename Begin>
    static StartCheck startWith(std::variant<Refusal, Start> checked, Begin begin)
    {
        if (Refusal* refusal = std::get_if<Refusal>(&checked)) {
            return std::move(*refusal);
        }
        return [start = std::get<Start>(std::move(checked)), begin = std::move(begin)] { begin(start); };
    }

    // True while another of the board's jobs runs or is stopping.
    bool anotherJobActive() const { return m_board.anotherActive(*this); }
    bool stopRequested() const { return m_state != JobState::Running; }
    // Whether the connection the job paces on is up (always, without a gate).
    bool inGame() const;
    // Idle becomes Running and the chain starts in the job's scope: each cycle begins as soon as
    // the one before has ended. `rules` say how the chain goes on after a lost connection; the
    // job is wanted while it is Running, and one stopped during the loss ends as a click at that
    // moment would (the stopped text, then finish), unless `rules` say otherwise.
    void start(Cycle cycle, ChainRules rules = {});
    // Tells `journal` of each start and of each stop with its reason (but the program's end, which
    // the journal records itself).
    void reportTo(RunJournal& journal, JobKind kind);
    // A cycle was completed: a battle, a temple run, a farming cycle; `confirmed` unless the server
    // never reported its battle over.
    void countCycle(bool confirmed = true);
    // A stop checkpoint: when a stop was asked for, the job shows its stopped text and the chain
    // ends here (finish); true then, and the cycle returns false.
    bool stopIfRequested();
    // The cycle's end: counted (see countCycle), then the stop checkpoint; true when the next
    // cycle follows.
    bool endCycle(bool confirmed = true);
    // The chain ends here: Idle, then stopped(the reason asked for, or `reason` when nobody asked).
    void finish(StopReason reason);
    JobScope& scope() { return m_scope; }
    // Where the job tells the player what it does.
    Output& output() const { return m_output; }

private:
    // What a click does (see click).
    QCoro::Task<> buttonClicked();
    // Tells the player why a click was refused; ends with the job's scope.
    QCoro::Task<> refuse(std::string text);
    QCoro::Task<> chain(Cycle cycle, ChainRules rules);
    // The stopped text, then finish: the chain ends as a stop ends it.
    void endStopped();
    void setState(JobState state);

    JobBoard& m_board;
    Output& m_output;
    const std::string m_stoppedText;
    const ChoicesGate m_choicesGate;
    JobState m_state = JobState::Idle;
    StopReason m_stopReason = StopReason::Click;
    int m_cycles = 0;
    std::chrono::steady_clock::time_point m_startedAt{};
    Notifier m_stateChanges; // raised with stateChanged(), for the chain's wait through a loss
    // Last: destroyed, and so cancelled, before the state its jobs read.
    JobScope m_scope;
};

} // namespace tavrel
