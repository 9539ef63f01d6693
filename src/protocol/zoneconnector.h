#pragma once

#include <QCoroTask>

#include <cstdint>
#include <string>

namespace tavrel {

// Opens the connection to the zone server; the zone connection implements it, tests fake it.
class ZoneConnector {
public:
    virtual ~ZoneConnector() = default;
    // Closes any connection there is, then connects to the IPv4 address and port; true once
    // connected.
    virtual QCoro::Task<bool> open(std::string address, std::uint16_t port) = 0;
};

} // namespace tavrel
