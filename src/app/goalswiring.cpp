#include "app/goalswiring.h"

namespace tavrel {

GoalsWiring::GoalsWiring(const PetRoster& pets, BattleJob& battle, TempleJob& temple, CreditFarming& farming,
                         Goals& goals, BattleReports& reports, PlayerAlerts& alerts)
{
    goals.addJob(battle, JobKind::Battle);
    goals.addJob(temple, JobKind::Temple);
    goals.addJob(farming, JobKind::Farming);

    // Heard of when the dispatcher sees it, not when a job next looks; the reports raise it once.
    QObject::connect(&reports, &BattleReports::tooFrequentReported, &m_context,
                     [&alerts] { alerts.battlesRefusedAsTooFrequent(); });

    // Each accepted pet list; a repeated look at the same list gains nothing.
    QObject::connect(&pets, &PetRoster::stripChanged, &m_context,
                     [&pets, &goals] { goals.leadPetListed(LeadPet::of(pets.pets()[0])); });
}

} // namespace tavrel
