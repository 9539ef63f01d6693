#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The hex-text codec of the game protocol. Byte buffers are std::string.
namespace tavrel::codec {

// Two upper-case hex digits per byte.
std::string bytesToHex(std::string_view bytes);
// floor(n/2) bytes; both letter cases; any other character counts as 0; an odd last digit is
// ignored.
std::string hexToBytes(std::string_view hex);
// Folds the upper-cased text as value*16 + d; a non-hex character counts as 0.
std::int64_t hexToNumber(std::string_view hex);
// The decimal account number's low 32 bits: leading spaces and a sign are read, reading stops at
// the first non-digit, and no digits give 0.
std::uint32_t accountValue(std::string_view accountNumber);
// accountValue() as 8 upper-case hex digits.
std::string accountHex(std::string_view accountNumber);
// `value` as `width` upper-case hex digits, left-padded with "0" (the low digits when it is wider).
std::string hexDigits(std::uint32_t value, int width);
// Radix 2..36; full-width digits and letters are read as half-width; an invalid radix or digit
// gives the empty text.
std::string convertRadix(std::string_view text, int fromRadix, int toRadix);
// `convertRadix(decimal, 10, 16)` left-padded with "0" to `width` digits; a value too wide for
// the field keeps its low `width` digits, and a text that is no decimal number gives zeros.
std::string hexField(std::string_view decimal, int width);
// The text between the first `leftMarker` at or after `start` (1-based; 0 means the beginning)
// and the next `rightMarker` after it. "#引号" in a marker stands for a double quote.
std::string textBetweenFrom(std::string_view text, std::string_view leftMarker, std::string_view rightMarker,
                            long long start = 0, bool caseSensitive = false);

} // namespace tavrel::codec
