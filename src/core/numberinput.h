#pragma once

#include <optional>
#include <string_view>

namespace tavrel {

// What the player typed into a number or time box (GBK), read strictly.

// Without the spaces and tabs around it.
std::string_view trimmedInput(std::string_view text);
// A whole number of at most `maxDigits` decimal digits, nothing else.
std::optional<long long> wholeNumber(std::string_view text, std::size_t maxDigits);
// "H:MM" (spaces around it and a full-width colon taken too) with at most `maxHours` hours: the
// number of minutes.
std::optional<long long> hoursAndMinutes(std::string_view text, long long maxHours);

} // namespace tavrel
