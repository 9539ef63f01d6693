#pragma once

#include "automation/battlejob.h"
#include "automation/goals.h"
#include "automation/templejob.h"
#include "core/playeralerts.h"
#include "protocol/battlereports.h"
#include "protocol/petroster.h"
#include "rewards/creditfarming.h"

#include <QObject>

namespace tavrel {

// Hands the three long jobs to the goals, with the pet lists (slot 1) they estimate the level
// from, and tells the player once, at the server's first refusal of battles as too frequent.
class GoalsWiring {
public:
    GoalsWiring(const PetRoster& pets, BattleJob& battle, TempleJob& temple, CreditFarming& farming, Goals& goals,
                BattleReports& reports, PlayerAlerts& alerts);
    GoalsWiring(const GoalsWiring&) = delete;
    GoalsWiring& operator=(const GoalsWiring&) = delete;

private:
    QObject m_context; // ends the connections made here before what they use goes
};

} // namespace tavrel
