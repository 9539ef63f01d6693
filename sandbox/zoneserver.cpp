#include "sandbox/zoneserver.h"

#include "sandbox/silentcycles.h"

#include "protocol/codec.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <optional>
#include <set>

namespace tavrel::sandbox {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxGatewayHeader = 1024;
constexpr std::uint32_t kMaxLength = 64 * 1024;
// With gateway delivery: how long the second part of a split reply waits for the first.
constexpr auto kSplitPause = std::chrono::milliseconds(15);
// While the zone server is stalled, how often a connection with replies from before looks again.
constexpr auto kStallRecheck = std::chrono::milliseconds(100);
// What the event list tells apart from connections (whose ids start at 1).
constexpr std::uint64_t kWakeTag = 0;
constexpr std::uint64_t kListenerTag = ~std::uint64_t{0};
constexpr int kEventsAtOnce = 64;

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

std::chrono::nanoseconds sinceEpoch(const timespec& time)
{
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

std::chrono::nanoseconds wallClock()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return sinceEpoch(now);
}

// Bytes waiting in the socket's receive queue.
int queuedBytes(int fd)
{
    int queued = 0;
    return ioctl(fd, FIONREAD, &queued) == 0 ? queued : 0;
}

// Drops every segment that reaches the socket before TCP handles it, or stops doing so: nothing
// from the peer is acknowledged meanwhile. False when the kernel refuses (some ask for privileges).
bool setBlackHole(int fd, bool on)
{
    if (!on) {
        const int unused = 0;
        return setsockopt(fd, SOL_SOCKET, SO_DETACH_FILTER, &unused, sizeof unused) == 0;
    }
    sock_filter passNothing[] = {BPF_STMT(BPF_RET | BPF_K, 0)};
    const sock_fprog program{1, passNothing};
    return setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
}

const char* closeName(CloseMode close)
{
    return close == CloseMode::Reset ? "RST" : "FIN";
}

} // namespace

struct ZoneServer::Connection {
    int id = 0;
    int fd = -1;
    std::string account; // the account its login named
    bool gatewayDone = false;
    bool dead = false;
    std::optional<CloseMode> dropped; // ended by a fault: how it is closed
    Silence silence = Silence::None;
    bool blackHole = false; // the filter that passes nothing is attached
    SilentCycles cycles;    // battle cycles begun in the silence
    std::string input;
    std::optional<Clock::time_point> partialSince;
    std::optional<Clock::time_point> lastArrival;
    std::string lastName;
    std::size_t packets = 0; // received so far: the next packet's index
    Clock::time_point stamp; // the receive timestamp of the last read
    Clock::time_point quiet; // the receive queue was empty then: every later byte arrived after
    std::deque<ZonePacket> queue;
    std::optional<Clock::time_point> armed; // its entry among the timers
    bool watchingOut = false;               // the event list reports it writable
    std::string writing;                    // bytes of a write partly done
    std::size_t splitAt = 0;                // bytes of `writing` to go before the pause of a split reply
    Clock::time_point resume;               // no write before then
    Clock::time_point nextSend;
    unsigned replies = 0; // writes begun, for the pattern of gateway delivery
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
    // Set before any connection, so even the bytes that come before the accept are stamped.
    setsockopt(m_listener, SOL_SOCKET, SO_TIMESTAMPNS, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    // A long backlog: a program that plays many accounts connects them all at once.
    if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listener, SOMAXCONN) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0 || pipe(m_wake) != 0) {
        close(m_listener);
        m_listener = -1;
        return false;
    }
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    epoll_event wakeEvent{EPOLLIN, {.u64 = kWakeTag}};
    epoll_event listenerEvent{EPOLLIN, {.u64 = kListenerTag}};
    if (m_epoll < 0 || epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake[0], &wakeEvent) != 0 ||
        epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_listener, &listenerEvent) != 0) {
        for (int fd : {m_listener, m_wake[0], m_wake[1], m_epoll}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        m_listener = m_epoll = -1;
        m_wake[0] = m_wake[1] = -1;
        return false;
    }
    m_port = ntohs(address.sin_port);
    setNonBlocking(m_listener);
    setNonBlocking(m_wake[0]);
    setNonBlocking(m_wake[1]);
    // Receive timestamps are wall-clock times; the world's are steady. One fixed offset keeps
    // every difference between timestamps as the kernel measured it (a step of the wall clock while
    // the world runs would shift them; none is expected in a test run).
    m_wallToSteady = Clock::now().time_since_epoch() - wallClock();
    m_stopping = false;
    m_thread = std::thread([this] { run(); });
    m_world.setZoneWaker([this] { wake(); });
    return true;
}

