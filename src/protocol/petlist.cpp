#include "protocol/petlist.h"

#include "core/gbk.h"
#include "core/jobs.h"
#include "core/text.h"
#include "protocol/codec.h"
#include "protocol/leveltable.h"
#include "protocol/packetfields.h"
#include "protocol/picture.h"

namespace tavrel {

namespace {

constexpr std::size_t kFirstRecord = 32;

int petCount(const std::string& packetHex)
{
    const std::string digit = packet::nibblesAt(packetHex, 8, 1);
    // Read as a decimal digit: A-F (and a missing digit) count as 0.
    return !digit.empty() && digit[0] >= '0' && digit[0] <= '9' ? digit[0] - '0' : 0;
}

std::string padSpecies(const std::string& number)
{
    if (number.size() >= 3) {
        return number;
    }
    const std::string padded = std::string(3 - number.size(), '0') + number;
    return padded == "000" ? std::string() : padded;
}

// Decodes the record at `base` and returns the base of the next one.
std::size_t decodeRecord(const std::string& hex, std::size_t base, const std::string& petNames,
                         const std::string& skillNames, PetSlot& slot)
{
    static const std::string kMale = gbk("♂公♂");
    static const std::string kFemale = gbk("♀母♀");

    const std::string species = packet::decimal(packet::hexAt(hex, base, 2));
    slot.level = packet::decimal(packet::hexAt(hex, base + 2, 1));
    slot.exp = packet::decimal(packet::hexAt(hex, base + 3, 4));
    slot.gender = packet::nibblesAt(hex, base + 8, 1) == "1" ? kMale : kFemale;
    slot.stripMax = packet::decimal(packet::hexAt(hex, base + 21, 2));
    slot.stripValue = packet::decimal(packet::hexAt(hex, base + 33, 2));
    slot.skillCount = packet::nibblesAt(hex, base + 48, 1);
    for (std::size_t s = 0; s < 4; ++s) {
        slot.skills[s].skillHex = packet::hexAt(hex, base + 49 + 4 * s, 2);
        slot.skills[s].skillPP = packet::decimal(packet::hexAt(hex, base + 51 + 4 * s, 1));
    }

    slot.name = codec::textBetweenFrom(petNames, "[" + species, "]");
    slot.speciesNo = padSpecies(species);
    // Levels without a threshold (100, and the gaps of the table) show no progress at all.
    slot.nextLevelExp = slot.level == "100" ? std::string() : nextLevelExp(slot.level);
    slot.expToGo = slot.nextLevelExp.empty()
                       ? std::string()
                       : std::to_string(text::numberOfText(slot.nextLevelExp) - text::numberOfText(slot.exp));
    slot.progressText = slot.expToGo + "\\" + slot.nextLevelExp;
    if (!slot.skills[0].skillHex.empty()) {
        for (auto& skill : slot.skills) {
            skill.skillName = codec::textBetweenFrom(skillNames, skill.skillHex + "-", "=");
        }
    }

    const std::size_t skills = slot.skillCount == "2" || slot.skillCount == "3" || slot.skillCount == "4"
                                   ? static_cast<std::size_t>(slot.skillCount[0] - '0')
                                   : 1;
    return base + 84 + 4 * (skills - 1);
}

} // namespace

PetList::PetList(ProgramState& state, WebClient& web) : m_state(state), m_view(state.view), m_web(web)
{
}

bool PetList::decode(const std::string& packetHex, const std::string& petNames, const std::string& skillNames,
                     std::array<PetSlot, 6>& pets)
{
    pets = {};
    if (petCount(packetHex) > 6) {
        return false;
    }
    std::size_t base = kFirstRecord;
    for (auto& slot : pets) {
        base = decodeRecord(packetHex, base, petNames, skillNames, slot);
    }
    return true;
}

std::string PetList::iconPath(const std::string& speciesNo)
{
    return "/res/combat/icons/" + speciesNo + "-.png";
}

void PetList::onPetList(const std::string& packetHex)
{
    std::array<PetSlot, 6> pets;
    const bool accepted = decode(packetHex, m_state.remotePetNames, m_state.remoteSkillNames, pets);
    std::set<std::string> missing;
    for (auto& slot : pets) {
        if (slot.speciesNo.empty()) {
            continue; // an empty slot has no picture to fetch
        }
        if (auto icon = m_icons.find(iconPath(slot.speciesNo))) {
            slot.icon = std::move(*icon);
        } else {
            missing.insert(iconPath(slot.speciesNo));
        }
    }
    m_state.petSlots = std::move(pets);
    if (!accepted) {
        return;
    }
    for (std::size_t i = 0; i < 6; ++i) {
        const PetSlot& slot = m_state.petSlots[i];
        m_view.slotPicture[i].set(slot.icon);
        m_view.宠物昵称[i].set(slot.name);
        m_view.宠物等级[i].set(slot.level + "|" + slot.stripValue + "/" + slot.stripMax);
    }
    showPet(1);
    for (const std::string& path : missing) {
        // A picture already on its way for an earlier list serves this one as well.
        if (m_iconsOnTheirWay.insert(path).second) {
            spawn(fetchIcon(path, m_alive));
        }
    }
}

QCoro::Task<> PetList::fetchIcon(std::string path, std::weak_ptr<int> alive)
{
    const std::string body = co_await m_web.readUrl("http://" + m_state.config.resourceHost + path);
    if (alive.expired()) {
        co_return;
    }
    m_iconsOnTheirWay.erase(path);
    const std::string picture = iconToPicture(body);
    m_icons.keep(path, picture);
    // The slots of the list shown now: a newer list may hold other pets than the one that asked.
    for (int i = 0; i < 6; ++i) {
        const std::string& species = m_state.petSlots[static_cast<std::size_t>(i)].speciesNo;
        if (!species.empty() && iconPath(species) == path) {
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
    m_view.宠物_宠物性别.set(pet.gender);
    m_view.宠物_序号.set(pet.speciesNo);
    m_view.宠物_等级.set(pet.level);
    m_view.宠物_经验.set(pet.expToGo + "/" + pet.nextLevelExp);
    for (std::size_t s = 0; s < 4; ++s) {
        m_view.宠物_技能_名称[s].set(pet.skills[s].skillName);
        m_view.宠物_技能_PP[s].set(pet.skills[s].skillPP);
    }
    for (std::size_t i = 0; i < 6; ++i) {
        m_view.slotBorder[i].set(static_cast<int>(i) == slot - 1 ? kBorderFramed : kBorderSingle);
    }
}

} // namespace tavrel
