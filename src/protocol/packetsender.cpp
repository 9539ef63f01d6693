/*
 * Passes outgoing bytes to the link, first writing the session's account number into requests.
 */
#include "protocol/packetsender.h"

#include "protocol/codec.h"

namespace tavrel {

void PacketSender::send(Request request)
{
    std::uint32_t account = codec::accountValue(m_session.accountNumber());
    // Filled from the last byte backwards, which makes the field big-endian; a request too short
    // for it goes out unchanged.
    if (request.bytes.size() >= Request::kAccountOffset + 4) {
        for (std::size_t i = Request::kAccountOffset + 4; i-- > Request::kAccountOffset; account >>= 8) {
            request.bytes[i] = static_cast<char>(account & 0xFF);
        }
    }
    m_link.send(request.bytes);
}

void PacketSender::sendRaw(std::string_view bytes)
{
    m_link.send(bytes);
}

} // namespace tavrel
