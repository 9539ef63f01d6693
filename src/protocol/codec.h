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
// The decimal account number's low 32 bits as 8 upper-case hex digits: leading spaces and a sign
// are read, reading stops at the first non-digit, and no digits give "00000000".
std::string accountHex(std::string_view accountNumber);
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

// A packet's hex text: header template (16 digits) + account (8 digits) + body.
std::string composePacket(std::string_view headerTemplate, std::string_view accountDigits, std::string_view body);

} // namespace tavrel::codec
