#include "automation/petslotactions.h"

#include "core/jobs.h"

#include <string>

namespace tavrel {

namespace {

constexpr std::string_view kPetListHeader = "95270000000B0069";
constexpr std::string_view kPetListBody = "000000000000000400000000";

} // namespace

PetSlotActions::PetSlotActions(ProgramState& state, Clock& clock, PacketSender& sender, ShowPet showPet)
    : m_state(state), m_view(state.view), m_clock(clock), m_sender(sender), m_showPet(std::move(showPet))
{
    connect(&m_view.events, &ViewEvents::makeFirstClicked, this, [this] { spawn(makeFirstClicked()); });
    connect(&m_view.events, &ViewEvents::storeClicked, this, [this] { spawn(storeClicked()); });
}

QCoro::Task<> PetSlotActions::makeFirstClicked()
{
    m_view.slotBorder[0].set(kBorderFramed);
    const int slot = m_state.selectedPetSlot;
    if (slot >= 2 && slot <= 6) {
        m_sender.sendPacket("95270000000B000C", "00000000000000020" + std::to_string(slot) + "01");
    }
    co_await m_clock.pause(Milliseconds(100));
    m_sender.sendPacket(kPetListHeader, kPetListBody);
    if (m_showPet) {
        m_showPet(1);
    }
    for (size_t i = 0; i < m_view.slotBorder.size(); ++i) {
        m_view.slotBorder[i].set(i == 0 ? kBorderFramed : kBorderSingle);
    }
}

QCoro::Task<> PetSlotActions::storeClicked()
{
    const int slot = m_state.selectedPetSlot;
    if (slot >= 1 && slot <= 6) {
        m_sender.sendPacket("95270000000B0014", "00000000000000010" + std::to_string(slot));
    }
    co_await m_clock.pause(Milliseconds(100));
    m_sender.sendPacket(kPetListHeader, kPetListBody);
}

} // namespace tavrel
