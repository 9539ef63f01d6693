#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tavrel {

// A species number padded to three digits ("007"); empty for 0, no pet.
std::string speciesText(std::uint16_t species);

struct PetSkill {
    std::optional<std::uint16_t> id; // none when the pet list ends before it
    std::uint8_t pp = 0;
    std::string name;

    bool operator==(const PetSkill&) const = default;
};

// One pet of the pet list. Numbers stay numbers; the texts the pages show are made from them.
struct PetSlot {
    std::uint16_t species = 0; // 0: no pet
    std::string name;
    std::uint8_t level = 0;
    std::uint32_t exp = 0;
    bool male = false;
    std::uint16_t stripMax = 0;
    std::uint16_t stripValue = 0;
    std::uint8_t skillCount = 0; // the record's digit; only 2, 3 and 4 lengthen the record
    std::array<PetSkill, 4> skills;
    std::int64_t nextLevelExp = 0; // 0: the level has no threshold (100, and the table's gaps)
    std::int64_t expToGo = 0;
    std::string icon; // JPEG bytes, empty when there is no picture

    std::string speciesText() const { return tavrel::speciesText(species); }
    // "♂公♂" or "♀母♀".
    std::string genderText() const;
    // expToGo "\" nextLevelExp, both empty without a threshold.
    std::string progressText() const;
    // expToGo "/" nextLevelExp, both empty without a threshold (宠物_经验).
    std::string experienceText() const;
    // level "|" stripValue "/" stripMax (宠物等级_1 … _6).
    std::string stripText() const;

    bool operator==(const PetSlot&) const = default;
};

} // namespace tavrel
