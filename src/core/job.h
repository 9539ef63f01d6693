#pragma once

#include <QObject>

#include <chrono>

namespace tavrel {

// The three long jobs.
enum class JobKind { Battle, Temple, Farming };

// The run state of a long job. Its start button reads "开   始" while Idle and "停   止" otherwise,
// disabled while Stopping (the current step still finishes).
enum class JobState { Idle, Running, Stopping };

// Why a job stopped: the run log, the history and the goals tell these apart.
enum class StopReason { Click, Rule, Refusal, ProgramEnd };

// What the goals, the history and the window may know about a long job (wild-monster battles,
// temple runs, credit farming) and the one thing they may ask of it.
class Job : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual JobState state() const = 0;
    // Cycles completed since the current start: battle cycles, temple runs or farming cycles.
    virtual int cyclesSinceStart() const = 0;
    // The clock's time of the current start; meaningful while the job is not Idle.
    virtual std::chrono::steady_clock::time_point startedAt() const = 0;
    // Stops as a click on the job's button would: the current step finishes, then the job's stopped
    // text ("已经停止").
    virtual void requestStop(StopReason reason) = 0;

signals:
    void stateChanged(tavrel::JobState state);
    // `confirmed` unless the cycle's battle ended without the server's battle-over report.
    void cycleFinished(int cyclesSinceStart, bool confirmed);
    void stopped(tavrel::StopReason reason);
};

} // namespace tavrel
