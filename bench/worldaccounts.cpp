// The built-in world's zone server with N accounts signed in and standing in the castle's scene,
// as a program that plays many accounts keeps them: the time of one keep-alive there and back
// while the other accounts wait (`one`), and of a keep-alive from every account at once, per packet
// (`every`). Neither should grow with N: the server's one thread never looks at every connection
// for one packet. Loopback sockets, real time.
#include "sandbox/worldstate.h"
#include "sandbox/zoneserver.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tavrel::sandbox;

// A blocking zone client: sends packets, reads until a packet of a command comes.
class Client {
public:
    Client(std::uint16_t port, std::uint32_t account) : m_account(account)
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        const timeval patience{5, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        m_ok = connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() { close(m_fd); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void sendRaw(const std::string& bytes) { m_ok = m_ok && ::send(m_fd, bytes.data(), bytes.size(), 0) > 0; }
    void send(std::uint32_t module, std::uint16_t command, const std::string& payload, std::uint32_t param = 0)
    {
        sendRaw(ZonePacket{module, command, m_account, param, payload}.bytes());
    }
    // Reads until a packet of this command arrives, skipping others (scene events).
    void await(std::uint32_t module, std::uint16_t command);
    bool ok() const { return m_ok; }

private:
    int m_fd = -1;
    std::uint32_t m_account = 0;
    bool m_ok = false;
    std::string m_buffer;
};

void Client::await(std::uint32_t module, std::uint16_t command)
{
    char chunk[65536];
    while (m_ok) {
        while (m_buffer.size() >= kHeaderSize) {
            const ZoneHeader header = readHeader(m_buffer);
            if (m_buffer.size() < kHeaderSize + header.length) {
                break;
            }
            m_buffer.erase(0, kHeaderSize + header.length);
            if (header.module == module && header.command == command) {
                return;
            }
        }
        const ssize_t got = recv(m_fd, chunk, sizeof chunk, 0);
        m_ok = got > 0;
        if (m_ok) {
            m_buffer.append(chunk, static_cast<std::size_t>(got));
        }
    }
}

// A zone server and `count` accounts signed in and in the castle's scene.
struct Crowd {
    explicit Crowd(int count) : world(count), server(world, options())
    {
        if (!server.start()) {
            return;
        }
        for (int i = 0; i < count; ++i) {
            const auto account = static_cast<std::uint32_t>(kFirstExtraAccount + i);
            auto client = std::make_unique<Client>(server.port(), account);
            client->sendRaw("tgw_l7_forward\r\nHost: zone.tavrel.test:443\r\n\r\n");
            client->send(kModuleGeneral, 0x0001, "\x08\xBE" + world.issueGameKey(std::to_string(account)));
            client->await(kModuleGeneral, 0x0001);
            client->send(kModuleGeneral, 0x0003, std::string("\x00\x0D", 2));
            client->await(kModuleMonsters, 0x0004);
            clients.push_back(std::move(client));
        }
    }
    static ZoneOptions options()
    {
        ZoneOptions quick;
        quick.sceneChatter = false;
        quick.packetSpacingMs = 0;
        quick.checkPauses = false; // keep-alives back to back: measured, not judged
        return quick;
    }
    bool ok() const
    {
        for (const auto& client : clients) {
            if (!client->ok()) {
                return false;
            }
        }
        return !clients.empty();
    }

    WorldState world;
    ZoneServer server;
    std::vector<std::unique_ptr<Client>> clients;
};

void one(benchmark::State& state)
{
    Crowd crowd(static_cast<int>(state.range(0)));
    std::size_t next = 0;
    for (auto _ : state) {
        Client& client = *crowd.clients[next];
        next = (next + 1) % crowd.clients.size();
        client.send(kModuleGeneral, 0x0033, "");
        client.await(kModuleGeneral, 0x0033);
    }
    if (!crowd.ok()) {
        state.SkipWithError("a connection failed");
    }
}

void every(benchmark::State& state)
{
    Crowd crowd(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (auto& client : crowd.clients) {
            client->send(kModuleGeneral, 0x0033, "");
        }
        for (auto& client : crowd.clients) {
            client->await(kModuleGeneral, 0x0033);
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    if (!crowd.ok()) {
        state.SkipWithError("a connection failed");
    }
}

BENCHMARK(one)->Arg(1)->Arg(10)->Arg(100)->Arg(300)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(every)->Arg(1)->Arg(10)->Arg(100)->Arg(300)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
