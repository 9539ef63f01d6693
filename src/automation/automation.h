#pragma once

#include "automation/battlejob.h"
#include "automation/petslotactions.h"
#include "automation/templejob.h"
#include "automation/travel.h"

#include <QCoroTask>

#include <functional>
#include <string>

namespace tavrel {

// The automation subsystem as the application wires it: travel, the two battle jobs and the pet
// slot actions.
class Automation {
public:
    Automation(PetRoster& roster, const NameTables& names, const Character& character, MapPosition& position,
               Scene& scene, Clock& clock, JobBoard& board, BattleReports& reports, PacketSender& sender,
               Output& output, RunJournal& journal = RunJournal::none());

    // For the dispatcher: the server's 3.0004 reply.
    std::function<void(const PacketView&)> mapChangeHandler();
    // For other subsystems (credit farming): asks for a move to a map by decimal id.
    std::function<void(const std::string&)> moveToMapFunction();

    Travel& travel() { return m_travel; }
    BattleJob& battle() { return m_battle; }
    TempleJob& temple() { return m_temple; }
    PetSlotActions& petSlots() { return m_petSlots; }

private:
    Travel m_travel;
    BattleJob m_battle;
    TempleJob m_temple;
    PetSlotActions m_petSlots;
};

} // namespace tavrel
