#include "sandbox/zoneserver.h"

#include "protocol/codec.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <map>
#include <optional>

namespace tavrel::sandbox {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxGatewayHeader = 1024;
constexpr std::uint32_t kMaxLength = 64 * 1024;

void setNonBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

bool markerAt(const std::string& buffer, std::size_t offset)
{
    return buffer.size() >= offset + 2 && static_cast<unsigned char>(buffer[offset]) == 0x95 &&
           static_cast<unsigned char>(buffer[offset + 1]) == 0x27;
}

// The start of a packet the client may send: marker and module 3 or 0x0B.
bool packetStartAt(const std::string& buffer, std::size_t offset)
{
    if (!markerAt(buffer, offset) || buffer.size() < offset + 6) {
        return false;
    }
    const std::uint32_t module = getU32(buffer, offset + 2);
    return module == kModuleGeneral || module == kModuleBattle;
}

double millisecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The packet as the timeline keeps it; the game key of a login is masked.
std::string recordedHex(const std::string& bytes, const ZoneHeader& header)
{
    std::string hex = codec::bytesToHex(bytes);
    if (header.module == kModuleGeneral && header.command == 0x0001 && hex.size() > 44) {
        for (std::size_t i = 44; i < hex.size(); ++i) {
            hex[i] = '*';
        }
    }
    return hex;
}

} // namespace

struct ZoneServer::Connection {
    int id = 0;
    int fd = -1;
    bool gatewayDone = false;
    bool dead = false;
    std::string input;
    std::optional<Clock::time_point> partialSince;
    std::optional<Clock::time_point> lastArrival;
    std::string lastName;
    std::deque<ZonePacket> queue;
    std::string writing; // bytes of a packet partly written
    Clock::time_point nextSend;
};

ZoneServer::ZoneServer(WorldState& world, ZoneOptions options) : m_world(world), m_options(options)
{
}

ZoneServer::~ZoneServer()
{
    stop();
}

bool ZoneServer::start()
{
    if (m_thread.joinable()) {
        return true;
    }
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0) {
        return false;
    }
    const int yes = 1;
    setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_listener, 16) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0 || pipe(m_wake) != 0) {
        close(m_listener);
        m_listener = -1;
        return false;
    }
    m_port = ntohs(address.sin_port);
    setNonBlocking(m_listener);
    setNonBlocking(m_wake[0]);
    m_stopping = false;
    m_thread = std::thread([this] { run(); });
    return true;
}

void ZoneServer::stop()
{
    if (!m_thread.joinable()) {
        return;
    }
    m_stopping = true;
    const char byte = 1;
    [[maybe_unused]] const auto written = write(m_wake[1], &byte, 1);
    m_thread.join();
    close(m_listener);
    close(m_wake[0]);
    close(m_wake[1]);
    m_listener = -1;
    m_wake[0] = m_wake[1] = -1;
}

