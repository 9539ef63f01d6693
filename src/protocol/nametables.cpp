/*
 * Looks names up in three text tables and remembers the answers per table. A request goes through
 * Memo::find(), which tries a small array, then a hash map, and runs the text search last. The
 * setters clear no memo; they rely on the table's version changing, which the next find() compares
 * with its own.
 */
#include "protocol/nametables.h"

#include "protocol/codec.h"

namespace tavrel {

namespace {

// Stands for a skill without an id among the 16-bit skill ids.
constexpr std::uint32_t kNoSkill = 0x10000;

} // namespace

const std::string& NameTables::Memo::find(const VersionedText& table, std::uint32_t key, Lookup lookup)
{
    // Clearing also ends the life of every reference handed out before, so callers must not hold
    // one across later lookups.
    if (m_version != table.version() || m_answers.size() >= kLimit) {
        forget();
        m_version = table.version();
    }
    // Keys 64 apart share an entry, as 5 and 69 do, and the later one replaces the earlier.
    Recent& recent = m_recent[key % kRecent];
    if (recent.answer != nullptr && recent.key == key) {
        return *recent.answer;
    }
    auto [it, added] = m_answers.try_emplace(key);
    if (added) {
        it->second = lookup(table.str(), key);
    }
    recent = {key, &it->second}; // map nodes stay where they are until forgotten
    return it->second;
}

void NameTables::Memo::forget()
{
    m_answers.clear();
    m_recent.fill({});
}

const std::string& NameTables::petName(std::uint32_t species) const
{
    return m_pets.find(m_petNames, species, [](std::string_view table, std::uint32_t key) {
        return codec::textBetweenFrom(table, "[" + std::to_string(key), "]");
    });
}

const std::string& NameTables::skillName(std::optional<std::uint16_t> skill) const
{
    return m_skills.find(m_skillNames, skill ? *skill : kNoSkill, [](std::string_view table, std::uint32_t key) {
        // The lookup is a plain function pointer and can capture nothing, so a missing id has to
        // travel inside the key.
        const std::string digits = key == kNoSkill ? std::string() : codec::hexDigits(key, 4);
        return codec::textBetweenFrom(table, digits + "-", "=");
    });
}

const std::string& NameTables::mapName(std::uint32_t map) const
{
    return m_maps.find(m_mapNames, map, [](std::string_view table, std::uint32_t key) {
        return codec::textBetweenFrom(table, "=" + std::to_string(key) + "-", "-");
    });
}

void NameTables::setMapNames(std::string table)
{
    m_mapNames = std::move(table);
    emit changed();
}

void NameTables::setPetNames(std::string table)
{
    m_petNames = std::move(table);
    emit changed();
}

void NameTables::setSkillNames(std::string table)
{
    m_skillNames = std::move(table);
    emit changed();
}

} // namespace tavrel
