#include "app/jobadapters.h"

#include <utility>

namespace tavrel {

RunFlagJob::RunFlagJob(Value<JobRun>& flag, Clock& clock, JobRun stopValue, std::function<bool()> refused)
    : m_flag(flag), m_clock(clock), m_stopValue(stopValue), m_refused(std::move(refused)), m_last(flag.get())
{
    connect(flag.notifier(), &Notifier::changed, this, [this] { flagChanged(); });
}

JobState RunFlagJob::state() const
{
    switch (m_flag.get()) {
    case JobRun::Running:
        return JobState::Running;
    case JobRun::Stopping:
        return JobState::Stopping;
    case JobRun::Idle:
        break;
    }
    return JobState::Idle;
}

void RunFlagJob::requestStop(StopReason reason)
{
    if (m_flag.get() != JobRun::Running) {
        return;
    }
    m_reason = reason;
    // What the stop click writes, without the click's checks of the page's lists: a rule stops
    // the job whatever the player has selected meanwhile.
    m_flag.set(m_stopValue);
}

void RunFlagJob::cycleEnded()
{
    if (m_flag.get() == JobRun::Idle) {
        return;
    }
    ++m_cycles;
    emit cycleFinished(m_cycles);
}

void RunFlagJob::flagChanged()
{
    const JobRun now = m_flag.get();
    const JobRun before = std::exchange(m_last, now);
    if (now == before) {
        return;
    }
    if (now == JobRun::Running) {
        m_cycles = 0;
        m_startedAt = m_clock.now();
        m_reason = StopReason::Click;
    }
    emit stateChanged(state());
    if (now == JobRun::Idle) {
        const StopReason reason =
            m_reason == StopReason::Click && m_refused && m_refused() ? StopReason::Refusal : m_reason;
        m_reason = StopReason::Click;
        emit stopped(reason);
    }
}

CurrentJobs::CurrentJobs(ProgramState& state, Clock& clock, Automation& automation, CreditFarming& farming,
                         Goals& goals, PlayerAlerts& alerts)
    : m_automation(automation), m_farmingJob(farming),
      m_battle(state.view.按钮3, clock, JobRun::Stopping, [&state] { return state.tooFrequentFlag; }),
      m_temple(state.view.按钮7, clock, JobRun::Stopping, [&state] { return state.tooFrequentFlag; }),
      m_farming(state.view.按钮4, clock, JobRun::Idle, {})
{
    automation.battle().onCycleEnd = [this] { m_battle.cycleEnded(); };
    automation.temple().onCycleEnd = [this] { m_temple.cycleEnded(); };
    farming.onCycleEnd = [this] { m_farming.cycleEnded(); };
    goals.addJob(m_battle, JobKind::Battle);
    goals.addJob(m_temple, JobKind::Temple);
    goals.addJob(m_farming, JobKind::Farming);

    for (Job* job : {static_cast<Job*>(&m_battle), static_cast<Job*>(&m_temple)}) {
        QObject::connect(job, &Job::stopped, &m_context, [&alerts](StopReason reason) {
            if (reason == StopReason::Refusal) {
                alerts.battlesRefusedAsTooFrequent();
            }
        });
    }

    // Every pet list ends by showing slot 1 in the detail view and the strip; any of these
    // changes means a list may have arrived. A repeated look at the same list gains nothing.
    ViewState& view = state.view;
    for (Notifier* notifier : {view.宠物_经验.notifier(), view.宠物_等级.notifier(), view.宠物昵称[0].notifier(),
                               view.宠物等级[0].notifier()}) {
        QObject::connect(notifier, &Notifier::changed, &m_context,
                         [&state, &goals] { goals.leadPetListed(LeadPet::of(state.petSlots[0])); });
    }
}

CurrentJobs::~CurrentJobs()
{
    // A cycle still under way must not call into the adapters once they are gone.
    m_automation.battle().onCycleEnd = {};
    m_automation.temple().onCycleEnd = {};
    m_farmingJob.onCycleEnd = {};
}

} // namespace tavrel
