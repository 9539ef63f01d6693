#pragma once

#include "protocol/requests.h"
#include "protocol/session.h"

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
    PacketSender(const Session& session, PacketLink& link) : m_session(session), m_link(link) {}

    // Sends the request with the signed-in account in its account field.
    void send(Request request);
    // Sends bytes as they stand (the gateway header, which is no packet).
    void sendRaw(std::string_view bytes);

private:
    const Session& m_session;
    PacketLink& m_link;
};

} // namespace tavrel
