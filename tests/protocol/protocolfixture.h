#pragma once

#include "core/config.h"
#include "core/gbk.h"
#include "core/jobscope.h"
#include "core/pausequeue.h"
#include "core/webclient.h"
#include "protocol/codec.h"
#include "protocol/packetview.h"
#include "protocol/zoneconnector.h"
#include "support/fakeoutput.h"
#include "support/recordinglink.h"
#include "support/virtualclock.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QSize>

#include <coroutine>
#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace tavrel::test {

// The payload of a hand-built packet, as hex text of a fixed size; fields are written at payload
// offsets.
class Payload {
public:
    explicit Payload(std::size_t bytes) : m_hex(2 * bytes, '0') {}

    // Writes hex digits from the high nibble of the byte at `offset`.
    Payload& hex(std::size_t offset, std::string_view digits) { return put(2 * offset, digits); }
    // Writes hex digits from the low nibble of the byte at `offset`.
    Payload& nibbles(std::size_t offset, std::string_view digits) { return put(2 * offset + 1, digits); }
    // Writes a number as `widthBytes` big-endian bytes.
    Payload& number(std::size_t offset, unsigned long long value, std::size_t widthBytes)
    {
        std::string digits;
        for (std::size_t i = 0; i < 2 * widthBytes; ++i) {
            digits.insert(digits.begin(), "0123456789ABCDEF"[value & 0xF]);
            value >>= 4;
        }
        return hex(offset, digits);
    }
    // Writes text bytes (GBK) at `offset`.
    Payload& text(std::size_t offset, std::string_view bytes) { return hex(offset, codec::bytesToHex(bytes)); }

    const std::string& str() const { return m_hex; }

private:
    Payload& put(std::size_t at, std::string_view digits)
    {
        if (m_hex.size() < at + digits.size()) {
            m_hex.resize(at + digits.size(), '0');
        }
        m_hex.replace(at, digits.size(), digits);
        return *this;
    }

    std::string m_hex;
};

inline std::string hex8(std::size_t value)
{
    char digits[24];
    std::snprintf(digits, sizeof digits, "%08zX", value);
    return digits;
}

// A whole packet's hex text: header template (16 digits), account, param, the payload's length
// and the payload.
inline std::string packetHex(std::string_view headerTemplate, std::string_view payloadHex,
                             std::string_view account = "0001E240", std::string_view param = "00000000")
{
    std::string hex(headerTemplate);
    hex.append(account).append(param).append(hex8(payloadHex.size() / 2)).append(payloadHex);
    return hex;
}

inline std::string packetBytes(std::string_view headerTemplate, std::string_view payloadHex,
                               std::string_view account = "0001E240")
{
    return codec::hexToBytes(packetHex(headerTemplate, payloadHex, account));
}

// A received packet given as hex text; it keeps the bytes the view handed to a handler reads.
class HexPacket {
public:
    explicit HexPacket(std::string_view hex) : m_bytes(codec::hexToBytes(hex)) {}
    operator PacketView() const { return PacketView(m_bytes); } // NOLINT: stands for the packet

private:
    std::string m_bytes;
};

// A PNG of one colour; `alpha` below 255 makes it translucent.
inline std::string pngBytes(int width, int height, QColor color, int alpha = 255)
{
    QImage image(width, height, QImage::Format_ARGB32);
    color.setAlpha(alpha);
    image.fill(color);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data().toStdString();
}

inline QImage jpegImage(const std::string& jpeg)
{
    return QImage::fromData(reinterpret_cast<const uchar*>(jpeg.data()), static_cast<int>(jpeg.size()), "JPEG");
}

inline QSize jpegSize(const std::string& jpeg)
{
    return jpegImage(jpeg).size();
}

// Answers readUrl from a table (anything else gets `fallback`), at once or, while `hold` is set,
// only when the test calls release().
class FakeWebClient final : public WebClient {
public:
    QCoro::Task<std::string> httpRequest(HttpRequest request, std::stop_token) override
    {
        std::string body = bodies.count(request.url) ? bodies[request.url] : fallback;
        co_return body; // a copy: co_return moves from an lvalue
    }
    QCoro::Task<std::string> readUrl(std::string address, std::stop_token stop) override
    {
        reads.push_back(address);
        if (hold) {
            co_await m_held.wait({}, std::move(stop)); // all alike: oldest first
        }
        std::string body = bodies.count(address) ? bodies[address] : fallback;
        co_return body;
    }
    // Lets every held request finish, oldest first.
    void release()
    {
        while (!m_held.empty()) {
            m_held.resumeEarliest();
        }
    }
    std::size_t held() const { return m_held.size(); }

    std::map<std::string, std::string> bodies;
    std::string fallback;
    std::vector<std::string> reads;
    bool hold = false;

private:
    PauseQueue m_held;
};

// Connects at once with a chosen result and notes every attempt as "connect" on the timeline.
class FakeConnector final : public ZoneConnector {
public:
    explicit FakeConnector(RecordingLink& link) : m_link(link) {}
    QCoro::Task<bool> open(std::string address, std::uint16_t port) override
    {
        m_link.timeline.push_back("connect " + address + ":" + std::to_string(port));
        co_return succeeds;
    }
    bool succeeds = true;

private:
    RecordingLink& m_link;
};

} // namespace tavrel::test
