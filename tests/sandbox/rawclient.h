#pragma once

#include "sandbox/zonepacket.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tavrel::sandbox {

class WorldState;

// A bare client speaking the zone protocol over a loopback socket (Nagle's algorithm off, so each
// send leaves at once), framing replies by their length field.
class RawClient {
public:
    explicit RawClient(std::uint16_t port);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // Connects, sends the gateway header and a login with a game key the world issued (into `key`
    // when given) and waits for the login reply (into `reply` when given).
    static std::unique_ptr<RawClient> signIn(WorldState& world, std::uint16_t port, std::uint32_t account,
                                             ZonePacket* reply = nullptr, std::string* key = nullptr);

    bool connected() const { return m_connected; }
    void sendBytes(const std::string& bytes);
    void gateway(const std::string& host = "zone.tavrel.test");
    void send(std::uint32_t module, std::uint16_t command, std::uint32_t account, const std::string& payloadHex,
              std::uint32_t param = 0);

    // The next whole packet, or nothing within the time.
    std::optional<ZonePacket> next(std::chrono::milliseconds within = std::chrono::seconds(3));
    // The next packet with this name, skipping others; a test failure when none comes.
    ZonePacket expect(const std::string& name, std::chrono::milliseconds within = std::chrono::seconds(3));
    // True when the server ended the connection.
    bool closedByServer(std::chrono::milliseconds within = std::chrono::seconds(2));
    // How the connection ended, waiting for it at most `within`: 0 for the end of the stream, else
    // the error of the failed read (ECONNRESET, ETIMEDOUT ...); nothing while it stays open.
    std::optional<int> ending(std::chrono::milliseconds within);
    // TCP keep-alive probes after `idleSeconds` without traffic, `intervalSeconds` apart; the
    // connection fails after `probes` unanswered ones.
    void keepAlive(int idleSeconds, int intervalSeconds, int probes);
    // Receive events that completed more than one packet, and those that ended inside a packet.
    int coalescedReads() const { return m_coalescedReads; }
    int splitReads() const { return m_splitReads; }

private:
    bool receive(int timeoutMs);

    int m_fd = -1;
    bool m_connected = false;
    bool m_eof = false;
    int m_error = 0; // of the read that ended the connection
    int m_coalescedReads = 0;
    int m_splitReads = 0;
    std::string m_buffer;
};

} // namespace tavrel::sandbox
