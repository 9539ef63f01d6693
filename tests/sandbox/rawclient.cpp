/*
 * Speaks the zone protocol to a server on a loopback port, for tests that need to see single
 * packets and the way a connection ends. Bytes come in through `receive` alone, which appends them
 * to `m_buffer`; `next` cuts whole packets from its front, and `expect` calls `next` until the
 * wanted name turns up. `receive` also notes the end of the stream in `m_eof` and `m_error`, which
 * `ending` reports without taking packets, so those that came before the end can still be read
 * afterwards. On a new connection the gateway text goes out first, then the login packet.
 */
#include "sandbox/rawclient.h"

#include "protocol/codec.h"
#include "sandbox/worldstate.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

namespace tavrel::sandbox {

namespace {

// Whole packets at the start of a buffer, and whether bytes of an unfinished one follow.
std::pair<int, bool> wholePackets(const std::string& buffer)
{
    int count = 0;
    std::size_t at = 0;
    while (buffer.size() >= at + kHeaderSize) {
        const std::size_t total = kHeaderSize + readHeader(std::string_view(buffer).substr(at)).length;
        // The header alone tells the length, so it can be here while its payload is still on the
        // way.
        if (buffer.size() < at + total) {
            break;
        }
        at += total;
        ++count;
    }
    return {count, at < buffer.size()};
}

} // namespace

RawClient::RawClient(std::uint16_t port)
{
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    // Without this the kernel may hold back a small packet until earlier ones are acknowledged,
    // which would blur the timing tests depend on.
    setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // A refused connection is no test failure here; the caller asks `connected()`.
    m_connected = connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

std::unique_ptr<RawClient> RawClient::signIn(WorldState& world, std::uint16_t port, std::uint32_t account,
                                             ZonePacket* reply, std::string* key)
{
    auto client = std::make_unique<RawClient>(port);
    EXPECT_TRUE(client->connected());
    client->gateway();
    const std::string issued = world.issueGameKey(std::to_string(account));
    client->send(kModuleGeneral, 0x0001, account, "08BE" + codec::bytesToHex(issued));
    // Takes the login's answer off the stream, so the caller starts with what follows it. If none
    // comes, the failure is recorded and the client is returned all the same.
    const ZonePacket answer = client->expect("3.0001");
    if (reply) {
        *reply = answer;
    }
    if (key) {
        *key = issued;
    }
    return client;
}

RawClient::~RawClient()
{
    close(m_fd);
}

// MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that would
// end the test process. The result is ignored, so a test may write after a drop.
void RawClient::sendBytes(const std::string& bytes)
{
    ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void RawClient::gateway(const std::string& host)
{
    sendBytes("tgw_l7_forward\r\nHost: " + host + ":443\r\n\r\n");
}

void RawClient::send(std::uint32_t module, std::uint16_t command, std::uint32_t account, const std::string& payloadHex,
                     std::uint32_t param)
{
    ZonePacket packet{module, command, account, param, codec::hexToBytes(payloadHex)};
    sendBytes(packet.bytes());
}

// The buffer is looked at before the clock, so `next(0ms)` still gives packets already received,
// without touching the socket.
std::optional<ZonePacket> RawClient::next(std::chrono::milliseconds within)
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        if (m_buffer.size() >= kHeaderSize) {
            const ZoneHeader header = readHeader(m_buffer);
            if (m_buffer.size() >= kHeaderSize + header.length) {
                ZonePacket packet{header.module, header.command, header.account, header.param,
                                  m_buffer.substr(kHeaderSize, header.length)};
                m_buffer.erase(0, kHeaderSize + header.length);
                return packet;
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !receive(static_cast<int>(left.count()))) {
            return std::nullopt;
        }
    }
}

// Packets with other names are taken and discarded on the way, so expectations have to follow the
// order of arrival.
ZonePacket RawClient::expect(const std::string& name, std::chrono::milliseconds within)
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
        // The cast rounds down: with 0.4 ms left it gives 0, and the added millisecond keeps
        // `next` waiting instead of spinning.
        auto packet =
            next(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()) +
                 std::chrono::milliseconds(1));
        if (packet && packet->name() == name) {
            return *packet;
        }
    }
    ADD_FAILURE() << "no " << name << " arrived";
    return {};
}

bool RawClient::closedByServer(std::chrono::milliseconds within)
{
    return ending(within).has_value();
}

// Gives 0 after an orderly close, the errno after a failure such as ECONNRESET, and nothing while
// the connection stands. It waits in slices of 50 ms.
std::optional<int> RawClient::ending(std::chrono::milliseconds within)
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!m_eof && std::chrono::steady_clock::now() < deadline) {
        receive(50);
    }
    return m_eof ? std::optional<int>(m_error) : std::nullopt;
}

// With 1, 1 and 2, a peer that falls silent fails the connection about 3 s after its last sign of
// life.
void RawClient::keepAlive(int idleSeconds, int intervalSeconds, int probes)
{
    const int yes = 1;
    setsockopt(m_fd, SOL_SOCKET, SO_KEEPALIVE, &yes, sizeof yes);
    setsockopt(m_fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds);
    setsockopt(m_fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds);
    setsockopt(m_fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

// False means either a timeout or the end; `m_eof` tells them apart.
bool RawClient::receive(int timeoutMs)
{
    pollfd fd{m_fd, POLLIN, 0};
    if (poll(&fd, 1, timeoutMs) <= 0) {
        return false;
    }
    char buffer[4096];
    const ssize_t got = recv(m_fd, buffer, sizeof buffer, 0);
    if (got <= 0) {
        m_error = got < 0 ? errno : 0;
        m_eof = true;
        return false;
    }
    // Counted before and after, since the buffer may still hold packets nobody took. With 1 before
    // and 3 after, this read brought 2 and counts as one coalesced read.
    const int before = wholePackets(m_buffer).first;
    m_buffer.append(buffer, static_cast<std::size_t>(got));
    const auto [after, unfinished] = wholePackets(m_buffer);
    m_coalescedReads += after - before > 1;
    // Adds 1 when the read leaves a packet unfinished, so a packet arriving in three pieces counts
    // twice.
    m_splitReads += unfinished;
    return true;
}

} // namespace tavrel::sandbox
