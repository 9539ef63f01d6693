#pragma once

#include "core/observable.h"

#include <QDateTime>
#include <QObject>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavrel {

// One start time of the weekly schedule: on the days of `days` (bit 0 Monday … bit 6 Sunday) at a
// minute of the local day, the routine of `account` starts (empty: of every account signed in).
struct ScheduleEntry {
    int days = 0;
    int minuteOfDay = 0; // 0..1439
    std::string account; // decimal digits, or empty for all

    bool operator==(const ScheduleEntry&) const = default;
};

// What the player filled in for a new start time (GBK): the days ticked, the time as typed
// ("HH:MM"), and the account chosen (empty: all).
struct ScheduleInput {
    int days = 0;
    std::string time;
    std::string account;

    bool operator==(const ScheduleInput&) const = default;
};

// Whether two entries start at the same minute of a day they share, for the same account (or either for
// all): the schedule never holds both.
bool schedulesClash(const ScheduleEntry& a, const ScheduleEntry& b);

// The entry the input gives, or why it is refused (GBK): no day, a time that is not one, an account
// that is not a number, or a start the schedule already has on one of these days at that minute for
// the same accounts.
std::variant<ScheduleEntry, std::string> checkScheduleInput(const ScheduleInput& input,
                                                            const std::vector<ScheduleEntry>& existing);

// An entry as one line of the settings file, and back (none when the line cannot be read).
std::string encodeScheduleEntry(const ScheduleEntry& entry);
std::optional<ScheduleEntry> decodeScheduleEntry(std::string_view line);

// "周一至周五 08:00 全部账号", "周六、周日 20:00 账号 10001".
std::string scheduleEntryText(const ScheduleEntry& entry);

// A start the schedule makes: the local minute it belongs to and its accounts (empty: all).
struct ScheduledStart {
    QDateTime at; // local
    std::string account;
    // The entry it comes from (its index in the entries given) and the local date whose minute it is:
    // together they name the start, wherever a change of the clock shows its minute.
    int entry = -1;
    QDate day;

    bool operator==(const ScheduledStart&) const = default;
};

// The starts whose local time lies in (after, upTo], in time order; each local minute of an entry
// at most once even when the local clock shows it twice (a daylight-saving change back) and not at
// all when the local clock skips it (a change forward starts it at the first minute after the gap).
std::vector<ScheduledStart> startsBetween(const std::vector<ScheduleEntry>& entries, const QDateTime& after,
                                          const QDateTime& upTo);
// The next start after `now`, if any.
std::optional<ScheduledStart> nextStart(const std::vector<ScheduleEntry>& entries, const QDateTime& now);
// "下次开始：12月17日 周四 08:00 全部账号", or "没有每周任务" without a next start.
std::string nextStartText(const std::optional<ScheduledStart>& next);

class ScheduleEvents : public QObject {
    Q_OBJECT
signals:
    void addRequested(const tavrel::ScheduleInput& input);
    void removeRequested(int index);
};

// The schedule page (page 8 "每周任务") as logic writes it.
struct ScheduleView {
    Value<std::vector<ScheduleEntry>> entries;
    // The accounts the page can choose (decimal numbers); the page adds "全部账号" itself.
    Value<std::vector<std::string>> accounts;
    // "下次开始：12月17日 周四 08:00 全部账号", or that nothing is scheduled (GBK).
    Value<std::string> next;
    // Why the last input was refused (GBK); empty once one was taken.
    Value<std::string> refusal;
    ScheduleEvents events;
};

} // namespace tavrel
