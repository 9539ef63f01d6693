#pragma once

#include "core/clock.h"
#include "core/jobscope.h"
#include "core/runlogfile.h"

#include <QDateTime>

#include <functional>
#include <optional>

namespace tavrel {

// Rings once a day at a local time (the daily summary's): when the local time crosses it. A start
// after today's time waits for tomorrow; a time set to one already past today waits for tomorrow; a
// clock set forward across the time (the machine slept) rings once, late; a clock set back rings no
// second time that day. It looks at least once a minute, so a changed time or time zone counts.
class DailyAlarm {
public:
    struct Environment {
        Clock& clock;
        LocalTimeSource localNow;
        // The time in minutes after midnight, as set now; none: off.
        std::function<std::optional<int>()> minute;
        std::function<void()> ring;
    };

    explicit DailyAlarm(Environment environment);
    ~DailyAlarm();
    // The time was changed: look again now rather than at the end of the current wait.
    void recheck();
    DailyAlarm(const DailyAlarm&) = delete;
    DailyAlarm& operator=(const DailyAlarm&) = delete;

private:
    QCoro::Task<> run();
    // Today's moment of the time, in the local time's zone.
    static QDateTime momentOn(const QDateTime& now, int minute);

    Environment m_env;
    QDateTime m_looked; // the local time of the last look
    QDate m_rang;       // the day of the last ring
    JobScope m_jobs;    // last: ends the job before what it uses goes
};

} // namespace tavrel
