#pragma once

#include "core/clock.h"
#include "core/output.h"
#include "core/programstate.h"
#include "core/runjournal.h"
#include "core/webclient.h"
#include "protocol/packetsender.h"

#include <QCoroTask>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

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

// Credit and coin farming on page 3: announces a mini-game to the zone server, lets its time
// pass, claims the award on the game's web site and starts over, until 按钮4 is clicked again.
// The caption of 按钮4 is the job's run flag.
class CreditFarming {
public:
    CreditFarming(ProgramState& state, Clock& clock, PacketSender& sender, Output& output, WebClient& web,
                  std::function<void(const std::string&)> moveToMap, std::function<QCoro::Task<>()> loginCgi,
                  RunJournal& journal = RunJournal::none());

    // The click on 按钮4: starts farming, or asks the running job to stop.
    QCoro::Task<> farmButtonClicked();

    // Called as each claimed cycle ends, before the next one starts; a stop asked for here is
    // seen as a click at that moment would be.
    std::function<void()> onCycleEnd;

private:
    // One cycle of the chain started with `generation`; true when the next cycle follows.
    QCoro::Task<bool> farmingCycle(unsigned generation);
    // A chain whose start has been superseded by a later start ends at its next checkpoint.
    bool retired(unsigned generation) const { return generation != m_generation; }
    void addToTotals(const Award& award);

    ProgramState& m_state;
    Clock& m_clock;
    PacketSender& m_sender;
    Output& m_output;
    WebClient& m_web;
    std::function<void(const std::string&)> m_moveToMap;
    std::function<QCoro::Task<>()> m_loginCgi;
    RunJournal& m_journal;
    std::string m_project; // the list entry of the project started last
    unsigned m_generation = 0;
};

} // namespace tavrel
