/*
 * Keeps the current pet list apart from the strip on show: after a refused list, m_staleStrip
 * holds the last strip while m_pets already has the refused list's content. Slot numbers are
 * checked by isSlot before indexOf turns them into 0 to 5, and numbers outside 1 to 6 are ignored.
 */
#include "protocol/petroster.h"

namespace tavrel {

namespace {

bool isSlot(int slot)
{
    return slot >= 1 && slot <= 6;
}

std::size_t indexOf(int slot)
{
    return static_cast<std::size_t>(slot - 1);
}

} // namespace

bool PetRoster::isFramed(int slot) const
{
    return isSlot(slot) && m_framed[indexOf(slot)];
}

void PetRoster::publish(std::array<PetSlot, 6>& pets, bool accepted)
{
    if (accepted) {
        m_listed = true;
        m_staleStrip.reset();
    } else if (!m_staleStrip) {
        // Saved at the first refusal only: at a second one m_pets no longer holds the strip's
        // pets.
        m_staleStrip = m_pets;
    }
    // Swapped, not copied: a list mostly repeats the one before, which the decoder overwrites.
    m_pets.swap(pets);
    if (accepted) {
        emit stripChanged();
    }
}

void PetRoster::setIcon(int slot, const std::string& picture)
{
    if (!isSlot(slot)) {
        return;
    }
    m_pets[indexOf(slot)].icon = picture;
    // While a stale strip is shown, the picture went into a list the strip does not read.
    if (!m_staleStrip) {
        emit iconChanged(slot);
    }
    if (m_selected == slot) {
        m_selectedPet.icon = picture;
        emit selectionChanged();
    }
}

void PetRoster::select(int slot)
{
    if (!isSlot(slot)) {
        return;
    }
    m_selected = slot;
    const PetSlot& pet = m_pets[indexOf(slot)];
    if (m_selectedPet != pet) {
        m_selectedPet = pet;
    }
    for (int i = 1; i <= 6; ++i) {
        m_framed[indexOf(i)] = i == slot;
    }
    emit selectionChanged();
    emit framesChanged();
}

void PetRoster::frame(int slot)
{
    if (isSlot(slot) && !m_framed[indexOf(slot)]) {
        m_framed[indexOf(slot)] = true;
        emit framesChanged();
    }
}

} // namespace tavrel
