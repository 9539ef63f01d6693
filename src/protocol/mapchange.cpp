#include "protocol/mapchange.h"

namespace tavrel {

namespace {

// The plain form is told by the low byte of the header's length field.
constexpr std::uint32_t kPlainLengthLowByte = 0x8A;
// Payload offsets.
constexpr std::size_t kPlainMap = 6;  // 2 bytes
constexpr std::size_t kSpellMap = 22; // 2 bytes
constexpr std::size_t kMessage = 6;   // GBK text to the first NUL or the end

// "施法成功" in GBK, searched for at any digit of the packet's hex text.
const HexPattern& spellSucceeded()
{
    static const HexPattern pattern("CAA9B7A8B3C9B9A6");
    return pattern;
}

std::optional<std::uint16_t> mapAt(const PacketView& packet, std::size_t offset)
{
    if (!packet.holds(offset, 2)) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(packet.u16At(offset));
}

} // namespace

MapChangeReply decodeMapChange(const PacketView& packet)
{
    MapChangeReply reply;
    if (packet.bytes().size() >= PacketView::kHeaderSize && (packet.length() & 0xFF) == kPlainLengthLowByte) {
        reply.form = MapChangeReply::Form::Plain;
        reply.map = mapAt(packet, kPlainMap);
        return reply;
    }
    if (spellSucceeded().foundIn(packet.bytes())) {
        reply.form = MapChangeReply::Form::Spell;
        reply.map = mapAt(packet, kSpellMap);
    }
    reply.message = packet.gbkField(kMessage, packet.payload().size());
    return reply;
}

} // namespace tavrel
