#pragma once

#include <string>

namespace tavrel {

// The experience threshold of every level from 1 to 99 as one text of rows "-n,E=" ended by
// CR LF. Levels 63, 74, 84 and 85 have no threshold (their rows read "-n=").
const std::string& levelTable();

// The threshold of `level` (decimal text) from levelTable(); empty when the level has none.
std::string nextLevelExp(const std::string& level);

} // namespace tavrel
