#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel {

// The code a received packet is known by: the last hex digit of its module and its command, as
// the protocol's five-digit codes ("30001", "B0069") have them. Module 0x13 therefore reads as 3.
constexpr std::uint32_t packetCode(std::uint32_t module, std::uint32_t command)
{
    return (module & 0xF) << 16 | (command & 0xFFFF);
}

namespace code {
inline constexpr std::uint32_t kLoginReply = packetCode(0x3, 0x0001);
inline constexpr std::uint32_t kSceneSnapshot = packetCode(0x3, 0x0003);
inline constexpr std::uint32_t kMapChange = packetCode(0x3, 0x0004);
inline constexpr std::uint32_t kPlayerArrived = packetCode(0x3, 0x000D);
inline constexpr std::uint32_t kPlayerLeft = packetCode(0x3, 0x000E);
inline constexpr std::uint32_t kPlayerSaid = packetCode(0x3, 0x0011);
inline constexpr std::uint32_t kPlayerShortCode = packetCode(0x3, 0x0013);
inline constexpr std::uint32_t kCharacterInfo = packetCode(0x3, 0x0015);
inline constexpr std::uint32_t kBattleStart = packetCode(0xB, 0x0001);
inline constexpr std::uint32_t kBattleReport = packetCode(0xB, 0x0004);
inline constexpr std::uint32_t kPetList = packetCode(0xB, 0x0069);
inline constexpr std::uint32_t kWildMonsters = packetCode(0xF, 0x0004);
// A unit too short to carry a code.
inline constexpr std::uint32_t kNone = 0xFFFFFFFF;
} // namespace code

// One received packet, read in place: the header's fields as numbers and the payload as bytes.
// It does not own its bytes. The unit is read as it came: the payload is everything after the
// 20-byte header, whatever the length field says, and a header cut short reads the bytes it has.
//
// The readers take payload offsets (payload offset 0 is byte 20 of the packet). Numbers are
// big-endian. A field that runs past the end of the packet reads the part that is there: a number
// of the bytes present (0 when none is), a text of the bytes present.
class PacketView {
public:
    static constexpr std::size_t kHeaderSize = 20;

    PacketView() = default;
    explicit PacketView(std::string_view unit);

    std::uint32_t module() const { return m_module; }
    std::uint16_t command() const { return m_command; }
    std::uint32_t account() const { return m_account; }
    std::uint32_t param() const { return m_param; }
    std::uint32_t length() const { return m_length; }
    // packetCode() of the header, or code::kNone for a unit shorter than module and command.
    std::uint32_t code() const { return m_code; }

    // The whole unit, header and payload.
    std::string_view bytes() const { return m_bytes; }
    std::string_view payload() const { return m_payload; }

    // True when the field of `width` bytes at `offset` lies wholly inside the packet.
    bool holds(std::size_t offset, std::size_t width) const;
    // A big-endian number of `Width` bytes (1 to 4).
    template <std::size_t Width> std::uint32_t uintAt(std::size_t offset) const
    {
        static_assert(Width >= 1 && Width <= 4);
        std::uint32_t value = 0;
        for (std::size_t i = offset; i < offset + Width && i < m_payload.size(); ++i) {
            value = value << 8 | static_cast<unsigned char>(m_payload[i]);
        }
        return value;
    }
    std::uint32_t u8At(std::size_t offset) const { return uintAt<1>(offset); }
    std::uint32_t u16At(std::size_t offset) const { return uintAt<2>(offset); }
    std::uint32_t u24At(std::size_t offset) const { return uintAt<3>(offset); }
    std::uint32_t u32At(std::size_t offset) const { return uintAt<4>(offset); }
    // A number of `digits` hex digits (1 to 8) that starts at the low nibble of the byte at
    // `offset`: the game's 3½-byte fields are 7 digits read this way.
    std::uint32_t nibblesAt(std::size_t offset, std::size_t digits) const;
    // The same digits as upper-case hex text, for the fields shown as they stand.
    std::string nibbleText(std::size_t offset, std::size_t digits) const;
    // The GBK text of the field of `width` bytes at `offset`, up to its first NUL.
    std::string gbkField(std::size_t offset, std::size_t width) const;

private:
    std::string_view m_bytes;
    std::string_view m_payload;
    std::uint32_t m_module = 0;
    std::uint16_t m_command = 0;
    std::uint32_t m_account = 0;
    std::uint32_t m_param = 0;
    std::uint32_t m_length = 0;
    std::uint32_t m_code = code::kNone;
};

// A run of hex digits searched for in a packet as the protocol defines the search: in the
// packet's upper-case hex text, starting at any digit, so a match may begin in the middle of a
// byte. The search runs on the bytes; no hex text is made.
class HexPattern {
public:
    // Hex digits of either case; at most 64.
    explicit HexPattern(std::string_view hexDigits);

    bool foundIn(std::string_view bytes) const;

private:
    // The pattern as it lies when it starts at the high (0) or the low (1) nibble of a byte: the
    // whole bytes it covers, and the nibbles it covers of the byte before and the byte after.
    struct Placement {
        std::string whole;
        int lead = -1; // low nibble of the byte before `whole`, or -1
        int tail = -1; // high nibble of the byte after `whole`, or -1
    };
    bool foundIn(std::string_view bytes, const Placement& placement) const;
    bool matchesAt(std::string_view bytes, std::size_t nibble) const;

    std::array<unsigned char, 64> m_digits{};
    std::size_t m_count = 0;
    std::array<Placement, 2> m_placements;
};

} // namespace tavrel
