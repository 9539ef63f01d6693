#pragma once

#include "core/clock.h"
#include "core/config.h"
#include "core/longjob.h"
#include "core/observable.h"
#include "core/output.h"
#include "core/runjournal.h"
#include "core/webclient.h"
#include "protocol/packetsender.h"
#include "protocol/session.h"

#include <QCoroTask>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

namespace tavrel {

// What an award reply says, in GBK: the message (CDATA) and the amounts as the reply writes them.
// A value whose tags are missing is empty.
struct Award {
    std::string message;
    std::string money;
    std::string exp;
    std::string power;
    std::string intellect;
    std::string charm;
};
// The award reply's body (UTF-8 XML).
Award parseAwardReply(std::string_view utf8Body);
// Adds the award's amounts (coins, credits, stamina, wisdom, charm) to the totals; they wrap as
// 32-bit counters.
void addAwardToTotals(std::array<std::int32_t, 5>& totals, const Award& award);

// What a start of credit farming takes from its project choice.
struct FarmingStart {
    std::string project; // the list entry chosen (GBK)
    std::string mapId;   // where the project's game is played (decimal)
    std::string gameId;  // the mini-game (decimal)
    int cycleSeconds = 0;

    bool operator==(const FarmingStart&) const = default;
};

// The start the project choice gives, or its refusal for the blank entry.
std::variant<Refusal, FarmingStart> checkFarmingStart(const MenuState& projectChoice);

// Credit and coin farming: announces a mini-game to the zone server, lets its time pass, claims
// the award on the game's web site and starts over, until the player stops it. A stop is seen at
// the next second of a cycle; one asked for during the claim lets the cycle close with its cycle
// end, and the next cycle ends after its first second. While it is stopping no new start is taken.
class CreditFarming : public LongJob {
    Q_OBJECT
public:
    // Renews the session's credentials after a refused claim; true when renewed.
    using RenewCredentials = std::function<QCoro::Task<bool>()>;

    CreditFarming(const Config& config, const Session& session, Clock& clock, JobBoard& board, PacketSender& sender,
                  Output& output, WebClient& web, std::function<void(const std::string&)> moveToMap,
                  RenewCredentials renewCredentials, RunJournal& journal = RunJournal::none());

    // The project of the next start: wisdom, charm, stamina, or the blank entry.
    MenuState& projectChoice() { return m_projectChoice; }

    // The rewards of every award since the program started: coins, credits, stamina, wisdom and
    // charm, as 32-bit counters; totalsChanged after each award.
    const std::array<std::int32_t, 5>& totals() const { return m_totals; }
    // Whether an award has been claimed since the program started.
    bool hasAwards() const { return m_hasAwards; }
    // The seconds of the current cycle's game gone by, and all of them (0 before the first cycle);
    // cycleProgressChanged as each second begins.
    int cycleSecondsPassed() const { return m_secondsPassed; }
    int cycleSecondsInAll() const { return m_secondsInAll; }
    // For tests: totals as if earlier awards had brought them.
    void setTotals(const std::array<std::int32_t, 5>& totals);
    // The mini-game of the current start (decimal id) and the seconds of each of its cycles.
    const std::string& gameId() const { return m_gameId; }
    int cycleSeconds() const { return m_seconds; }

signals:
    void totalsChanged();
    void cycleProgressChanged();

private:
    // Checked for a stop too: with the blank entry selected the button stops nothing.
    StartCheck checkStart() override;
    // Idle becomes Running with the project of `chosen`.
    void begin(const FarmingStart& chosen);
    // One cycle, after the travel of a new start; true when the next cycle follows.
    QCoro::Task<bool> farmingCycle();
    void addToTotals(const Award& award);

    const Config& m_config;
    const Session& m_session;
    MenuState m_projectChoice;
    PacketSender& m_sender;
    WebClient& m_web;
    std::function<void(const std::string&)> m_moveToMap;
    RenewCredentials m_renewCredentials;
    RunJournal& m_journal;
    std::string m_project; // the list entry of the project started last
    std::array<std::int32_t, 5> m_totals{};
    bool m_hasAwards = false;
    int m_secondsPassed = 0;
    int m_secondsInAll = 0;
    std::string m_travelTo; // the project's map while the start still has to go there
    std::string m_gameId;
    int m_seconds = 0;
    // A claimed cycle whose end could not be sent (the connection was lost): the game takes no
    // claim before it is closed, so the next cycle sends it first.
    bool m_endOwed = false;
};

} // namespace tavrel
