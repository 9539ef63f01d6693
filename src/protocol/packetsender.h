#pragma once

#include "core/programstate.h"

#include <string>
#include <string_view>

namespace tavrel {

// Where packets go: the zone connection, or a recorder in tests.
class PacketLink {
public:
    virtual ~PacketLink() = default;
    // Writes all bytes; silently nothing when not connected.
    virtual void send(std::string_view bytes) = 0;
};

// The one way packets are sent. Failures are silent.
class PacketSender {
public:
    PacketSender(ProgramState& state, PacketLink& link) : m_state(state), m_link(link) {}

    // Sends the bytes of a hex text as it stands.
    void sendHex(std::string_view hex);
    // Sends header template + the signed-in account's 8 hex digits + body.
    void sendPacket(std::string_view headerTemplate, std::string_view body);

private:
    ProgramState& m_state;
    PacketLink& m_link;
};

} // namespace tavrel
