/*
 * Holds one threshold per level in a fixed array and offers it in two forms: a single text with a
 * row per level, and a direct lookup by level. Both read the same array, so an edited value
 * changes them together. A zero entry means no threshold in either form.
 */
#include "protocol/leveltable.h"

#include <array>

namespace tavrel {

namespace {

// Thresholds of levels 1..99; 0 marks a level without one. The game's values are not monotonic
// and are used as they stand.
constexpr std::array<int, 99> kThresholds = {
    13,     56,     86,     171,    216,    344,    404,    575,    650,    864,    // 1-10
    954,    1211,   1316,   1616,   1736,   2079,   3006,   3530,   3730,   4323,   // 11-20
    6180,   6912,   7684,   8949,   9820,   10731,  12190,  13200,  14250,  17081,  // 21-30
    18270,  18241,  22110,  28120,  25806,  29748,  31426,  33960,  33136,  35760,  // 31-40
    37556,  39438,  41323,  44235,  46276,  48316,  54600,  53650,  55845,  59254,  // 41-50
    61560,  63910,  66360,  70006,  72511,  81380,  78988,  81648,  84416,  88506,  // 51-60
    91321,  94248,  0,      101601, 113334, 107675, 119840, 124640, 127986, 133025, // 61-70
    126960, 130329, 133824, 0,      154286, 146114, 161774, 167424, 171302, 164496, // 71-80
    168423, 172302, 176225, 0,      0,      221030, 196445, 216370, 204970, 211260, // 81-90
    215604, 220099, 224532, 231110, 235764, 240352, 247152, 251965, 256708,         // 91-99
};

std::string buildTable()
{
    std::string table;
    for (std::size_t i = 0; i < kThresholds.size(); ++i) {
        table += '-';
        table += std::to_string(i + 1);
        // Index i holds level i + 1, so the first row is "-1,13=", while level 63 with its zero
        // entry becomes "-63=".
        if (kThresholds[i] != 0) {
            table += ',';
            table += std::to_string(kThresholds[i]);
        }
        table += "=\r\n";
    }
    return table;
}

} // namespace

const std::string& levelTable()
{
    // Built on the first call and kept, so later calls return a reference to the same string.
    static const std::string table = buildTable();
    return table;
}

int nextLevelExp(int level)
{
    // The range check guards the index: level 10 reads entry 9, 864, while 0 or 100 never reaches
    // the array.
    return level >= 1 && level <= static_cast<int>(kThresholds.size())
               ? kThresholds[static_cast<std::size_t>(level - 1)]
               : 0;
}

} // namespace tavrel
