#include "automation/templejob.h"

#include "core/gbk.h"
#include "protocol/requests.h"

namespace tavrel {

namespace {

constexpr int kFurtherAttacks = 4;
// Every run attacks with this skill of the pet in slot 2.
constexpr std::uint16_t kTempleSkill = 0x012E;
// Runs move to the temple from the arena hall, where they went first.
constexpr std::uint16_t kArenaHall = 0x0048;

} // namespace

const TempleVariant& heroTemple()
{
    static const TempleVariant variant{
        0x4E85, 0x00F0, Milliseconds(1000), Milliseconds(400), Milliseconds(6000), "代刷英雄神殿 ", "代刷英雄神殿 | "};
    return variant;
}

const TempleVariant& pantheon()
{
    static const TempleVariant variant{
        0x51A5, 0x00EE, Milliseconds(1500), Milliseconds(600), Milliseconds(1000), "代刷万神殿 ", "代刷万神殿 | "};
    return variant;
}

std::variant<Refusal, TempleStart> checkTempleStart(const MenuState& templeChoice)
{
    switch (templeChoice.selection()) {
    case 0:
        return TempleStart{&heroTemple()};
    case 1:
        return TempleStart{&pantheon()};
    default:
        return Refusal{gbk("请选择代刷对象哟")};
    }
}

TempleJob::TempleJob(const PetRoster& roster, const Character& character, Clock& clock, JobBoard& board,
                     BattleReports& reports, PacketSender& sender, Output& output, MoveToMap moveToMap,
                     RunJournal& journal)
    : LongJob(clock, board, output, gbk("已经停止"), ChoicesGate::StartAndStop), m_roster(roster),
      m_templeChoice(MenuState::entriesOf({"英雄神殿", "万神殿"}, true), 2), m_character(character), m_reports(reports),
      m_sender(sender), m_moveToMap(std::move(moveToMap)), m_journal(journal)
{
    reportTo(journal, JobKind::Temple);
}

LongJob::StartCheck TempleJob::checkStart()
{
    return startWith(checkTempleStart(m_templeChoice), [this](const TempleStart& chosen) { begin(chosen); });
}

void TempleJob::begin(const TempleStart& chosen)
{
    const TempleVariant& variant = *chosen.temple;
    // A lost connection abandons the run; a new run follows the welcome, after the pauses the cut
    // step and the run's end still owed.
    start([this, &variant] { return templeRun(variant); }, ChainRules{.closing = Milliseconds(1000)});
}

QCoro::Task<bool> TempleJob::templeRun(const TempleVariant& variant)
{
    // The server refuses battles as too frequent: every further run would be refused as well, and
    // the dispatcher has already told the player.
    if (m_reports.tooFrequent()) {
        finish(StopReason::Refusal);
        co_return false;
    }
    m_reports.cycleBegan();
    co_await scope().pause(Milliseconds(1000));
    m_runCount += 1;

    m_moveToMap("72");
    co_await scope().pause(Milliseconds(1000));

    const PetSlot& lead = m_roster.pets()[0];
    m_fighterName = m_roster.pets()[1].name;
    const std::string leadProgress =
        gbk(" 现在等级：") + std::to_string(lead.level) + gbk("级 剩余经验：") + lead.progressText();
    m_journal.templeRunBegan({.pantheon = &variant == &pantheon(), .lead = snapshotOf(lead)});

    output().showStatus(gbk(variant.statusText) + std::to_string(m_runCount) + gbk(" 次中 | 宠物：") + lead.name +
                        leadProgress);
    output().appendRunLog(gbk(variant.runLogText) + lead.name + leadProgress);

    if (m_character.isVip()) {
        m_sender.send(requests::freeHeal());
    } else {
        m_sender.send(requests::coinHeal(1));
        m_sender.send(requests::coinHeal(2));
    }
    co_await scope().pause(Milliseconds(800));

    // The body always moves from the arena hall, where step 2 went.
    m_sender.send(requests::changeMap(kArenaHall, variant.firstFloor));
    co_await scope().pause(variant.afterMapChange);
    m_sender.send(requests::battleStart(variant.monster));
    co_await scope().pause(variant.afterBattleStart);
    m_sender.send(requests::battleStep());
    co_await scope().pause(Milliseconds(400));
    m_sender.send(requests::switchToSlot2());
    co_await scope().pause(Milliseconds(400));
    m_sender.send(requests::battleTurn());
    co_await scope().pause(Milliseconds(400));
    m_sender.send(requests::furtherAttack(kTempleSkill));
    co_await scope().pause(variant.afterFirstAttack);

    for (int i = 0; i < kFurtherAttacks && !m_reports.battleOver(); ++i) {
        m_sender.send(requests::battleTurn());
        co_await scope().pause(Milliseconds(200));
        m_sender.send(requests::furtherAttack(kTempleSkill));
        co_await scope().pause(Milliseconds(600));
    }
    const bool confirmed = m_reports.battleOver();
    m_journal.templeRunEnded(confirmed);
    if (!confirmed) {
        output().appendRunLog(gbk("第 ") + std::to_string(m_runCount) + gbk(" 次代刷未收到战斗结束"));
    }
    // Last: the second unanswered run in a row ends the connection here, and the pause with it.
    m_reports.cycleEnded();
    co_await scope().pause(Milliseconds(1000));

    co_return endCycle(confirmed);
}

} // namespace tavrel
