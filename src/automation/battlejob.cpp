/*
 * Turns the player's menu choices into a checked battle start, then runs battles against one wild
 * monster cycle after cycle. A click leads through the start check to a stored copy of the
 * choices, and the long-job base then runs the battle coroutine as a chain. Each cycle sends its
 * packets in a fixed order with pauses between them. The shared battle reports tell it when the
 * fight is over and whether it may go on at all, and the journal gets a begin and an end entry.
 */
#include "automation/battlejob.h"

#include "core/gbk.h"
#include "protocol/requests.h"

namespace tavrel {

namespace {

// Row of the blank entry in a list of five: rows 0 to 3 are real choices, and 4 means nothing is
// chosen.
constexpr int kMonsterBlank = 4;
constexpr int kSkillBlank = 4;
// Upper limit on attack rounds, so a battle whose end is never reported still lets the cycle
// finish.
constexpr int kFurtherAttacks = 5;
// The mode doubles as the one-based slot of the fighting pet, so these two values cannot be
// renumbered freely.
constexpr int kSoloMode = 1;
constexpr int kProxyMode = 2;
constexpr int kHealInPlace = 0;
constexpr int kHealWithCoins = 1;
constexpr int kHealAtHospital = 2;

} // namespace

// Each menu starts on its blank entry, row 4 in the lists of five and row 2 after the two named
// options, so a start is refused until the player has chosen.
BattleChoices::BattleChoices()
    : monster(std::vector<std::string>(5), kMonsterBlank), mode(MenuState::entriesOf({"单刷", "代刷"}, true), 2),
      heal(MenuState::entriesOf({"奇林贝回血", "宠物医院回血"}, true), 2),
      skill(std::vector<std::string>(5), kSkillBlank)
{
}

std::variant<Refusal, BattleStart> checkBattleStart(const BattleChoices& choices, const std::array<PetSlot, 6>& pets,
                                                    const Scene& scene, bool vip)
{
    BattleStart chosen;
    switch (choices.mode.selection()) {
    case 0:
        chosen.mode = kSoloMode;
        break;
    case 1:
        chosen.mode = kProxyMode;
        break;
    default:
        return Refusal{gbk("必须选择战斗模式")};
    }

    const int monster = choices.monster.selection();
    std::optional<WildMonster> target;
    // The range is tested before the cast, since a negative row would become a huge index. A blank
    // row and a place without a monster both leave the target empty and get the same refusal.
    if (monster >= 0 && monster < kMonsterBlank) {
        target = scene.wildMonster(static_cast<size_t>(monster));
    }
    if (!target) {
        return Refusal{gbk("必须选择个战斗对象")};
    }
    chosen.target = *target;

    const int skill = choices.skill.selection();
    if (skill < 0 || skill >= kSkillBlank) {
        return Refusal{gbk("必须选择一个技能")};
    }
    // Mode 2 reads pets[1], the second slot. The mode was settled above and the skill row is 0 to
    // 3, so both indexes are in range here.
    const PetSkill& skillChosen = pets[static_cast<size_t>(chosen.mode - 1)].skills[static_cast<size_t>(skill)];
    // A slot the pet has no skill in would send attacks without a skill id.
    if (!skillChosen.id) {
        return Refusal{gbk("必须选择一个技能")};
    }
    chosen.skillId = *skillChosen.id;
    chosen.skillName = skillChosen.name;

    // A VIP returns before the healing menu is looked at, so a blank healing choice does not
    // refuse the start.
    if (vip) {
        chosen.healMode = kHealInPlace;
        return chosen;
    }
    switch (choices.heal.selection()) {
    case 0:
        chosen.healMode = kHealWithCoins;
        return chosen;
    case 1:
        chosen.healMode = kHealAtHospital;
        return chosen;
    default:
        return Refusal{gbk("必须选择战斗的回血")};
    }
}

BattleJob::BattleJob(const PetRoster& roster, const Character& character, const MapPosition& position,
                     const Scene& scene, Clock& clock, JobBoard& board, BattleReports& reports, PacketSender& sender,
                     Output& output, MoveToMap moveToMap, RunJournal& journal)
    : LongJob(clock, board, output, gbk("已经停止"), ChoicesGate::Start), m_roster(roster), m_position(position),
      m_scene(scene), m_character(character), m_reports(reports), m_sender(sender), m_moveToMap(std::move(moveToMap)),
      m_journal(journal)
{
    reportTo(journal, JobKind::Battle);
    connect(&m_choices.mode, &MenuState::selectionChanged, this, [this] { modeChanged(); });
}

// The check and the start are passed on together: the callback receives the very choices that
// passed, without reading the menus again.
LongJob::StartCheck BattleJob::checkStart()
{
    return startWith(checkBattleStart(m_choices, m_roster.pets(), m_scene, m_character.isVip()),
                     [this](const BattleStart& chosen) { begin(chosen); });
}

void BattleJob::begin(const BattleStart& chosen)
{
    // The cycles read this copy, so menu changes made while the job runs wait for the next start.
    m_current = chosen;
    m_step = Milliseconds(600);
    // A lost connection abandons the cycle; a fresh one follows the welcome, after the pauses the
    // cut step and the cycle's end still owed.
    start([this] { return battleCycle(); }, ChainRules{.closing = Milliseconds(100)});
}

void BattleJob::modeChanged()
{
    const int row = m_choices.mode.selection();
    if (row < 0 || row >= static_cast<int>(m_roster.pets().size())) {
        return;
    }
    const PetSlot& slot = m_roster.pets()[static_cast<size_t>(row)];
    // Only rows 0 to 3 are renamed; the blank entry in row 4 stays as the way to choose nothing.
    for (int i = 0; i < 4; ++i) {
        m_choices.skill.setEntry(i, slot.skills[static_cast<size_t>(i)].name);
    }
}

// Each co_await hands control back to the event loop, which is how reports can arrive while the
// cycle waits. The result tells the chain whether to begin another cycle.
QCoro::Task<bool> BattleJob::battleCycle()
{
    // The dispatcher has already told the player; the job cannot run again until restart.
    if (m_reports.tooFrequent()) {
        // This leaves before the counter and the journal are touched, so a refused cycle is not
        // recorded as a battle.
        finish(StopReason::Refusal);
        co_return false;
    }
    // Counted at the beginning, so a battle that never gets its end report keeps its number.
    m_battleCount += 1;
    m_reports.cycleBegan();

    const bool proxy = m_current.mode == kProxyMode;
    // In solo mode both references name slot 1; in proxy mode slot 1 is the lead and slot 2
    // fights. They are read only before the first pause, so texts and journal describe the pets as
    // the cycle began.
    const PetSlot& lead = m_roster.pets()[0];
    const PetSlot& fighter = m_roster.pets()[static_cast<size_t>(m_current.mode - 1)];
    m_fighterName = fighter.name;
    const std::string level = std::to_string(lead.level);
    const std::string leadProgress = proxy ? gbk(" 现在等级：") + level + gbk("级 剩余经验：") + lead.progressText()
                                           : gbk(" 等级：") + level + gbk(" 经验：") + lead.progressText();
    m_journal.battleBegan({.mapId = m_position.idText(),
                           .mapName = m_position.name(),
                           .monsterId = m_current.target.id,
                           .monsterName = m_current.target.name,
                           .proxy = proxy,
                           .healMode = m_current.healMode,
                           .fighterSlot = m_current.mode,
                           .fighter = snapshotOf(fighter),
                           .lead = snapshotOf(lead)});

    const std::string count = std::to_string(m_battleCount);
    std::string status = " " + m_fighterName + gbk(" 使用 ") + m_current.skillName + gbk(" 和 ") + m_position.name() +
                         gbk("的") + m_current.target.name;
    status += proxy ? gbk("战斗第 ") + count + gbk(" 次中 | 您的宠物：") : gbk(" 战斗 第 ") + count + gbk(" 次中 | ");
    output().showStatus(status + lead.name + leadProgress);
    output().appendRunLog(gbk("和 ") + m_current.target.name + gbk(" 进行战斗 | ") + lead.name + leadProgress);

    const Milliseconds step = m_step;
    co_await scope().pause(step);

    switch (m_current.healMode) {
    case kHealInPlace:
        m_sender.send(requests::freeHeal());
        break;
    case kHealWithCoins:
        m_sender.send(requests::coinHeal(1));
        // In proxy mode slot 2 fights while slot 1 is still the lead, so both are healed, 100 ms
        // apart.
        if (proxy) {
            co_await scope().pause(Milliseconds(100));
            m_sender.send(requests::coinHeal(2));
        }
        break;
    default:
        // Saved before the move, because the position follows the player and would no longer name
        // the battle map. The moves return nothing to wait on, so the fixed pauses give them time,
        // and the way back comes before the battle since the target belongs to that map.
        m_returnMapId = m_position.idText();
        m_moveToMap("57");
        co_await scope().pause(Milliseconds(1000));
        m_sender.send(requests::freeHeal());
        output().showStatus(gbk("正在医院回血,请等待10秒"));
        co_await scope().pause(Milliseconds(10000));
        m_moveToMap(m_returnMapId);
        break;
    }
    co_await scope().pause(step);

    // With healing in place and a step of 600 ms, the four pauses up to the first attack or the
    // pet switch add up to 2400 ms.
    m_sender.send(requests::battleStart(m_current.target.id));
    co_await scope().pause(step);
    m_sender.send(requests::battleStep());
    co_await scope().pause(step);

    if (proxy) {
        m_sender.send(requests::switchToSlot2());
        co_await scope().pause(step);
        // A battle-over report of the previous battle must not cut this one short.
        m_reports.clearBattleOver();
        // The end report is looked at only between rounds, so a round once begun sends both its
        // packets. Five rounds of two 600 ms steps take at most 6 seconds.
        for (int i = 0; i < kFurtherAttacks && !m_reports.battleOver(); ++i) {
            m_sender.send(requests::battleTurn());
            co_await scope().pause(step);
            m_sender.send(requests::furtherAttack(m_current.skillId));
            co_await scope().pause(step);
        }
    } else {
        // Solo opens with a different attack request, then repeats the further one up to five
        // times, which makes six attacks at most.
        m_sender.send(requests::firstAttack(m_current.skillId));
        co_await scope().pause(step);
        m_sender.send(requests::battleTurn());
        co_await scope().pause(step);
        for (int i = 0; i < kFurtherAttacks && !m_reports.battleOver(); ++i) {
            m_sender.send(requests::furtherAttack(m_current.skillId));
            co_await scope().pause(step);
            m_sender.send(requests::battleTurn());
            co_await scope().pause(step);
        }
    }

    // Read once, so the journal, the run log and the decision to go on all rest on the same
    // answer, even if a report arrives during the last pause.
    const bool confirmed = m_reports.battleOver();
    m_journal.battleEnded(confirmed);
    if (!confirmed) {
        output().appendRunLog(gbk("第 ") + count + gbk(" 次战斗未收到战斗结束"));
    }
    // Last: the second unanswered cycle in a row ends the connection here, and the pause with it.
    m_reports.cycleEnded();
    co_await scope().pause(Milliseconds(100));

    co_return endCycle(confirmed);
}

} // namespace tavrel
