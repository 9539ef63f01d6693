/*
 * Converts between raw bytes, hex text, numbers in other radices and zero-padded fields, and cuts
 * marked pieces out of text. The functions keep no state between calls beyond constants: the hex
 * and nibble tables are built at compile time and serve the byte and number conversions. The
 * account functions chain into the fixed-width hex writer, and the padded decimal field is built
 * on the radix converter. Malformed input raises no error here; it comes out as zeros, a shortened
 * reading or the empty text, so a caller that must tell these apart has to check first.
 */
#include "protocol/codec.h"

#include "core/gbk.h"
#include "core/text.h"

#include <array>
#include <cmath>
#include <cstring>

namespace tavrel::codec {

namespace {

constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// "00".."FF", two characters per byte value.
constexpr std::array<char, 512> kHexPairs = [] {
    std::array<char, 512> table{};
    for (int b = 0; b < 256; ++b) {
        // Byte b owns entries 2b and 2b+1, high digit first: 0x2F puts '2' at 94 and 'F' at 95.
        table[static_cast<size_t>(2 * b)] = kDigits[b >> 4];
        table[static_cast<size_t>(2 * b + 1)] = kDigits[b & 0xF];
    }
    return table;
}();

// The value of every hex digit in either case; any other character reads as 0.
constexpr std::array<unsigned char, 256> kNibbles = [] {
    std::array<unsigned char, 256> table{};
    for (int c = '0'; c <= '9'; ++c) {
        table[static_cast<size_t>(c)] = static_cast<unsigned char>(c - '0');
    }
    for (int c = 'A'; c <= 'F'; ++c) {
        table[static_cast<size_t>(c)] = static_cast<unsigned char>(c - 'A' + 10);
        table[static_cast<size_t>(c - 'A' + 'a')] = static_cast<unsigned char>(c - 'A' + 10);
    }
    return table;
}();

unsigned char nibble(char c)
{
    // The cast is needed because char may be signed, and a byte from 0x80 up would then index
    // before the table.
    return kNibbles[static_cast<unsigned char>(c)];
}

// Full-width digits and Latin letters (GBK row 0xA3) become their ASCII forms; then ASCII letters
// are upper-cased. Other characters are kept as they are (they fail the digit test later).
std::string normaliseDigits(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const auto lead = static_cast<unsigned char>(text[pos]);
        // A byte from 0x80 up is taken together with the next one, so a trail byte in the ASCII
        // range is not mistaken for a digit. A lead byte at the very end has no partner and is
        // copied alone.
        if (lead < 0x80 || pos + 1 == text.size()) {
            out += text[pos];
            ++pos;
            continue;
        }
        const auto trail = static_cast<unsigned char>(text[pos + 1]);
        const bool fullWidthAlnum =
            lead == 0xA3 &&
            ((trail >= 0xB0 && trail <= 0xB9) || (trail >= 0xC1 && trail <= 0xDA) || (trail >= 0xE1 && trail <= 0xFA));
        if (fullWidthAlnum) {
            // In this row the trail byte is the ASCII code plus 0x80: A3 B5 becomes 0x35, the
            // digit 5.
            out += static_cast<char>(trail - 0x80);
        } else {
            out.append(text.substr(pos, 2));
        }
        pos += 2;
    }
    return text::toUpper(out);
}

int digitValue(char c)
{
    // Expects upper-cased input, since lower-case letters give -1. The radix is not known here, so
    // 'G' gives 16 and the caller must still compare the result with its radix.
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'Z') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

std::string bytesToHex(std::string_view bytes)
{
    std::string hex(bytes.size() * 2, '\0');
    char* out = hex.data();
    for (const char byte : bytes) {
        std::memcpy(out, &kHexPairs[2 * static_cast<size_t>(static_cast<unsigned char>(byte))], 2);
        out += 2;
    }
    return hex;
}

std::string hexToBytes(std::string_view hex)
{
    const size_t n = hex.size() / 2;
    std::string bytes(n, '\0');
    const char* in = hex.data();
    char* out = bytes.data();
    for (size_t i = 0; i < n; ++i) {
        // The first digit of a pair is the high half: "7f" gives 0x70 | 0x0F = 0x7F.
        out[i] = static_cast<char>((nibble(in[2 * i]) << 4) | nibble(in[2 * i + 1]));
    }
    return bytes;
}

std::int64_t hexToNumber(std::string_view hex)
{
    // Unsigned arithmetic: exact up to 16 digits and wraps (rather than overflowing) beyond.
    std::uint64_t value = 0;
    for (const char c : hex) {
        // "1F" goes 0, 1, 31. Sixteen digits starting with 8 or above come out negative,
        // "FFFFFFFFFFFFFFFF" as -1.
        value = value * 16 + nibble(c);
    }
    return static_cast<std::int64_t>(value);
}

std::uint32_t accountValue(std::string_view accountNumber)
{
    // Read the decimal number modulo 2^32 digit by digit, so any length keeps its exact low 32 bits.
    size_t pos = 0;
    while (pos < accountNumber.size() && (accountNumber[pos] == ' ' || accountNumber[pos] == '\t')) {
        ++pos;
    }
    bool negative = false;
    if (pos < accountNumber.size() && (accountNumber[pos] == '+' || accountNumber[pos] == '-')) {
        negative = accountNumber[pos] == '-';
        ++pos;
    }
    std::uint32_t value = 0;
    for (; pos < accountNumber.size() && accountNumber[pos] >= '0' && accountNumber[pos] <= '9'; ++pos) {
        value = value * 10U + static_cast<std::uint32_t>(accountNumber[pos] - '0');
    }
    if (negative) {
        // Negation wraps as well, so "-1" gives 0xFFFFFFFF.
        value = 0U - value;
    }
    return value;
}

std::string accountHex(std::string_view accountNumber)
{
    return hexDigits(accountValue(accountNumber), 8);
}

std::string hexDigits(std::uint32_t value, int width)
{
    std::string hex(static_cast<size_t>(width > 0 ? width : 0), '0');
    // Fills from the right, one digit per four bits; once the value runs out, the remaining places
    // get '0'. 0x12345 in width 4 gives "2345".
    for (auto it = hex.rbegin(); it != hex.rend(); ++it, value >>= 4) {
        *it = kDigits[value & 0xF];
    }
    return hex;
}

std::string convertRadix(std::string_view text, int fromRadix, int toRadix)
{
    if (fromRadix < 2 || fromRadix > 36 || toRadix < 2 || toRadix > 36) {
        return {};
    }
    const std::string digits = normaliseDigits(text);
    // Every digit is checked before any arithmetic, so the sum below never sees -1, and text in an
    // unchanged radix is validated too.
    for (const char c : digits) {
        const int d = digitValue(c);
        if (d < 0 || d >= fromRadix) {
            return {};
        }
    }
    // Returning the digits themselves keeps leading zeros and any length, which a trip through the
    // double would not.
    if (fromRadix == toRadix) {
        return digits;
    }
    // A double holds whole numbers exactly up to 2^53; above that the low digits may be rounded.
    double value = 0;
    for (const char c : digits) {
        value = value * fromRadix + digitValue(c);
    }
    if (!std::isfinite(value)) {
        return {}; // too long to hold in a double
    }
    std::string reversed;
    // Digits come out lowest first, and the loop stops while one is still left, so zero or an
    // empty text gives "0". 300 to radix 16 yields 'C' and leaves 18, yields '2' and leaves 1,
    // then the last line adds '1': reversed, "12C".
    while (value - (toRadix - 1) > 1e-7) {
        reversed += kDigits[static_cast<int>(std::fmod(value, toRadix))];
        value = std::floor(value / toRadix);
    }
    reversed += kDigits[static_cast<int>(value)];
    return std::string(reversed.rbegin(), reversed.rend());
}

std::string hexField(std::string_view decimal, int width)
{
    // An invalid decimal comes back empty and is then padded to all zeros. "300" gives "012C" in
    // width 4 and "2C" in width 2; a width of 0 or less gives the empty text.
    const std::string hex = convertRadix(decimal, 10, 16);
    const auto size = static_cast<size_t>(width > 0 ? width : 0);
    if (hex.size() >= size) {
        // A value too wide for its field keeps its low digits, so the packet layout stays intact.
        return hex.substr(hex.size() - size);
    }
    return std::string(size - hex.size(), '0') + hex;
}

std::string textBetweenFrom(std::string_view text, std::string_view leftMarker, std::string_view rightMarker,
                            long long start, bool caseSensitive)
{
    static const std::string kQuoteName = gbk("#引号");
    const std::string leftSought = text::replaceAll(leftMarker, kQuoteName, "\"");
    const std::string rightSought = text::replaceAll(rightMarker, kQuoteName, "\"");
    const auto mode = caseSensitive ? text::Case::Exact : text::Case::Ignore;

    // Positions are 1-based and a negative one means not found, hence the clamp of the start to 1
    // and the -1 in the final substr. In "a[b]c" with "[" and "]", the left marker is at 2, the
    // content at 3 and the right marker at 4, so one character is taken from index 2.
    const long long leftAt = text::find(text, leftSought, start < 1 ? 1 : start, mode);
    if (leftAt < 0) {
        return {};
    }
    const long long contentAt = leftAt + static_cast<long long>(leftSought.size());
    // An empty right marker gives the empty text, as do a missing marker and two adjacent ones;
    // the caller can't tell these cases apart.
    if (rightSought.empty()) {
        return {};
    }
    const long long rightAt = text::find(text, rightSought, contentAt, mode);
    if (rightAt < 0) {
        return {};
    }
    return std::string(text.substr(static_cast<size_t>(contentAt - 1), static_cast<size_t>(rightAt - contentAt)));
}

} // namespace tavrel::codec
