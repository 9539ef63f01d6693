#pragma once

#include "core/output.h"
#include "core/settings.h"
#include "protocol/battlereports.h"
#include "protocol/handshake.h"
#include "protocol/packetsender.h"
#include "protocol/packetview.h"
#include "protocol/session.h"

#include <functional>
#include <string_view>

namespace tavrel {

// Where the dispatcher hands a recognised packet. The view is valid during the call only. An
// empty handler skips the step.
struct PacketHandlers {
    std::function<LoginOutcome(const PacketView&)> loginReply;
    std::function<void(const PacketView&)> mapChangeResult;
    std::function<void(const PacketView&)> wildMonsters;
    std::function<void(const PacketView&)> petList;
    std::function<void(int kind, const PacketView&)> sceneEvent;
    std::function<void(const PacketView&)> characterInfo;
};

// Recognises each received packet by its code and hands it on; reports the end of battles and the
// server's refusal of them, and shows the duration the server sends. Scene packets are handed on
// only while the player has the scene's players shown.
class Dispatcher {
public:
    Dispatcher(const Session& session, const Settings& settings, BattleReports& reports, PacketSender& sender,
               Output& output, PacketHandlers handlers);

    // One whole packet, header and payload.
    void dispatch(const PacketView& packet);
    // The same, from its bytes.
    void dispatchPacket(std::string_view packet) { dispatch(PacketView(packet)); }

private:
    const Session& m_session;
    const Settings& m_settings;
    BattleReports& m_reports;
    PacketSender& m_sender;
    Output& m_output;
    PacketHandlers m_handlers;
};

} // namespace tavrel
