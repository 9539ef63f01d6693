/*
 * Searches, cuts and converts byte strings, mostly by stepping two bytes from a lead byte and one
 * byte otherwise. The searching functions share findOffset, which takes and returns 0-based
 * offsets and must start on a character boundary; find translates these to the 1-based positions
 * callers use, and textBetween builds on find. mid, left and right count plain bytes and do not
 * look for character boundaries. No state is kept between calls, and text results are new strings.
 */
#include "core/text.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tavrel::text {

namespace {

bool isLeadByte(char c)
{
    // Where char is signed, bytes from 0x80 up are negative, so without the cast this comparison
    // would never be true.
    return static_cast<unsigned char>(c) >= 0x80;
}

// The byte count of the character that starts at `pos`; a lead byte at the very end stands alone.
size_t charWidth(std::string_view text, size_t pos)
{
    return isLeadByte(text[pos]) && pos + 1 < text.size() ? 2 : 1;
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char asciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Compares `sought` with the bytes at `at`. Without case only single-byte characters of `sought`
// are folded: the second byte of a double-byte character may look like an ASCII letter.
bool matchesAt(std::string_view text, size_t at, std::string_view sought, Case mode)
{
    // Both branches read sought.size() bytes from `at`, so the caller must make sure that many
    // remain in the text.
    if (mode == Case::Exact) {
        return std::memcmp(text.data() + at, sought.data(), sought.size()) == 0;
    }
    size_t k = 0;
    while (k < sought.size()) {
        if (isLeadByte(sought[k])) {
            // The width is 1 for a lead byte that ends `sought`, which keeps memcmp inside it.
            const size_t width = charWidth(sought, k);
            if (std::memcmp(text.data() + at + k, sought.data() + k, width) != 0) {
                return false;
            }
            k += width;
        } else {
            if (asciiLower(text[at + k]) != asciiLower(sought[k])) {
                return false;
            }
            ++k;
        }
    }
    return true;
}

// 0-based offset of the first match at or after `from`, stepping over whole characters.
long long findOffset(std::string_view text, std::string_view sought, size_t from, Case mode)
{
    // Must come before the subtraction below, which would wrap around to a huge unsigned value.
    if (sought.size() > text.size()) {
        return -1;
    }
    const size_t last = text.size() - sought.size();
    size_t pos = from;
    while (pos <= last) {
        if (matchesAt(text, pos, sought, mode)) {
            return static_cast<long long>(pos);
        }
        // May step past the end after a lone lead byte; the loop condition then ends the search.
        pos += isLeadByte(text[pos]) ? 2 : 1;
    }
    return -1;
}

} // namespace

int compare(std::string_view a, std::string_view b)
{
    const size_t common = std::min(a.size(), b.size());
    // An empty view may hold a null pointer, which memcmp must not be given even for zero bytes.
    const int byBytes = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
    if (byBytes != 0) {
        return byBytes < 0 ? -1 : 1;
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

long long find(std::string_view text, std::string_view sought, long long start, Case mode)
{
    const long long from = std::max(start, 1LL);
    if (from > static_cast<long long>(text.size())) {
        return -1;
    }
    if (sought.empty()) {
        return from;
    }
    // With text "abcabc", sought "c" and start 4, the search begins at offset 3, hits offset 5 and
    // returns position 6.
    const long long offset = findOffset(text, sought, static_cast<size_t>(from - 1), mode);
    return offset < 0 ? -1 : offset + 1;
}

std::string mid(std::string_view text, long long start, long long count)
{
    // The check on start also keeps substr from throwing; a count beyond the end is simply cut
    // short.
    if (start < 1 || start > static_cast<long long>(text.size()) || count <= 0) {
        return {};
    }
    return std::string(text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count)));
}

std::string left(std::string_view text, long long count)
{
    if (count <= 0) {
        return {};
    }
    return std::string(text.substr(0, static_cast<size_t>(count)));
}

std::string right(std::string_view text, long long count)
{
    if (count <= 0) {
        return {};
    }
    // Limiting n to the text's size keeps the subtraction below from wrapping.
    const size_t n = std::min(text.size(), static_cast<size_t>(count));
    return std::string(text.substr(text.size() - n));
}

std::string replaceAll(std::string_view text, std::string_view sought, std::string_view replacement, Case mode)
{
    // An empty `sought` would match without moving `pos` forward, so the loop would never end.
    if (sought.empty()) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const long long hit = findOffset(text, sought, pos, mode);
        if (hit < 0) {
            break;
        }
        const auto at = static_cast<size_t>(hit);
        out.append(text.substr(pos, at - pos));
        out.append(replacement);
        // The search resumes behind the match in the source text, so replacements are not searched
        // again and matches do not overlap: "aaa" with "aa" replaced by "b" gives "ba".
        pos = at + sought.size();
    }
    if (pos < text.size()) {
        out.append(text.substr(pos));
    }
    return out;
}

