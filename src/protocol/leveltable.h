#pragma once

#include <string>

namespace tavrel {

// The experience threshold of every level from 1 to 99 as one text of rows "-n,E=" ended by
// CR LF. Levels 63, 74, 84 and 85 have no threshold (their rows read "-n=").
const std::string& levelTable();

// The threshold of `level` as levelTable() gives it; 0 when the level has none (the gaps, and
// any level outside 1..99).
int nextLevelExp(int level);

} // namespace tavrel
