#pragma once

#include "automation/etaestimator.h"
#include "core/clock.h"
#include "core/goalsview.h"
#include "core/job.h"
#include "core/jobscope.h"
#include "core/output.h"
#include "core/playeralerts.h"
#include "core/runlogfile.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>

#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace tavrel {

// Why an input on the goals page was refused: the control, and the message shown there (GBK).
struct GoalRefusal {
    GoalField field = GoalField::None;
    std::string message;

    bool operator==(const GoalRefusal&) const = default;
};

// Checks every rule of the page at once: either all of them are good, or the first bad one is
// refused and nothing is taken. A rule that is off may keep an empty value.
std::variant<GoalSettings, GoalRefusal> checkGoalInput(const GoalInput& input, const QDateTime& localNow);

// When the clock next shows `minuteOfDay`, seen from `now`: the nearest such moment, tomorrow's
// when it lies across midnight. A moment that is nearer behind than ahead (within the last 12
// hours, the present minute included) has passed: none.
std::optional<QDateTime> nextClockTime(int minuteOfDay, const QDateTime& now);

// "H:MM" of a number of minutes, and "HH:MM" of a minute of the day.
std::string hoursMinutesText(long long minutes);
std::string clockText(int minuteOfDay);

// The stop rules of page 9 and the estimate beside them. Watches the long jobs; while one runs,
// the first rule reached asks it to stop as a stop click would (the run log names the rule), the
// player is told, and the program may end after the stop. Everything is timed by the clock seam
// and the local time source, so tests run it on a virtual clock.
class Goals : public QObject {
public:
    struct Environment {
        Clock& clock;
        LocalTimeSource localNow;
        Output& output;
        PlayerAlerts& alerts;
        std::function<void()> endProgram;
        // Keeps applied settings for the next start of the program.
        std::function<void(const GoalSettings&)> save;
        // Slot 1 of the pet list known now, and the farming totals now.
        std::function<LeadPet()> leadPet;
        std::function<FarmingRate::Totals()> farmTotals;
    };

    Goals(GoalsView& view, const GoalSettings& settings, Environment environment);
    ~Goals() override;

    // Watches a job for as long as both live.
    void addJob(Job& job, JobKind kind);
    // A pet list arrived; `lead` is its slot 1.
    void leadPetListed(const LeadPet& lead);
    // Applies the page's input when every rule is good (and keeps it); otherwise shows why on the
    // page and changes nothing. True when applied.
    bool apply(const GoalInput& input);

    const GoalSettings& settings() const { return m_view.applied.get(); }
    // A routine's step: `rules` take the place of the page's for the job's next run, until that run
    // stops or they are cleared; they never end the program.
    void setStepRules(const GoalSettings& rules);
    void clearStepRules();

private:
    void jobStateChanged(Job& job, JobKind kind, JobState state);
    void jobStopped(Job& job, StopReason reason);
    void cycleFinished(Job& job, int cycles, bool confirmed);
    // Starts the timed rules of the running job again from the settings.
    void arm();
    void checkCount();
    void checkLevel();
    void reached(const std::string& rule);
    QCoro::Task<> reachAfter(Milliseconds wait, std::string rule);
    void showEta();
    void showRulesState();
    bool levelFigures() const { return m_job && m_kind != JobKind::Farming; }
    // The rules that act: a step's, else the page's.
    const GoalSettings& rules() const { return m_stepRules ? *m_stepRules : settings(); }

    GoalsView& m_view;
    Environment m_env;
    Job* m_job = nullptr; // the job that runs, or whose stop is awaited
    JobKind m_kind = JobKind::Battle;
    bool m_anyRun = false; // the estimate shows the last run until the next one starts
    int m_cycles = 0;
    int m_confirmedBattles = 0; // the estimate counts only battles the server reported over
    bool m_stopAsked = false;
    std::string m_stoppedBy; // the rule's run-log line, once one is reached
    LevelEta m_levelEta;
    FarmingRate m_farmRate;
    std::optional<QDateTime> m_clockDeadline;
    std::optional<GoalSettings> m_stepRules;
    // Last: its destructor cancels the timers, which use everything above.
    JobScope m_timers;
};

} // namespace tavrel
