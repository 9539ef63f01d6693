#include "automation/petslotactions.h"

#include "protocol/requests.h"

namespace tavrel {

PetSlotActions::PetSlotActions(PetRoster& roster, Clock& clock, PacketSender& sender)
    : m_roster(roster), m_sender(sender), m_jobs(clock)
{
}

QCoro::Task<> PetSlotActions::makeFirstClicked()
{
    // Slot 1 is framed at once, beside the selected one, until the list is asked for again.
    m_roster.frame(1);
    const int slot = m_roster.selectedSlot();
    if (slot >= 2 && slot <= 6) {
        m_sender.send(requests::makeFirst(static_cast<std::uint8_t>(slot)));
    }
    co_await m_jobs.pause(Milliseconds(100));
    m_sender.send(requests::petList());
    m_roster.select(1);
}

QCoro::Task<> PetSlotActions::storeClicked()
{
    const int slot = m_roster.selectedSlot();
    if (slot >= 1 && slot <= 6) {
        m_sender.send(requests::store(static_cast<std::uint8_t>(slot)));
    }
    co_await m_jobs.pause(Milliseconds(100));
    m_sender.send(requests::petList());
}

} // namespace tavrel
