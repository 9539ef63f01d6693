#include "protocol/petlist.h"

#include "core/jobs.h"
#include "protocol/leveltable.h"
#include "protocol/picture.h"

#include <algorithm>
#include <charconv>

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
constexpr std::uint8_t kTopLevel = 100;

// Decodes the record at `base` and returns the base of the next one.
std::size_t decodeRecord(const PacketView& packet, std::size_t base, NameLookup& names, PetSlot& slot)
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
    // Levels without a threshold (the top level, and the gaps of the table) show no progress.
    slot.nextLevelExp = slot.level == kTopLevel ? 0 : nextLevelExp(slot.level);
    slot.expToGo = slot.nextLevelExp == 0 ? 0 : slot.nextLevelExp - static_cast<std::int64_t>(slot.exp);
    // The names of all four skills are looked up when the first one is there.
    if (slot.skills[0].id) {
        for (PetSkill& skill : slot.skills) {
            skill.name = names.skillName(skill.id);
        }
    }

    const std::size_t skills = slot.skillCount >= 2 && slot.skillCount <= 4 ? slot.skillCount : 1;
    return base + kRecordLength + kSkillStride * (skills - 1);
}

// A species number padded to three digits as the characters of a fixed array, zero-filled after
// the digits so that arrays order as the texts do.
std::array<char, 6> paddedDigits(std::uint16_t species)
{
    std::array<char, 6> text{};
    const auto length =
        static_cast<std::size_t>(std::to_chars(text.data(), text.data() + 5, species).ptr - text.data());
    if (length < 3) {
        std::copy_backward(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length), text.begin() + 3);
        std::fill(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(3 - length), '0');
    }
    return text;
}

// Whether the icon path of species `a` sorts before that of `b` ("1000-.png" before "300-.png").
bool pathsBefore(std::uint16_t a, std::uint16_t b)
{
    return paddedDigits(a) < paddedDigits(b);
}

} // namespace

PetListContents decodePetList(const PacketView& packet, NameLookup& names)
{
    PetListContents list;
    // Read as a decimal digit: A-F (and a missing digit) count as 0.
    const std::uint32_t digit = packet.nibblesAt(kCount, 1);
    if ((digit <= 9 ? digit : 0) > 6) {
        return list;
    }
    list.accepted = true;
    std::size_t base = kFirstRecord;
    for (PetSlot& slot : list.pets) {
        base = decodeRecord(packet, base, names, slot);
    }
    return list;
}

PetList::PetList(ProgramState& state, WebClient& web) : m_state(state), m_view(state.view), m_web(web), m_names(state)
{
}

std::string PetList::iconAddress(std::uint16_t species) const
{
    std::string address = "http://";
    address.reserve(64);
    address.append(m_state.config.resourceHost).append("/res/combat/icons/").append(speciesText(species));
    return address.append("-.png");
}

void PetList::onPetList(const PacketView& packet)
{
    PetListContents list = decodePetList(packet, m_names);
    // The species whose icons are not kept, one of each, in the order of their paths.
    std::array<std::uint16_t, 6> missing{};
    std::size_t missingCount = 0;
    for (PetSlot& slot : list.pets) {
        if (slot.species == 0) {
            continue; // an empty slot has no picture to fetch
        }
        if (const std::string* icon = m_icons.find(slot.species)) {
            slot.icon = *icon;
            continue;
        }
        std::size_t at = 0;
        while (at < missingCount && pathsBefore(missing[at], slot.species)) {
            ++at;
        }
        if (at < missingCount && missing[at] == slot.species) {
            continue;
        }
        for (std::size_t i = missingCount++; i > at; --i) {
            missing[i] = missing[i - 1];
        }
        missing[at] = slot.species;
    }
    m_state.petSlots = std::move(list.pets);
    if (!list.accepted) {
        return;
    }
    for (std::size_t i = 0; i < 6; ++i) {
        const PetSlot& slot = m_state.petSlots[i];
        m_view.slotPicture[i].set(slot.icon);
        m_view.宠物昵称[i].set(slot.name);
        m_view.宠物等级[i].set(slot.stripText());
    }
    showPet(1);
    for (std::size_t i = 0; i < missingCount; ++i) {
        // A picture already on its way for an earlier list serves this one as well.
        if (std::find(m_iconsOnTheirWay.begin(), m_iconsOnTheirWay.end(), missing[i]) == m_iconsOnTheirWay.end()) {
            m_iconsOnTheirWay.push_back(missing[i]);
            spawn(fetchIcon(missing[i], m_alive));
        }
    }
}

QCoro::Task<> PetList::fetchIcon(std::uint16_t species, std::weak_ptr<int> alive)
{
    const std::string body = co_await m_web.readUrl(iconAddress(species));
    if (alive.expired()) {
        co_return;
    }
    std::erase(m_iconsOnTheirWay, species);
    const std::string picture = iconToPicture(body);
    m_icons.keep(species, picture);
    // The slots of the list shown now: a newer list may hold other pets than the one that asked.
    for (int i = 0; i < 6; ++i) {
        if (m_state.petSlots[static_cast<std::size_t>(i)].species == species) {
            publishIcon(i, picture);
        }
    }
}

void PetList::publishIcon(int index, const std::string& picture)
{
    const auto i = static_cast<std::size_t>(index);
    m_state.petSlots[i].icon = picture;
    m_view.slotPicture[i].set(picture);
    if (m_state.selectedPetSlot == index + 1) {
        m_view.图片框.set(picture);
    }
}

void PetList::showPet(int slot)
{
    if (slot < 1 || slot > 6) {
        return;
    }
    const PetSlot& pet = m_state.petSlots[static_cast<std::size_t>(slot - 1)];
    m_state.selectedPetSlot = slot;
    m_view.按钮5Enabled.set(slot != 1);
    m_view.图片框.set(pet.icon);
    m_view.宠物_宠物名称.set(pet.name);
    m_view.宠物_宠物性别.set(pet.genderText());
    m_view.宠物_序号.set(pet.speciesText());
    m_view.宠物_等级.set(std::to_string(pet.level));
    m_view.宠物_经验.set(pet.experienceText());
    for (std::size_t s = 0; s < 4; ++s) {
        m_view.宠物_技能_名称[s].set(pet.skills[s].name);
        m_view.宠物_技能_PP[s].set(std::to_string(pet.skills[s].pp));
    }
    for (std::size_t i = 0; i < 6; ++i) {
        m_view.slotBorder[i].set(static_cast<int>(i) == slot - 1 ? kBorderFramed : kBorderSingle);
    }
}

} // namespace tavrel
