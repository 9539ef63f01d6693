#pragma once

#include "core/versionedtext.h"

#include <QObject>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tavrel {

// The downloaded name tables of maps, pets and skills, and the names looked up in them with the
// tables' own search: the text after the first occurrence of a marker up to the next end marker
// (codec::textBetweenFrom, ignoring the case of ASCII letters). The tables are long and the same
// names are asked for after every battle, so each answer is remembered per table contents: a
// repeated lookup is one hash lookup, and replacing a table forgets what was found in the old one.
class NameTables : public QObject {
    Q_OBJECT
public:
    const VersionedText& mapNames() const { return m_mapNames; }
    const VersionedText& petNames() const { return m_petNames; }
    const VersionedText& skillNames() const { return m_skillNames; }

    void setMapNames(std::string table);
    void setPetNames(std::string table);
    void setSkillNames(std::string table);

    // In the pet names between "[" + species (decimal) and "]".
    const std::string& petName(std::uint32_t species) const;
    // In the skill names between the skill's 4 hex digits + "-" and "="; a skill without an id
    // looks up "-" alone.
    const std::string& skillName(std::optional<std::uint16_t> skill) const;
    // In the map names between "=" + map (decimal) + "-" and "-".
    const std::string& mapName(std::uint32_t map) const;

signals:
    // A table was replaced.
    void changed();

private:
    // The answers found in one version of one table.
    class Memo {
    public:
        using Lookup = std::string (*)(std::string_view table, std::uint32_t key);
        const std::string& find(const VersionedText& table, std::uint32_t key, Lookup lookup);

    private:
        static constexpr std::size_t kLimit = 4096; // distinct keys kept before starting over
        // The answers of the latest keys, in front of the map: a list's names are asked for
        // again after every battle.
        struct Recent {
            std::uint32_t key = 0;
            const std::string* answer = nullptr;
        };
        static constexpr std::size_t kRecent = 64;

        void forget();

        std::uint64_t m_version = 0;
        std::unordered_map<std::uint32_t, std::string> m_answers;
        std::array<Recent, kRecent> m_recent{};
    };

    VersionedText m_mapNames;
    VersionedText m_petNames;
    VersionedText m_skillNames;
    // Remembered answers are no state of the tables: looking up is a read.
    mutable Memo m_pets;
    mutable Memo m_skills;
    mutable Memo m_maps;
};

} // namespace tavrel
