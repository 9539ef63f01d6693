#pragma once

#include <string>
#include <string_view>

namespace tavrel {

// Re-encodes a PNG image as a JPEG of quality 75 for the picture boxes, in memory. Transparent
// parts are laid on white. Anything that is not a readable PNG (broken, truncated, larger than
// 1024 pixels a side) gives the empty picture.
std::string iconToPicture(std::string_view png);

} // namespace tavrel
