#include "automation/automation.h"

namespace tavrel {

Automation::Automation(ProgramState& state, const NameTables& names, const Character& character, MapPosition& position,
                       Scene& scene, Clock& clock, JobBoard& board, BattleReports& reports, PacketSender& sender,
                       Output& output, PetSlotActions::ShowPet showPet, RunJournal& journal)
    : m_travel(names, position, scene, clock, sender, output),
      m_battle(state, character, position, scene, clock, board, reports, sender, output, moveToMapFunction(), journal),
      m_temple(state, character, clock, board, reports, sender, output, moveToMapFunction(), journal),
      m_petSlots(state, clock, sender, std::move(showPet))
{
}

std::function<void(const PacketView&)> Automation::mapChangeHandler()
{
    return [this](const PacketView& packet) { m_travel.mapChangeResult(packet); };
}

std::function<void(const std::string&)> Automation::moveToMapFunction()
{
    return [this](const std::string& id) { m_travel.moveToMap(id); };
}

} // namespace tavrel
