#pragma once

#include "core/observable.h"

#include <QObject>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavrel {

// What a step of a routine does: one of the three long jobs, or a move to another map.
enum class StepKind { Battle, Temple, Farming, Travel };

// What follows the routine's last step.
enum class RoutineEnding { Stay, SignOut, EndProgram };

// When a job step ends: the first of its limits reached (0: that limit is off). At least one is on
// for a job step; a travel step has none.
struct StepLimits {
    int level = 0;   // battles only: the lead pet (slot 1) reaches this level, 1..100
    int count = 0;   // cycles of this step: battles, temple runs, farming cycles
    int minutes = 0; // the step has run this long

    bool operator==(const StepLimits&) const = default;
};

// One step with its choices; the choices that do not belong to its kind are ignored. Texts are GBK.
struct RoutineStep {
    StepKind kind = StepKind::Battle;
    // Battles: the monster (species number and its name), the mode (1 solo, 2 proxy), the healing
    // (1 coins, 2 hospital) and the skill of the mode's pet (empty: its first skill).
    std::uint32_t monster = 0;
    std::string monsterName;
    int mode = 1;
    int healing = 1;
    std::string skill;
    // Temple runs: 0 the hero temple, 1 the pantheon.
    int temple = 0;
    // Farming: the project's entry in the farming list (0 wisdom, 1 charm, 2 stamina).
    int project = 0;
    // Travel: the map (its number and its name).
    std::uint32_t map = 0;
    std::string mapName;
    StepLimits until;
    // Why the step is off, as read back from the settings or checked against the name tables (GBK);
    // empty for a step that runs. A routine passes over a step that is off and says why.
    std::string off;

    bool operator==(const RoutineStep&) const = default;
};

struct Routine {
    std::vector<RoutineStep> steps;
    RoutineEnding ending = RoutineEnding::Stay;

    bool operator==(const Routine&) const = default;
};

// What the player filled in for a new step, before it is checked: the choices as picked, the
// limits as typed (GBK; "H:MM" for the time).
struct StepInput {
    RoutineStep choices{}; // kind and choices; its limits are ignored
    bool levelOn = false;
    std::string level{};
    bool countOn = false;
    std::string count{};
    bool timeOn = false;
    std::string time{};

    bool operator==(const StepInput&) const = default;
};

// The step the input gives, or why it is refused (GBK).
std::variant<RoutineStep, std::string> checkStepInput(const StepInput& input);

// A step as one line of the settings file (ASCII: names are kept as hexadecimal GBK), and back. A
// line that cannot be read gives a step that is off, with the reason.
std::string encodeStep(const RoutineStep& step);
RoutineStep decodeStep(std::string_view line);

// The job and choice of a step as shown: "自定义单刷 小火龙", "高速代刷 英雄神殿", "刷学分奇林贝 智慧",
// "前往 新手村".
std::string stepTitle(const RoutineStep& step);
// Its limits as shown: "到 45 级 或 10 次 或 1:30"; empty for travel.
std::string limitsText(const StepLimits& limits);
// The running step as highlighted: "第 2 步：高速代刷 英雄神殿 4/10" (the count only when the step has
// one; `index` is zero-based).
std::string stepProgressText(int index, const RoutineStep& step, int cyclesDone);

// How a step of a run ended.
enum class StepOutcome { Waiting, Running, Done, Skipped, Stopped };

// Where a run stands, step by step.
struct StepState {
    StepOutcome outcome = StepOutcome::Waiting;
    std::string note; // the skip's or the stop's reason, or what the step did (GBK)

    bool operator==(const StepState&) const = default;
};

class RoutineEvents : public QObject {
    Q_OBJECT
signals:
    void addRequested(const tavrel::StepInput& input);
    void removeRequested(int index);
    // The step at `index` moves one place up (-1) or down (+1).
    void moveRequested(int index, int by);
    void endingChosen(tavrel::RoutineEnding ending);
    // 开始流程 and 停止流程.
    void startRequested();
    void stopRequested();
};

// A map or a monster the step editor offers.
struct NamedChoice {
    std::uint32_t id = 0;
    std::string name; // GBK

    bool operator==(const NamedChoice&) const = default;
};

// The routine page (page 7 "一键操作") as logic writes it.
struct RoutineView {
    Value<Routine> routine;
    // The run: whether it runs, the state of each step (as many as the routine's steps), the
    // running step (-1 none) and its highlighted progress text.
    Value<bool> running;
    Value<std::vector<StepState>> steps;
    Value<int> runningStep{-1};
    Value<std::string> progress;
    // Why the last edit or start was refused (GBK); empty once one was taken.
    Value<std::string> refusal;
    // What the editor offers: the maps of the name table, the monsters of the current scene, and the
    // skills of the pets in slots 1 and 2 (for the two modes).
    Value<std::vector<NamedChoice>> maps;
    Value<std::vector<NamedChoice>> monsters;
    Value<std::vector<std::string>> soloSkills;
    Value<std::vector<std::string>> proxySkills;
    RoutineEvents events;
};

} // namespace tavrel
