/*
 * Runs a list of steps one after another in a single coroutine and handles the edits to that list.
 * Requests arrive as view events, and results go back through the view's observable values, the
 * run log and the optional record hook. start() checks the request and launches run(), which
 * awaits runStep() for each step; that leads to travel() or, through runJob() and prepare(), to
 * one of three long jobs. A step that cannot run is skipped and the run goes on, while a stopped
 * step ends it. m_job, m_jobStop and m_step link the jobs' signals to the waiting coroutine.
 */
#include "app/routinerunner.h"

#include "core/cancellation.h"
#include "core/gbk.h"

#include <algorithm>

namespace tavrel {

namespace {

// How often the runner looks again at what it waits for (the game, a map, a monster).
constexpr Milliseconds kLook{250};
// How long a move to another map and the report of its monsters may take.
constexpr Milliseconds kTravelDeadline{30000};
constexpr Milliseconds kMonstersDeadline{5000};
// The battle menu's places that name a monster (the last entry is the blank one).
constexpr int kMonsterChoices = 4;

// The maps of the name table ("=id-name-" one after another).
std::vector<NamedChoice> mapsOf(std::string_view table)
{
    // For "=12-Forest-" the first dash is at 3 and the closing one at 10, so the id is the text
    // from 1 to 2 and the name the text from 4 to 9.
    std::vector<NamedChoice> maps;
    std::size_t at = 0;
    while ((at = table.find('=', at)) != std::string_view::npos) {
        const std::size_t dash = table.find('-', at + 1);
        const std::size_t end = dash == std::string_view::npos ? dash : table.find('-', dash + 1);
        // An entry without its closing dash ends the scan, and the maps read so far are kept.
        if (end == std::string_view::npos) {
            break;
        }
        const std::string_view digits = table.substr(at + 1, dash - at - 1);
        std::uint32_t id = 0;
        // Digits alone keep stoul from throwing, and at most nine of them keep the id within 32
        // bits: the largest is 999999999. An entry that fails the test is left out and the scan
        // goes on behind it.
        const bool number =
            !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos && digits.size() <= 9;
        if (number) {
            id = static_cast<std::uint32_t>(std::stoul(std::string(digits)));
            maps.push_back({id, std::string(table.substr(dash + 1, end - dash - 1))});
        }
        at = end;
    }
    return maps;
}

// The names of the filled skill places in their own order; a place without an id or a name is left
// out.
std::vector<std::string> skillsOf(const PetSlot& pet)
{
    std::vector<std::string> skills;
    for (const PetSkill& skill : pet.skills) {
        if (skill.id && !skill.name.empty()) {
            skills.push_back(skill.name);
        }
    }
    return skills;
}

bool hasSkill(const PetSlot& pet, const std::string& name)
{
    return std::any_of(pet.skills.begin(), pet.skills.end(),
                       [&name](const PetSkill& skill) { return skill.id && skill.name == name; });
}

// The temple runs' requirements (the temple page says them): why the pets do not meet them.
std::string templeProblem(const std::array<PetSlot, 6>& pets)
{
    // Species 0 counts as an empty place. The limits are exclusive: level 40 is refused and 41
    // passes, and for the second pet 90 is refused and 91 passes.
    if (pets[0].species == 0 || pets[0].level <= 40) {
        return gbk("第一只宠物必须大于40级");
    }
    if (pets[1].species == 0 || pets[1].level <= 90) {
        return gbk("第二只宠物必须大于90级");
    }
    if (!hasSkill(pets[1], gbk("火焰喷发")) || !hasSkill(pets[1], gbk("烈焰冲锋"))) {
        return gbk("第二只宠物必须带有[火焰喷发][烈焰冲锋]技能");
    }
    return {};
}

} // namespace

RoutineRunner::RoutineRunner(RoutineView& view, Routine routine, Jobs jobs, Environment environment)
    : m_view(view), m_jobs(jobs), m_env(std::move(environment)), m_scope(m_env.clock)
{
    // The step states run parallel to the routine's steps, one for each index, so the routine is
    // set first and the states are sized from it.
    m_view.routine.set(std::move(routine));
    m_view.steps.set(std::vector<StepState>(m_view.routine.get().steps.size()));
    // All three jobs are connected once for the runner's lifetime. Comparing with m_job keeps a
    // job that the player started by hand from being taken for the current step.
    for (LongJob* job : std::initializer_list<LongJob*>{&m_jobs.battle, &m_jobs.temple, &m_jobs.farming}) {
        connect(job, &Job::stopped, &m_context, [this, job](StopReason reason) {
            if (job == m_job) {
                m_jobStop = reason;
            }
        });
        connect(job, &Job::cycleFinished, &m_context, [this, job](int cycles, bool) {
            if (job == m_job) {
                cycleClosed(cycles);
            }
        });
    }
    connect(&m_view.events, &RoutineEvents::addRequested, &m_context, [this](const StepInput& input) { add(input); });
    connect(&m_view.events, &RoutineEvents::removeRequested, &m_context, [this](int index) { remove(index); });
    connect(&m_view.events, &RoutineEvents::moveRequested, &m_context, [this](int index, int by) { move(index, by); });
    connect(&m_view.events, &RoutineEvents::endingChosen, &m_context,
            [this](RoutineEnding ending) { setEnding(ending); });
    connect(&m_view.events, &RoutineEvents::startRequested, &m_context, [this] { start(RoutineOrigin::Click); });
    connect(&m_view.events, &RoutineEvents::stopRequested, &m_context, [this] { stop(); });
    connect(&m_env.names, &NameTables::changed, &m_context, [this] { showChoices(); });
    connect(&m_env.scene, &Scene::wildMonstersChanged, &m_context, [this] { showChoices(); });
    connect(&m_env.pets, &PetRoster::stripChanged, &m_context, [this] { showChoices(); });
    showChoices();
}

RoutineRunner::~RoutineRunner()
{
    // Ends a run still waiting in the scope before the members it uses are destroyed.
    m_scope.cancel();
}

bool RoutineRunner::add(const StepInput& input)
{
    if (running()) {
        refuse(gbk("流程运行中不能修改"));
        return false;
    }
    // The check gives either the step to store or the message to show, so an input that fails it
    // leaves the routine unchanged.
    auto checked = checkStepInput(input);
    if (auto* why = std::get_if<std::string>(&checked)) {
        refuse(*why);
        return false;
    }
    Routine routine = m_view.routine.get();
    routine.steps.push_back(std::get<RoutineStep>(std::move(checked)));
    m_view.routine.set(std::move(routine));
    save();
    return true;
}

void RoutineRunner::remove(int index)
{
    Routine routine = m_view.routine.get();
    if (running()) {
        refuse(gbk("流程运行中不能修改"));
        return;
    }
    // An index outside the list is ignored without a message, unlike an edit during a run, which
    // is refused with one.
    if (index < 0 || index >= static_cast<int>(routine.steps.size())) {
        return;
    }
    routine.steps.erase(routine.steps.begin() + index);
    m_view.routine.set(std::move(routine));
    save();
}

void RoutineRunner::move(int index, int by)
{
    Routine routine = m_view.routine.get();
    const int to = index + by;
    if (running()) {
        refuse(gbk("流程运行中不能修改"));
        return;
    }
    const int size = static_cast<int>(routine.steps.size());
    if (index < 0 || index >= size || to < 0 || to >= size || by == 0) {
        return;
    }
    // The two steps change places and those between them stay: moving index 0 by 2 in A, B, C
    // gives C, B, A. With a distance of 1 this is the same as shifting the step.
    std::swap(routine.steps[static_cast<std::size_t>(index)], routine.steps[static_cast<std::size_t>(to)]);
    m_view.routine.set(std::move(routine));
    save();
}

// Allowed during a run, unlike the other edits: the steps stay as they are, and finishRun() reads
// the ending from the view, so a choice made midway counts for this run.
void RoutineRunner::setEnding(RoutineEnding ending)
{
    Routine routine = m_view.routine.get();
    routine.ending = ending;
    m_view.routine.set(std::move(routine));
    save();
}

void RoutineRunner::save()
{
    // An accepted edit takes away the message of an earlier refused one.
    m_view.refusal.set(std::string());
    if (!running()) {
        // The states of the last run belong to its steps; an edit starts the list afresh.
        m_view.steps.set(std::vector<StepState>(m_view.routine.get().steps.size()));
    }
    if (m_env.save) {
        m_env.save(m_view.routine.get());
    }
}

void RoutineRunner::refuse(const std::string& why)
{
    m_view.refusal.set(why);
}

// Starts from the first step or, with `resume`, from the step and cycle count given there. Returns
// false, with the reason on the view and in the log, when a run is under way, the list is empty or
// the resumed step is not in it. With three steps, resume indexes 0 to 2 are accepted.
bool RoutineRunner::start(RoutineOrigin origin, std::optional<RoutineResume> resume)
{
    const Routine& routine = m_view.routine.get();
    std::string why;
    if (running()) {
        why = gbk("流程已在运行");
    } else if (routine.steps.empty()) {
        why = gbk("流程没有步骤：请先添加步骤");
    } else if (resume && (resume->step < 0 || resume->step >= static_cast<int>(routine.steps.size()))) {
        why = gbk("上次未完成的流程已和现在的步骤对不上，不再继续");
    }
    if (!why.empty()) {
        refuse(why);
        m_env.output.appendRunLog(gbk("流程没有开始：") + why);
        return false;
    }
    m_view.refusal.set(std::string());
    // All of the run's state is set before run() is called, because a QCoro task starts executing
    // at once and does not wait to be awaited.
    m_origin = origin;
    m_stopAsked = false;
    m_view.steps.set(std::vector<StepState>(routine.steps.size()));
    m_view.running.set(true);
    const int first = resume ? resume->step : 0;
    const int done = resume ? std::max(0, resume->cyclesDone) : 0;
    if (resume) {
        m_env.output.appendRunLog(gbk("继续上次未完成的流程：第 ") + std::to_string(first + 1) + gbk(" 步，已完成 ") +
                                  std::to_string(done) + gbk(" 次"));
    } else {
        m_env.output.appendRunLog(gbk("开始流程，共 ") + std::to_string(routine.steps.size()) + gbk(" 步"));
    }
    // A resumed run carries on an earlier one, so it writes no second Start mark.
    if (m_env.record && !resume) {
        m_env.record({RoutineMark::Action::Start, origin, -1, {}, 0, {}});
    }
    m_scope.run(run(origin, first, done));
    return true;
}

// Only asks for the end: the flag is seen by run() before its next step and by the wait for the
// game, and a running job is asked to stop. finishRun() is then reached from the coroutine, so the
// view still says running when this returns. A second call does nothing.
void RoutineRunner::stop()
{
    if (!running() || m_stopAsked) {
        return;
    }
    m_stopAsked = true;
    m_env.output.appendRunLog(gbk("停止流程"));
    if (m_job && m_job->state() == JobState::Running) {
        m_job->requestStop(StopReason::Click);
    }
}

QCoro::Task<> RoutineRunner::run(RoutineOrigin origin, int first, int cyclesDone)
{
    const Routine routine = m_view.routine.get(); // the run keeps the steps it started with
    for (int i = 0; i < first; ++i) {
        setStepState(i, StepOutcome::Done, gbk("上次已完成"));
    }
    for (int i = first; i < static_cast<int>(routine.steps.size()); ++i) {
        if (m_stopAsked) {
            finishRun(false, gbk("已停止流程"));
            co_return;
        }
        const RoutineStep& step = routine.steps[static_cast<std::size_t>(i)];
        // Only the resumed step has earlier cycles. Resuming index 2 with 7 cycles starts that
        // step at 7, and index 3 starts at 0.
        const int done = i == first ? cyclesDone : 0;
        m_view.runningStep.set(i);
        m_view.progress.set(stepProgressText(i, step, done));
        setStepState(i, StepOutcome::Running, {});
        if (m_env.record) {
            m_env.record({RoutineMark::Action::StepStart, origin, i, stepTitle(step), done, {}});
        }
        const StepResult result = co_await runStep(i, step, done);
        // Read before m_job is cleared. A step whose job never started has no m_job here and keeps
        // the count it came with.
        const int cycles = m_job ? done + m_job->cyclesSinceStart() : done;
        m_job = nullptr;
        switch (result.end) {
        case StepEnd::Done:
            setStepState(i, StepOutcome::Done, result.note);
            m_env.output.appendRunLog(gbk("流程第 ") + std::to_string(i + 1) + gbk(" 步完成：") + result.note);
            break;
        case StepEnd::Skipped:
            setStepState(i, StepOutcome::Skipped, result.note);
            m_env.output.appendRunLog(gbk("流程第 ") + std::to_string(i + 1) + gbk(" 步跳过：") + result.note);
            break;
        case StepEnd::Stopped:
            setStepState(i, StepOutcome::Stopped, result.note);
            break;
        }
        // Written for every outcome, and for a stopped step before the run's own End mark.
        if (m_env.record) {
            m_env.record({RoutineMark::Action::StepEnd, origin, i, stepTitle(step), cycles, result.note});
        }
        if (result.end == StepEnd::Stopped) {
            finishRun(false, result.note);
            co_return;
        }
    }
    finishRun(true, gbk("流程完成"));
}

// Decides whether the step can run at all before waiting for anything: a step switched off or
// naming something unknown is skipped even while the game is not open. The wait for the game has
// no deadline and ends only when the game is there or a stop is asked for.
QCoro::Task<RoutineRunner::StepResult> RoutineRunner::runStep(int index, const RoutineStep& step, int cyclesDone)
{
    if (!step.off.empty()) {
        co_return StepResult{StepEnd::Skipped, step.off};
    }
    if (std::string missing = missingName(step); !missing.empty()) {
        co_return StepResult{StepEnd::Skipped, missing};
    }
    if (!m_env.inGame()) {
        m_env.output.appendRunLog(gbk("流程等待进入游戏后继续"));
        while (!m_env.inGame() && !m_stopAsked) {
            co_await m_scope.pause(kLook);
        }
        if (m_stopAsked) {
            co_return StepResult{StepEnd::Stopped, gbk("已停止流程")};
        }
    }
    if (step.kind == StepKind::Travel) {
        co_return co_await travel(step);
    }
    co_return co_await runJob(index, step, cyclesDone);
}

QCoro::Task<RoutineRunner::StepResult> RoutineRunner::travel(const RoutineStep& step)
{
    const MapPosition& position = m_env.position;
    // Being on the map already counts as done, so no move is sent.
    if (position.isKnown() && position.id() == step.map) {
        co_return StepResult{StepEnd::Done, gbk("已在 ") + step.mapName};
    }
    m_jobs.travel.moveToMap(std::to_string(step.map));
    const auto deadline = m_env.clock.now() + kTravelDeadline;
    // The position is tested again after each pause and before the deadline, so an arrival during
    // the last pause still counts as success.
    while (!(position.isKnown() && position.id() == step.map)) {
        if (m_env.clock.now() >= deadline) {
            co_return StepResult{StepEnd::Skipped, gbk("前往 ") + step.mapName + gbk(" 没有成功")};
        }
        co_await m_scope.pause(kLook);
    }
    co_return StepResult{StepEnd::Done, gbk("已到达 ") + step.mapName};
}

QCoro::Task<RoutineRunner::StepResult> RoutineRunner::runJob(int index, const RoutineStep& step, int cyclesDone)
{
    // The cycles still to do: a count of 10 with 7 done leaves 3. A count of 0 means no limit by
    // count, and `left` stays 0, which also keeps countOn off below.
    const int left = step.until.count > 0 ? step.until.count - cyclesDone : 0;
    // A run cut off after the last cycle but before the step was closed comes back with nothing
    // left, and the job must not be started again for it.
    if (step.until.count > 0 && left <= 0) {
        co_return StepResult{StepEnd::Done, gbk("已完成")};
    }
    auto prepared = co_await prepare(step);
    if (auto* why = std::get_if<std::string>(&prepared)) {
        co_return StepResult{StepEnd::Skipped, *why};
    }
    LongJob* job = std::get<LongJob*>(prepared);
    GoalSettings rules;
    // The level rule applies to battle steps alone; the count and time rules apply to each of the
    // jobs.
    rules.levelOn = step.kind == StepKind::Battle && step.until.level > 0;
    rules.level = step.until.level;
    rules.countOn = left > 0;
    rules.count = left;
    rules.elapsedOn = step.until.minutes > 0;
    rules.elapsedMinutes = step.until.minutes;
    // The rules, m_job and the cleared m_jobStop must all be in place before the click, so that a
    // signal sent from inside it is already matched to this step. Each way out after this point
    // clears the step rules again, or they would stay in force for a job started by hand.
    m_jobs.goals.setStepRules(rules);
    m_job = job;
    m_jobStop.reset();
    job->click();
    // Still idle after the click means that the job did not accept the start. The step is skipped
    // here, since no stop signal would come to end the wait below.
    if (job->state() == JobState::Idle) {
        // The click's refusal is on the status bar; nothing of the step ran.
        m_jobs.goals.clearStepRules();
        m_job = nullptr;
        co_return StepResult{StepEnd::Skipped, gbk("任务没有开始")};
    }
    // Each cycle is kept as it closes (see cycleClosed), so a run cut off goes on after the last one.
    m_step = {index, step, cyclesDone};
    // m_jobStop is set by the constructor's connection, which is older than this one and so runs
    // first; the wake-up therefore finds the reason already stored. `context` is declared after
    // `stopped` and destroyed before it, which cuts the connection while the object it refers to
    // still exists.
    while (!m_jobStop) {
        Wakeup stopped;
        QObject context;
        connect(job, &Job::stopped, &context, [&stopped] { stopped.wake(); });
        co_await stopped.wait(m_scope.token());
    }
    // The next step starts from the event loop, not from inside the job's stop.
    co_await m_scope.pause(Milliseconds(0));
    m_step.reset();
    m_jobs.goals.clearStepRules();
    m_view.progress.set(stepProgressText(index, step, cyclesDone + job->cyclesSinceStart()));
    // Reaching a rule completes the step and a server refusal skips it, and after both the run
    // goes on. A stop by click or by the program's end stops the whole run.
    switch (m_jobStop.value_or(StopReason::Click)) {
    case StopReason::Rule:
        co_return StepResult{StepEnd::Done, gbk("已完成")};
    case StopReason::Refusal:
        co_return StepResult{StepEnd::Skipped, gbk("服务器拒绝，任务停止")};
    case StopReason::Click:
    case StopReason::ProgramEnd:
        break;
    }
    // Both cases arrive as a stopped job; m_stopAsked tells a stop of the routine from a stop of
    // the job alone.
    co_return StepResult{StepEnd::Stopped, m_stopAsked ? gbk("已停止流程") : gbk("任务被手动停止，流程停止")};
}

// Sets the job's menus to what the step asks for and makes the start checks. Gives the job ready
// to be clicked, or the reason for skipping the step.
QCoro::Task<std::variant<std::string, LongJob*>> RoutineRunner::prepare(const RoutineStep& step)
{
    // All three must be idle, not just the one needed, so a job the player started by hand is left
    // alone and the step is skipped.
    for (const LongJob* job : std::initializer_list<const LongJob*>{&m_jobs.battle, &m_jobs.temple, &m_jobs.farming}) {
        if (job->state() != JobState::Idle) {
            co_return gbk("另一个任务正在运行");
        }
    }
    const auto& pets = m_env.pets.pets();
    switch (step.kind) {
    case StepKind::Battle: {
        BattleChoices& choices = m_jobs.battle.choices();
        // A move just made reports the new map's monsters a moment later.
        const auto deadline = m_env.clock.now() + kMonstersDeadline;
        int place = -1;
        // Looks before testing the time, so the monsters are searched at least once, and then
        // again every 250 ms for up to 5 seconds. The place found is also the menu index selected
        // below.
        while (true) {
            for (int i = 0; i < kMonsterChoices && place < 0; ++i) {
                const auto& monster = m_env.scene.wildMonster(static_cast<std::size_t>(i));
                if (monster && monster->id == step.monster) {
                    place = i;
                }
            }
            if (place >= 0 || m_env.clock.now() >= deadline) {
                break;
            }
            co_await m_scope.pause(kLook);
        }
        if (place < 0) {
            co_return gbk("野怪 ") + step.monsterName + gbk(" 不在当前地图 ") + m_env.position.name();
        }
        choices.monster.setSelection(place);
        // The step counts modes from 1 and the menu from 0, so mode 1 selects entry 0; healing is
        // shifted in the same way. The temple and project numbers below are used as they are.
        choices.mode.setSelection(step.mode - 1);
        m_jobs.battle.modeChanged();
        // A step without a skill name takes entry 0 and skips the search. Otherwise the name is
        // looked up in every entry but the last: with 5 entries, 0 to 3 are compared. The entries
        // are read only after modeChanged() has been called for the new mode.
        int skill = step.skill.empty() ? 0 : -1;
        for (int i = 0; i + 1 < choices.skill.count() && skill < 0; ++i) {
            if (choices.skill.entry(i) == step.skill) {
                skill = i;
            }
        }
        if (skill < 0) {
            co_return gbk("出战宠物没有技能 ") + step.skill;
        }
        choices.skill.setSelection(skill);
        choices.heal.setSelection(step.healing - 1);
        // Made last, because it judges the choices as they have just been set.
        const auto checked = checkBattleStart(choices, pets, m_env.scene, m_env.character.isVip());
        if (const auto* refusal = std::get_if<Refusal>(&checked)) {
            co_return refusal->text;
        }
        co_return &m_jobs.battle;
    }
    case StepKind::Temple: {
        // The pets are checked before the temple menu is touched, so a refusal here leaves the
        // player's choice as it was.
        if (std::string problem = templeProblem(pets); !problem.empty()) {
            co_return problem;
        }
        m_jobs.temple.templeChoice().setSelection(step.temple);
        const auto checked = checkTempleStart(m_jobs.temple.templeChoice());
        if (const auto* refusal = std::get_if<Refusal>(&checked)) {
            co_return refusal->text;
        }
        co_return &m_jobs.temple;
    }
    case StepKind::Farming: {
        m_jobs.farming.projectChoice().setSelection(step.project);
        const auto checked = checkFarmingStart(m_jobs.farming.projectChoice());
        if (const auto* refusal = std::get_if<Refusal>(&checked)) {
            co_return refusal->text;
        }
        co_return &m_jobs.farming;
    }
    // runStep() sends travel steps to travel(), so this case only completes the switch.
    case StepKind::Travel:
        break;
    }
    co_return gbk("无法运行的步骤");
}

// Says why a step's monster or map can no longer be found, or gives an empty text. An empty name
// table proves nothing about a name, so the step is let through then; the test needs a table with
// content.
std::string RoutineRunner::missingName(const RoutineStep& step) const
{
    if (step.kind == StepKind::Battle && !m_env.names.petNames().str().empty() &&
        m_env.names.petName(step.monster).empty()) {
        return gbk("野怪 ") + step.monsterName + gbk(" 已不在宠物名表中");
    }
    if (step.kind == StepKind::Travel && !m_env.names.mapNames().str().empty() &&
        m_env.names.mapName(step.map).empty()) {
        return gbk("地图 ") + step.mapName + gbk(" 已不在地图表中");
    }
    return {};
}

void RoutineRunner::cycleClosed(int cyclesSinceStart)
{
    // m_step is set only while runJob() waits for its job, so a cycle reported outside that time
    // is not recorded.
    if (!m_step) {
        return;
    }
    // The job counts from its own start, so the cycles of an earlier run are added: 7 before and 2
    // now are recorded as 9. A later resume can then go on from that total.
    const int cycles = m_step->cyclesBefore + cyclesSinceStart;
    m_view.progress.set(stepProgressText(m_step->index, m_step->step, cycles));
    if (m_env.record) {
        m_env.record({RoutineMark::Action::StepProgress, m_origin, m_step->index, stepTitle(m_step->step), cycles, {}});
    }
}

void RoutineRunner::setStepState(int index, StepOutcome outcome, std::string note)
{
    std::vector<StepState> steps = m_view.steps.get();
    // Keeps one state for each step of the routine; an index outside the list then changes
    // nothing.
    steps.resize(m_view.routine.get().steps.size());
    if (index >= 0 && index < static_cast<int>(steps.size())) {
        steps[static_cast<std::size_t>(index)] = {outcome, std::move(note)};
    }
    m_view.steps.set(std::move(steps));
}

// The one way out of a run, whether completed or stopped. The view is set to not running first, so
// the hooks and the listeners of finished() can start another run from there. The chosen ending is
// carried out only after a completed run.
void RoutineRunner::finishRun(bool completed, const std::string& detail)
{
    m_view.running.set(false);
    m_view.runningStep.set(-1);
    m_view.progress.set(detail);
    m_env.output.appendRunLog(detail);
    if (m_env.record) {
        m_env.record({RoutineMark::Action::End, m_origin, -1, {}, 0, detail});
    }
    // The ending first: whoever hears of the end finds what it asked for under way.
    if (completed && m_env.ending) {
        m_env.ending(m_view.routine.get().ending);
    }
    emit finished(completed);
}

void RoutineRunner::showChoices()
{
    m_view.maps.set(mapsOf(m_env.names.mapNames().str()));
    std::vector<NamedChoice> monsters;
    // Two places with the same monster give one choice, since a step names a monster by its id and
    // prepare() takes the first place that has it.
    for (int i = 0; i < kMonsterChoices; ++i) {
        if (const auto& monster = m_env.scene.wildMonster(static_cast<std::size_t>(i))) {
            if (std::none_of(monsters.begin(), monsters.end(),
                             [&monster](const NamedChoice& known) { return known.id == monster->id; })) {
                monsters.push_back({monster->id, monster->name});
            }
        }
    }
    m_view.monsters.set(std::move(monsters));
    const auto& pets = m_env.pets.pets();
    // The first pet supplies the solo skills and the second the proxy skills.
    m_view.soloSkills.set(skillsOf(pets[0]));
    m_view.proxySkills.set(skillsOf(pets[1]));
}

} // namespace tavrel
