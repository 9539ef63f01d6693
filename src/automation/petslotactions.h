#pragma once

#include "core/clock.h"
#include "core/jobscope.h"
#include "protocol/packetsender.h"
#include "protocol/petroster.h"

#include <QCoroTask>

namespace tavrel {

// 按钮5 "首选" and 按钮6 "入库" on page "宠物信息": act on the selected pet slot, then ask for the
// pet list again.
class PetSlotActions {
public:
    PetSlotActions(PetRoster& roster, Clock& clock, PacketSender& sender);

    // The player's clicks: each runs as a job of this owner.
    void makeFirst() { m_jobs.run(makeFirstClicked()); }
    void store() { m_jobs.run(storeClicked()); }

    QCoro::Task<> makeFirstClicked();
    QCoro::Task<> storeClicked();

private:
    PetRoster& m_roster;
    PacketSender& m_sender;
    JobScope m_jobs; // after what its jobs use: destroyed first, it cancels them
};

} // namespace tavrel
