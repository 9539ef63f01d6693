#include "app/dailyalarm.h"

#include <QTimeZone>

#include <algorithm>

namespace tavrel {

namespace {

// The longest look-away: a changed setting or a jumped clock is seen within it.
constexpr Milliseconds kLongestWait{60'000};

} // namespace

DailyAlarm::DailyAlarm(Environment environment)
    : m_env(std::move(environment)), m_looked(m_env.localNow()), m_jobs(m_env.clock)
{
    m_jobs.run(run());
}

void DailyAlarm::recheck()
{
    m_jobs.cancel();
    m_jobs.run(run());
}

DailyAlarm::~DailyAlarm()
{
    m_jobs.cancel();
}

QDateTime DailyAlarm::momentOn(const QDateTime& now, int minute)
{
    return QDateTime(now.date(), QTime(minute / 60, minute % 60), now.timeZone());
}

QCoro::Task<> DailyAlarm::run()
{
    while (true) {
        const QDateTime now = m_env.localNow();
        const std::optional<int> minute = m_env.minute();
        Milliseconds wait = kLongestWait;
        if (minute) {
            const QDateTime today = momentOn(now, *minute);
            // Crossed since the last look (a look across midnight checks yesterday's moment too).
            const QDateTime yesterday = momentOn(now.addDays(-1), *minute);
            for (const QDateTime& moment : {yesterday, today}) {
                if (m_looked < moment && moment <= now && m_rang != moment.date()) {
                    m_rang = moment.date();
                    m_env.ring();
                }
            }
            if (now < today) {
                wait = std::min(wait, Milliseconds(now.msecsTo(today)));
            }
        }
        m_looked = now;
        co_await m_jobs.pause(std::max(wait, Milliseconds(1)));
    }
}

} // namespace tavrel