std::string removeAllSpaces(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t width = charWidth(text, pos);
        const std::string_view ch = text.substr(pos, width);
        // Comparing whole characters keeps the bytes B0 A1 A1 C0 intact: the A1 A1 in the middle
        // belongs to two different characters.
        if (ch != " " && ch != "\xA1\xA1") {
            out.append(ch);
        }
        pos += width;
    }
    return out;
}

namespace {

template <typename Convert> std::string mapAscii(std::string_view text, Convert convert)
{
    std::string out(text);
    size_t pos = 0;
    while (pos < out.size()) {
        if (isLeadByte(out[pos])) {
            // Skips the second byte too, since it can have the value of an ASCII letter and
            // changing it would make another character.
            pos += 2;
        } else {
            out[pos] = convert(out[pos]);
            ++pos;
        }
    }
    return out;
}

} // namespace

std::string toUpper(std::string_view text)
{
    return mapAscii(text, asciiUpper);
}

std::string toLower(std::string_view text)
{
    return mapAscii(text, asciiLower);
}

std::string textOfBytes(std::string_view bytes)
{
    // Without a zero byte find gives npos, and substr then takes everything.
    return std::string(bytes.substr(0, bytes.find('\0')));
}

std::string textOfNumber(long long value)
{
    return std::to_string(value);
}

long long numberOfText(std::string_view text)
{
    size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // Accumulate towards the sign so that the most negative value is reachable; saturate on
    // overflow instead of wrapping.
    constexpr long long kMax = std::numeric_limits<long long>::max();
    constexpr long long kMin = std::numeric_limits<long long>::min();
    long long value = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        const int digit = text[pos] - '0';
        if (negative) {
            // Tests before multiplying, as signed overflow is undefined. Division rounds towards
            // zero, so the bound is exact: at -922337203685477580 a digit 8 still fits and gives
            // the minimum, while a 9 returns kMin here.
            if (value < (kMin + digit) / 10) {
                return kMin;
            }
            value = value * 10 - digit;
        } else {
            if (value > (kMax - digit) / 10) {
                return kMax;
            }
            value = value * 10 + digit;
        }
    }
    return value;
}

std::string textBetween(std::string_view text, std::string_view start, std::string_view end)
{
    const long long at = find(text, start);
    if (at < 0) {
        return {};
    }
    // `at` is 1-based, hence the -1. For "a[bc]d" between "[" and "]", `at` is 2, the rest is
    // "bc]d", `until` is 3 and the result is "bc".
    const std::string_view rest = text.substr(static_cast<size_t>(at - 1) + start.size());
    if (end.empty()) {
        return {};
    }
    const long long until = find(rest, end);
    if (until < 0) {
        return {};
    }
    return std::string(rest.substr(0, static_cast<size_t>(until - 1)));
}

std::vector<std::string> split(std::string_view text, std::string_view separator)
{
    std::vector<std::string> pieces;
    if (text.empty()) {
        return pieces;
    }
    if (separator.empty()) {
        pieces.emplace_back(text);
        return pieces;
    }
    size_t pos = 0;
    // "a,,b," gives "a", "" and "b": after the last comma `pos` equals the size, so no empty piece
    // follows.
    while (pos < text.size()) {
        const long long hit = findOffset(text, separator, pos, Case::Exact);
        if (hit < 0) {
            break;
        }
        const auto at = static_cast<size_t>(hit);
        pieces.emplace_back(text.substr(pos, at - pos));
        pos = at + separator.size();
    }
    if (pos < text.size()) {
        pieces.emplace_back(text.substr(pos));
    }
    return pieces;
}

} // namespace tavrel::text
