#pragma once

#include <QCoroTask>

#include <cstdint>
#include <string>

namespace tavrel {

// Why a connection to the zone server counts as lost.
enum class LossCause {
    ServerClosed, // the server (or its gateway) closed or reset it
    SocketError,  // the system reported an error, among them a peer found dead by keep-alive probes
    WriteFailed,  // a packet could not be written
    Unanswered,   // the server stopped answering while its socket stayed open
};

// Opens the connection to the zone server; the zone connection implements it, tests fake it.
class ZoneConnector {
public:
    virtual ~ZoneConnector() = default;
    // Closes any connection there is, then connects to the IPv4 address and port; true once
    // connected.
    virtual QCoro::Task<bool> open(std::string address, std::uint16_t port) = 0;
};

} // namespace tavrel
