/*
 * Wires the automation parts together so that both battle jobs, and outside callers, change maps
 * through the one travel object. The callbacks handed out hold a pointer to this object, so it
 * must stay at its address and outlive whoever keeps them.
 */
#include "automation/automation.h"

namespace tavrel {

Automation::Automation(PetRoster& roster, const NameTables& names, const Character& character, MapPosition& position,
                       Scene& scene, Clock& clock, JobBoard& board, BattleReports& reports, PacketSender& sender,
                       Output& output, RunJournal& journal)
    : m_travel(names, position, scene, clock, sender, output),
      m_battle(roster, character, position, scene, clock, board, reports, sender, output, moveToMapFunction(), journal),
      m_temple(roster, character, clock, board, reports, sender, output, moveToMapFunction(), journal),
      m_petSlots(roster, clock, sender)
{
}

std::function<void(const PacketView&)> Automation::mapChangeHandler()
{
    return [this](const PacketView& packet) { m_travel.mapChangeResult(packet); };
}

// The battle jobs receive this during construction, which works because the travel member is
// declared, and so built, before them.
std::function<void(const std::string&)> Automation::moveToMapFunction()
{
    return [this](const std::string& id) { m_travel.moveToMap(id); };
}

} // namespace tavrel
