#include "rewards/creditfarming.h"

#include "core/cancellation.h"
#include "core/gbk.h"
#include "core/text.h"
#include "protocol/requests.h"

#include <array>
#include <cstdint>
#include <utility>

namespace tavrel {

namespace {

struct Project {
    const char* mapId;
    const char* gameId;
};

// Entries of 组件_列表_学分; the fourth, blank entry means nothing chosen.
constexpr std::array<Project, 3> kProjects{{
    {"50", "2054"}, // wisdom, pet shop
    {"99", "2058"}, // charm, ballroom
    {"16", "2017"}, // stamina, theme park
}};

constexpr int kCycleSeconds = 38;

// Wraps like the 32-bit counters the totals are: unsigned addition is defined on overflow.
std::int32_t wrappingAdd(std::int32_t total, long long amount)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(total) + static_cast<std::uint32_t>(amount));
}

} // namespace

Award parseAwardReply(std::string_view utf8Body)
{
    const std::string reply = utf8ToGbk(utf8Body);
    Award award;
    award.message = text::textBetween(reply, "<![CDATA[", "]]>");
    award.money = text::textBetween(reply, "<money>", "</money>");
    award.power = text::textBetween(reply, "<power>", "</power>");
    award.exp = text::textBetween(reply, "<exp>", "</exp>");
    award.intellect = text::textBetween(reply, "<intellect>", "</intellect>");
    award.charm = text::textBetween(reply, "<charm>", "</charm>");
    return award;
}

void addAwardToTotals(std::array<std::int32_t, 5>& totals, const Award& award)
{
    const std::array<const std::string*, 5> amounts{&award.money, &award.exp, &award.power, &award.intellect,
                                                    &award.charm};
    for (size_t i = 0; i < totals.size(); ++i) {
        totals[i] = wrappingAdd(totals[i], text::numberOfText(*amounts[i]));
    }
}

std::variant<Refusal, FarmingStart> checkFarmingStart(const MenuState& projectChoice)
{
    const int selection = projectChoice.selection();
    if (selection < 0 || selection >= static_cast<int>(kProjects.size())) {
        return Refusal{gbk("请选择刷学分的项目哟")};
    }
    const Project& project = kProjects[static_cast<size_t>(selection)];
    return FarmingStart{projectChoice.entry(selection), project.mapId, project.gameId, kCycleSeconds};
}

CreditFarming::CreditFarming(const Config& config, const Session& session, Clock& clock, JobBoard& board,
                             PacketSender& sender, Output& output, WebClient& web,
                             std::function<void(const std::string&)> moveToMap, RenewCredentials renewCredentials,
                             RunJournal& journal)
    : LongJob(clock, board, output, gbk("已经停止刷学分"), ChoicesGate::StartAndStop), m_config(config),
      m_session(session),
      m_projectChoice(MenuState::entriesOf({"刷智慧 [宠物道具店]", "刷魅力 [皇家舞会]", "刷体能 [夹娃娃机]"}, true), 3),
      m_sender(sender), m_web(web), m_moveToMap(std::move(moveToMap)), m_renewCredentials(std::move(renewCredentials)),
      m_journal(journal)
{
    reportTo(journal, JobKind::Farming);
}

LongJob::StartCheck CreditFarming::checkStart()
{
    return startWith(checkFarmingStart(m_projectChoice), [this](const FarmingStart& chosen) { begin(chosen); });
}

void CreditFarming::begin(const FarmingStart& chosen)
{
    m_project = chosen.project;
    m_travelTo = chosen.mapId;
    m_gameId = chosen.gameId;
    m_seconds = chosen.cycleSeconds;
    // A lost connection abandons the cycle under way (its award unclaimed); a new cycle follows
    // the welcome, after the pauses the cut step and the cycle's end still owed.
    start([this] { return farmingCycle(); }, ChainRules{.closing = Milliseconds(200)});
}

QCoro::Task<bool> CreditFarming::farmingCycle()
{
    if (m_endOwed) {
        m_sender.send(requests::farmingEnd());
        m_endOwed = !inGame();
        co_await scope().pause(Milliseconds(200));
    }
    if (!m_travelTo.empty()) {
        m_moveToMap(std::exchange(m_travelTo, {}));
        co_await scope().pause(Milliseconds(2000));
    }
    m_sender.send(requests::farmingStart(static_cast<std::uint16_t>(text::numberOfText(m_gameId))));

    m_secondsInAll = m_seconds;
    for (int second = 1; second <= m_seconds; ++second) {
        m_secondsPassed = second;
        emit cycleProgressChanged();
        co_await scope().pause(Milliseconds(1000));
        // Stopped here, the cycle has claimed nothing: no cycle end is sent.
        if (stopIfRequested()) {
            co_return false;
        }
    }

    const std::string address = "http://" + m_config.gameWebHost + "/cgi-bin/hurdle_game_award?id=" + m_gameId +
                                "&score=10000&type=2" + m_session.accountQuery();
    const std::string body = co_await m_web.readUrl(address, scope().token());
    const Award award = parseAwardReply(body);
    if (award.message != gbk("成功获得奖励") && m_renewCredentials) {
        // A refused or failed claim usually means the game key has expired.
        co_await cancellable(m_renewCredentials(), scope().token());
    }
    output().showStatus(gbk("游戏结束：") + award.message + gbk(" 获得奇林贝[ ") + award.money + gbk(" ]  获得学分[ ") +
                        award.exp + " ] ");
    addToTotals(award);
    m_journal.awardClaimed({.project = m_project,
                            .message = award.message,
                            .coins = text::numberOfText(award.money),
                            .credits = text::numberOfText(award.exp),
                            .stamina = text::numberOfText(award.power),
                            .wisdom = text::numberOfText(award.intellect),
                            .charm = text::numberOfText(award.charm)});

    // Every claimed cycle start is followed by its cycle end, even when a stop came meanwhile; one
    // that finds the connection lost is owed to the next connection.
    m_sender.send(requests::farmingEnd());
    m_endOwed = !inGame();
    co_await scope().pause(Milliseconds(200));
    // Not a stop checkpoint: a stop asked for by now is seen at the next cycle's first second.
    countCycle();
    co_return true;
}

void CreditFarming::setTotals(const std::array<std::int32_t, 5>& totals)
{
    m_totals = totals;
    m_hasAwards = true;
    emit totalsChanged();
}

void CreditFarming::addToTotals(const Award& award)
{
    addAwardToTotals(m_totals, award);
    m_hasAwards = true;
    emit totalsChanged();
}

} // namespace tavrel
