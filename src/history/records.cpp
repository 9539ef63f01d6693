/*
 * Translates the record enums to stored codes and display labels and back, and works out a pet's
 * experience gain. An enumerator's numeric value is its row in the enum's table: names() goes from
 * value to row, fromCode() from row position to value. The templates are defined in this source,
 * so other sources can use them only for the enums instantiated at the end.
 */
#include "history/records.h"

#include <algorithm>
#include <array>

namespace tavrel::history {

namespace {

// A changed code orphans the rows already stored with it, since fromCode() reads unknown text as
// the first enumerator. Labels are not looked up again here.
struct Names {
    std::string_view code;
    std::string_view label;
};

// One table per enum, in the enum's order.
template <class Enum> struct Table;

// The size is written by hand. One too small does not compile; one too large leaves rows with an
// empty code. Two rows in the wrong order compile and silently swap meanings.
template <> struct Table<BattleMode> {
    static constexpr std::array<Names, 2> names{{{"solo", "单刷"}, {"proxy", "代刷"}}};
};
template <> struct Table<Healing> {
    static constexpr std::array<Names, 3> names{
        {{"in_place", "原地回血"}, {"coins", "奇林贝回血"}, {"hospital", "宠物医院回血"}}};
};
// An unconfirmed cycle keeps the code of the files written when it meant five attacks spent.
template <> struct Table<BattleEnd> {
    static constexpr std::array<Names, 2> names{{{"report", "战斗结束"}, {"attack_limit", "未确认"}}};
};
template <> struct Table<TempleVariant> {
    static constexpr std::array<Names, 2> names{{{"hero_temple", "英雄神殿"}, {"pantheon", "万神殿"}}};
};
template <> struct Table<SessionEventKind> {
    static constexpr std::array<Names, 6> names{{{"sign_in", "登录"},
                                                 {"welcome", "进入游戏"},
                                                 {"connection_lost", "连接断开"},
                                                 {"reconnected", "重新连接"},
                                                 {"given_up", "放弃重连"},
                                                 {"program_end", "程序结束"}}};
};
template <> struct Table<Job> {
    static constexpr std::array<Names, 3> names{
        {{"battle", "自定义单刷"}, {"temple", "高速代刷"}, {"farming", "刷学分奇林贝"}}};
};
template <> struct Table<JobAction> {
    static constexpr std::array<Names, 2> names{{{"start", "开始"}, {"stop", "停止"}}};
};
template <> struct Table<JobReason> {
    static constexpr std::array<Names, 5> names{{{"click", "点击"},
                                                 {"rule", "规则"},
                                                 {"refusal", "拒绝"},
                                                 {"connection_given_up", "断线放弃"},
                                                 {"program_end", "程序结束"}}};
};

template <> struct Table<RoutineAction> {
    static constexpr std::array<Names, 5> names{{{"start", "开始"},
                                                 {"step_start", "步骤开始"},
                                                 {"step_progress", "步骤进度"},
                                                 {"step_end", "步骤结束"},
                                                 {"end", "结束"}}};
};
template <> struct Table<RoutineOrigin> {
    static constexpr std::array<Names, 3> names{{{"click", "点击"}, {"schedule", "定时"}, {"command_line", "命令行"}}};
};

// A value outside the table takes row 0 instead of reading past the end; a negative one becomes a
// huge index and ends there too. For example, a Healing of 3 gives "in_place".
template <class Enum> const Names& names(Enum value)
{
    const auto& table = Table<Enum>::names;
    const auto index = static_cast<std::size_t>(value);
    return index < table.size() ? table[index] : table[0];
}

} // namespace

// Going from 900 of 1000 to the next level with 50 gives 100 + 50 = 150. Without a threshold (0)
// the first part is clamped from -900 to 0 and only the 50 count. Within one level, a drop from
// 500 to 480 gives 0, not -20.
std::int64_t experienceGained(const PetProgress& pet)
{
    if (pet.levelAfter == pet.levelBefore) {
        return std::max<std::int64_t>(pet.expAfter - pet.expBefore, 0);
    }
    if (pet.levelAfter < pet.levelBefore) {
        return 0;
    }
    // Levels skipped in between are not known here; a battle gains one level at most.
    return std::max<std::int64_t>(pet.nextLevelExpBefore - pet.expBefore, 0) + pet.expAfter;
}

template <class Enum> std::string_view code(Enum value)
{
    return names(value).code;
}

template <class Enum> std::string_view label(Enum value)
{
    return names(value).label;
}

// The match is exact, and its position becomes the value: "hospital" is found at 2 and gives
// Healing::Hospital. Empty or unknown text gives 0 without an error, so a caller cannot tell it
// from a real first value.
template <class Enum> Enum fromCode(std::string_view text)
{
    const auto& table = Table<Enum>::names;
    const auto found = std::find_if(table.begin(), table.end(), [&](const Names& n) { return n.code == text; });
    return static_cast<Enum>(found == table.end() ? 0 : found - table.begin());
}

// A new enum needs a Table above and its three lines here; without them other sources that use it
// fail to link.
template std::string_view code(BattleMode);
template std::string_view label(BattleMode);
template BattleMode fromCode<BattleMode>(std::string_view);
template std::string_view code(Healing);
template std::string_view label(Healing);
template Healing fromCode<Healing>(std::string_view);
template std::string_view code(BattleEnd);
template std::string_view label(BattleEnd);
template BattleEnd fromCode<BattleEnd>(std::string_view);
template std::string_view code(TempleVariant);
template std::string_view label(TempleVariant);
template TempleVariant fromCode<TempleVariant>(std::string_view);
template std::string_view code(SessionEventKind);
template std::string_view label(SessionEventKind);
template SessionEventKind fromCode<SessionEventKind>(std::string_view);
template std::string_view code(Job);
template std::string_view label(Job);
template Job fromCode<Job>(std::string_view);
template std::string_view code(JobAction);
template std::string_view label(JobAction);
template JobAction fromCode<JobAction>(std::string_view);
template std::string_view code(JobReason);
template std::string_view label(JobReason);
template JobReason fromCode<JobReason>(std::string_view);
template std::string_view code(RoutineAction);
template std::string_view label(RoutineAction);
template RoutineAction fromCode<RoutineAction>(std::string_view);
template std::string_view code(RoutineOrigin);
template std::string_view label(RoutineOrigin);
template RoutineOrigin fromCode<RoutineOrigin>(std::string_view);

} // namespace tavrel::history
