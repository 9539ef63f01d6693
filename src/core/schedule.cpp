#include "core/schedule.h"

#include "core/gbk.h"

#include <array>

namespace tavrel {

// A placeholder text until the schedule's own texts are written: the days one by one.
std::string scheduleEntryText(const ScheduleEntry& entry)
{
    static constexpr std::array<const char*, 7> kDays{"周一", "周二", "周三", "周四", "周五", "周六", "周日"};
    std::string text;
    for (int day = 0; day < 7; ++day) {
        if (entry.days & (1 << day)) {
            text += (text.empty() ? "" : gbk("、")) + gbk(kDays[day]);
        }
    }
    const int h = entry.minuteOfDay / 60;
    const int m = entry.minuteOfDay % 60;
    text += ' ' + std::string(h < 10 ? "0" : "") + std::to_string(h) + (m < 10 ? ":0" : ":") + std::to_string(m);
    text += entry.account.empty() ? gbk(" 全部账号") : gbk(" 账号 ") + entry.account;
    return text;
}

} // namespace tavrel
