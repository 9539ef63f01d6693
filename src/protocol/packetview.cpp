/*
 * Reads a packet's header into numbers once, at construction, and its payload fields on demand,
 * straight from the bytes. The readers check offsets against the payload size themselves, because
 * byteAt() does not. HexPattern works out in its constructor how its digits fall on byte
 * boundaries for both possible starting nibbles, so that a search can compare whole bytes.
 */
#include "protocol/packetview.h"

#include <algorithm>

namespace tavrel {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

unsigned char byteAt(std::string_view bytes, std::size_t index)
{
    return static_cast<unsigned char>(bytes[index]);
}

// The big-endian number of the bytes of [offset, offset + width) that `bytes` holds.
std::uint32_t numberAt(std::string_view bytes, std::size_t offset, std::size_t width)
{
    std::uint32_t value = 0;
    // An offset at or past the end leaves the loop without a pass, and the number is 0.
    const std::size_t end = std::min(bytes.size(), offset + width);
    for (std::size_t i = offset; i < end; ++i) {
        value = value << 8 | byteAt(bytes, i);
    }
    return value;
}

// The value of a hex digit of either case; -1 for any other character.
int digitValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

} // namespace

// The code is computed from the module and command members, so those must stay declared before it
// in the class. Eight bytes are the least that hold both: module 0xB with command 0x0069 gives
// 0xB0069.
PacketView::PacketView(std::string_view unit)
    : m_bytes(unit), m_payload(unit.size() > kHeaderSize ? unit.substr(kHeaderSize) : std::string_view()),
      m_module(numberAt(unit, 2, 4)), m_command(static_cast<std::uint16_t>(numberAt(unit, 6, 2))),
      m_account(numberAt(unit, 8, 4)), m_param(numberAt(unit, 12, 4)), m_length(numberAt(unit, 16, 4)),
      m_code(unit.size() >= 8 ? packetCode(m_module, m_command) : code::kNone)
{
}

bool PacketView::holds(std::size_t offset, std::size_t width) const
{
    // Written as a subtraction after the first test, so that a huge width cannot wrap the sum
    // around and pass.
    return offset <= m_payload.size() && width <= m_payload.size() - offset;
}

std::uint32_t PacketView::nibblesAt(std::size_t offset, std::size_t digits) const
{
    const std::string_view data = payload();
    if (offset >= data.size() || digits == 0) {
        return 0;
    }
    // The low nibble of the first byte, then whole bytes, then maybe the high nibble of one more.
    std::uint32_t value = byteAt(data, offset) & 0xF;
    // With bytes 12 34 56 and four digits, the value grows from 0x2 to 0x234 and then to 0x2345.
    std::size_t left = digits - 1;
    for (std::size_t i = offset + 1; i < data.size() && left > 0; ++i) {
        if (left >= 2) {
            value = value << 8 | byteAt(data, i);
            left -= 2;
        } else {
            value = value << 4 | byteAt(data, i) >> 4;
            left = 0;
        }
    }
    return value;
}

std::string PacketView::nibbleText(std::size_t offset, std::size_t digits) const
{
    const std::string_view data = payload();
    std::string text;
    // Here n counts digits, not bytes: even ones are high nibbles, and the odd start skips the
    // first byte's high nibble.
    for (std::size_t n = 2 * offset + 1; n < 2 * data.size() && text.size() < digits; ++n) {
        const unsigned char byte = byteAt(data, n / 2);
        text += kHexDigits[n % 2 == 0 ? byte >> 4 : byte & 0xF];
    }
    return text;
}

std::string PacketView::gbkField(std::size_t offset, std::size_t width) const
{
    const std::string_view data = payload();
    if (offset >= data.size()) {
        return {};
    }
    const std::string_view field = data.substr(offset, width);
    // Without a NUL, find() gives npos and the whole field is kept. The second byte of a GBK
    // character is never zero, so the cut splits none.
    return std::string(field.substr(0, field.find('\0')));
}

HexPattern::HexPattern(std::string_view hexDigits)
{
    for (const char c : hexDigits) {
        if (m_count < m_digits.size()) {
            // A character that is no hex digit is stored as 0, and digits beyond the array's size
            // are dropped.
            m_digits[m_count++] = static_cast<unsigned char>(std::max(digitValue(c), 0));
        }
    }
    // For ABC, the first placement is the whole byte AB with tail C, the second is lead A with the
    // whole byte BC.
    for (std::size_t start = 0; start < 2; ++start) {
        Placement& placement = m_placements[start];
        std::size_t d = 0;
        if (start == 1 && d < m_count) {
            placement.lead = m_digits[d++];
        }
        for (; d + 1 < m_count; d += 2) {
            placement.whole += static_cast<char>(m_digits[d] << 4 | m_digits[d + 1]);
        }
        if (d < m_count) {
            placement.tail = m_digits[d];
        }
    }
}

bool HexPattern::foundIn(std::string_view bytes) const
{
    if (m_count == 0) {
        return true; // as the empty text is found in any text
    }
    // A match starts at either a high or a low nibble, so the two placements together cover every
    // position.
    return foundIn(bytes, m_placements[0]) || foundIn(bytes, m_placements[1]);
}

bool HexPattern::foundIn(std::string_view bytes, const Placement& placement) const
{
    const std::size_t lead = placement.lead >= 0 ? 1 : 0;
    const std::size_t tail = placement.tail >= 0 ? 1 : 0;
    // Without a whole byte there is nothing to hand to find(). This loop compares the digits
    // themselves at both kinds of position, so it does not need the placement's lead or tail.
    if (placement.whole.empty()) {
        // One or two digits: try every digit position of the text.
        for (std::size_t n = 0; n + m_count <= 2 * bytes.size(); ++n) {
            if (matchesAt(bytes, n)) {
                return true;
            }
        }
        return false;
    }
    const std::string_view whole = placement.whole;
    // Starting at index 1 when there is a lead nibble guarantees that the byte at - 1 exists.
    // Stepping on by one byte lets overlapping matches be tried, since the first hit may have the
    // wrong neighbours.
    for (std::size_t at = bytes.find(whole, lead); at != std::string_view::npos; at = bytes.find(whole, at + 1)) {
        const std::size_t after = at + whole.size();
        if (tail != 0 && after >= bytes.size()) {
            return false; // every later match ends as close to the end
        }
        const bool leadMatches = lead == 0 || (byteAt(bytes, at - 1) & 0xF) == placement.lead;
        const bool tailMatches = tail == 0 || byteAt(bytes, after) >> 4 == placement.tail;
        if (leadMatches && tailMatches) {
            return true;
        }
    }
    return false;
}

// The caller must ensure that all m_count digits from this position lie inside the bytes; nothing
// is checked here.
bool HexPattern::matchesAt(std::string_view bytes, std::size_t nibble) const
{
    for (std::size_t k = 0; k < m_count; ++k) {
        const std::size_t n = nibble + k;
        const unsigned char byte = byteAt(bytes, n / 2);
        if ((n % 2 == 0 ? byte >> 4 : byte & 0xF) != m_digits[k]) {
            return false;
        }
    }
    return true;
}

} // namespace tavrel
