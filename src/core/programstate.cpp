/*
 * Builds the starting state of the windows and turns a pet's numbers into the texts shown for it.
 * The ViewState constructor fills the menus with GBK entries and gives the slot pictures a single
 * border. The PetSlot methods derive their text from the slot's fields at each call, so no stored
 * text has to follow when a slot changes.
 */
#include "core/programstate.h"

#include "core/gbk.h"

#include <charconv>

namespace tavrel {

namespace {

std::vector<std::string> blankEntries(int count)
{
    return std::vector<std::string>(static_cast<size_t>(count));
}

std::vector<std::string> entries(std::initializer_list<std::string_view> utf8, bool blankLast)
{
    std::vector<std::string> result;
    for (auto text : utf8) {
        result.push_back(gbk(text));
    }
    if (blankLast) {
        result.emplace_back();
    }
    return result;
}

} // namespace

// Except for jlscd1, the number after each list is the zero-based position of its last, blank
// entry: three names plus the blank give 3. Adding an entry means raising it too.
ViewState::ViewState()
    : jlscd1(entries({"首页", "人物信息", "宠物信息", "刷学分奇林贝", "自定义单刷", "高速代刷", "竞技场神殿",
                      "一键操作", "每周任务", "定时", "设置", "运行纪录"},
                     false),
             0),
      组件_列表_学分(entries({"刷智慧 [宠物道具店]", "刷魅力 [皇家舞会]", "刷体能 [夹娃娃机]"}, true), 3),
      组件_列表_野怪(blankEntries(5), 4), 组件_列表_模式(entries({"单刷", "代刷"}, true), 2),
      组件_列表_回血(entries({"奇林贝回血", "宠物医院回血"}, true), 2), 组件_列表_技能(blankEntries(5), 4),
      组件_高速_代刷(entries({"英雄神殿", "万神殿"}, true), 2)
{
    for (auto& border : slotBorder) {
        border.set(kBorderSingle);
    }
}

std::string speciesText(std::uint16_t species)
{
    if (species == 0) {
        return {}; // "000" reads as no pet
    }
    // The digits go in from index 2, behind two zeros, so padding only shifts where the copy
    // starts: 7 is copied from index 0 as "007", 12 from index 1 as "012".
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
    // Holds three numbers of up to 20 characters and two separators, 62 in all; a fourth number
    // needs a larger buffer.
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
