#pragma once

#include "protocol/packetview.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel {

// Cuts the zone server's TCP byte stream into whole packets by the header's length field.
// Bytes that do not start with the marker 0x95 0x27 are skipped up to the next marker; a length
// above kMaxPayload is taken as corruption and skipped the same way.
//
// Packets are handed out as views into the framer's buffer, without a copy. A view stays valid
// until the next call of next(): bytes appended meanwhile (a handler that receives more) wait
// aside, and reset() forgets the buffer without touching it.
class PacketFramer {
public:
    static constexpr std::size_t kHeaderSize = PacketView::kHeaderSize;
    static constexpr std::uint32_t kMaxPayload = 1U << 20;

    void append(std::string_view bytes);
    // The next complete packet (header and payload); false when none is complete yet.
    bool next(PacketView& packet);
    // Forgets everything buffered (a new connection starts a new stream).
    void reset();

    std::size_t buffered() const { return m_buffer.size() - m_start + m_waiting.size(); }
    // Bytes dropped while looking for a marker, for diagnostics.
    std::size_t skipped() const { return m_skipped; }

private:
    // Drops bytes before the next marker; false when no marker is in the buffer.
    bool seekMarker();
    void compact();

    std::string m_buffer;
    std::size_t m_start = 0;
    std::string m_waiting; // appended while a packet was out
    bool m_packetOut = false;
    std::size_t m_skipped = 0;
};

} // namespace tavrel
