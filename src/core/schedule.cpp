#include "core/schedule.h"

#include "core/gbk.h"

#include <QTimeZone>

#include <algorithm>
#include <array>

namespace tavrel {

namespace {

constexpr int kAllDays = 0x7F;
constexpr int kMinutesOfDay = 24 * 60;
constexpr qint64 kDayMs = 24 * 3600 * 1000;
constexpr std::size_t kMaxAccountDigits = 20;

const std::array<const char*, 7> kDayNames{"周一", "周二", "周三", "周四", "周五", "周六", "周日"};

bool isBlank(std::string_view text, std::size_t at, std::string_view fullWidthSpace)
{
    return text[at] == ' ' || text[at] == '\t' || text.substr(at, fullWidthSpace.size()) == fullWidthSpace;
}

// Without the spaces around it, ASCII or full-width.
std::string_view trimmed(std::string_view text)
{
    const std::string fullWidthSpace = gbk("　");
    while (!text.empty() && isBlank(text, 0, fullWidthSpace)) {
        text.remove_prefix(text.front() == ' ' || text.front() == '\t' ? 1 : fullWidthSpace.size());
    }
    while (!text.empty()) {
        if (text.back() == ' ' || text.back() == '\t') {
            text.remove_suffix(1);
        } else if (text.size() >= fullWidthSpace.size() &&
                   text.substr(text.size() - fullWidthSpace.size()) == fullWidthSpace) {
            text.remove_suffix(fullWidthSpace.size());
        } else {
            break;
        }
    }
    return text;
}

std::optional<int> digits(std::string_view text, std::size_t minLength, std::size_t maxLength)
{
    if (text.size() < minLength || text.size() > maxLength) {
        return std::nullopt;
    }
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

// "H:MM" or "HH:MM" of one day (a full-width colon too): the minute of the day.
std::optional<int> minuteOfDay(std::string_view text)
{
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
    const auto hours = digits(text.substr(0, colon), 1, 2);
    const auto minutes = digits(text.substr(colon + colonLength), 2, 2);
    if (!hours || !minutes || *hours > 23 || *minutes > 59) {
        return std::nullopt;
    }
    return *hours * 60 + *minutes;
}

bool isAccount(std::string_view text)
{
    return !text.empty() && text.size() <= kMaxAccountDigits &&
           text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string twoDigits(int value)
{
    return (value < 10 ? "0" : "") + std::to_string(value);
}

std::string clock(int minute)
{
    return twoDigits(minute / 60) + ":" + twoDigits(minute % 60);
}

std::string accountText(const std::string& account)
{
    return account.empty() ? gbk("全部账号") : gbk("账号 ") + account;
}

std::string daysText(int days)
{
    if ((days & kAllDays) == kAllDays) {
        return gbk("每天");
    }
    // Runs of three days or more read "周一至周五"; shorter ones are listed.
    std::string text;
    const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : gbk("、")) + part; };
    for (int day = 0; day < 7;) {
        if (!(days & (1 << day))) {
            ++day;
            continue;
        }
        int last = day;
        while (last + 1 < 7 && (days & (1 << (last + 1)))) {
            ++last;
        }
        if (last - day >= 2) {
            add(gbk(kDayNames[day]) + gbk("至") + gbk(kDayNames[last]));
        } else {
            for (int each = day; each <= last; ++each) {
                add(gbk(kDayNames[each]));
            }
        }
        day = last + 1;
    }
    return text;
}

// Local times of the zone a date-time is given in; instants as milliseconds since the epoch.
class Zone {
public:
    explicit Zone(const QDateTime& like) : m_like(like) {}

    QDateTime at(qint64 ms) const
    {
        switch (m_like.timeSpec()) {
        case Qt::TimeZone:
            return QDateTime::fromMSecsSinceEpoch(ms, m_like.timeZone());
        case Qt::OffsetFromUTC:
            return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, m_like.offsetFromUtc());
        case Qt::UTC:
            return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        case Qt::LocalTime:
            break;
        }
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    }

    // The earliest instant the local clock shows this minute at; none in a gap of a change forward.
    std::optional<qint64> firstShowing(const QDate& date, const QTime& time) const
    {
        // The offsets in force within a day either side are the only ones the minute can have.
        const qint64 asUtc = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
        std::optional<qint64> first;
        for (const qint64 probe : {asUtc - kDayMs, asUtc, asUtc + kDayMs}) {
            const qint64 candidate = asUtc - qint64(at(probe).offsetFromUtc()) * 1000;
            const QDateTime shown = at(candidate);
            if (shown.date() == date && shown.time() == time && (!first || candidate < *first)) {
                first = candidate;
            }
        }
        return first;
    }

    // When the start of a local minute happens: its first showing, or, for a minute the clock skips,
    // the first minute shown after the gap.
    qint64 startOf(const QDate& date, int minute) const
    {
        const QDateTime wall(date, QTime(minute / 60, minute % 60), Qt::UTC);
        for (int later = 0; later <= kMinutesOfDay; ++later) {
            const QDateTime each = wall.addSecs(later * 60);
            if (const auto instant = firstShowing(each.date(), each.time())) {
                return *instant;
            }
        }
        return wall.toMSecsSinceEpoch(); // no clock skips a whole day
    }

private:
    QDateTime m_like;
};

} // namespace

