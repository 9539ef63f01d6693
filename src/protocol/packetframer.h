#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel {

// Cuts the zone server's TCP byte stream into whole packets by the header's length field.
// Bytes that do not start with the marker 0x95 0x27 are skipped up to the next marker; a length
// above kMaxPayload is taken as corruption and skipped the same way.
class PacketFramer {
public:
    static constexpr std::size_t kHeaderSize = 20;
    static constexpr std::uint32_t kMaxPayload = 1U << 20;

    void append(std::string_view bytes);
    // Takes the next complete packet (header and payload) out of the buffer; false when none is
    // complete yet.
    bool next(std::string& packet);
    // Forgets everything buffered (a new connection starts a new stream).
    void reset();

    std::size_t buffered() const { return m_buffer.size() - m_start; }
    // Bytes dropped while looking for a marker, for diagnostics.
    std::size_t skipped() const { return m_skipped; }

private:
    // Drops bytes before the next marker; false when no marker is in the buffer.
    bool seekMarker();
    void compact();

    std::string m_buffer;
    std::size_t m_start = 0;
    std::size_t m_skipped = 0;
};

} // namespace tavrel
