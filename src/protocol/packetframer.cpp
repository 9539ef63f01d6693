#include "protocol/packetframer.h"

namespace tavrel {

namespace {

constexpr char kMarker0 = static_cast<char>(0x95);
constexpr char kMarker1 = static_cast<char>(0x27);

std::uint32_t readLength(const char* header)
{
    std::uint32_t value = 0;
    for (int i = 16; i < 20; ++i) {
        value = (value << 8) | static_cast<unsigned char>(header[i]);
    }
    return value;
}

} // namespace

void PacketFramer::append(std::string_view bytes)
{
    if (m_packetOut) {
        m_waiting.append(bytes); // the buffer must not move under the packet handed out
        return;
    }
    compact();
    m_buffer.append(bytes);
}

bool PacketFramer::next(PacketView& packet)
{
    m_packetOut = false;
    if (!m_waiting.empty()) {
        compact();
        m_buffer.append(m_waiting);
        m_waiting.clear();
    }
    for (;;) {
        if (!seekMarker() || m_buffer.size() - m_start < kHeaderSize) {
            return false;
        }
        const char* header = m_buffer.data() + m_start;
        const std::uint32_t length = readLength(header);
        if (length > kMaxPayload) {
            // A marker followed by an impossible length is not a packet start: look further.
            m_start += 2;
            m_skipped += 2;
            continue;
        }
        const std::size_t total = kHeaderSize + length;
        if (m_buffer.size() - m_start < total) {
            return false;
        }
        packet = PacketView(std::string_view(header, total));
        m_start += total;
        m_packetOut = true;
        return true;
    }
}

void PacketFramer::reset()
{
    // Only forgotten here; compact() drops the bytes once no packet is out.
    m_start = m_buffer.size();
    m_waiting.clear();
}

bool PacketFramer::seekMarker()
{
    const std::size_t end = m_buffer.size();
    std::size_t at = m_start;
    while (at + 1 < end && !(m_buffer[at] == kMarker0 && m_buffer[at + 1] == kMarker1)) {
        ++at;
    }
    if (at + 1 < end) {
        m_skipped += at - m_start;
        m_start = at;
        return true;
    }
    // No whole marker: keep a last byte that may be the first half of one.
    if (at < end && m_buffer[at] == kMarker0) {
        m_skipped += at - m_start;
        m_start = at;
    } else {
        m_skipped += end - m_start;
        m_start = end;
    }
    return false;
}

void PacketFramer::compact()
{
    if (m_start == 0) {
        return;
    }
    if (m_start == m_buffer.size()) {
        m_buffer.clear();
    } else {
        m_buffer.erase(0, m_start);
    }
    m_start = 0;
}

} // namespace tavrel
