/*
 * Reads numbers and times the player typed. Bad input yields nullopt rather than a partial value,
 * so callers can refuse it.
 */
#include "core/numberinput.h"

#include "core/gbk.h"

#include <string>

namespace tavrel {

std::string_view trimmedInput(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<long long> wholeNumber(std::string_view text, std::size_t maxDigits)
{
    // The digit limit is also the overflow guard: a long long holds any number of up to 18 digits.
    if (text.empty() || text.size() > maxDigits) {
        return std::nullopt;
    }
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<long long> hoursAndMinutes(std::string_view text, long long maxHours)
{
    text = trimmedInput(text);
    // The full-width colon takes more than one byte in GBK, so its length is needed to find where
    // the minutes begin.
    const std::string fullWidthColon = gbk("：");
    std::size_t colon = text.find(':');
    std::size_t colonLength = 1;
    if (colon == std::string_view::npos) {
        colon = text.find(fullWidthColon);
        colonLength = fullWidthColon.size();
    }
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const auto hours = wholeNumber(text.substr(0, colon), 3);
    const std::string_view minutesText = text.substr(colon + colonLength);
    // Minutes need exactly two digits: "1:30" gives 90, while "1:5" and "1:60" are refused. Inner
    // spaces, as in "1 :30", are refused too.
    const auto minutes = minutesText.size() == 2 ? wholeNumber(minutesText, 2) : std::nullopt;
    if (!hours || !minutes || *hours > maxHours || *minutes > 59) {
        return std::nullopt;
    }
    return *hours * 60 + *minutes;
}

} // namespace tavrel
