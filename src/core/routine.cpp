#include "core/routine.h"

#include "core/gbk.h"

namespace tavrel {

// Placeholder texts until the routine's own texts are written.

std::string stepTitle(const RoutineStep& step)
{
    switch (step.kind) {
    case StepKind::Battle:
        return gbk(step.mode == 2 ? "自定义代刷 " : "自定义单刷 ") + step.monsterName;
    case StepKind::Temple:
        return gbk(step.temple == 1 ? "高速代刷 万神殿" : "高速代刷 英雄神殿");
    case StepKind::Farming:
        return gbk(step.project == 2   ? "刷学分奇林贝 体能"
                   : step.project == 1 ? "刷学分奇林贝 魅力"
                                       : "刷学分奇林贝 智慧");
    case StepKind::Travel:
        return gbk("前往 ") + step.mapName;
    }
    return {};
}

std::string limitsText(const StepLimits& limits)
{
    std::string text;
    const auto add = [&text](const std::string& part) { text += text.empty() ? part : gbk(" 或 ") + part; };
    if (limits.level > 0) {
        add(gbk("到 ") + std::to_string(limits.level) + gbk(" 级"));
    }
    if (limits.count > 0) {
        add(std::to_string(limits.count) + gbk(" 次"));
    }
    if (limits.minutes > 0) {
        const int m = limits.minutes % 60;
        add(std::to_string(limits.minutes / 60) + (m < 10 ? ":0" : ":") + std::to_string(m));
    }
    return text;
}

std::string stepProgressText(int index, const RoutineStep& step, int cyclesDone)
{
    std::string text = gbk("第 ") + std::to_string(index + 1) + gbk(" 步：") + stepTitle(step);
    if (step.until.count > 0) {
        text += ' ' + std::to_string(cyclesDone) + '/' + std::to_string(step.until.count);
    }
    return text;
}

} // namespace tavrel