void ZoneServer::run()
{
    ZoneGame game(m_world, m_options);
    Timeline& timeline = m_world.timeline();
    std::map<int, Connection> connections;
    int nextId = 1;
    const auto spacing = std::chrono::milliseconds(m_options.packetSpacingMs);
    const auto incomplete = std::chrono::milliseconds(m_options.incompletePacketMs);

    auto accountText = [&](const Connection& c, std::uint32_t fallback) {
        auto account = game.accountOf(c.id);
        return std::to_string(account ? *account : fallback);
    };
    auto violation = [&](const Connection& c, const std::string& reason) {
        auto account = game.accountOf(c.id);
        timeline.record("violation", account ? std::to_string(*account) : std::string(), reason);
    };
    auto enqueue = [&](const std::vector<ZoneGame::Outgoing>& sends) {
        for (const auto& send : sends) {
            auto it = connections.find(send.connection);
            if (it != connections.end() && !it->second.dead) {
                it->second.queue.push_back(send.packet);
            }
        }
    };

    auto onPacket = [&](Connection& c, const std::string& bytes, Clock::time_point now, bool passOn) {
        const ZoneHeader header = readHeader(bytes);
        const std::string name = commandName(header.module, header.command);
        const std::string account = accountText(c, header.account);
        timeline.record("packet", account, recordedHex(bytes, header));
        if (c.lastArrival) {
            char gap[96];
            std::snprintf(gap, sizeof gap, "%.1f %s %s", millisecondsBetween(*c.lastArrival, now), c.lastName.c_str(),
                          name.c_str());
            timeline.record("gap", account, gap);
        }
        c.lastArrival = now;
        c.lastName = name;
        if (!passOn) {
            return;
        }
        if (header.module != kModuleGeneral && header.module != kModuleBattle) {
            violation(c, name + ": module " + std::to_string(header.module) + " is not sent by clients");
            return;
        }
        if (auto signedIn = game.accountOf(c.id); signedIn && header.account != *signedIn) {
            violation(c, name + " carries account " + std::to_string(header.account) + ", signed in as " +
                             std::to_string(*signedIn));
        }
        ZonePacket packet;
        packet.module = header.module;
        packet.command = header.command;
        packet.account = header.account;
        packet.param = header.param;
        packet.payload = bytes.substr(kHeaderSize);
        auto result = game.handle(c.id, packet, now);
        enqueue(result.sends);
        if (result.close) {
            c.dead = true;
        }
    };

    auto readGateway = [&](Connection& c) {
        if (markerAt(c.input, 0)) {
            violation(c, "packets without the gateway header");
            c.gatewayDone = true;
            return;
        }
        const auto end = c.input.find("\r\n\r\n");
        if (end == std::string::npos) {
            if (c.input.size() > kMaxGatewayHeader) {
                violation(c, "gateway header without its end");
                c.input.clear();
                c.gatewayDone = true;
            }
            return;
        }
        const std::string header = c.input.substr(0, end + 4);
        c.input.erase(0, end + 4);
        c.gatewayDone = true;
        static const std::string prefix = "tgw_l7_forward\r\nHost: ";
        static const std::string suffix = ":443\r\n\r\n";
        bool ok = header.size() > prefix.size() + suffix.size() && header.compare(0, prefix.size(), prefix) == 0 &&
                  header.compare(header.size() - suffix.size(), suffix.size(), suffix) == 0;
        const std::string host = ok ? header.substr(prefix.size(), header.size() - prefix.size() - suffix.size()) : "";
        for (char ch : host) {
            if (ch <= ' ' || ch == ':' || static_cast<unsigned char>(ch) > 0x7E) {
                ok = false;
            }
        }
        if (!ok) {
            violation(c, "malformed gateway header " + codec::bytesToHex(header));
        }
        timeline.record("gateway", "", ok ? host : std::string("(malformed)"));
    };

    auto readPackets = [&](Connection& c, Clock::time_point now) {
        if (!c.gatewayDone) {
            readGateway(c);
            if (!c.gatewayDone) {
                return;
            }
        }
        for (;;) {
            if (c.input.empty()) {
                break;
            }
            if (!markerAt(c.input, 0)) {
                if (c.input.size() == 1 && static_cast<unsigned char>(c.input[0]) == 0x95) {
                    break;
                }
                std::size_t next = 1;
                while (next < c.input.size() && !markerAt(c.input, next)) {
                    ++next;
                }
                violation(c, std::to_string(next) +
                                 " bytes that belong to no packet: " + codec::bytesToHex(c.input.substr(0, next)));
                c.input.erase(0, next);
                continue;
            }
            if (c.input.size() < kHeaderSize) {
                break;
            }
            const ZoneHeader header = readHeader(c.input);
            if (header.length > kMaxLength) {
                violation(c, "length field " + std::to_string(header.length));
                c.input.erase(0, 2);
                continue;
            }
            std::size_t total = kHeaderSize + header.length;
            if (c.input.size() < total) {
                break;
            }
            if (c.input.size() > total && !markerAt(c.input, total) &&
                !(c.input.size() == total + 1 && static_cast<unsigned char>(c.input[total]) == 0x95)) {
                // The length field claims more than was sent: the next packet starts inside.
                for (std::size_t at = kHeaderSize; at < total; ++at) {
                    if (packetStartAt(c.input, at)) {
                        violation(c, commandName(header.module, header.command) + " has length field " +
                                         std::to_string(header.length) + " but " + std::to_string(at - kHeaderSize) +
                                         " payload bytes");
                        total = at;
                        break;
                    }
                }
            }
            const std::string bytes = c.input.substr(0, total);
            c.input.erase(0, total);
            const bool honest = readHeader(bytes).length == bytes.size() - kHeaderSize;
            onPacket(c, bytes, now, honest);
            if (c.dead) {
                return;
            }
        }
        if (c.input.empty()) {
            c.partialSince.reset();
        } else if (!c.partialSince) {
            c.partialSince = now;
        }
    };

    std::vector<pollfd> fds;
    while (!m_stopping) {
        // How long to sleep: until the next reply is due, the next chatter, or a stale partial packet.
        const Clock::time_point now = Clock::now();
        std::optional<Clock::time_point> due = game.nextTick();
        auto sooner = [&](Clock::time_point t) {
            if (!due || t < *due) {
                due = t;
            }
        };
        for (const auto& [id, c] : connections) {
            if (!c.queue.empty()) {
                sooner(c.nextSend);
            }
            if (c.partialSince) {
                sooner(*c.partialSince + incomplete);
            }
        }
        int timeout = 500;
        if (due) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*due - now).count() + 1;
            timeout = static_cast<int>(std::clamp<long long>(wait, 0, 500));
        }

        fds.clear();
        fds.push_back({m_wake[0], POLLIN, 0});
        fds.push_back({m_listener, POLLIN, 0});
        for (const auto& [id, c] : connections) {
            fds.push_back({c.fd, static_cast<short>(POLLIN | (c.writing.empty() ? 0 : POLLOUT)), 0});
        }
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
            break;
        }
        if (m_stopping) {
            break;
        }
        const Clock::time_point arrived = Clock::now();
        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (read(m_wake[0], drain, sizeof drain) > 0) {
            }
        }
        if (fds[1].revents & POLLIN) {
            for (;;) {
                const int fd = accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) {
                    break;
                }
                const int yes = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
                Connection c;
                c.id = nextId++;
                c.fd = fd;
                c.nextSend = arrived;
                game.connected(c.id, arrived);
                timeline.record("connect", "", std::to_string(c.id));
                connections.emplace(c.id, std::move(c));
            }
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            auto it = std::find_if(connections.begin(), connections.end(),
                                   [&](const auto& entry) { return entry.second.fd == fds[i].fd; });
            if (it == connections.end()) {
                continue;
            }
            Connection& c = it->second;
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                char buffer[4096];
                for (;;) {
                    const ssize_t got = recv(c.fd, buffer, sizeof buffer, 0);
                    if (got > 0) {
                        c.input.append(buffer, static_cast<std::size_t>(got));
                        continue;
                    }
                    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                        c.dead = true;
                    }
                    break;
                }
                readPackets(c, arrived);
            }
        }

        const Clock::time_point later = Clock::now();
        enqueue(game.tick(later));
        for (auto& [id, c] : connections) {
            if (c.partialSince && later - *c.partialSince >= incomplete && !c.dead) {
                const ZoneHeader header = readHeader(c.input);
                if (c.input.size() >= kHeaderSize) {
                    violation(c, commandName(header.module, header.command) + " has length field " +
                                     std::to_string(header.length) + " but " +
                                     std::to_string(c.input.size() - kHeaderSize) + " payload bytes");
                    onPacket(c, c.input, *c.partialSince, false);
                } else {
                    violation(c, "an incomplete packet: " + codec::bytesToHex(c.input));
                }
                c.input.clear();
                c.partialSince.reset();
            }
            // One reply at a time, spaced, so each arrives in a receive event of its own.
            while (!c.dead && (!c.writing.empty() || (!c.queue.empty() && later >= c.nextSend))) {
                if (c.writing.empty()) {
                    const ZonePacket packet = c.queue.front();
                    c.queue.pop_front();
                    c.writing = packet.bytes();
                    timeline.record("sent", std::to_string(packet.account), codec::bytesToHex(c.writing));
                    c.nextSend = later + spacing;
                }
                const ssize_t sent = send(c.fd, c.writing.data(), c.writing.size(), MSG_NOSIGNAL);
                if (sent > 0) {
                    c.writing.erase(0, static_cast<std::size_t>(sent));
                    continue;
                }
                if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    c.dead = true;
                }
                break;
            }
        }
        for (auto it = connections.begin(); it != connections.end();) {
            if (!it->second.dead) {
                ++it;
                continue;
            }
            close(it->second.fd);
            timeline.record("disconnect", "", std::to_string(it->first));
            const int id = it->first;
            it = connections.erase(it);
            enqueue(game.disconnected(id));
        }
    }
    for (auto& [id, c] : connections) {
        close(c.fd);
    }
}

} // namespace tavrel::sandbox