void ZoneServer::wake()
{
    const char byte = 1;
    [[maybe_unused]] const auto written = write(m_wake[1], &byte, 1);
}

void ZoneServer::stop()
{
    if (!m_thread.joinable()) {
        return;
    }
    m_world.setZoneWaker({});
    m_stopping = true;
    wake();
    m_thread.join();
    close(m_listener);
    close(m_wake[0]);
    close(m_wake[1]);
    close(m_epoll);
    m_listener = m_epoll = -1;
    m_wake[0] = m_wake[1] = -1;
}

ZoneServer::Clock::time_point ZoneServer::steadyOf(std::chrono::nanoseconds wall) const
{
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(wall + m_wallToSteady));
}

void ZoneServer::run()
{
    ZoneGame game(m_world, m_options);
    Timeline& timeline = m_world.timeline();
    std::map<int, Connection> connections;
    int nextId = 1;
    const auto spacing = std::chrono::milliseconds(m_options.packetSpacingMs);
    const auto incomplete = std::chrono::milliseconds(m_options.incompletePacketMs);

    // Nothing here looks at every connection for one packet: the event list names the connections
    // with something to read or room to write, and the timers the ones whose next write, split
    // pause or incomplete packet is due (or whose after-drop watch is over).
    std::set<std::pair<Clock::time_point, int>> timers;
    auto arm = [&](int id, std::optional<Clock::time_point>& armed, std::optional<Clock::time_point> at) {
        if (armed == at) {
            return;
        }
        if (armed) {
            timers.erase({*armed, id});
        }
        armed = at;
        if (at) {
            timers.insert({*at, id});
        }
    };
    bool stalled = false; // Scenario::stalls.zone, read once a round
    auto dueOf = [&](const Connection& c, Clock::time_point now) -> std::optional<Clock::time_point> {
        if (c.dead || c.silence != Silence::None) {
            return std::nullopt;
        }
        std::optional<Clock::time_point> due;
        if (stalled && (!c.writing.empty() || !c.queue.empty())) {
            due = now + kStallRecheck;
        } else if (!c.writing.empty()) {
            if (c.resume > now) {
                due = c.resume; // else it waits for room in the socket
            }
        } else if (!c.queue.empty()) {
            due = c.nextSend;
        }
        if (c.partialSince && (!due || *c.partialSince + incomplete < *due)) {
            due = *c.partialSince + incomplete;
        }
        return due;
    };
    auto reschedule = [&](Connection& c, Clock::time_point now) {
        arm(c.id, c.armed, dueOf(c, now));
        const bool out = !c.dead && !stalled && c.silence == Silence::None && !c.writing.empty() && c.resume <= now;
        if (out != c.watchingOut) {
            const std::uint32_t interest = EPOLLIN | (out ? static_cast<std::uint32_t>(EPOLLOUT) : 0u);
            epoll_event event{interest, {.u64 = static_cast<std::uint64_t>(c.id)}};
            epoll_ctl(m_epoll, EPOLL_CTL_MOD, c.fd, &event);
            c.watchingOut = out;
        }
    };
    // Connections that ended this round, closed at its end.
    std::vector<int> dying;
    auto kill = [&](Connection& c) {
        if (!c.dead) {
            c.dead = true;
            dying.push_back(c.id);
        }
    };

    auto accountText = [&](const Connection& c, std::uint32_t fallback) {
        auto account = game.accountOf(c.id);
        return std::to_string(account ? *account : fallback);
    };
    auto violation = [&](const Connection& c, const std::string& reason) {
        auto account = game.accountOf(c.id);
        timeline.record("violation", account ? std::to_string(*account) : std::string(), reason);
    };
    // A stalled zone server drops every reply: it reads and records, and answers nothing. So does a
    // silent connection.
    auto enqueue = [&](const std::vector<ZoneGame::Outgoing>& sends) {
        if (sends.empty() || stalled) {
            return;
        }
        const Clock::time_point now = Clock::now();
        for (const auto& send : sends) {
            auto it = connections.find(send.connection);
            if (it != connections.end() && !it->second.dead && it->second.silence == Silence::None) {
                it->second.queue.push_back(send.packet);
                reschedule(it->second, now);
            }
        }
    };

    // Faults: drops that wait for their time or their packets, and connections dropped with FIN
    // that are still read for what the client writes after the drop.
    struct PendingDrop {
        ZoneFault fault;
        int left = 0; // packets still to come
    };
    struct Lingering {
        int id = 0;
        int fd = -1;
        std::string account;
        Clock::time_point since;
        bool over = false; // the client closed its end
        std::optional<Clock::time_point> armed;
    };
    std::vector<PendingDrop> pendingDrops;
    std::map<int, Lingering> lingering; // by connection id
    const auto afterDropWatch = std::chrono::milliseconds(m_options.afterDropWatchMs);

    auto ofAccount = [](const Connection& c, const std::string& account) {
        return !c.dead && (account.empty() || c.account == account);
    };
    auto drop = [&](Connection& c, CloseMode close, const std::string& why) {
        kill(c);
        c.dropped = close;
        timeline.record("fault", c.account,
                        "connection " + std::to_string(c.id) + " dropped (" + closeName(close) + ") " + why);
    };
    auto dropEvery = [&](const ZoneFault& fault, const std::string& why) {
        bool any = false;
        for (auto& [id, c] : connections) {
            if (ofAccount(c, fault.account)) {
                drop(c, fault.close, why);
                any = true;
            }
        }
        if (!any) {
            timeline.record("fault", fault.account, "no connection to drop " + why);
        }
    };
    auto silence = [&](Connection& c, Silence how) {
        std::string detail = "connection " + std::to_string(c.id);
        if (how == Silence::None) {
            detail += " speaks again";
        } else {
            detail += how == Silence::BlackHole ? " silent (black hole)" : " silent (application)";
        }
        if (how == Silence::None && c.silence != Silence::None) {
            c.cycles.lifted();
        }
        const bool hole = how == Silence::BlackHole;
        if (hole != c.blackHole) {
            if (setBlackHole(c.fd, hole)) {
                c.blackHole = hole;
            } else {
                detail += std::string(": the kernel refused the filter (") + std::strerror(errno) +
                          "); silent to the application only";
            }
        }
        c.silence = how;
        reschedule(c, Clock::now());
        timeline.record("fault", c.account, detail);
    };
    auto applyFaults = [&](Clock::time_point now) {
        for (const ZoneFault& fault : m_world.takeZoneFaults()) {
            if (fault.kind == ZoneFault::Kind::Silence) {
                bool any = false;
                for (auto& [id, c] : connections) {
                    if (ofAccount(c, fault.account)) {
                        silence(c, fault.silence);
                        any = true;
                    }
                }
                if (!any) {
                    timeline.record("fault", fault.account, "no connection to silence");
                }
            } else if (fault.at || fault.afterPackets > 0) {
                pendingDrops.push_back({fault, fault.afterPackets});
            } else {
                dropEvery(fault, "at once");
            }
        }
        for (auto it = pendingDrops.begin(); it != pendingDrops.end();) {
            if (it->fault.at && *it->fault.at <= now) {
                dropEvery(it->fault, "at its time");
                it = pendingDrops.erase(it);
            } else {
                ++it;
            }
        }
    };
    // A packet from the connection's account counts down the drops waiting for packets.
    auto countPacket = [&](Connection& c) {
        for (auto it = pendingDrops.begin(); it != pendingDrops.end();) {
            if (it->left > 0 && ofAccount(c, it->fault.account) && --it->left == 0) {
                drop(c, it->fault.close, "after " + std::to_string(it->fault.afterPackets) + " packets");
                it = pendingDrops.erase(it);
            } else {
                ++it;
            }
        }
    };

    auto onPacket = [&](Connection& c, const std::string& bytes, const Arrival& arrival, bool passOn) {
        const ZoneHeader header = readHeader(bytes);
        const std::string name = commandName(header.module, header.command);
        const std::string account = accountText(c, header.account);
        if (timeline.keeps("packet")) {
            timeline.record("packet", account, recordedHex(bytes, header));
        }
        if (c.account.empty() && header.module == kModuleGeneral && header.command == 0x0001) {
            c.account = std::to_string(header.account);
        }
        // A drop as this packet arrives: it is still handled, its answers are never sent.
        countPacket(c);
        if (c.lastArrival) {
            char gap[96];
            std::snprintf(gap, sizeof gap, "%.1f %s %s", millisecondsBetween(*c.lastArrival, arrival.at),
                          c.lastName.c_str(), name.c_str());
            timeline.record("gap", account, gap);
        }
        c.lastArrival = arrival.at;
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
        c.cycles.packet(packet, false);
        auto result = game.handle(c.id, packet, arrival);
        enqueue(result.sends);
        if (result.close) {
            kill(c);
        }
        for (const int replaced : result.replaced) {
            if (auto other = connections.find(replaced); other != connections.end()) {
                kill(other->second);
            }
        }
    };

    // When the packet that ends at the end of the input arrived. It came by the last read's
    // timestamp. When nothing waited behind it, that timestamp is its own; otherwise the kernel may
    // have merged its segment with later ones under the later timestamp, and it arrived no sooner
    // than the last moment the receive queue was seen empty.
    auto arrivalOfRead = [&](Connection& c, bool moreBuffered) {
        const Clock::time_point checked = steadyOf(wallClock());
        Arrival arrival{c.stamp, c.stamp, c.packets++};
        if (!moreBuffered && queuedBytes(c.fd) == 0) {
            c.quiet = checked;
        } else {
            arrival.earliest = std::min(c.quiet, c.stamp);
        }
        return arrival;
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

    // The next bytes waiting in the socket, looked at without taking them.
    auto peek = [](const Connection& c) {
        char next[8];
        const ssize_t got = recv(c.fd, next, sizeof next, MSG_PEEK | MSG_DONTWAIT);
        return got > 0 ? std::string(next, static_cast<std::size_t>(got)) : std::string();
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
            // What follows the packet: more input, or the next bytes still in the socket.
            const std::string view = c.input.size() > total ? c.input : c.input + peek(c);
            const std::string after = view.substr(total, 2);
            if (!after.empty() && !markerAt(after, 0) &&
                !(after.size() == 1 && static_cast<unsigned char>(after[0]) == 0x95)) {
                // The length field claims more than was sent: the next packet starts inside.
                for (std::size_t at = kHeaderSize; at < total; ++at) {
                    if (packetStartAt(view, at)) {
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
            onPacket(c, bytes, arrivalOfRead(c, !c.input.empty()), honest);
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

    // How much to read next: the rest of the packet under way, so that every read ends with a
    // packet (and its receive timestamp is the packet's own) unless a packet is malformed.
    auto wanted = [](const Connection& c) -> std::size_t {
        if (!c.gatewayDone) {
            return kMaxGatewayHeader + 1 - std::min(c.input.size(), kMaxGatewayHeader);
        }
        if (c.input.size() < kHeaderSize) {
            return kHeaderSize - c.input.size();
        }
        const ZoneHeader header = readHeader(c.input);
        const std::size_t total = kHeaderSize + std::min(header.length, kMaxLength);
        return total > c.input.size() ? total - c.input.size() : 1;
    };

    // What a silent connection receives is framed as heard packets are, recorded and never handled.
    // The stream is one: a packet begun before the silence ends in it, one begun in it may end
    // after it, so both share the connection's input. Its framing is never judged: the world does
    // not hear it.
    auto frameUnheard = [&](Connection& c) {
        auto unheard = [&](const std::string& hex) {
            timeline.record("unheard", c.account, std::to_string(c.id) + " " + hex);
        };
        while (!c.input.empty()) {
            if (!markerAt(c.input, 0)) {
                if (c.input.size() == 1 && static_cast<unsigned char>(c.input[0]) == 0x95) {
                    break;
                }
                std::size_t next = 1;
                while (next < c.input.size() && !markerAt(c.input, next)) {
                    ++next;
                }
                unheard(codec::bytesToHex(c.input.substr(0, next)));
                c.input.erase(0, next);
                continue;
            }
            if (c.input.size() < kHeaderSize) {
                break;
            }
            const ZoneHeader header = readHeader(c.input);
            if (header.length > kMaxLength) {
                unheard(codec::bytesToHex(c.input.substr(0, 2)));
                c.input.erase(0, 2);
                continue;
            }
            const std::size_t total = kHeaderSize + header.length;
            if (c.input.size() < total) {
                break;
            }
            const std::string bytes = c.input.substr(0, total);
            c.input.erase(0, total);
            unheard(recordedHex(bytes, header));
            const ZonePacket packet{header.module, header.command, header.account, header.param,
                                    bytes.substr(kHeaderSize)};
            if (c.cycles.packet(packet, true)) {
                timeline.record("violation", c.account,
                                "battle packets into a silent connection for a third cycle (connection " +
                                    std::to_string(c.id) + "): two unanswered cycles call for a reconnect");
            }
        }
        // Judged as incomplete only once the connection is heard again.
        if (c.input.empty()) {
            c.partialSince.reset();
        } else if (!c.partialSince) {
            c.partialSince = Clock::now();
        }
    };

    auto receiveUnheard = [&](Connection& c) {
        char buffer[4096];
        for (;;) {
            const ssize_t got = recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) {
                const std::string bytes(buffer, static_cast<std::size_t>(got));
                if (c.gatewayDone) {
                    c.input += bytes;
                    frameUnheard(c);
                } else {
                    timeline.record("unheard", c.account, std::to_string(c.id) + " " + codec::bytesToHex(bytes));
                }
                continue;
            }
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                kill(c);
            }
            break;
        }
    };

    auto receive = [&](Connection& c) {
        if (c.silence != Silence::None) {
            receiveUnheard(c);
            return;
        }
        char buffer[4096];
        char control[CMSG_SPACE(sizeof(timespec))];
        for (;;) {
            iovec vector{buffer, std::min(sizeof buffer, wanted(c))};
            msghdr message{};
            message.msg_iov = &vector;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t got = recvmsg(c.fd, &message, MSG_DONTWAIT);
            if (got > 0) {
                std::optional<std::chrono::nanoseconds> stamp;
                for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
                    if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_TIMESTAMPNS) {
                        timespec time{};
                        std::memcpy(&time, CMSG_DATA(header), sizeof time);
                        stamp = sinceEpoch(time);
                    }
                }
                // Never later than now: a packet cannot have arrived after it was read.
                c.stamp = std::min(steadyOf(stamp ? *stamp : wallClock()), Clock::now());
                c.input.append(buffer, static_cast<std::size_t>(got));
                readPackets(c, Clock::now());
                if (c.dead) {
                    break;
                }
                continue;
            }
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                kill(c);
            }
            break;
        }
    };

    // Starts the next write of a connection: one reply, or with gateway delivery now and then two
    // replies in one write or one reply in two writes.
    auto beginWrite = [&](Connection& c, Clock::time_point now) {
        auto take = [&] {
            const ZonePacket packet = c.queue.front();
            c.queue.pop_front();
            std::string bytes = packet.bytes();
            if (timeline.keeps("sent")) {
                timeline.record("sent", std::to_string(packet.account), codec::bytesToHex(bytes));
            }
            return bytes;
        };
        c.writing = take();
        c.splitAt = 0;
        const unsigned pattern = m_options.gatewayDelivery ? c.replies % 3 : 0;
        if (pattern == 1 && !c.queue.empty()) {
            c.writing += take();
        } else if (pattern == 2) {
            // Cut inside the header one time, inside the payload the next.
            const std::size_t cut = (c.replies / 3) % 2 == 0 ? kHeaderSize / 2 : c.writing.size() / 2 + 1;
            c.splitAt = std::min(cut, c.writing.size() - 1);
        }
        ++c.replies;
        c.nextSend = now + spacing;
    };

    auto flush = [&](Connection& c, Clock::time_point now) {
        while (!c.dead) {
            if (c.writing.empty()) {
                if (c.queue.empty() || now < c.nextSend) {
                    return;
                }
                beginWrite(c, now);
            }
            if (now < c.resume) {
                return;
            }
            const std::size_t chunk = c.splitAt > 0 ? c.splitAt : c.writing.size();
            const ssize_t sent = send(c.fd, c.writing.data(), chunk, MSG_NOSIGNAL);
            if (sent > 0) {
                c.writing.erase(0, static_cast<std::size_t>(sent));
                if (c.splitAt > 0) {
                    c.splitAt -= static_cast<std::size_t>(sent);
                    if (c.splitAt == 0) {
                        c.resume = now + kSplitPause;
                    }
                }
                continue;
            }
            if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                kill(c);
            }
            return;
        }
    };

    // What the client writes after a drop, until it closes its end or the watch is over.
    auto readLingering = [&](Lingering& l) {
        char buffer[4096];
        for (;;) {
            const ssize_t got = recv(l.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) {
                char since[32];
                std::snprintf(since, sizeof since, " %.1f ", millisecondsBetween(l.since, Clock::now()));
                timeline.record("after-drop", l.account,
                                std::to_string(l.id) + since +
                                    codec::bytesToHex(std::string(buffer, static_cast<std::size_t>(got))));
                continue;
            }
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                l.over = true;
            }
            break;
        }
    };
    auto closeLingering = [&](std::map<int, Lingering>::iterator it) {
        arm(it->first, it->second.armed, std::nullopt);
        close(it->second.fd);
        lingering.erase(it);
    };

    // A connection whose time has come or that has room to write again: a partial packet gone stale
    // is judged, what is due is written, and its next time is set.
    auto service = [&](Connection& c, Clock::time_point later) {
        if (c.silence == Silence::None) {
            if (c.partialSince && later - *c.partialSince >= incomplete && !c.dead) {
                const ZoneHeader header = readHeader(c.input);
                if (c.input.size() >= kHeaderSize) {
                    violation(c, commandName(header.module, header.command) + " has length field " +
                                     std::to_string(header.length) + " but " +
                                     std::to_string(c.input.size() - kHeaderSize) + " payload bytes");
                    onPacket(c, c.input, Arrival{c.stamp, std::min(c.quiet, c.stamp), c.packets++}, false);
                } else {
                    violation(c, "an incomplete packet: " + codec::bytesToHex(c.input));
                }
                c.input.clear();
                c.partialSince.reset();
            }
            if (!stalled) {
                flush(c, later);
            }
        }
        reschedule(c, later);
    };

    // Closes a connection that ended (by either side) and tells the game.
    auto bury = [&](int id, Clock::time_point later) {
        auto it = connections.find(id);
        if (it == connections.end()) {
            return;
        }
        Connection& c = it->second;
        arm(c.id, c.armed, std::nullopt);
        if (c.blackHole) {
            setBlackHole(c.fd, false);
        }
        if (c.dropped == CloseMode::Reset) {
            const linger abort{1, 0};
            setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            close(c.fd);
        } else if (c.dropped == CloseMode::Fin) {
            // What waited unread came before the drop; what comes after the end of the stream
            // was written after it.
            char drain[4096];
            while (recv(c.fd, drain, sizeof drain, MSG_DONTWAIT) > 0) {
            }
            shutdown(c.fd, SHUT_WR);
            if (c.watchingOut) {
                epoll_event event{EPOLLIN, {.u64 = static_cast<std::uint64_t>(id)}};
                epoll_ctl(m_epoll, EPOLL_CTL_MOD, c.fd, &event);
            }
            Lingering& l =
                lingering.emplace(id, Lingering{id, c.fd, c.account, later, false, std::nullopt}).first->second;
            arm(id, l.armed, later + afterDropWatch);
        } else {
            close(c.fd);
        }
        timeline.record("disconnect", c.account, std::to_string(id));
        connections.erase(it);
        enqueue(game.disconnected(id));
    };

    auto accept = [&](Clock::time_point arrived) {
        for (;;) {
            const int fd = accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                break;
            }
            const int yes = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &yes, sizeof yes);
            Connection c;
            c.id = nextId++;
            c.fd = fd;
            c.nextSend = arrived;
            c.resume = arrived;
            // Bytes that waited since the connect are stamped before this; a packet's earliest
            // arrival is never later than its stamp.
            c.quiet = arrived;
            epoll_event event{EPOLLIN, {.u64 = static_cast<std::uint64_t>(c.id)}};
            if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) != 0) {
                close(fd);
                continue;
            }
            game.connected(c.id, arrived);
            timeline.record("connect", "", std::to_string(c.id));
            connections.emplace(c.id, std::move(c));
        }
    };

    epoll_event events[kEventsAtOnce];
    std::vector<int> writable;
    std::vector<int> due;
    while (!m_stopping) {
        // How long to sleep: until the next timer, the next chatter or a planned drop.
        const Clock::time_point now = Clock::now();
        std::optional<Clock::time_point> next = game.nextTick();
        auto sooner = [&](Clock::time_point t) {
            if (!next || t < *next) {
                next = t;
            }
        };
        if (!timers.empty()) {
            sooner(timers.begin()->first);
        }
        for (const PendingDrop& pending : pendingDrops) {
            if (pending.fault.at) {
                sooner(*pending.fault.at);
            }
        }
        int timeout = 500;
        if (next) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*next - now).count() + 1;
            timeout = static_cast<int>(std::clamp<long long>(wait, 0, 500));
        }

        const int ready = epoll_wait(m_epoll, events, kEventsAtOnce, timeout);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (m_stopping) {
            break;
        }
        const Clock::time_point arrived = Clock::now();
        stalled = m_world.readScenario([](const Scenario& s) { return s.stalls.zone; });
        applyFaults(arrived);
        writable.clear();
        for (int i = 0; i < ready; ++i) {
            const std::uint64_t tag = events[i].data.u64;
            const std::uint32_t what = events[i].events;
            if (tag == kWakeTag) {
                char drain[64];
                while (read(m_wake[0], drain, sizeof drain) > 0) {
                }
                continue;
            }
            if (tag == kListenerTag) {
                accept(arrived);
                continue;
            }
            const int id = static_cast<int>(tag);
            if (auto it = connections.find(id); it != connections.end()) {
                Connection& c = it->second;
                if (what & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
                    receive(c);
                    reschedule(c, Clock::now());
                }
                if (what & EPOLLOUT) {
                    writable.push_back(id);
                }
            } else if (auto l = lingering.find(id); l != lingering.end() && (what & (EPOLLIN | EPOLLHUP | EPOLLERR))) {
                readLingering(l->second);
                if (l->second.over) {
                    closeLingering(l);
                }
            }
        }

        const Clock::time_point later = Clock::now();
        enqueue(game.tick(later));
        // Taken before any is served: serving one sets its next time, which may be due at once.
        due.clear();
        for (auto it = timers.begin(); it != timers.end() && it->first <= later; ++it) {
            due.push_back(it->second);
        }
        for (const int id : writable) {
            due.push_back(id);
        }
        for (const int id : due) {
            if (auto it = connections.find(id); it != connections.end()) {
                service(it->second, later);
            } else if (auto l = lingering.find(id); l != lingering.end() && l->second.armed <= later) {
                closeLingering(l);
            }
        }
        // Burying one may end no other, but it may queue replies for the others of its scene.
        for (std::size_t i = 0; i < dying.size(); ++i) {
            bury(dying[i], later);
        }
        dying.clear();
    }
    for (auto& [id, c] : connections) {
        close(c.fd);
    }
    for (const auto& [id, l] : lingering) {
        close(l.fd);
    }
}

} // namespace tavrel::sandbox
