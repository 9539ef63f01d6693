#include "automation/petslotactions.h"

#include "core/jobs.h"
#include "protocol/requests.h"

#include <string>

namespace tavrel {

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
        m_sender.send(requests::makeFirst(static_cast<std::uint8_t>(slot)));
    }
    co_await m_clock.pause(Milliseconds(100));
    m_sender.send(requests::petList());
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
        m_sender.send(requests::store(static_cast<std::uint8_t>(slot)));
    }
    co_await m_clock.pause(Milliseconds(100));
    m_sender.send(requests::petList());
}

} // namespace tavrel
