#pragma once

#include "sandbox/worldstate.h"
#include "sandbox/zonegame.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

namespace tavrel::sandbox {

// The world's zone server: a TCP server on 127.0.0.1 (ephemeral port) running on a thread of its
// own. Each connection starts with the layer-7 gateway header, then packets; every packet is
// checked, recorded in the timeline with the pause before it, and answered by ZoneGame, which
// referees the session (see ZoneGame and Referee for the rules).
//
// One thread serves every connection, and what it does for a packet does not grow with the number
// of connections: the kernel's event list (epoll) names the connections with bytes to read or room
// to write, timers the ones whose next reply, split pause, stale partial packet or after-drop watch
// is due, and the game finds a connection's scene and account through its indexes.
//
// A packet's arrival is the kernel's receive timestamp (SO_TIMESTAMPNS), never the time the thread
// woke. Reads stop at the end of the packet under way, so a read's timestamp is its packet's own;
// when later bytes already waited behind a packet, its timestamp may be theirs, and the packet
// counts as arrived no sooner than the last moment the socket was seen empty (see Arrival).
//
// Replies leave one at a time, ZoneOptions::packetSpacingMs apart; with
// ZoneOptions::gatewayDelivery every third write carries two replies and every third splits one
// reply in two writes 15 ms apart. While Scenario::stalls.zone is on, nothing is sent at all:
// replies are dropped, connections stay open, every packet is still read, refereed and recorded.
//
// Faults planned on WorldState (dropConnection…, silenceConnection) are taken on this thread as
// soon as they are planned. A drop closes the account's connections with FIN or RST. After FIN the
// connection is still read for ZoneOptions::afterDropWatchMs, or until the client closes its end,
// and whatever the client writes meanwhile is recorded as "after-drop"; after RST the world has no
// socket left and cannot see what the client writes (its kernel answers with resets). A silent
// connection sends nothing and hands nothing to the game; with Silence::BlackHole its kernel drops
// every segment from the client unacknowledged, so the client's TCP keep-alive probes and
// retransmissions fail as with a vanished peer, and nothing is seen of what it writes.
//
// A client notices a silent server from its battle job's own cycles: once two cycles in a row have
// heard nothing since they began, it closes the connection and reconnects. So a third battle cycle
// begun in one silence is a breach, reported once per connection: a cycle begins in the silence when
// its first opener (heal, or move to the hospital or the arena hall) and its battle start B.0001 both
// reach the silent connection (see SilentCycles). The cycle under way when the silence began does not
// count; keep-alives and other packets are fine; a silence lifted ends the count.
//
// Timeline kinds it records (account = decimal account number when known):
//   "packet"     every received packet, detail its hex (the game key of a login masked by '*')
//   "gap"        the time between the receive timestamps of a packet and the one before it on its
//                connection: "<ms> <previous command> <command>", e.g. "601.2 B.0002 B.0003"
//   "pause"      a required pause between two packets of a job, as measured: "<from index> <to
//                index> <required ms> <measured ms> <job> <from>><to>", the indices counting the
//                packets of the connection from 0, e.g. "12 13 600 601.3 wild B.0002>first"
//   "violation"  a rule the client broke (framing, header, payload shape, key, pause, order of
//                battle actions, repeated requests, scene entry, map, healing, award claim, battle
//                cycles into a silent connection ...)
//   "sent"       every reply, detail its hex
//   "fault"      a fault planned ("planned: drop 10001 (FIN) after 3 more packets") or taken effect
//                ("connection 4 dropped (RST) at once", "connection 4 silent (black hole)",
//                "connection 4 speaks again", "login refused: room full (1 more refusals planned)")
//   "after-drop" bytes the client wrote to a connection after the world dropped it with FIN:
//                "<connection> <ms since the drop> <hex>"
//   "unheard"    what reached a silent connection, framed as heard packets are (bytes that belong to
//                no packet as they came): "<connection> <hex>"
//   "disconnect" a connection ended (by either side), detail its number
//   "login"      the answer to a login ("welcome, map 13", "room full", "too frequent") or an older
//                connection of the account the welcome replaced ("connection 3 replaced")
//   "battle"     a battle started, refused, won, or abandoned when its session ended
//   "gateway", "connect", "map", "heal", "pet", "farm", "chat"
class ZoneServer {
public:
    explicit ZoneServer(WorldState& world, ZoneOptions options = {});
    ~ZoneServer();
    ZoneServer(const ZoneServer&) = delete;
    ZoneServer& operator=(const ZoneServer&) = delete;

    // Binds and starts the thread; false when the socket cannot be opened.
    bool start();
    // Closes every connection and joins the thread; safe to call twice.
    void stop();
    std::uint16_t port() const { return m_port; }

private:
    using Clock = std::chrono::steady_clock;
    struct Connection;
    void run();
    void wake();
    // A receive timestamp (wall-clock time since the epoch) as a steady time.
    Clock::time_point steadyOf(std::chrono::nanoseconds wall) const;

    WorldState& m_world;
    ZoneOptions m_options;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    int m_epoll = -1;
    std::uint16_t m_port = 0;
    std::chrono::nanoseconds m_wallToSteady{0};
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

} // namespace tavrel::sandbox
