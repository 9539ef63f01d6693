#pragma once

#include "core/clock.h"
#include "core/output.h"
#include "core/programstate.h"
#include "core/runjournal.h"
#include "protocol/packetsender.h"

#include <QCoroTask>
#include <QObject>

#include <cstdint>
#include <functional>
#include <string>

namespace tavrel {

// The two temples a run can go through; they differ only in these values.
struct TempleVariant {
    std::uint16_t firstFloor; // the map the run moves to from the arena hall
    std::uint16_t monster;    // the temple's fixed monster
    Milliseconds afterMapChange;
    Milliseconds afterBattleStart;
    Milliseconds afterFirstAttack;
    std::string_view statusText; // UTF-8
    std::string_view runLogText; // UTF-8
};

const TempleVariant& heroTemple();
const TempleVariant& pantheon();

// Repeated proxy runs of a temple on page "代刷": 按钮7 starts and stops, 组件_高速_代刷 chooses.
class TempleJob : public QObject {
public:
    using MoveToMap = std::function<void(const std::string&)>;

    TempleJob(ProgramState& state, Clock& clock, PacketSender& sender, Output& output, MoveToMap moveToMap,
              RunJournal& journal = RunJournal::none());

    // 按钮7: refuses with a message, starts the runs, or asks them to stop after the current one.
    QCoro::Task<> buttonClicked();
    // One run through the temple; true when the job goes on.
    QCoro::Task<bool> templeRun(const TempleVariant& variant);

    // Called as each run ends, before the job decides whether to go on: a stop asked for here
    // ends the job after this run.
    std::function<void()> onCycleEnd;

private:
    ProgramState& m_state;
    ViewState& m_view;
    Clock& m_clock;
    PacketSender& m_sender;
    Output& m_output;
    MoveToMap m_moveToMap;
    RunJournal& m_journal;
};

} // namespace tavrel
