/*
 * Checks, stores and describes the steps of a routine. A new step enters through checkStepInput,
 * which parses the typed limits; encodeStep writes a step as one line of key=value pairs and
 * decodeStep reads it back. Both ways in end at problemOf, so typed and stored steps obey the same
 * rules, but a refused input yields only a message while a refused line yields a step marked off.
 * The remaining functions make the texts shown for a step, its limits and its progress.
 */
#include "core/routine.h"

#include "core/gbk.h"
#include "core/numberinput.h"

#include <QByteArray>

#include <map>
#include <optional>

namespace tavrel {

namespace {

constexpr int kHighestLevel = 100;

// These codes stand in saved lines: changing one makes the steps already stored under it
// unreadable.
const char* kindCode(StepKind kind)
{
    switch (kind) {
    case StepKind::Battle:
        return "battle";
    case StepKind::Temple:
        return "temple";
    case StepKind::Farming:
        return "farming";
    case StepKind::Travel:
        return "travel";
    }
    return "";
}

std::optional<StepKind> kindOf(std::string_view code)
{
    // Searching through kindCode keeps reading and writing in agreement; a new kind must join this
    // list, or its saved lines are refused.
    for (const StepKind kind : {StepKind::Battle, StepKind::Temple, StepKind::Farming, StepKind::Travel}) {
        if (code == kindCode(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

std::string hexOf(const std::string& bytes)
{
    // Hexadecimal keeps a name's own ';' or '=' from splitting the line: "A;" is stored as "413b".
    return QByteArray::fromStdString(bytes).toHex().toStdString();
}

std::optional<std::string> bytesOfHex(std::string_view hex)
{
    // Checked first because QByteArray::fromHex skips characters that are not hexadecimal instead
    // of failing, which would turn a damaged name into a different one.
    if (hex.size() % 2 != 0 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) {
        return std::nullopt;
    }
    return QByteArray::fromHex(QByteArray(hex.data(), static_cast<qsizetype>(hex.size()))).toStdString();
}

// Why a step's choices and limits cannot run (GBK); empty when they can.
std::string problemOf(const RoutineStep& step)
{
    const StepLimits& until = step.until;
    // Zero passes, since it means the limit is off. Negative values can come from decodeStep,
    // whose cast may wrap.
    if (until.level < 0 || until.level > kHighestLevel || until.count < 0 || until.minutes < 0) {
        return gbk("停止条件超出范围");
    }
    // With all three limits off, nothing would end a job step; travel is exempt because it ends on
    // arrival, not by a limit.
    if (step.kind != StepKind::Travel && until.level == 0 && until.count == 0 && until.minutes == 0) {
        return gbk("没有停止条件：请至少填写等级、次数或运行时间之一");
    }
    switch (step.kind) {
    case StepKind::Battle:
        if (step.monster == 0 || step.monsterName.empty()) {
            return gbk("没有选择野怪");
        }
        if (step.mode < 1 || step.mode > 2 || step.healing < 1 || step.healing > 2) {
            return gbk("战斗方式或回血方式无效");
        }
        break;
    case StepKind::Temple:
        if (step.temple < 0 || step.temple > 1) {
            return gbk("没有这个神殿");
        }
        if (until.level != 0) {
            return gbk("代刷不能按等级停止");
        }
        break;
    case StepKind::Farming:
        if (step.project < 0 || step.project > 2) {
            return gbk("没有这个刷学分项目");
        }
        if (until.level != 0) {
            return gbk("刷学分不能按等级停止");
        }
        break;
    case StepKind::Travel:
        if (step.map == 0 || step.mapName.empty()) {
            return gbk("没有选择地图");
        }
        break;
    }
    return {};
}

} // namespace

std::variant<RoutineStep, std::string> checkStepInput(const StepInput& input)
{
    RoutineStep step = input.choices;
    // The choices may carry limits or an off reason from elsewhere; clearing both leaves only the
    // limits switched on below, and the others stay 0.
    step.until = {};
    step.off.clear();
    if (step.kind != StepKind::Travel) {
        if (input.levelOn) {
            const auto level = wholeNumber(trimmedInput(input.level), 3);
            if (!level || *level < 1 || *level > kHighestLevel) {
                return gbk("目标等级必须是 1 到 100 之间的整数");
            }
            step.until.level = static_cast<int>(*level);
        }
        if (input.countOn) {
            const auto count = wholeNumber(trimmedInput(input.count), 7);
            if (!count || *count < 1) {
                return gbk("次数必须是大于 0 的整数");
            }
            step.until.count = static_cast<int>(*count);
        }
        if (input.timeOn) {
            // Counted in minutes: "2:30" gives 150, and the highest accepted is 999:00, or 59940.
            // Zero is refused because a stored 0 would switch the limit off.
            const auto minutes = hoursAndMinutes(input.time, 999);
            if (!minutes || *minutes == 0 || *minutes > 999 * 60) {
                return gbk("运行时间请按 时:分 填写，至少 0:01，例如 2:30");
            }
            step.until.minutes = static_cast<int>(*minutes);
        }
    }
    // Catches what the single fields cannot show, such as a valid level typed for a temple run, or
    // no limit switched on at all.
    if (std::string problem = problemOf(step); !problem.empty()) {
        return problem;
    }
    return step;
}

// Writes only the choices of the step's kind, so the others come back as defaults. A pantheon step
// of 10 runs becomes "kind=temple;temple=1;level=0;count=10;minutes=0". The off reason is not
// stored; decodeStep works it out again.
std::string encodeStep(const RoutineStep& step)
{
    std::string line = std::string("kind=") + kindCode(step.kind);
    const auto add = [&line](const char* key, const std::string& value) {
        line += std::string(";") + key + "=" + value;
    };
    switch (step.kind) {
    case StepKind::Battle:
        add("monster", std::to_string(step.monster));
        add("monsterName", hexOf(step.monsterName));
        add("mode", std::to_string(step.mode));
        add("healing", std::to_string(step.healing));
        add("skill", hexOf(step.skill));
        break;
    case StepKind::Temple:
        add("temple", std::to_string(step.temple));
        break;
    case StepKind::Farming:
        add("project", std::to_string(step.project));
        break;
    case StepKind::Travel:
        add("map", std::to_string(step.map));
        add("mapName", hexOf(step.mapName));
        break;
    }
    add("level", std::to_string(step.until.level));
    add("count", std::to_string(step.until.count));
    add("minutes", std::to_string(step.until.minutes));
    return line;
}

RoutineStep decodeStep(std::string_view line)
{
    RoutineStep step;
    const auto unreadable = [&step](const char* why) {
        step.off = gbk("无法读取：") + gbk(why);
        return step;
    };
    std::map<std::string, std::string, std::less<>> values;
    while (!line.empty()) {
        // The last pair has no ';' after it, so npos is cut down to the line's length; the same
        // bound below stops remove_prefix from passing the end.
        const std::size_t end = std::min(line.find(';'), line.size());
        const std::string_view pair = line.substr(0, end);
        const std::size_t equals = pair.find('=');
        // emplace reports false for a key already present, so a line that repeats a key is refused
        // rather than letting one value win.
        if (equals == std::string_view::npos ||
            !values.emplace(pair.substr(0, equals), pair.substr(equals + 1)).second) {
            return unreadable("格式不对");
        }
        line.remove_prefix(std::min(end + 1, line.size()));
    }
    const auto kind = values.contains("kind") ? kindOf(values["kind"]) : std::nullopt;
    if (!kind) {
        return unreadable("没有这种步骤");
    }
    step.kind = *kind;
    bool readable = true;
    // A failure only clears readable, and one test after all fields are read reports it. A missing
    // key that is not needed keeps the field's default, so a line without limits reads them as 0.
    const auto number = [&](const char* key, auto& into, bool needed) {
        const auto it = values.find(key);
        if (it == values.end()) {
            readable = readable && !needed;
            return;
        }
        const auto value = wholeNumber(it->second, 10);
        // The cap is the range of the 32-bit ids. A larger value than an int field holds turns
        // negative in the cast, as 3000000000 becomes -1294967296, and problemOf then refuses it.
        if (!value || *value > 0xFFFFFFFFLL) {
            readable = false;
            return;
        }
        into = static_cast<std::remove_reference_t<decltype(into)>>(*value);
    };
    const auto text = [&](const char* key, std::string& into) {
        const auto it = values.find(key);
        // A missing text reads as empty, not as an error: an empty skill is valid, while an empty
        // monster or map name is caught by problemOf.
        const auto bytes = it == values.end() ? std::optional<std::string>("") : bytesOfHex(it->second);
        readable = readable && bytes;
        into = bytes.value_or(std::string());
    };
    switch (step.kind) {
    case StepKind::Battle:
        number("monster", step.monster, true);
        text("monsterName", step.monsterName);
        number("mode", step.mode, true);
        number("healing", step.healing, true);
        text("skill", step.skill);
        break;
    case StepKind::Temple:
        number("temple", step.temple, true);
        break;
    case StepKind::Farming:
        number("project", step.project, true);
        break;
    case StepKind::Travel:
        number("map", step.map, true);
        text("mapName", step.mapName);
        break;
    }
    number("level", step.until.level, false);
    number("count", step.until.count, false);
    number("minutes", step.until.minutes, false);
    if (!readable) {
        return unreadable("数值不对");
    }
    // The line was readable, so the step keeps its choices and can still be shown, with the reason
    // why it is off.
    if (std::string problem = problemOf(step); !problem.empty()) {
        step.off = problem;
    }
    return step;
}

std::string stepTitle(const RoutineStep& step)
{
    switch (step.kind) {
    case StepKind::Battle:
        return gbk("自定义单刷 ") + step.monsterName;
    case StepKind::Temple:
        return gbk(step.temple == 1 ? "高速代刷 万神殿" : "高速代刷 英雄神殿");
    case StepKind::Farming: {
        static constexpr const char* kProjects[] = {"刷学分奇林贝 智慧", "刷学分奇林贝 魅力", "刷学分奇林贝 体能"};
        // A step that is off may hold a project outside the list, and it can still be given a
        // title; such a value falls back to entry 0 to stay within the array.
        return gbk(kProjects[step.project >= 0 && step.project <= 2 ? step.project : 0]);
    }
    case StepKind::Travel:
        return gbk("前往 ") + step.mapName;
    }
    return {};
}

std::string limitsText(const StepLimits& limits)
{
    std::string text;
    // The first part is led by "到", the later ones by "或", whichever limits are on.
    const auto add = [&text](const std::string& part) { text += (text.empty() ? gbk("到 ") : gbk(" 或 ")) + part; };
    if (limits.level > 0) {
        add(std::to_string(limits.level) + gbk(" 级"));
    }
    if (limits.count > 0) {
        add(std::to_string(limits.count) + gbk(" 次"));
    }
    if (limits.minutes > 0) {
        // Padded to two digits, so 65 minutes read "1:05".
        const int minutes = limits.minutes % 60;
        add(std::to_string(limits.minutes / 60) + ":" + (minutes < 10 ? "0" : "") + std::to_string(minutes));
    }
    return text;
}

std::string stepProgressText(int index, const RoutineStep& step, int cyclesDone)
{
    std::string text = gbk("第 ") + std::to_string(index + 1) + gbk(" 步：") + stepTitle(step);
    // With a count limit of 10 the fourth cycle shows "4/10"; a job limited only by level or time
    // shows "4", and travel shows no number.
    if (step.kind != StepKind::Travel && step.until.count > 0) {
        text += " " + std::to_string(cyclesDone) + "/" + std::to_string(step.until.count);
    } else if (step.kind != StepKind::Travel) {
        text += " " + std::to_string(cyclesDone);
    }
    return text;
}

} // namespace tavrel