bool schedulesClash(const ScheduleEntry& a, const ScheduleEntry& b)
{
    return (a.days & b.days & kAllDays) != 0 && a.minuteOfDay == b.minuteOfDay &&
           (a.account.empty() || b.account.empty() || a.account == b.account);
}

std::variant<ScheduleEntry, std::string> checkScheduleInput(const ScheduleInput& input,
                                                            const std::vector<ScheduleEntry>& existing)
{
    ScheduleEntry entry;
    entry.days = input.days & kAllDays;
    if (entry.days == 0) {
        return gbk("请至少选择一天");
    }
    const auto minute = minuteOfDay(trimmed(input.time));
    if (!minute) {
        return gbk("时间请按 时:分 填写，例如 08:00");
    }
    entry.minuteOfDay = *minute;
    const std::string_view account = trimmed(input.account);
    if (!account.empty() && !isAccount(account)) {
        return gbk("账号必须是数字");
    }
    entry.account = std::string(account);
    for (const ScheduleEntry& other : existing) {
        if (schedulesClash(entry, other)) {
            return gbk("这个时间已经有每周任务：") + scheduleEntryText(other);
        }
    }
    return entry;
}

std::string encodeScheduleEntry(const ScheduleEntry& entry)
{
    return "days=" + std::to_string(entry.days) + ";time=" + clock(entry.minuteOfDay) + ";account=" + entry.account;
}

std::optional<ScheduleEntry> decodeScheduleEntry(std::string_view line)
{
    // Exactly what encodeScheduleEntry writes, field by field.
    const auto field = [&line](std::string_view name, bool last) -> std::optional<std::string_view> {
        if (line.substr(0, name.size()) != name) {
            return std::nullopt;
        }
        line.remove_prefix(name.size());
        const std::size_t end = last ? line.size() : line.find(';');
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view value = line.substr(0, end);
        line.remove_prefix(last ? end : end + 1);
        return value;
    };
    const auto days = field("days=", false);
    const auto time = field("time=", false);
    const auto account = field("account=", true);
    if (!days || !time || !account) {
        return std::nullopt;
    }
    const auto dayBits = digits(*days, 1, 3);
    const auto minute = time->size() == 5 ? minuteOfDay(*time) : std::nullopt;
    if (!dayBits || *dayBits < 1 || *dayBits > kAllDays || (*days)[0] == '0' || !minute ||
        (!account->empty() && !isAccount(*account))) {
        return std::nullopt;
    }
    return ScheduleEntry{*dayBits, *minute, std::string(*account)};
}

std::string scheduleEntryText(const ScheduleEntry& entry)
{
    return daysText(entry.days) + " " + clock(entry.minuteOfDay) + " " + accountText(entry.account);
}

std::vector<ScheduledStart> startsBetween(const std::vector<ScheduleEntry>& entries, const QDateTime& after,
                                          const QDateTime& upTo)
{
    const qint64 from = after.toMSecsSinceEpoch();
    const qint64 to = upTo.toMSecsSinceEpoch();
    std::vector<ScheduledStart> starts;
    if (from >= to) {
        return starts;
    }
    const Zone zone(upTo);
    // A day either side: a change of the clock may move a minute's start across midnight.
    const QDate last = zone.at(to).date().addDays(1);
    std::vector<qint64> instants;
    for (QDate day = zone.at(from).date().addDays(-1); day <= last; day = day.addDays(1)) {
        const int dayBit = 1 << (day.dayOfWeek() - 1);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (!(entries[i].days & dayBit)) {
                continue;
            }
            const qint64 instant = zone.startOf(day, entries[i].minuteOfDay);
            if (instant > from && instant <= to) {
                starts.push_back({zone.at(instant), entries[i].account, static_cast<int>(i), day});
            }
        }
    }
    std::stable_sort(starts.begin(), starts.end(), [](const ScheduledStart& a, const ScheduledStart& b) {
        return a.at.toMSecsSinceEpoch() < b.at.toMSecsSinceEpoch();
    });
    return starts;
}

std::optional<ScheduledStart> nextStart(const std::vector<ScheduleEntry>& entries, const QDateTime& now)
{
    // Every entry has a day of the week, so it starts within eight days.
    const auto starts = startsBetween(entries, now, now.addMSecs(8 * kDayMs));
    if (starts.empty()) {
        return std::nullopt;
    }
    return starts.front();
}

std::string nextStartText(const std::optional<ScheduledStart>& next)
{
    if (!next) {
        return gbk("没有每周任务");
    }
    const QDate date = next->at.date();
    return gbk("下次开始：") + std::to_string(date.month()) + gbk("月") + std::to_string(date.day()) + gbk("日 ") +
           gbk(kDayNames[date.dayOfWeek() - 1]) + " " + next->at.toString(QStringLiteral("HH:mm")).toStdString() + " " +
           accountText(next->account);
}

} // namespace tavrel
