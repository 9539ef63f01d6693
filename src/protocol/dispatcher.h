#pragma once

#include "core/output.h"
#include "core/programstate.h"
#include "protocol/handshake.h"
#include "protocol/packetsender.h"

#include <functional>
#include <string>
#include <string_view>

namespace tavrel {

// Where the dispatcher hands a recognised packet, as its own hex text. An empty handler skips the
// step.
struct PacketHandlers {
    std::function<LoginOutcome(const std::string&)> loginReply;
    std::function<void(const std::string&)> mapChangeResult;
    std::function<void(const std::string&)> wildMonsters;
    std::function<void(const std::string&)> petList;
    std::function<void(int kind, const std::string&)> sceneEvent;
    std::function<void(const std::string&)> characterInfo;
};

// Recognises each received packet by its code and hands it on; sets the battle flags and shows
// the duration the server sends.
class Dispatcher {
public:
    Dispatcher(ProgramState& state, PacketSender& sender, Output& output, PacketHandlers handlers);

    // One whole packet, header and payload.
    void dispatchPacket(std::string_view packet);

private:
    ProgramState& m_state;
    PacketSender& m_sender;
    Output& m_output;
    PacketHandlers m_handlers;
};

} // namespace tavrel
