#pragma once

#include "protocol/packetview.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tavrel {

// What a 3.0004 map-change reply says.
struct MapChangeReply {
    enum class Form {
        Plain,   // a move by the map panel: the new map, names from the downloaded table
        Spell,   // a move by spell (施法成功): the new map further back, names from the map table
        Refused, // neither: the current map stays
    };
    Form form = Form::Refused;
    std::optional<std::uint16_t> map; // the new map, when the reply holds it whole
    std::string message;              // the server's text (spell and refused forms)
};

MapChangeReply decodeMapChange(const PacketView& packet);

} // namespace tavrel
