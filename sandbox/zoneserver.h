#pragma once

#include "sandbox/worldstate.h"
#include "sandbox/zonegame.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace tavrel::sandbox {

// The world's zone server: a TCP server on 127.0.0.1 (ephemeral port) running on a thread of its
// own. Each connection starts with the layer-7 gateway header, then packets; every packet is
// checked, recorded in the timeline with the pause before it, and answered by ZoneGame. Replies
// leave one at a time, ZoneOptions::packetSpacingMs apart.
//
// Timeline kinds it records (account = decimal account number when known):
//   "packet"     every received packet, detail its hex (the game key of a login masked by '*')
//   "gap"        the pause before a packet on its connection: "<ms> <previous command> <command>",
//                e.g. "601.2 B.0002 B.0003"
//   "violation"  a rule the client broke (framing, header, payload shape, key, pace, skill ...)
//   "sent"       every reply, detail its hex
//   "gateway", "connect", "disconnect", "login", "map", "battle", "heal", "pet", "farm", "chat"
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
    struct Connection;
    void run();

    WorldState& m_world;
    ZoneOptions m_options;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

} // namespace tavrel::sandbox
