#include "protocol/packetsender.h"

#include "protocol/codec.h"

namespace tavrel {

void PacketSender::sendHex(std::string_view hex)
{
    m_link.send(codec::hexToBytes(hex));
}

void PacketSender::sendPacket(std::string_view headerTemplate, std::string_view body)
{
    sendHex(codec::composePacket(headerTemplate, codec::accountHex(m_state.credentials.accountNumber), body));
}

} // namespace tavrel
