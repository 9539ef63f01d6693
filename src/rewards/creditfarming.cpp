#include "rewards/creditfarming.h"

#include "core/gbk.h"
#include "core/jobs.h"
#include "core/resumablechain.h"
#include "core/text.h"
#include "protocol/requests.h"

#include <array>
#include <cstdint>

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

CreditFarming::CreditFarming(ProgramState& state, Clock& clock, PacketSender& sender, Output& output, WebClient& web,
                             std::function<void(const std::string&)> moveToMap, std::function<QCoro::Task<>()> loginCgi,
                             RunJournal& journal)
    : m_state(state), m_clock(clock), m_sender(sender), m_output(output), m_web(web), m_moveToMap(std::move(moveToMap)),
      m_loginCgi(std::move(loginCgi)), m_journal(journal)
{
}

QCoro::Task<> CreditFarming::farmButtonClicked()
{
    ViewState& view = m_state.view;
    if (anotherJobActive(view, view.按钮4)) {
        co_await m_output.message(gbk("您好像还有什么事情在做"));
        co_return;
    }
    // Checked before the stop request: with the blank entry selected the button stops nothing.
    const int selection = view.组件_列表_学分.selection();
    if (selection < 0 || selection >= static_cast<int>(kProjects.size())) {
        co_await m_output.message(gbk("请选择刷学分的项目哟"));
        co_return;
    }
    if (view.按钮4.get() == JobRun::Running) {
        // The whole stop request: the running cycle sees the caption at its next second.
        view.按钮4.set(JobRun::Idle);
        co_return;
    }

    view.按钮4.set(JobRun::Running);
    m_project = view.组件_列表_学分.entry(selection);
    m_journal.jobStarted(JobKind::Farming);
    // A chain from an earlier start that has not yet seen its stop must not run on beside the
    // new one, claiming awards of its own.
    const unsigned generation = ++m_generation;
    const Project& project = kProjects[static_cast<size_t>(selection)];
    m_moveToMap(project.mapId);
    m_state.farmGameId = project.gameId;
    m_state.farmSeconds = kCycleSeconds;
    // The first cycle starts 2 s after the move. A lost connection abandons the cycle under way
    // (its award unclaimed); a new cycle follows the welcome.
    runResumableChain(
        m_clock, [this, generation] { return farmingCycle(generation); },
        ChainRules{
            .leadIn = Milliseconds(2000),
            .closing = Milliseconds(200),
            .startsAfterLeadIn = [this, generation] { return !retired(generation); },
            .wanted = [this,
                       generation] { return !retired(generation) && m_state.view.按钮4.get() == JobRun::Running; },
            .wantedChanged = view.按钮4.notifier(),
            .stoppedDuringLoss =
                [this, generation] {
                    if (!retired(generation)) {
                        m_output.showStatus(gbk("已经停止刷学分"));
                        m_journal.jobStopped(JobKind::Farming, StopReason::Click);
                    }
                }});
}

QCoro::Task<bool> CreditFarming::farmingCycle(unsigned generation)
{
    ViewState& view = m_state.view;
    m_sender.send(requests::farmingStart(static_cast<std::uint16_t>(text::numberOfText(m_state.farmGameId))));

    view.进度条1Maximum.set(m_state.farmSeconds);
    for (int second = 1; second <= m_state.farmSeconds; ++second) {
        view.进度条1Position.set(second);
        co_await m_clock.pause(Milliseconds(1000));
        // A chain retired here has claimed nothing, so it ends as a stopped cycle does: silently,
        // without a cycle end. The server then sees what a stop followed by a start always
        // shows it, an unclaimed start followed by the new chain's start; a cycle end without a
        // claim is never sent.
        if (retired(generation)) {
            co_return false;
        }
        if (view.按钮4.get() != JobRun::Running) {
            m_output.showStatus(gbk("已经停止刷学分"));
            m_journal.jobStopped(JobKind::Farming, StopReason::Click);
            co_return false;
        }
    }

    const std::string address = "http://" + m_state.config.gameWebHost +
                                "/cgi-bin/hurdle_game_award?id=" + m_state.farmGameId + "&score=10000&type=2" +
                                m_state.credentials.accountQuery;
    const std::string body = co_await m_web.readUrl(address);
    const Award award = parseAwardReply(body);
    if (award.message != gbk("成功获得奖励")) {
        // A refused or failed claim usually means the game key has expired.
        co_await m_loginCgi();
    }
    m_output.showStatus(gbk("游戏结束：") + award.message + gbk(" 获得奇林贝[ ") + award.money + gbk(" ]  获得学分[ ") +
                        award.exp + " ] ");
    addToTotals(award);
    m_journal.awardClaimed({.project = m_project,
                            .message = award.message,
                            .coins = text::numberOfText(award.money),
                            .credits = text::numberOfText(award.exp),
                            .stamina = text::numberOfText(award.power),
                            .wisdom = text::numberOfText(award.intellect),
                            .charm = text::numberOfText(award.charm)});

    // A cycle that has claimed its award is closed even when a new start retired its chain
    // meanwhile: every claimed cycle start is followed by its cycle end.
    m_sender.send(requests::farmingEnd());
    if (retired(generation)) {
        co_return false;
    }
    co_await m_clock.pause(Milliseconds(200));
    if (!retired(generation) && onCycleEnd) {
        onCycleEnd();
    }
    co_return !retired(generation);
}

void CreditFarming::addToTotals(const Award& award)
{
    auto& totals = m_state.farmTotals;
    addAwardToTotals(totals, award);
    ViewState& view = m_state.view;
    view.累计_奇林贝.set(text::textOfNumber(totals[0]));
    view.累计_学分.set(text::textOfNumber(totals[1]));
    view.累计_体能.set(text::textOfNumber(totals[2]));
    view.累计_智慧.set(text::textOfNumber(totals[3]));
    view.累计_魅力.set(text::textOfNumber(totals[4]));
}

} // namespace tavrel
