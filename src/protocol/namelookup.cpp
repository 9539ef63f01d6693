/*
 * Answers name queries by searching the downloaded tables' text and remembering each result per
 * key. Pets, skills and maps each have their own memo, which starts afresh when its table's
 * version changes.
 */
#include "protocol/namelookup.h"

#include "protocol/codec.h"

namespace tavrel {

namespace {

// Stands for a skill without an id among the 16-bit skill ids.
constexpr std::uint32_t kNoSkill = 0x10000;

} // namespace

const std::string& NameLookup::Memo::find(const VersionedText& table, std::uint32_t key, Lookup lookup)
{
    // Clearing happens before the lookup, so the returned reference holds until a later call on
    // the same memo clears it.
    if (m_version != table.version() || m_answers.size() >= kLimit) {
        forget();
        m_version = table.version();
    }
    // Keys with the same remainder share a slot and displace each other; the full map still has
    // both.
    Recent& recent = m_recent[key % kRecent];
    if (recent.answer != nullptr && recent.key == key) {
        return *recent.answer;
    }
    auto [it, added] = m_answers.try_emplace(key);
    // An empty answer is stored too, so an unknown key isn't searched for again.
    if (added) {
        it->second = lookup(table.str(), key);
    }
    recent = {key, &it->second}; // map nodes stay where they are until forgotten
    return it->second;
}

void NameLookup::Memo::forget()
{
    m_answers.clear();
    // These slots point into the map's nodes, so both must be emptied together.
    m_recent.fill({});
}

const std::string& NameLookup::petName(std::uint32_t species)
{
    return m_pets.find(m_state.remotePetNames, species, [](std::string_view table, std::uint32_t key) {
        return codec::textBetweenFrom(table, "[" + std::to_string(key), "]");
    });
}

const std::string& NameLookup::skillName(std::optional<std::uint16_t> skill)
{
    return m_skills.find(m_state.remoteSkillNames, skill ? *skill : kNoSkill,
                         [](std::string_view table, std::uint32_t key) {
                             // Skill 0x1F is sought as "001F-", no skill as a bare "-".
                             const std::string digits = key == kNoSkill ? std::string() : codec::hexDigits(key, 4);
                             return codec::textBetweenFrom(table, digits + "-", "=");
                         });
}

const std::string& NameLookup::mapName(std::uint32_t map)
{
    return m_maps.find(m_state.remoteMapNames, map, [](std::string_view table, std::uint32_t key) {
        return codec::textBetweenFrom(table, "=" + std::to_string(key) + "-", "-");
    });
}

} // namespace tavrel
