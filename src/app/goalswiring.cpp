#include "app/goalswiring.h"

namespace tavrel {

GoalsWiring::GoalsWiring(ProgramState& state, BattleJob& battle, TempleJob& temple, CreditFarming& farming,
                         Goals& goals, BattleReports& reports, PlayerAlerts& alerts)
{
    goals.addJob(battle, JobKind::Battle);
    goals.addJob(temple, JobKind::Temple);
    goals.addJob(farming, JobKind::Farming);

    // Heard of when the dispatcher sees it, not when a job next looks; the reports raise it once.
    QObject::connect(&reports, &BattleReports::tooFrequentReported, &m_context,
                     [&alerts] { alerts.battlesRefusedAsTooFrequent(); });

    // Every pet list ends by showing slot 1 in the detail view and the strip; any of these
    // changes means a list may have arrived. A repeated look at the same list gains nothing.
    ViewState& view = state.view;
    for (Notifier* notifier : {view.宠物_经验.notifier(), view.宠物_等级.notifier(), view.宠物昵称[0].notifier(),
                               view.宠物等级[0].notifier()}) {
        QObject::connect(notifier, &Notifier::changed, &m_context,
                         [&state, &goals] { goals.leadPetListed(LeadPet::of(state.petSlots[0])); });
    }
}

} // namespace tavrel
