#pragma once

#include <string>

// Pictures of the world's resource server, drawn on request: pet icons and the transparent layers
// of the character avatar. Results are PNG files as bytes.
namespace tavrel::sandbox::pictures {

// A 120×120 opaque icon: a creature coloured after the species, its number written under it.
std::string petIcon(int species);
// A 260×270 transparent layer of the avatar figure. Folder 9 is the body, drawn first; folders 1..8
// are shoes, trousers, shirt, face, hair, hat, hand item and scarf, stacked in that order. The part
// id picks the colour.
std::string avatarLayer(int folder, int part);

} // namespace tavrel::sandbox::pictures
