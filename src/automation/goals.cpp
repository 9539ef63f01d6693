/*
 * Stops a running job once a level, cycle count, run time or clock time is reached, and keeps the
 * rule summary and progress estimate on the view current. Page input passes checkGoalInput() into
 * the view's applied settings, which rules() reads unless a step's rules stand in. Job signals
 * drive the rest: Running resets the counters and arms the timers, while finished cycles and pet
 * lists feed the estimators and the count and level checks. The rules meet in reached(), which
 * asks for the stop once; jobStopped() then raises the alert and may end the program.
 */
#include "automation/goals.h"

#include "core/gbk.h"
#include "core/numberinput.h"

#include <cstdio>
#include <vector>

namespace tavrel {

namespace {

// A wait of exactly this length is still accepted, since nextClockTime() refuses only longer ones.
constexpr qint64 kHalfDaySeconds = 12 * 3600;
// Caps the level input and also serves as the estimate's target while no level is set.
constexpr int kHighestLevel = 100;

std::string twoDigits(long long value)
{
    return (value < 10 ? "0" : "") + std::to_string(value);
}

std::string fixed(double value, int decimals)
{
    char text[64];
    // snprintf cuts text that would not fit the buffer, so a huge value comes out shortened.
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string countUnit(JobKind kind)
{
    switch (kind) {
    case JobKind::Battle:
        return gbk(" 次战斗");
    case JobKind::Temple:
        return gbk(" 次代刷");
    case JobKind::Farming:
        return gbk(" 次刷学分");
    }
    // Reached only by a value outside the enumerators; without a default label a compiler can warn
    // when a new kind has no case.
    return {};
}

std::string jobName(JobKind kind)
{
    switch (kind) {
    case JobKind::Battle:
        return gbk("自定义单刷");
    case JobKind::Temple:
        return gbk("高速代刷");
    case JobKind::Farming:
        return gbk("刷学分奇林贝");
    }
    return {};
}

// "预计 HH:MM 到达", with the date when it is not today.
std::string arrivalText(const QDateTime& now, Milliseconds left)
{
    const QDateTime at = now.addMSecs(left.count());
    std::string when = at.toString(QStringLiteral("HH:mm")).toStdString();
    // At 23:50 with 20 minutes left the arrival is 00:10 on the next day, so month and day go in
    // front.
    if (at.date() != now.date()) {
        when = std::to_string(at.date().month()) + gbk("月") + std::to_string(at.date().day()) + gbk("日 ") + when;
    }
    return gbk("预计 ") + when + gbk(" 到达");
}

} // namespace

std::string hoursMinutesText(long long minutes)
{
    // Hours do not wrap at 24: 1505 minutes give 25:05.
    return std::to_string(minutes / 60) + ":" + twoDigits(minutes % 60);
}

std::string clockText(int minuteOfDay)
{
    return twoDigits(minuteOfDay / 60) + ":" + twoDigits(minuteOfDay % 60);
}

std::optional<QDateTime> nextClockTime(int minuteOfDay, const QDateTime& now)
{
    QDateTime at(now.date(), QTime(minuteOfDay / 60, minuteOfDay % 60));
    // The present minute counts as past: at 10:00:30, 10:00 moves to tomorrow, 86370 seconds
    // ahead, and the limit below refuses it.
    if (at <= now) {
        at = at.addDays(1);
    }
    // At 22:00, 1:30 lies 12600 seconds ahead and is taken; at 10:00, 9:00 lies 82800 ahead and is
    // not.
    if (now.secsTo(at) > kHalfDaySeconds) {
        return std::nullopt;
    }
    return at;
}

std::variant<GoalSettings, GoalRefusal> checkGoalInput(const GoalInput& input, const QDateTime& localNow)
{
    GoalSettings settings;
    settings.endProgram = input.endProgram;

    settings.levelOn = input.levelOn;
    const std::string_view level = trimmedInput(input.level);
    // Text left in a rule that is off is still checked, so a bad leftover value refuses the whole
    // page.
    if (input.levelOn || !level.empty()) {
        const auto value = wholeNumber(level, 3);
        if (!value || *value < 1 || *value > kHighestLevel) {
            return GoalRefusal{GoalField::Level, gbk("目标等级必须是 1 到 100 之间的整数")};
        }
        settings.level = static_cast<int>(*value);
    }

    settings.countOn = input.countOn;
    const std::string_view count = trimmedInput(input.count);
    if (input.countOn || !count.empty()) {
        const auto value = wholeNumber(count, 7);
        if (!value || *value < 1) {
            return GoalRefusal{GoalField::Count, gbk("次数必须是大于 0 的整数")};
        }
        settings.count = static_cast<int>(*value);
    }

    settings.elapsedOn = input.elapsedOn;
    if (input.elapsedOn || !trimmedInput(input.elapsed).empty()) {
        const auto minutes = hoursAndMinutes(input.elapsed, 999);
        // Zero would put the deadline at the job's own start.
        if (!minutes || *minutes == 0) {
            return GoalRefusal{GoalField::Elapsed, gbk("运行时间请按 时:分 填写，至少 0:01，例如 2:30")};
        }
        settings.elapsedMinutes = static_cast<int>(*minutes);
    }

    settings.clockOn = input.clockOn;
    if (input.clockOn || !trimmedInput(input.clock).empty()) {
        const auto minute = hoursAndMinutes(input.clock, 23);
        // Zero is valid here, unlike for the run time: 0:00 is midnight.
        if (!minute) {
            return GoalRefusal{GoalField::Clock, gbk("停止时刻请按 时:分 填写，例如 23:30")};
        }
        settings.clockMinute = static_cast<int>(*minute);
        // Only an active rule is held against the present time; one that is off may keep any time
        // of day. arm() asks again at each start, because an accepted time can pass before a job
        // runs.
        if (input.clockOn && !nextClockTime(settings.clockMinute, localNow)) {
            return GoalRefusal{GoalField::Clock, gbk("这个时刻已经过去：请填写今后 12 小时之内的时刻")};
        }
    }
    return settings;
}

// Members are initialised in declaration order, so m_env already holds the environment when
// m_timers takes its clock.
Goals::Goals(GoalsView& view, const GoalSettings& settings, Environment environment)
    : m_view(view), m_env(std::move(environment)), m_timers(m_env.clock)
{
    // Must come before the two show calls, which read the settings back from the view.
    m_view.applied.set(settings);
    connect(&m_view.events, &GoalsEvents::applyRequested, this, [this](const GoalInput& input) { apply(input); });
    showRulesState();
    showEta();
}

Goals::~Goals() = default;

void Goals::addJob(Job& job, JobKind kind)
{
    // The signals do not name their sender, so each lambda carries the job; the handlers compare
    // it with m_job to ignore jobs that are not tracked.
    connect(&job, &Job::stateChanged, this, [this, &job, kind](JobState state) { jobStateChanged(job, kind, state); });
    connect(&job, &Job::cycleFinished, this,
            [this, &job](int cycles, bool confirmed) { cycleFinished(job, cycles, confirmed); });
    connect(&job, &Job::stopped, this, [this, &job](StopReason reason) { jobStopped(job, reason); });
}

bool Goals::apply(const GoalInput& input)
{
    const auto checked = checkGoalInput(input, m_env.localNow());
    if (const auto* refusal = std::get_if<GoalRefusal>(&checked)) {
        m_view.refusal.set(refusal->message);
        m_view.refusedField.set(refusal->field);
        return false;
    }
    m_view.refusal.set(std::string());
    m_view.refusedField.set(GoalField::None);
    m_view.applied.set(std::get<GoalSettings>(checked));
    // The callback is optional, and calling an empty std::function would throw.
    if (m_env.save) {
        m_env.save(settings());
    }
    // New rules hold for the job that runs now, from its start.
    if (m_job && m_job->state() == JobState::Running && !m_stopAsked) {
        // The run time still counts from the job's start: going from 1:00 to 2:00 after 50 minutes
        // leaves 70 minutes to wait. While step rules are set, these three calls act on them and
        // not on the new page settings.
        arm();
        checkCount();
        checkLevel();
    }
    showRulesState();
    showEta();
    return true;
}

void Goals::jobStateChanged(Job& job, JobKind kind, JobState state)
{
    if (state == JobState::Running) {
        // A repeated Running for the tracked run must not zero its counters. Once a stop was asked
        // for, Running means a new run and falls through to the reset.
        if (m_job == &job && !m_stopAsked) {
            return;
        }
        m_job = &job;
        m_kind = kind;
        m_anyRun = true;
        m_cycles = 0;
        m_confirmedBattles = 0;
        m_stopAsked = false;
        m_stoppedBy.clear();
        const auto now = m_env.clock.now();
        if (kind == JobKind::Farming) {
            // The totals at the start are the baseline for the rate; without the callback it is a
            // default Totals.
            m_farmRate.start(now, m_env.farmTotals ? m_env.farmTotals() : FarmingRate::Totals{});
        } else {
            m_levelEta.start(now, m_env.leadPet ? m_env.leadPet() : LeadPet{});
        }
        // Needs m_job set above, because arm() reads the job's start time.
        arm();
    } else if (&job == m_job) {
        // Stopping or stopped: no rule acts any more on this run.
        m_timers.cancel();
        // Also removes the "tomorrow" note from the rules line, which depends on this deadline.
        m_clockDeadline.reset();
    }
    showRulesState();
    showEta();
}

void Goals::setStepRules(const GoalSettings& rules)
{
    // Arms no timer: the timed rules take hold when arm() next runs, at a job's Running or when
    // the page is applied.
    m_stepRules = rules;
    // A step must not close the program, whatever its settings say.
    m_stepRules->endProgram = false;
    showRulesState();
}

void Goals::clearStepRules()
{
    m_stepRules.reset();
    showRulesState();
}

void Goals::jobStopped(Job& job, StopReason reason)
{
    if (&job != m_job) {
        return;
    }
    // Cleared before the show calls, which choose between running and stopped wording by this
    // pointer.
    m_job = nullptr;
    m_timers.cancel();
    m_clockDeadline.reset();
    showRulesState();
    showEta();
    // A stop for another reason ends here without an alert, even if a rule had been reached before
    // it.
    if (reason != StopReason::Rule || m_stoppedBy.empty()) {
        return;
    }
    if (m_stepRules) {
        // A routine's step ended: the routine goes on and tells the player when it is done.
        return;
    }
    m_env.alerts.jobStoppedByRule(m_stoppedBy);
    if (settings().endProgram && m_env.endProgram) {
        m_env.output.appendRunLog(gbk("按设定结束程序"));
        m_env.endProgram();
    }
}

void Goals::cycleFinished(Job& job, int cycles, bool confirmed)
{
    if (&job != m_job) {
        return;
    }
    // The signal carries the run's total, not an increment. The count rule uses it as it is, so
    // ten battles with two unconfirmed meet a count of 10, while the level estimate sees eight.
    m_cycles = cycles;
    const auto now = m_env.clock.now();
    if (m_kind == JobKind::Farming) {
        m_farmRate.cycleFinished(now, cycles, m_env.farmTotals ? m_env.farmTotals() : FarmingRate::Totals{});
    } else if (confirmed) {
        // A cycle the server never reported over gained nothing the estimate could measure.
        m_levelEta.battleFinished(now, ++m_confirmedBattles);
    }
    // Shown before the check, so the page already includes the cycle that meets the rule.
    showEta();
    checkCount();
}

void Goals::leadPetListed(const LeadPet& lead)
{
    // levelFigures() is false without a job, so it has to stand before the access through m_job.
    if (!levelFigures() || m_job->state() == JobState::Idle) {
        return;
    }
    m_levelEta.petList(m_env.clock.now(), lead);
    showEta();
    checkLevel();
}

void Goals::arm()
{
    // Dropping the old timers first keeps a re-armed run from being stopped by a rule that no
    // longer holds.
    m_timers.cancel();
    m_clockDeadline.reset();
    const GoalSettings& rules = this->rules();
    if (rules.elapsedOn) {
        const auto deadline = m_job->startedAt() + std::chrono::minutes(rules.elapsedMinutes);
        const auto wait = std::chrono::duration_cast<Milliseconds>(deadline - m_env.clock.now());
        m_timers.run(reachAfter(wait, gbk("定时停止：已运行 ") + hoursMinutesText(rules.elapsedMinutes)));
    }
    if (rules.clockOn) {
        const QDateTime now = m_env.localNow();
        m_clockDeadline = nextClockTime(rules.clockMinute, now);
        // With 23:30 set and a job started at 23:45, the next 23:30 is too far off. The clock rule
        // then sits out this run, while a run-time timer started above stays armed.
        if (!m_clockDeadline) {
            m_env.output.appendRunLog(gbk("停止时刻 ") + clockText(rules.clockMinute) + gbk(" 已过，本次不按时刻停止"));
            return;
        }
        m_timers.run(reachAfter(Milliseconds(now.msecsTo(*m_clockDeadline)),
                                gbk("定时停止：时间已到 ") + clockText(rules.clockMinute)));
    }
}

// Both parameters are taken by value, so the coroutine keeps its own copies while it is suspended.
QCoro::Task<> Goals::reachAfter(Milliseconds wait, std::string rule)
{
    co_await m_timers.pause(wait);
    reached(rule);
}

void Goals::checkCount()
{
    const GoalSettings& rules = this->rules();
    // Not an equality test: a count lowered to 10 after 12 cycles must still stop the job.
    if (rules.countOn && m_cycles >= rules.count) {
        reached(gbk("定时停止：已完成 ") + std::to_string(rules.count) + countUnit(m_kind));
    }
}

void Goals::checkLevel()
{
    const GoalSettings& rules = this->rules();
    const LeadPet& lead = m_levelEta.lead();
    // Species 0 means no lead pet is known, so its level says nothing. The estimator may also
    // still hold an earlier run's pet, which levelFigures() rules out during farming or without a
    // job.
    if (levelFigures() && rules.levelOn && lead.species != 0 && lead.level >= rules.level) {
        reached(gbk("定时停止：首位宠物 ") + lead.name + gbk(" 已达到 ") + std::to_string(rules.level) + gbk(" 级"));
    }
}

void Goals::reached(const std::string& rule)
{
    // The first rule reached is the one that stops.
    if (!m_job || m_stopAsked || m_job->state() != JobState::Running) {
        return;
    }
    // Flag and text are set before requestStop(), whose signals may lead straight back into this
    // object; jobStopped() needs the text.
    m_stopAsked = true;
    m_stoppedBy = rule;
    m_env.output.appendRunLog(rule);
    m_job->requestStop(StopReason::Rule);
}

void Goals::showRulesState()
{
    const GoalSettings& rules = this->rules();
    std::vector<std::string> parts;
    if (rules.levelOn) {
        parts.push_back(gbk("宠物 ") + std::to_string(rules.level) + gbk(" 级"));
    }
    if (rules.countOn) {
        parts.push_back(std::to_string(rules.count) + gbk(" 次"));
    }
    if (rules.elapsedOn) {
        parts.push_back(gbk("运行 ") + hoursMinutesText(rules.elapsedMinutes));
    }
    if (rules.clockOn) {
        std::string part = gbk("时刻 ") + clockText(rules.clockMinute);
        // Armed at 22:00 for 1:30, the deadline bears tomorrow's date; after midnight the dates
        // agree and the next refresh drops the note.
        if (m_clockDeadline && m_clockDeadline->date() != m_env.localNow().date()) {
            part += gbk("（明天）");
        }
        parts.push_back(part);
    }
    // The end-program setting alone is not shown, as it acts only after a rule has stopped a job.
    if (parts.empty()) {
        m_view.rulesState.set(gbk("未设定停止条件"));
        return;
    }
    std::string text = m_job && !m_stopAsked ? gbk("正在生效：") : gbk("开始任务后生效：");
    for (std::size_t i = 0; i < parts.size(); ++i) {
        text += (i == 0 ? "" : gbk("，")) + parts[i];
    }
    if (rules.endProgram) {
        text += gbk("；停止后结束程序");
    }
    m_view.rulesState.set(text);
}

void Goals::showEta()
{
    // Starts empty on each call, so figures that cannot be given now replace old ones with blanks.
    EtaTexts texts;
    if (!m_anyRun) {
        texts.job = gbk("没有运行的任务");
        m_view.eta.set(texts);
        return;
    }
    texts.job = jobName(m_kind) + (m_job ? gbk(" 运行中，已完成 ") : gbk(" 已停止，共完成 ")) +
                std::to_string(m_cycles) + gbk(" 次");
    if (m_kind == JobKind::Farming) {
        if (const auto awards = m_farmRate.awardsPerHour()) {
            texts.awardsPerHour = fixed(*awards, 1);
        }
        if (const auto totals = m_farmRate.totalsPerHour()) {
            // Labels pair with the totals by index: their order must match, and Totals must not
            // outgrow this array.
            const char* names[] = {"奇林贝 ", " 学分 ", " 体能 ", " 智慧 ", " 魅力 "};
            for (std::size_t i = 0; i < totals->size(); ++i) {
                texts.totalsPerHour += gbk(names[i]) + fixed((*totals)[i], 0);
            }
        }
        m_view.eta.set(texts);
        return;
    }

    const LeadPet& lead = m_levelEta.lead();
    if (lead.species != 0) {
        texts.lead = lead.name + " " + std::to_string(lead.level) + gbk("级");
        if (lead.nextLevelExp != 0) {
            texts.lead += gbk(" 经验 ") + std::to_string(lead.exp) + "/" + std::to_string(lead.nextLevelExp);
        }
    }
    const GoalSettings& rules = this->rules();
    // A set level is used even while its rule is off. Without one, level 100 stands in so the
    // experience rates can still be shown.
    const LevelEstimate estimate = m_levelEta.estimate(rules.level > 0 ? rules.level : kHighestLevel);
    if (estimate.expPerBattle) {
        texts.perBattle = fixed(*estimate.expPerBattle, 1);
    }
    if (estimate.expPerHour) {
        texts.perHour = fixed(*estimate.expPerHour, 0);
    }
    // The order matters: a missing target or a level already reached must be reported before the
    // absence of remaining experience is read as unreachable.
    if (rules.level <= 0) {
        texts.battlesLeft = gbk("未设定目标等级");
    } else if (estimate.reached) {
        texts.battlesLeft = gbk("已达到 ") + std::to_string(rules.level) + gbk(" 级");
    } else if (!estimate.expLeft) {
        texts.battlesLeft = gbk("无法到达：途中有等级没有经验上限");
    } else if (estimate.battlesLeft) {
        texts.battlesLeft = std::to_string(*estimate.battlesLeft) + gbk(" 场");
    }
    if (rules.level > 0 && !estimate.reached && estimate.timeLeft) {
        // Adding 59 seconds rounds up to whole minutes: 61 seconds become 120 and show 0:02, while
        // 60 become 119 and show 0:01. The arrival below uses the unrounded time.
        const auto minutes =
            std::chrono::duration_cast<std::chrono::minutes>(*estimate.timeLeft + std::chrono::seconds(59));
        texts.timeLeft = hoursMinutesText(minutes.count());
        texts.arrival = arrivalText(m_env.localNow(), *estimate.timeLeft);
    }
    m_view.eta.set(texts);
}

} // namespace tavrel
