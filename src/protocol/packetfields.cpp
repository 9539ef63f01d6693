/*
 * Cuts fields out of a packet's hex text, where each byte takes two digits, and converts such
 * fields to decimal or readable text.
 */
#include "protocol/packetfields.h"

#include "core/text.h"
#include "protocol/codec.h"

namespace tavrel::packet {

namespace {

// The 20 header bytes take two digits each.
constexpr std::size_t kPayloadDigit = 40; // index of the first payload digit

std::string slice(std::string_view text, std::size_t index, std::size_t count)
{
    // substr() throws for a start past the end, but shortens a count that is too long.
    if (index >= text.size()) {
        return {};
    }
    return std::string(text.substr(index, count));
}

} // namespace

std::string code(std::string_view packetHex)
{
    // Digit 11 is the low nibble of byte 5, and digits 12 to 15 are bytes 6 and 7.
    return slice(packetHex, 11, 5);
}

std::string hexAt(std::string_view packetHex, std::size_t offset, std::size_t widthBytes)
{
    return slice(packetHex, kPayloadDigit + 2 * offset, 2 * widthBytes);
}

std::string nibblesAt(std::string_view packetHex, std::size_t offset, std::size_t digits)
{
    return slice(packetHex, kPayloadDigit + 2 * offset + 1, digits);
}

std::string decimal(std::string_view hexField)
{
    return codec::convertRadix(hexField, 16, 10);
}

std::string textOf(std::string_view hexField)
{
    return text::textOfBytes(codec::hexToBytes(hexField));
}

} // namespace tavrel::packet
