#include "core/petslot.h"

#include "core/gbk.h"

#include <charconv>

namespace tavrel {

std::string speciesText(std::uint16_t species)
{
    if (species == 0) {
        return {}; // "000" reads as no pet
    }
    char digits[8] = {'0', '0'};
    const auto end = std::to_chars(digits + 2, digits + sizeof digits, species).ptr;
    const auto length = static_cast<std::size_t>(end - (digits + 2));
    // Left-padded with "0" to three digits.
    return length >= 3 ? std::string(digits + 2, end) : std::string(end - 3, end);
}

std::string PetSlot::genderText() const
{
    static const std::string kMale = gbk("♂公♂");
    static const std::string kFemale = gbk("♀母♀");
    return male ? kMale : kFemale;
}

namespace {

// Numbers joined by separators as one text, written at once: these texts are made after every
// pet list.
std::string numbersText(std::initializer_list<long long> numbers, std::string_view separators)
{
    char text[64];
    char* end = text;
    std::size_t i = 0;
    for (const long long number : numbers) {
        if (i > 0) {
            *end++ = separators[i - 1];
        }
        end = std::to_chars(end, end + 20, number).ptr;
        ++i;
    }
    return std::string(text, end);
}

// expToGo, the separator and nextLevelExp; without a threshold both numbers are empty.
std::string progress(const PetSlot& slot, char separator)
{
    return slot.nextLevelExp == 0 ? std::string(1, separator)
                                  : numbersText({slot.expToGo, slot.nextLevelExp}, std::string_view(&separator, 1));
}

} // namespace

std::string PetSlot::progressText() const
{
    return progress(*this, '\\');
}

std::string PetSlot::experienceText() const
{
    return progress(*this, '/');
}

std::string PetSlot::stripText() const
{
    return numbersText({level, stripValue, stripMax}, "|/");
}

} // namespace tavrel
