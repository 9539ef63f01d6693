#include "protocol/packetview.h"

#include "core/text.h"
#include "protocolfixture.h"

#include <gtest/gtest.h>

#include <random>

namespace tavrel::test {
namespace {

// The protocol's rules as they read a packet's hex text, the reference for the readers on bytes.
namespace hexText {

constexpr std::size_t kPayloadDigit = 40;

std::string slice(const std::string& hex, std::size_t index, std::size_t count)
{
    return index >= hex.size() ? std::string() : hex.substr(index, count);
}
std::string decimal(const std::string& digits)
{
    return codec::convertRadix(digits, 16, 10);
}
std::string field(const std::string& hex, std::size_t offset, std::size_t width)
{
    return decimal(slice(hex, kPayloadDigit + 2 * offset, 2 * width));
}
std::string nibbles(const std::string& hex, std::size_t offset, std::size_t digits)
{
    return slice(hex, kPayloadDigit + 2 * offset + 1, digits);
}
std::string text(const std::string& hex, std::size_t offset, std::size_t width)
{
    return text::textOfBytes(codec::hexToBytes(slice(hex, kPayloadDigit + 2 * offset, 2 * width)));
}

} // namespace hexText

std::string randomBytes(std::mt19937& generator, std::size_t size, int alphabet)
{
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        // A small alphabet of nibbles makes the patterns below occur often, also across bytes.
        const auto nibble = [&] { return static_cast<int>(generator() % static_cast<unsigned>(alphabet)); };
        byte = static_cast<char>(nibble() << 4 | nibble());
    }
    return bytes;
}

TEST(PacketView, ReadsTheHeader)
{
    const PacketView packet(codec::hexToBytes("95270000000B00690001E2400000001C00000004DEADBEEF"));
    EXPECT_EQ(packet.module(), 0x0Bu);
    EXPECT_EQ(packet.command(), 0x0069);
    EXPECT_EQ(packet.account(), 0x0001E240u);
    EXPECT_EQ(packet.param(), 0x1Cu);
    EXPECT_EQ(packet.length(), 4u);
    EXPECT_EQ(packet.code(), code::kPetList);
    EXPECT_EQ(packet.payload(), "\xDE\xAD\xBE\xEF");

    // Only the module's last digit counts, as in the five-digit codes.
    EXPECT_EQ(PacketView(codec::hexToBytes("952700000013000400000000")).code(), code::kMapChange);
    // A unit too short for the command has no code; one with it but no payload has one.
    EXPECT_EQ(PacketView(codec::hexToBytes("95270000000300")).code(), code::kNone);
    EXPECT_EQ(PacketView(codec::hexToBytes("9527000000030001")).code(), code::kLoginReply);
    EXPECT_EQ(PacketView(codec::hexToBytes("9527000000030001")).payload(), "");
}

TEST(PacketView, ReadersAgreeWithTheHexText)
{
    std::mt19937 generator(7);
    for (int round = 0; round < 200; ++round) {
        const std::string bytes = codec::hexToBytes("9527000000030015") + randomBytes(generator, generator() % 40, 16);
        const std::string hex = codec::bytesToHex(bytes);
        const PacketView packet(bytes);
        const std::array<std::uint32_t (PacketView::*)(std::size_t) const, 4> readers = {
            &PacketView::u8At, &PacketView::u16At, &PacketView::u24At, &PacketView::u32At};
        SCOPED_TRACE(hex);
        for (std::size_t offset = 0; offset < 26; ++offset) {
            for (std::size_t width = 1; width <= 4; ++width) {
                ASSERT_EQ(std::to_string((packet.*readers[width - 1])(offset)), hexText::field(hex, offset, width))
                    << offset << " " << width;
                const std::size_t digits = hexText::slice(hex, hexText::kPayloadDigit + 2 * offset, 2 * width).size();
                ASSERT_EQ(packet.holds(offset, width), digits == 2 * width);
            }
            for (std::size_t digits = 1; digits <= 8; ++digits) {
                const std::string reference = hexText::nibbles(hex, offset, digits);
                ASSERT_EQ(packet.nibbleText(offset, digits), reference) << offset << " " << digits;
                ASSERT_EQ(std::to_string(packet.nibblesAt(offset, digits)), hexText::decimal(reference));
            }
            for (const std::size_t width : {1, 4, 16, 17, 100}) {
                ASSERT_EQ(packet.gbkField(offset, width), hexText::text(hex, offset, width)) << offset << " " << width;
            }
        }
    }
}

TEST(HexPattern, FindsWhatTheHexTextSearchFinds)
{
    struct Case {
        const char* pattern;
        const char* bytesHex;
        bool found;
    };
    const std::vector<Case> cases = {
        {"0030002", "0003000200", true},  // from the second digit of byte 0
        {"0030002", "1003000200", true},  // across the boundary from the low nibble of byte 0
        {"0030002", "0030002F", true},    // aligned, ending in a high nibble
        {"0030002", "003000", false},     // cut short at the end
        {"0030002", "0300020000", false}, // 0300020 is not it
        {"0030002", "F0030002", true},    // starting at the low nibble of the first byte
        {"CAA9B7A8B3C9B9A6", "00CAA9B7A8B3C9B9A600", true},
        {"CAA9B7A8B3C9B9A6", "0CAA9B7A8B3C9B9A60", true}, // shifted by one digit
        {"CAA9B7A8B3C9B9A6", "0CAA9B7A8B3C9B9A", false},
        {"A", "0A", true},
        {"A", "A0", true},
        {"A", "00", false},
        {"AB", "0AB0", true},
        {"AB", "0A0B", false},
        {"", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " in " + c.bytesHex);
        const std::string bytes = codec::hexToBytes(c.bytesHex);
        EXPECT_EQ(codec::bytesToHex(bytes).find(c.pattern) != std::string::npos, c.found); // the case itself
        EXPECT_EQ(HexPattern(c.pattern).foundIn(bytes), c.found);
    }
}

TEST(HexPattern, AgreesWithTheHexTextSearchOnManyPackets)
{
    std::mt19937 generator(11);
    const std::vector<std::string> fixed = {"0030002", "B9FDD3DAC6B5B7B1A3ACD0A1B3E8CEEFC3C7D2B2BBE1C0DBB5C4C5B6A3A1",
                                            "CAA9B7A8B3C9B9A6"};
    int found = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::string bytes = randomBytes(generator, generator() % 24, 2 + static_cast<int>(generator() % 3));
        const std::string hex = codec::bytesToHex(bytes);
        // A pattern of the packet's own digits (mostly found) or made at random (mostly not).
        std::string pattern;
        if (!hex.empty() && generator() % 2 == 0) {
            const std::size_t at = generator() % hex.size();
            pattern = hex.substr(at, 1 + generator() % 9);
            if (generator() % 4 == 0) {
                pattern.back() = "0123456789ABCDEF"[generator() % 16];
            }
        } else {
            pattern = codec::bytesToHex(randomBytes(generator, 1 + generator() % 4, 3)).substr(generator() % 2);
        }
        for (const std::string& p : {pattern, fixed[static_cast<std::size_t>(round) % fixed.size()]}) {
            const bool expected = hex.find(p) != std::string::npos;
            found += expected ? 1 : 0;
            ASSERT_EQ(HexPattern(p).foundIn(bytes), expected) << p << " in " << hex;
        }
    }
    EXPECT_GT(found, 1000); // the comparison saw both outcomes
}

} // namespace
} // namespace tavrel::test
