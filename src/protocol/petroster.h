#pragma once

#include "core/petslot.h"

#include <QObject>

#include <array>
#include <optional>
#include <string>

namespace tavrel {

// The player's six pets as the latest pet list gave them, and what page "宠物信息" shows of them:
// the strip of six, the selected pet's details and which picture boxes are framed.
class PetRoster : public QObject {
    Q_OBJECT
public:
    // The pets of the latest list, as the jobs read them: all empty after a list that was refused.
    const std::array<PetSlot, 6>& pets() const { return m_pets; }
    // The pets the strip shows: those of the latest accepted list; a refused list leaves the strip.
    const std::array<PetSlot, 6>& strip() const { return m_staleStrip ? *m_staleStrip : m_pets; }
    // Whether a list has been accepted; the strip shows nothing before.
    bool hasList() const { return m_listed; }
    // 1..6, or 0 before the first pet was selected.
    int selectedSlot() const { return m_selected; }
    // The selected pet as it was when selected, with its picture once that came.
    const PetSlot& selectedPet() const { return m_selectedPet; }
    // Whether the picture box of slot 1..6 is framed.
    bool isFramed(int slot) const;

    // A decoded list: swapped in (the caller gets the list before, to decode the next into), and
    // shown in the strip when `accepted`.
    void publish(std::array<PetSlot, 6>& pets, bool accepted);
    // A pet's picture arrived: it joins slot 1..6 of the current list, and the details when that
    // slot is selected.
    void setIcon(int slot, const std::string& picture);
    // Shows slot 1..6 in the details and frames its picture box alone; other numbers do nothing.
    void select(int slot);
    // Frames slot 1..6 besides those framed already.
    void frame(int slot);

signals:
    void stripChanged();
    // The picture of slot 1..6 in the strip changed.
    void iconChanged(int slot);
    void selectionChanged();
    void framesChanged();

private:
    std::array<PetSlot, 6> m_pets;
    std::optional<std::array<PetSlot, 6>> m_staleStrip; // the strip a refused list left shown
    bool m_listed = false;
    int m_selected = 0;
    PetSlot m_selectedPet;
    std::array<bool, 6> m_framed{};
};

} // namespace tavrel
