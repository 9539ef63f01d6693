/*
 * Turns weekly schedule entries into routine starts. The loop in watch sleeps until the next
 * start, the next queued turn or a minute at most; each wake lets check find the starts whose time
 * has come, make puts them into m_pending, and startDue takes them out when their turn is due. An
 * edit runs check on the old entries and then restarts the loop. Local time decides which starts
 * are due, while the steady clock spaces the turns and exposes jumps of the local clock.
 */
#include "app/scheduler.h"

#include "core/gbk.h"

#include <QTime>

#include <algorithm>

namespace tavrel {

namespace {

using namespace std::chrono_literals;

constexpr Milliseconds kLongestPause = 60s;
// How far the local clock may run ahead of the time that passed before it counts as a jump.
constexpr qint64 kJumpMs = 5 * 60 * 1000;
// Entries repeat weekly, so a start already made today comes round again within seven days; the
// eighth leaves room to find it.
constexpr qint64 kHorizonMs = 8LL * 24 * 3600 * 1000;
// Made starts are kept this many days: enough for any change of time zone to show a minute again.
constexpr qint64 kKeptDays = 3;

std::string clockText(int minuteOfDay)
{
    return QTime(minuteOfDay / 60, minuteOfDay % 60).toString(QStringLiteral("HH:mm")).toStdString();
}

std::string notSignedIn(const std::string& label, const std::string& account)
{
    return label + gbk("：账号 ") + account + gbk(" 未登录，本次不开始");
}

bool contains(const std::vector<std::string>& accounts, const std::string& account)
{
    return std::find(accounts.begin(), accounts.end(), account) != accounts.end();
}

} // namespace

Scheduler::Scheduler(ScheduleView& view, std::vector<ScheduleEntry> entries, Environment env)
    : m_view(view), m_entries(std::move(entries)), m_env(std::move(env)), m_scope(m_env.clock)
{
    const QDateTime now = m_env.localNow();
    // Starts from before the program ran lie behind this instant, so they are not made up for.
    m_reached = m_lastLocal = now.toMSecsSinceEpoch();
    m_lastSteady = m_env.clock.now();
    connect(&m_view.events, &ScheduleEvents::addRequested, this, [this](const ScheduleInput& input) { add(input); });
    connect(&m_view.events, &ScheduleEvents::removeRequested, this, [this](int index) { remove(index); });
    m_view.entries.set(m_entries);
    accountsChanged();
    m_view.next.set(nextStartText(nextToMake(now)));
    m_scope.run(watch());
}

Scheduler::~Scheduler() = default;

bool Scheduler::add(const ScheduleInput& input)
{
    const auto checked = checkScheduleInput(input, m_entries);
    if (const auto* refusal = std::get_if<std::string>(&checked)) {
        m_view.refusal.set(*refusal);
        return false;
    }
    m_view.refusal.set(std::string());
    // What was due before the change is made as the schedule was.
    check(m_env.localNow());
    m_entries.push_back(std::get<ScheduleEntry>(checked));
    changed();
    return true;
}

void Scheduler::remove(int index)
{
    if (index < 0 || index >= static_cast<int>(m_entries.size())) {
        return;
    }
    // Starts already due are queued while their entry still exists. They carry their own account
    // and label, so removing the entry does not take them back.
    check(m_env.localNow());
    m_entries.erase(m_entries.begin() + index);
    changed();
}

void Scheduler::accountsChanged()
{
    m_view.accounts.set(m_env.accounts());
}

void Scheduler::changed()
{
    m_view.entries.set(m_entries);
    if (m_env.save) {
        m_env.save(m_entries);
    }
    m_view.next.set(nextStartText(nextToMake(m_env.localNow())));
    // The pause under way may end after the next start now.
    m_scope.cancel();
    m_scope.run(watch());
}

QCoro::Task<> Scheduler::watch()
{
    for (;;) {
        co_await m_scope.pause(untilNextWake(m_env.localNow()));
        wake();
    }
}

void Scheduler::wake()
{
    const QDateTime now = m_env.localNow();
    // Runs before startDue, so a start found now with nothing ahead of it in the queue begins in
    // this same wake.
    check(now);
    startDue();
    accountsChanged();
    m_view.next.set(nextStartText(nextToMake(now)));
}

void Scheduler::check(const QDateTime& now)
{
    const qint64 nowMs = now.toMSecsSinceEpoch();
    const auto steady = m_env.clock.now();
    const qint64 passedMs = std::chrono::duration_cast<Milliseconds>(steady - m_lastSteady).count();
    // Example: 20 minutes by the local clock against 1 minute of steady time leaves 1,140,000 ms,
    // above the 300,000 allowed, so it is a jump.
    const bool jumped = nowMs - m_lastLocal - passedMs > kJumpMs;
    // Both are updated even when the clock went back, so the next look measures only its own
    // interval.
    m_lastLocal = nowMs;
    m_lastSteady = steady;
    if (nowMs <= m_reached) {
        return; // the local clock went back: what it shows again is behind us
    }
    const auto starts = startsBetween(m_entries, now.addMSecs(m_reached - nowMs), now);
    m_reached = nowMs;
    for (const ScheduledStart& start : starts) {
        // Recorded before the jump is considered, so a missed start counts as dealt with and is
        // not made later either.
        if (!m_made.insert(madeKey(start)).second) {
            continue;
        }
        const std::string label = gbk("每周任务 ") + clockText(m_entries[start.entry].minuteOfDay);
        if (jumped) {
            const std::string who = start.account.empty() ? std::string() : gbk(" 账号 ") + start.account;
            m_env.log({}, gbk("错过了") + label + who + gbk("（电脑休眠或时钟调整），本次不开始"));
        } else {
            make(start, label);
        }
    }
    // With today as day 1000 the oldest kept day is 997; dropping earlier ones stops the set from
    // growing for as long as the program runs.
    const qint64 oldest = now.date().toJulianDay() - kKeptDays;
    std::erase_if(m_made, [oldest](const Made& made) { return std::get<3>(made) < oldest; });
}

void Scheduler::make(const ScheduledStart& start, const std::string& label)
{
    const std::vector<std::string> signedIn = m_env.accounts();
    if (!start.account.empty()) {
        if (!contains(signedIn, start.account)) {
            m_env.log({}, notSignedIn(label, start.account));
        } else if (m_env.routineRunning(start.account)) {
            m_env.log(start.account, label + gbk("：流程正在运行，本次跳过"));
        } else {
            queue(start.account, label);
        }
        return;
    }
    if (signedIn.empty()) {
        m_env.log({}, label + gbk("：没有登录的账号，本次不开始"));
    }
    // An entry without an account stands for every account signed in now, queued in their order.
    for (const std::string& account : signedIn) {
        if (m_env.routineRunning(account)) {
            m_env.log(account, label + gbk("：流程正在运行，本次跳过"));
        } else {
            queue(account, label);
        }
    }
}

void Scheduler::queue(const std::string& account, const std::string& label)
{
    // An empty queue gives a turn at once; otherwise the turn follows the last one. Pauses of 12 s
    // and 20 s put three accounts at 0, 12 and 32 s.
    const auto due = m_pending.empty() ? m_env.clock.now() : m_pending.back().due + m_env.stagger();
    m_pending.push_back({account, label, due});
}

void Scheduler::startDue()
{
    while (!m_pending.empty() && m_pending.front().due <= m_env.clock.now()) {
        const Pending next = m_pending.front();
        m_pending.pop_front();
        // Its turn may come a while after the start: the account is looked at again.
        if (!contains(m_env.accounts(), next.account)) {
            m_env.log({}, notSignedIn(next.label, next.account));
        } else if (m_env.routineRunning(next.account)) {
            m_env.log(next.account, next.label + gbk("：流程正在运行，本次跳过"));
        } else {
            m_env.log(next.account, next.label + gbk("：开始流程"));
            m_env.startRoutine(next.account);
        }
    }
}

Milliseconds Scheduler::untilNextWake(const QDateTime& now) const
{
    Milliseconds wait = kLongestPause;
    if (const auto next = nextToMake(now)) {
        wait = std::min(wait, Milliseconds(now.msecsTo(next->at)));
    }
    if (!m_pending.empty()) {
        // Rounded up: a pause never ends before its time, so the turn has come when it ends.
        wait = std::min(wait, std::chrono::ceil<Milliseconds>(m_pending.front().due - m_env.clock.now()));
    }
    // A start or turn already past gives a negative wait, which becomes an immediate wake.
    return std::max(wait, Milliseconds(0));
}

std::optional<ScheduledStart> Scheduler::nextToMake(const QDateTime& now) const
{
    // After the local clock went back, the search begins at m_reached and not at now, as check
    // ignores everything up to there.
    const QDateTime after = now.addMSecs(std::max<qint64>(m_reached - now.toMSecsSinceEpoch(), 0));
    for (const ScheduledStart& start : startsBetween(m_entries, after, after.addMSecs(kHorizonMs))) {
        if (!m_made.contains(madeKey(start))) {
            return start;
        }
    }
    return std::nullopt;
}

Scheduler::Made Scheduler::madeKey(const ScheduledStart& start) const
{
    // The key holds the entry's contents, not its index, since removing an entry shifts the
    // indices after it. The day separates one week's start from the next.
    const ScheduleEntry& entry = m_entries[start.entry];
    return {entry.days, entry.minuteOfDay, entry.account, start.day.toJulianDay()};
}

} // namespace tavrel
