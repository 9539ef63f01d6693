#pragma once

#include "core/clock.h"
#include "core/config.h"
#include "core/jobscope.h"
#include "core/petslot.h"
#include "core/webclient.h"
#include "protocol/nametables.h"
#include "protocol/packetview.h"
#include "protocol/petroster.h"
#include "protocol/picturecache.h"

#include <QCoroTask>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tavrel {

// Decodes a B.0069 pet list into `pets`: six records, always six whatever its count, with the
// names of the pets and their skills. The icons are no part of the packet and are left as they
// are. A count above 6 rejects the list: false, and every pet is emptied.
bool decodePetList(const PacketView& packet, const NameTables& names, std::array<PetSlot, 6>& pets);

// The B.0069 pet list: publishes the six pet records into the roster, with their icons from the
// resource server.
class PetList {
public:
    PetList(const Config& config, PetRoster& roster, const NameTables& names, Clock& clock, WebClient& web);

    // The B.0069 reply. The six pets are decoded and published at once; their icons are fetched
    // side by side and each is shown as it arrives, in the slots of the list shown then, so one
    // slow picture holds back no other. An accepted list selects slot 1.
    void onPetList(const PacketView& packet);

private:
    // The species whose icons are not kept, one of each, in the order of their icon paths.
    class MissingIcons {
    public:
        void add(std::uint16_t species);
        std::size_t size() const { return m_count; }
        std::uint16_t operator[](std::size_t i) const { return m_entries[i].second; }

    private:
        std::array<std::pair<std::uint64_t, std::uint16_t>, 6> m_entries{}; // (path order, species)
        std::size_t m_count = 0;
    };

    // The address of a species' icon on the resource server.
    std::string iconAddress(std::uint16_t species) const;
    // Gives every pet of a new list its kept icon, or none.
    MissingIcons giveKeptIcons(std::array<PetSlot, 6>& pets);
    QCoro::Task<> fetchIcon(std::uint16_t species);

    const Config& m_config;
    PetRoster& m_roster;
    std::array<PetSlot, 6> m_decoded; // the list before the roster's, decoded over
    WebClient& m_web;
    const NameTables& m_names;
    PictureCache<std::uint16_t> m_icons;          // by species
    std::vector<std::uint16_t> m_iconsOnTheirWay; // species
    // Last: the fetches end before the members they fill go.
    JobScope m_fetches;
};

} // namespace tavrel
