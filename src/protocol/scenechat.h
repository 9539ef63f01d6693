#pragma once

#include "core/output.h"
#include "protocol/mapposition.h"
#include "protocol/packetsender.h"
#include "protocol/packetview.h"
#include "protocol/scene.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {

// A scene event about one player: the account, and the text the event carries (the nickname of
// an arrival, the words of a speech, the three digits of a short code; nothing for a departure).
struct PlayerEvent {
    std::uint32_t account = 0;
    std::string text;
};

// The players of a 3.0003 snapshot, up to the end of the packet, into `players` (emptied first).
void decodeSceneSnapshot(const PacketView& packet, std::vector<ScenePlayer>& players);
// A 3.000D, 3.000E, 3.0011 or 3.0013 event (by its SceneChat::Kind); none when the packet ends
// before the account.
std::optional<PlayerEvent> decodePlayerEvent(int kind, const PacketView& packet);

// The players of the current scene (Scene) and chat: a log line for every
// arrival, departure and speech, and the player's own chat lines.
class SceneChat {
public:
    enum Kind { Snapshot = 0, Arrival = 1, Departure = 2, Speech = 4, ShortCode = 5 };

    SceneChat(Scene& scene, const MapPosition& position, Output& output, PacketSender& sender);

    // A scene packet of the given kind.
    void onSceneEvent(int kind, const PacketView& packet);
    // Logs and sends one chat line (GBK).
    void sayText(const std::string& text);
    // The player's chat line: says it unless it is empty; true when it was said.
    bool say(const std::string& text);

private:
    void logLine(const ScenePlayer& player, const std::string& tail, std::string_view text = {});

    Scene& m_scene;
    const MapPosition& m_position;
    Output& m_output;
    PacketSender& m_sender;
    std::vector<ScenePlayer> m_snapshot; // the latest snapshot's players, before they are taken
    std::string m_line;                  // reused for every log line
};

} // namespace tavrel
