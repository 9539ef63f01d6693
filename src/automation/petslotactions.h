#pragma once

#include "core/clock.h"
#include "core/programstate.h"
#include "protocol/packetsender.h"

#include <QCoroTask>
#include <QObject>

#include <functional>

namespace tavrel {

// 按钮5 "首选" and 按钮6 "入库" on page "宠物信息": act on the selected pet slot, then ask for the
// pet list again.
class PetSlotActions : public QObject {
public:
    // Shows slot i's details and selects it (owned by the protocol side).
    using ShowPet = std::function<void(int)>;

    PetSlotActions(ProgramState& state, Clock& clock, PacketSender& sender, ShowPet showPet);

    QCoro::Task<> makeFirstClicked();
    QCoro::Task<> storeClicked();

private:
    ProgramState& m_state;
    ViewState& m_view;
    Clock& m_clock;
    PacketSender& m_sender;
    ShowPet m_showPet;
};

} // namespace tavrel
