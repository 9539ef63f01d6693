#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Text operations on GBK byte strings. Positions are 1-based byte positions; a search that finds
// nothing yields -1. A byte of 0x80 or above starts a double-byte character, and a search never
// matches at the second byte of one. No operation fails: out-of-range inputs give empty results.
namespace tavrel::text {

enum class Case { Exact, Ignore };

// Negative, 0 or positive by unsigned bytes; a text orders before a longer one that begins with it.
int compare(std::string_view a, std::string_view b);
// The first occurrence at or after `start` (below 1 counts as 1). `start` is taken as a character
// boundary. An empty `sought` is found at `start` when the searched part is not empty. Call it
// qualified (text::find): unqualified with std::string arguments, lookup may pick std::find.
long long find(std::string_view text, std::string_view sought, long long start = 1, Case mode = Case::Exact);
std::string mid(std::string_view text, long long start, long long count);
std::string left(std::string_view text, long long count);
std::string right(std::string_view text, long long count);
std::string replaceAll(std::string_view text, std::string_view sought, std::string_view replacement = {},
                       Case mode = Case::Exact);
// Drops ASCII spaces and full-width spaces (0xA1 0xA1) that stand as whole characters.
std::string removeAllSpaces(std::string_view text);
std::string toUpper(std::string_view text);
std::string toLower(std::string_view text);
// The bytes up to the first zero byte.
std::string textOfBytes(std::string_view bytes);
std::string textOfNumber(long long value);
// Leading spaces, optional sign, decimal digits; no digits gives 0; saturates beyond 64 bits.
long long numberOfText(std::string_view text);
// The text between the first `start` and the next `end` after it; empty when either is missing.
std::string textBetween(std::string_view text, std::string_view start, std::string_view end);
// Splits at every separator, on whole characters; an empty remainder after the last separator
// is dropped, an empty piece between two separators is kept. An empty text gives no pieces.
std::vector<std::string> split(std::string_view text, std::string_view separator);

} // namespace tavrel::text
