#pragma once

#include "automation/battlejob.h"
#include "automation/goals.h"
#include "automation/templejob.h"
#include "automation/travel.h"
#include "core/clock.h"
#include "core/jobscope.h"
#include "core/output.h"
#include "core/routine.h"
#include "protocol/character.h"
#include "protocol/mapposition.h"
#include "protocol/nametables.h"
#include "protocol/petroster.h"
#include "protocol/scene.h"
#include "rewards/creditfarming.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <optional>
#include <string>

namespace tavrel {

// Who started a run: only a run started by the schedule or the command line resumes after the
// program ended mid-way (a player who clicked is there to start it again).
enum class RoutineOrigin { Click, Schedule, CommandLine };

// What the runner tells the history of a run.
struct RoutineMark {
    enum class Action { Start, StepStart, StepProgress, StepEnd, End };
    Action action = Action::Start;
    RoutineOrigin origin = RoutineOrigin::Click;
    int step = -1;
    std::string stepTitle; // GBK
    int cycles = 0;        // of the step, so far
    std::string detail;    // GBK: how the step or the run ended
};

// Where a run the program did not finish stood: it goes on from there.
struct RoutineResume {
    int step = 0;
    int cyclesDone = 0;
};

// An account's routine (page 一键操作): keeps its steps, edits them, and runs them one after another
// through the same jobs, choices and stop rules a click and the goals page use. Each job step sets
// the job's choices, gives the goals its limits and clicks the job's button; it ends when the job
// stops. A step whose start is refused is skipped with the reason; a stop click or 停止流程 ends the
// run; a lost connection pauses the job as it always does.
class RoutineRunner : public QObject {
    Q_OBJECT
public:
    struct Jobs {
        BattleJob& battle;
        TempleJob& temple;
        CreditFarming& farming;
        Travel& travel;
        Goals& goals;
    };
    struct Environment {
        Clock& clock; // not the jobs' gated clock: a lost connection must not end the runner's waits
        Output& output;
        const NameTables& names;
        const PetRoster& pets;
        const MapPosition& position;
        const Scene& scene;
        const Character& character;
        std::function<bool()> inGame;
        std::function<void(const Routine&)> save;
        std::function<void(const RoutineMark&)> record;
        // The run ended with every step taken: what the routine's ending asks for.
        std::function<void(RoutineEnding)> ending;
    };

    RoutineRunner(RoutineView& view, Routine routine, Jobs jobs, Environment environment);
    ~RoutineRunner() override;

    // Edits, refused while the routine runs (the reason shows on the page).
    bool add(const StepInput& input);
    void remove(int index);
    void move(int index, int by);
    void setEnding(RoutineEnding ending);

    // Starts the run from its first step, or from where an unfinished run stood; false (with the
    // reason on the page and in the run log) when it cannot start: no step, or already running.
    bool start(RoutineOrigin origin, std::optional<RoutineResume> resume = std::nullopt);
    // 停止流程: the running job stops as its button would stop it, and the run ends.
    void stop();
    // The program ends: the run is cancelled where it stands and records nothing more.
    void programEnds() { m_scope.cancel(); }
    bool running() const { return m_view.running.get(); }
    const Routine& routine() const { return m_view.routine.get(); }

signals:
    // The run ended: `completed` when every step was taken (skipped ones included).
    void finished(bool completed);

private:
    enum class StepEnd { Done, Skipped, Stopped };
    struct StepResult {
        StepEnd end = StepEnd::Done;
        std::string note;
    };

    QCoro::Task<> run(RoutineOrigin origin, int first, int cyclesDone);
    QCoro::Task<StepResult> runStep(int index, const RoutineStep& step, int cyclesDone);
    QCoro::Task<StepResult> travel(const RoutineStep& step);
    QCoro::Task<StepResult> runJob(int index, const RoutineStep& step, int cyclesDone);
    // Sets the job's choices for the step: the refusal, or the job to click.
    QCoro::Task<std::variant<std::string, LongJob*>> prepare(const RoutineStep& step);
    std::string missingName(const RoutineStep& step) const;
    // A cycle of the running step's job closed.
    void cycleClosed(int cyclesSinceStart);
    void setStepState(int index, StepOutcome outcome, std::string note);
    void finishRun(bool completed, const std::string& detail);
    void refuse(const std::string& why);
    void save();
    void showChoices();

    RoutineView& m_view;
    Jobs m_jobs;
    Environment m_env;
    RoutineOrigin m_origin = RoutineOrigin::Click;
    bool m_stopAsked = false;
    LongJob* m_job = nullptr; // the job of the running step
    std::optional<StopReason> m_jobStop;
    struct RunningStep {
        int index = 0;
        RoutineStep step;
        int cyclesBefore = 0; // done before this start (an unfinished run going on)
    };
    std::optional<RunningStep> m_step;
    QObject m_context;
    // Last: the run ends before what it uses.
    JobScope m_scope;
};

} // namespace tavrel
