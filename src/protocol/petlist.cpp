#include "protocol/petlist.h"

#include "protocol/leveltable.h"
#include "protocol/picture.h"

#include <algorithm>

namespace tavrel {

namespace {

// Payload offsets of a pet list, and of a record's fields from the record's base.
constexpr std::size_t kCount = 8; // low nibble, a decimal digit
constexpr std::size_t kFirstRecord = 32;
constexpr std::size_t kSpecies = 0;     // 2 bytes
constexpr std::size_t kLevel = 2;       // 1 byte
constexpr std::size_t kExp = 3;         // 4 bytes
constexpr std::size_t kGender = 8;      // low nibble, 1 is male
constexpr std::size_t kStripMax = 21;   // 2 bytes
constexpr std::size_t kStripValue = 33; // 2 bytes
constexpr std::size_t kSkillCount = 48; // low nibble
constexpr std::size_t kSkillId = 49;    // 2 bytes, skill s at kSkillId + kSkillStride * s
constexpr std::size_t kSkillPP = 51;    // 1 byte, likewise
constexpr std::size_t kSkillStride = 4;
// A record with one skill; each further skill (up to 4) makes it kSkillStride longer.
constexpr std::size_t kRecordLength = 84;

// Decodes the record at `base` and returns the base of the next one.
std::size_t decodeRecord(const PacketView& packet, std::size_t base, const NameTables& names, PetSlot& slot)
{
    slot.species = static_cast<std::uint16_t>(packet.u16At(base + kSpecies));
    slot.level = static_cast<std::uint8_t>(packet.u8At(base + kLevel));
    slot.exp = packet.u32At(base + kExp);
    slot.male = packet.nibblesAt(base + kGender, 1) == 1;
    slot.stripMax = static_cast<std::uint16_t>(packet.u16At(base + kStripMax));
    slot.stripValue = static_cast<std::uint16_t>(packet.u16At(base + kStripValue));
    slot.skillCount = static_cast<std::uint8_t>(packet.nibblesAt(base + kSkillCount, 1));
    for (std::size_t s = 0; s < slot.skills.size(); ++s) {
        PetSkill& skill = slot.skills[s];
        const std::size_t id = base + kSkillId + kSkillStride * s;
        skill.id = packet.holds(id, 2) ? std::optional(static_cast<std::uint16_t>(packet.u16At(id))) : std::nullopt;
        skill.pp = static_cast<std::uint8_t>(packet.u8At(base + kSkillPP + kSkillStride * s));
    }

    slot.name = names.petName(slot.species);
    // Levels without a threshold (the top level 100, and the gaps of the table) show no progress.
    slot.nextLevelExp = nextLevelExp(slot.level);
    slot.expToGo = slot.nextLevelExp == 0 ? 0 : slot.nextLevelExp - static_cast<std::int64_t>(slot.exp);
    // The names of all four skills are looked up when the first one is there.
    for (PetSkill& skill : slot.skills) {
        if (slot.skills[0].id) {
            skill.name = names.skillName(skill.id);
        } else {
            skill.name.clear();
        }
    }

    const std::size_t skills = slot.skillCount >= 2 && slot.skillCount <= 4 ? slot.skillCount : 1;
    return base + kRecordLength + kSkillStride * (skills - 1);
}

// Where a species' icon path sorts among others: the characters of its padded number packed into a
// number, first character highest, so that the numbers order as the paths do ("1000-.png" before
// "300-.png": '-' sorts before every digit, as the zero after a shorter number does).
std::uint64_t pathOrder(std::uint16_t species)
{
    const std::string digits = speciesText(species);
    std::uint64_t order = 0;
    for (std::size_t i = 0; i < sizeof order; ++i) {
        order = order << 8 | (i < digits.size() ? static_cast<unsigned char>(digits[i]) : 0U);
    }
    return order;
}

} // namespace

bool decodePetList(const PacketView& packet, const NameTables& names, std::array<PetSlot, 6>& pets)
{
    // Read as a decimal digit: A-F (and a missing digit) count as 0.
    const std::uint32_t digit = packet.nibblesAt(kCount, 1);
    if ((digit <= 9 ? digit : 0) > 6) {
        pets = {};
        return false;
    }
    std::size_t base = kFirstRecord;
    for (PetSlot& slot : pets) {
        base = decodeRecord(packet, base, names, slot);
    }
    return true;
}

PetList::PetList(const Config& config, PetRoster& roster, const NameTables& names, Clock& clock, WebClient& web)
    : m_config(config), m_roster(roster), m_web(web), m_names(names), m_fetches(clock)
{
}

std::string PetList::iconAddress(std::uint16_t species) const
{
    std::string address = "http://";
    address.reserve(64);
    address.append(m_config.resourceHost).append("/res/combat/icons/").append(speciesText(species));
    return address.append("-.png");
}

void PetList::onPetList(const PacketView& packet)
{
    // Decoded over the list before the roster's: most of a list is what the ones before held.
    const bool accepted = decodePetList(packet, m_names, m_decoded);
    const MissingIcons missing = giveKeptIcons(m_decoded);
    m_roster.publish(m_decoded, accepted);
    if (!accepted) {
        return;
    }
    m_roster.select(1);
    for (std::size_t i = 0; i < missing.size(); ++i) {
        const std::uint16_t species = missing[i];
        // A picture already on its way for an earlier list serves this one as well.
        if (std::find(m_iconsOnTheirWay.begin(), m_iconsOnTheirWay.end(), species) == m_iconsOnTheirWay.end()) {
            m_iconsOnTheirWay.push_back(species);
            m_fetches.run(fetchIcon(species));
        }
    }
}

PetList::MissingIcons PetList::giveKeptIcons(std::array<PetSlot, 6>& pets)
{
    MissingIcons missing;
    for (PetSlot& slot : pets) {
        const std::string* icon = slot.species == 0 ? nullptr : m_icons.find(slot.species);
        if (icon == nullptr) {
            slot.icon.clear();
            if (slot.species != 0) { // an empty slot has no picture to fetch
                missing.add(slot.species);
            }
        } else if (slot.icon != *icon) { // mostly the slot holds it already
            slot.icon = *icon;
        }
    }
    return missing;
}

void PetList::MissingIcons::add(std::uint16_t species)
{
    const std::pair<std::uint64_t, std::uint16_t> entry{pathOrder(species), species};
    std::size_t at = 0;
    while (at < m_count && m_entries[at] < entry) {
        ++at;
    }
    if (at < m_count && m_entries[at] == entry) {
        return;
    }
    for (std::size_t i = m_count++; i > at; --i) {
        m_entries[i] = m_entries[i - 1];
    }
    m_entries[at] = entry;
}

QCoro::Task<> PetList::fetchIcon(std::uint16_t species)
{
    const std::string body = co_await m_web.readUrl(iconAddress(species), m_fetches.token());
    std::erase(m_iconsOnTheirWay, species);
    const std::string picture = iconToPicture(body);
    m_icons.keep(species, picture);
    // The slots of the list shown now: a newer list may hold other pets than the one that asked.
    for (int slot = 1; slot <= 6; ++slot) {
        if (m_roster.pets()[static_cast<std::size_t>(slot - 1)].species == species) {
            m_roster.setIcon(slot, picture);
        }
    }
}

} // namespace tavrel
