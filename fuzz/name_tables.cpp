// The map, pet and skill tables cut out of their blog posts, and the lookups into them.
//
// Input: a post's body. What follows its first zero byte (which ends the post for the program)
// gives the looked-up numbers, two bytes each, as the zone packets carry them: the map number and
// the species in decimal, the skill as four hex digits.

#include "core/gbk.h"
#include "core/text.h"
#include "fuzzcheck.h"
#include "login/remotedata.h"
#include "protocol/codec.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace tavrel;
using fuzz::check;

constexpr std::size_t kMostLookups = 32;

bool isLead(char c)
{
    return static_cast<unsigned char>(c) >= 0x80;
}

bool sameIgnoringCase(std::string_view a, std::string_view b)
{
    return text::toUpper(a) == text::toUpper(b);
}

// A table read without the product's search: a sequence of entries `open` key `middle` name
// `close` on whole characters, where a name holds none of `open`, `middle` and `close`, and a key
// is `keyWidth` ASCII characters (0: one or more decimal digits). Nothing when the table has
// another shape.
struct Entry {
    std::string key;
    std::string name;
};
std::optional<std::vector<Entry>> readTable(std::string_view table, std::string_view open, char middle, char close,
                                            std::size_t keyWidth)
{
    std::vector<Entry> entries;
    std::size_t at = 0;
    while (at < table.size()) {
        if (table.substr(at, open.size()) != open) {
            return std::nullopt;
        }
        at += open.size();
        Entry entry;
        while (at < table.size() && (keyWidth == 0 ? (table[at] >= '0' && table[at] <= '9')
                                                   : !isLead(table[at]) && entry.key.size() < keyWidth)) {
            entry.key += table[at++];
        }
        if (entry.key.empty() || (keyWidth != 0 && entry.key.size() != keyWidth)) {
            return std::nullopt;
        }
        if (middle != '\0') {
            if (at >= table.size() || table[at] != middle) {
                return std::nullopt;
            }
            ++at;
        }
        const auto ends = [&](char c) { return c == close || c == middle || (!open.empty() && c == open[0]); };
        while (at < table.size() && !ends(table[at])) {
            const std::size_t width = isLead(table[at]) && at + 1 < table.size() ? 2 : 1;
            entry.name.append(table.substr(at, width));
            at += width;
        }
        if (at >= table.size() || table[at] != close) {
            return std::nullopt;
        }
        ++at;
        entries.push_back(std::move(entry));
    }
    return entries;
}

// A lookup's result: between its markers in the table and up to the first right marker.
void checkLookup(std::string_view table, const std::string& left, const std::string& right, const std::string& found)
{
    if (found.empty()) {
        return;
    }
    check(fuzz::liesBetween(table, left, found, right, true), "a name stands between its markers in the table");
    check(text::find(found, right, 1, text::Case::Ignore) < 0, "a name ends at the first right marker");
}

std::string upperHex(unsigned number)
{
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04X", number);
    return digits;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string kMapMarker = gbk("【地图】");
    static const std::string kPetMarker = gbk("【宠】");

    const std::string_view input = fuzz::bytesOf(data, size);
    const std::string post = text::textOfBytes(input);
    const std::string maps = mapNamesOfPost(input);
    const std::string pets = petNamesOfPost(input);
    const std::string skills = skillNamesOfPost(input);

    check(fuzz::liesBetween(post, kMapMarker, maps, kMapMarker, true) || maps.empty(),
          "the map table stands between its markers");
    check(fuzz::liesBetween(post, kPetMarker, pets, kPetMarker, true) || pets.empty(),
          "the pet table stands between its markers");
    check(!fuzz::hasZero(skills) && skills.size() <= post.size() / 2, "the skill table is decoded hex");
    // The tables as the blog publishes them, and the pet table as the cache keeps it, read back.
    check(skillNamesOfPost("PFHWAPFHWAPFWHAFHAPFH" + codec::bytesToHex(skills) + "LKXYNBWDL") == skills,
          "a published skill table reads back");
    check(petNamesOfCache(petNameCacheText(pets)) == pets, "a cached pet table reads back");

    const auto mapEntries = readTable(maps, "=", '-', '-', 0);
    const auto petEntries = readTable(pets, "[", '\0', ']', 0);
    const auto skillEntries = readTable(skills, "", '-', '=', 4);
    const std::size_t numbersAt = post.size() + 1;
    for (std::size_t at = numbersAt, n = 0; at + 1 < size && n < kMostLookups; at += 2, ++n) {
        const unsigned number = static_cast<unsigned>(data[at]) << 8 | data[at + 1];
        const std::string decimal = std::to_string(number);
        const std::string hex = upperHex(number);

        const std::string map = codec::textBetweenFrom(maps, "=" + decimal + "-", "-");
        const std::string pet = codec::textBetweenFrom(pets, "[" + decimal, "]");
        const std::string skill = codec::textBetweenFrom(skills, hex + "-", "=");
        checkLookup(maps, "=" + decimal + "-", "-", map);
        checkLookup(pets, "[" + decimal, "]", pet);
        checkLookup(skills, hex + "-", "=", skill);

        // In a well-formed table the lookup gives the first entry of the number; a pet number also
        // finds an entry whose number merely begins with it, the rest of that number then leading
        // the name (the blog lists the pets in ascending order against this).
        if (mapEntries) {
            std::string expected;
            for (const Entry& entry : *mapEntries) {
                if (entry.key == decimal) {
                    expected = entry.name;
                    break;
                }
            }
            check(map == expected, "a map number finds its entry");
        }
        if (petEntries) {
            std::string expected;
            for (const Entry& entry : *petEntries) {
                if (entry.key.starts_with(decimal)) {
                    expected = entry.key.substr(decimal.size()) + entry.name;
                    break;
                }
            }
            check(pet == expected, "a species finds its entry");
        }
        if (skillEntries) {
            std::string expected;
            for (const Entry& entry : *skillEntries) {
                if (sameIgnoringCase(entry.key, hex)) {
                    expected = entry.name;
                    break;
                }
            }
            check(skill == expected, "a skill finds its entry");
        }
    }
    return 0;
}
