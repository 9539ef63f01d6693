#pragma once

#include "core/output.h"
#include "core/programstate.h"
#include "protocol/packetsender.h"

#include <string>

namespace tavrel {

// The players of the current scene (ProgramState::scenePlayers) and chat: a log line for every
// arrival, departure and speech, and the player's own chat lines from 编辑框1.
class SceneChat {
public:
    enum Kind { Snapshot = 0, Arrival = 1, Departure = 2, Speech = 4, ShortCode = 5 };

    SceneChat(ProgramState& state, Output& output, PacketSender& sender);

    // A scene packet of the given kind, as hex text.
    void onSceneEvent(int kind, const std::string& packetHex);
    // Logs and sends one chat line (GBK).
    void sayText(const std::string& text);
    // 按钮2 or Enter in 编辑框1: says the box's text and empties the box; an empty box does nothing.
    void chatSubmitted();

private:
    const ScenePlayer* findPlayer(const std::string& playerHex) const;
    void logLine(const ScenePlayer& player, const std::string& tail);

    ProgramState& m_state;
    Output& m_output;
    PacketSender& m_sender;
};

} // namespace tavrel
