#pragma once

#include "core/clock.h"
#include "core/output.h"
#include "core/programstate.h"
#include "core/runjournal.h"
#include "protocol/packetsender.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <string>

namespace tavrel {

// Battles against a wild monster of the current scene, one cycle after another, on page "单刷":
// 按钮3 starts and stops the job, 组件_列表_模式 fills the skill list.
class BattleJob : public QObject {
public:
    using MoveToMap = std::function<void(const std::string&)>;

    BattleJob(ProgramState& state, Clock& clock, PacketSender& sender, Output& output, MoveToMap moveToMap,
              RunJournal& journal = RunJournal::none());

    // 按钮3: refuses with a message, starts the job, or asks the running job to stop after its
    // current cycle.
    QCoro::Task<> buttonClicked();
    // 组件_列表_模式 selection changed: shows the chosen mode's pet skills in 组件_列表_技能.
    void modeChanged();
    // One cycle: heal, fight, attack until the battle is over; true when the job goes on.
    QCoro::Task<bool> battleCycle();

    // Called as each cycle ends, before the job decides whether to go on: a stop asked for here
    // ends the job after this cycle.
    std::function<void()> onCycleEnd;

private:
    QCoro::Task<> refuse(std::string_view utf8Text);
    void finish(StopReason reason);

    ProgramState& m_state;
    ViewState& m_view;
    Clock& m_clock;
    PacketSender& m_sender;
    Output& m_output;
    MoveToMap m_moveToMap;
    RunJournal& m_journal;
};

} // namespace tavrel
