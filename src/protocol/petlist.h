#pragma once

#include "core/programstate.h"
#include "core/webclient.h"
#include "protocol/namelookup.h"
#include "protocol/packetview.h"
#include "protocol/picturecache.h"

#include <QCoroTask>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavrel {

// What a B.0069 pet list says: six pet records, always six whatever its count; none when the
// count is above 6.
struct PetListContents {
    bool accepted = false;
    std::array<PetSlot, 6> pets;
};

// Decodes a pet list, with the names of its pets and their skills (icons are left empty).
PetListContents decodePetList(const PacketView& packet, NameLookup& names);

// The B.0069 pet list: publishes the six pet records into ProgramState::petSlots and shows them
// on page "宠物信息" (the strip of six pets and the detail view of the selected one).
class PetList {
public:
    PetList(ProgramState& state, WebClient& web);

    // The B.0069 reply. The six pets are decoded and published at once; their icons are fetched
    // side by side and each is shown as it arrives, in the slots of the list shown then, so one
    // slow picture holds back no other.
    void onPetList(const PacketView& packet);
    // Shows slot 1..6 in the detail view and marks its picture box.
    void showPet(int slot);

    // The address of a species' icon on the resource server.
    std::string iconAddress(std::uint16_t species) const;

private:
    QCoro::Task<> fetchIcon(std::uint16_t species, std::weak_ptr<int> alive);
    void publishIcon(int index, const std::string& picture);

    ProgramState& m_state;
    ViewState& m_view;
    WebClient& m_web;
    NameLookup m_names;
    PictureCache<std::uint16_t> m_icons;          // by species
    std::vector<std::uint16_t> m_iconsOnTheirWay; // species
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace tavrel
