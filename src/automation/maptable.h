#pragma once

#include <string>

namespace tavrel {

// The built-in list of the game's regions and their maps (GBK, 30 lines joined by CR LF).
const std::string& mapTable();

} // namespace tavrel
