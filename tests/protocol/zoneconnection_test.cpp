/*
 * Exercises zone connections over real loopback TCP, first on their own and then beneath a whole
 * protocol session. A test opens a connection to an in-process server, the server collects the raw
 * bytes it is sent, and scripted replies or closes travel back. Client and server share one thread
 * and its event loop, so bytes move only while a wait is spinning that loop. That is why checks on
 * the far side come after a wait with a deadline. Packet timing hangs on a virtual clock, while
 * socket deadlines are in real time.
 */
#include "protocol/zoneconnection.h"

#include "protocol/protocolsession.h"
#include "protocolfixture.h"

#include <QCoroTask>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#ifdef __linux__
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace tavrel::test {
namespace {

// A zone server on the loopback interface that collects what each client sends.
class LocalServer {
public:
    // Accepted sockets are children of the QTcpServer and are never deleted here. Each one takes
    // the next index in both vectors, so received[i] holds what clients[i] sent, in order of
    // acceptance.
    LocalServer()
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* client = m_server.nextPendingConnection()) {
                clients.push_back(client);
                received.emplace_back();
                const std::size_t index = clients.size() - 1;
                // The slot captures the index, not a reference into received, because a later
                // client can make the vector reallocate.
                QObject::connect(client, &QTcpSocket::readyRead,
                                 [this, client, index] { received[index] += client->readAll().toStdString(); });
            }
        });
    }
    std::uint16_t port() const { return m_server.serverPort(); }
    bool waitForClients(std::size_t count)
    {
        return QTest::qWaitFor([&] { return clients.size() >= count; }, 5000);
    }
    // The size test comes first because the client may not have been accepted yet, and
    // received[client] would then be out of range. The count is a minimum, so a caller that wants
    // an exact stream compares the contents afterwards.
    bool waitForBytes(std::size_t client, std::size_t count)
    {
        return QTest::qWaitFor([&] { return received.size() > client && received[client].size() >= count; }, 5000);
    }

    std::vector<QTcpSocket*> clients;
    std::vector<std::string> received;

private:
    // Declared last so that it is destroyed first: its child sockets go while the vectors their
    // slots write to still exist.
    QTcpServer m_server;
};

// Blocks by running the event loop until the open task finishes, which also keeps the address
// string alive for the whole coroutine.
bool openNow(ZoneConnection& connection, const std::string& address, std::uint16_t port)
{
    return QCoro::waitFor(connection.open(address, port));
}

TEST(ZoneConnection, SendsWholePacketsAndFramesWhatArrives)
{
    LocalServer server;
    std::vector<std::string> packets;
    VirtualClock clock;
    ZoneConnection connection(clock,
                              [&](const PacketView& packet) { packets.push_back(codec::bytesToHex(packet.bytes())); });
    ASSERT_TRUE(openNow(connection, "127.0.0.1", server.port()));
    ASSERT_TRUE(server.waitForClients(1));

    // Large enough that one write need not arrive as one read, so the server adds up pieces until
    // it has 5 + 100000 bytes. The comparison then shows that both sends arrived whole and in
    // order.
    const std::string big(100000, 'x');
    connection.send("hello");
    connection.send(big);
    ASSERT_TRUE(server.waitForBytes(0, 5 + big.size()));
    EXPECT_EQ(server.received[0], "hello" + big);

    const std::string first = packetHex("9527000000030004", "0000000000000039");
    const std::string second = packetHex("95270000000B0069", "00000000");
    const std::string third = packetHex("95270000000B0004", "0003000200");
    const std::string bytes = codec::hexToBytes(first + second + third);
    // Two whole packets and a third lacking its last three bytes go out together. The first two
    // must be delivered at once and the third kept back; the three bytes sent later complete it.
    server.clients[0]->write(bytes.substr(0, bytes.size() - 3).data(), static_cast<qint64>(bytes.size() - 3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return packets.size() == 2; }, 5000));
    server.clients[0]->write(bytes.substr(bytes.size() - 3).data(), 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return packets.size() == 3; }, 5000));
    EXPECT_EQ(packets, (std::vector<std::string>{first, second, third}));
}

TEST(ZoneConnection, SendsNothingWhenNotConnected)
{
    VirtualClock clock;
    ZoneConnection connection(clock);
    EXPECT_FALSE(connection.isConnected());
    // There is no peer to observe, so the test passes if the call simply returns.
    connection.send("ignored");
}

TEST(ZoneConnection, FailsOnARefusedOrInvalidAddress)
{
    std::uint16_t closedPort = 0;
    {
        // The probe borrows a free port from the system and gives it up at the end of the block.
        // Nobody listens there afterwards, so the connect is refused straight away and does not
        // have to time out.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    VirtualClock clock;
    ZoneConnection connection(clock);
    EXPECT_FALSE(openNow(connection, "127.0.0.1", closedPort));
    EXPECT_FALSE(openNow(connection, "zone.example", 443)); // not an IPv4 address
    EXPECT_FALSE(connection.isConnected());
}

TEST(ZoneConnection, AReconnectClosesTheOldConnection)
{
    LocalServer server;
    VirtualClock clock;
    ZoneConnection connection(clock);
    ASSERT_TRUE(openNow(connection, "127.0.0.1", server.port()));
    // No close() in between: opening again must itself drop the first socket. The server then sees
    // client 0 disconnect, and the "x" sent next may reach client 1 only.
    ASSERT_TRUE(openNow(connection, "127.0.0.1", server.port()));
    ASSERT_TRUE(server.waitForClients(2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.clients[0]->state() == QAbstractSocket::UnconnectedState; }, 5000));
    connection.send("x");
    ASSERT_TRUE(server.waitForBytes(1, 1));
    EXPECT_EQ(server.received[0], "");
}

class SessionOverTcp : public ::testing::Test {
protected:
    SessionOverTcp()
        : session(config, owners, names, settings, clock, output, web,
                  ProtocolHooks{[this] { ++ended; }, [] {}, [](const PacketView&) {}})
    {
        // The session is already built when these are set, and the tests fill in zonePort later
        // still. They count on the session reading the config when it connects, not when it is
        // constructed.
        config.zoneAddress = "127.0.0.1";
        config.zoneHostName = "zone.test";
        owners.session.setCredentials({"123456", std::string(64, 'k'), ""});
    }

    Config config;
    ProtocolOwners owners;
    NameTables names;
    Settings settings;
    VirtualClock clock;
    FakeOutput output;
    FakeWebClient web;
    // Declared after everything it is handed, so it is constructed after those objects and
    // destroyed before them.
    ProtocolSession session;
    int ended = 0;
};

TEST_F(SessionOverTcp, LogsInAndAnswersABattleOver)
{
    LocalServer server;
    config.zonePort = server.port();
    QCoro::waitFor(session.connectToZone());
    // 125 bytes in all. The first 16 are the "tgw_l7_forward" line with its line break, 9 is the
    // length of "zone.test", and the last 86 are the login packet.
    const std::size_t handshakeSize = 16 + 6 + 9 + 8 + 86; // gateway header, login
    ASSERT_TRUE(server.waitForBytes(0, handshakeSize));
    EXPECT_EQ(server.received[0].substr(0, 16), "tgw_l7_forward\r\n");
    // The login starts at byte 39. Its first 24 bytes carry account 123456 as 0001E240 and the
    // payload length 0x42, which is 66: the two bytes 08BE and the 64-character key, whose first
    // two letters end the slice.
    EXPECT_EQ(codec::bytesToHex(server.received[0].substr(handshakeSize - 86, 24)),
              "95270000000300010001E240000000000000004208BE" + codec::bytesToHex("kk"));

    const std::string over = codec::hexToBytes(packetHex("95270000000B0004", "0003000200"));
    server.clients[0]->write(over.data(), static_cast<qint64>(over.size()));
    // The battle-over packet must draw 48 more bytes from the session, on the same connection as
    // the login.
    ASSERT_TRUE(server.waitForBytes(0, handshakeSize + 24 + 24));
    EXPECT_TRUE(session.battleReports().battleOver());
    EXPECT_EQ(ended, 0);
}

TEST_F(SessionOverTcp, AFullRoomLogsInAgainOnANewConnection)
{
    LocalServer server;
    config.zonePort = server.port();
    QCoro::waitFor(session.connectToZone());
    const std::size_t handshakeSize = 16 + 6 + 9 + 8 + 86;
    ASSERT_TRUE(server.waitForBytes(0, handshakeSize));

    Payload full(30);
    full.hex(10, "D2D1C2FA");
    // The full-room reply and a packet behind it in the same read: the packet belongs to the old
    // connection and is dropped with it.
    const std::string bytes =
        codec::hexToBytes(packetHex("9527000000030001", full.str()) + packetHex("95270000000B0004", "0003000200"));
    server.clients[0]->write(bytes.data(), static_cast<qint64>(bytes.size()));
    // A complete second handshake on client 1 shows that the session reconnected and logged in by
    // itself. Waiting for it first also means the old connection's leftovers have had their chance
    // to be handled before battleOver() is checked.
    ASSERT_TRUE(server.waitForBytes(1, handshakeSize));
    EXPECT_EQ(server.received[1].substr(0, 16), "tgw_l7_forward\r\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.clients[0]->state() == QAbstractSocket::UnconnectedState; }, 5000));
    EXPECT_FALSE(session.battleReports().battleOver());
    EXPECT_EQ(output.statuses, std::vector<std::string>{gbk("房间已满，正在重新尝试。")});
    EXPECT_TRUE(session.connection()->isConnected());
}

TEST_F(SessionOverTcp, AServerFoundSilentIsGivenUpAsOneThatClosedTheConnection)
{
    LocalServer server;
    config.zonePort = server.port();
    QCoro::waitFor(session.connectToZone());
    ASSERT_TRUE(server.waitForClients(1));
    std::vector<LossCause> causes;
    QObject::connect(session.connection(), &ZoneConnection::lost,
                     [&](LossCause cause, const QString&) { causes.push_back(cause); });
    // Two battle cycles that heard nothing at all.
    BattleReports& reports = session.battleReports();
    // The loss is checked right after this loop with no wait between, so the last silent cycle
    // must report it and close the connection synchronously.
    for (int cycle = 0; cycle < BattleReports::kUnansweredInRow; ++cycle) {
        reports.cycleBegan();
        reports.cycleEnded();
    }
    EXPECT_EQ(causes, std::vector<LossCause>{LossCause::Unanswered});
    EXPECT_FALSE(session.connection()->isConnected());
    // Closed at once: the server sees its end, and nothing more is written.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.clients[0]->state() == QAbstractSocket::UnconnectedState; }, 5000));
    const std::size_t received = server.received[0].size();
    session.sender().send(requests::keepAlive());
    // Gives a stray write or a second loss report time to show up; without the wait the two checks
    // below would pass too early.
    QTest::qWait(50);
    EXPECT_EQ(server.received[0].size(), received);
    EXPECT_EQ(causes.size(), 1u);
}

TEST_F(SessionOverTcp, AFailedConnectTellsThePlayerAndEnds)
{
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        config.zonePort = probe.serverPort();
    }
    // The refused connect has to end in exactly one message box and one call of the ended hook,
    // both done by the time the task returns.
    QCoro::waitFor(session.connectToZone());
    ASSERT_EQ(output.messages.size(), 1u);
    EXPECT_EQ(output.messages[0].text, gbk("与服务器连接失败"));
    EXPECT_EQ(output.messages[0].caption, gbk("提示"));
    EXPECT_EQ(ended, 1);
}

} // namespace
} // namespace tavrel::test

namespace tavrel::test {
namespace {

// What a connection reported about its loss.
struct Losses {
    std::vector<LossCause> causes;
    // The slot keeps the address of this object, so it must not be copied or moved once it is
    // watching.
    void watch(ZoneConnection& connection)
    {
        QObject::connect(&connection, &ZoneConnection::lost,
                         [this](LossCause cause, const QString&) { causes.push_back(cause); });
    }
};

TEST(ZoneConnectionLoss, TheServersCloseOrResetIsReportedOnceAndNothingIsWrittenAfter)
{
    struct Case {
        const char* name;
        std::function<void(QTcpSocket*)> end;
    };
    const Case cases[] = {
        {"an orderly close", [](QTcpSocket* client) { client->disconnectFromHost(); }},
        {"a reset",
         [](QTcpSocket* client) {
             client->setSocketOption(QAbstractSocket::KeepAliveOption, 0);
             // abort() drops the socket at once, whereas disconnectFromHost() in the other case
             // closes it in an orderly way. How the end shows on the client side is up to the TCP
             // stack, so the last check accepts either cause.
             client->abort();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalServer server;
        VirtualClock clock;
        ZoneConnection connection(clock);
        Losses losses;
        losses.watch(connection);
        ASSERT_TRUE(openNow(connection, "127.0.0.1", server.port()));
        ASSERT_TRUE(server.waitForClients(1));
        c.end(server.clients[0]);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !losses.causes.empty(); }, 5000));
        EXPECT_FALSE(connection.isConnected());
        // Sending into the dead connection must not raise a second report; the short wait lets a
        // late one arrive before the count is checked.
        connection.send("after");
        QTest::qWait(50);
        EXPECT_EQ(losses.causes.size(), 1u);
        EXPECT_TRUE(losses.causes[0] == LossCause::ServerClosed || losses.causes[0] == LossCause::SocketError);
    }
}

TEST(ZoneConnectionLoss, ClosingOrReplacingItIsNoLoss)
{
    LocalServer server;
    VirtualClock clock;
    ZoneConnection connection(clock);
    Losses losses;
    losses.watch(connection);
    ASSERT_TRUE(openNow(connection, "127.0.0.1", server.port()));
    ASSERT_TRUE(openNow(connection, "127.0.0.1", server.port())); // replaces the first
    ASSERT_TRUE(server.waitForClients(2));
    connection.close();
    // Both sockets have been shut from this side by now. The wait lets their disconnect signals
    // through, and none of them may be reported as a loss.
    QTest::qWait(100);
    EXPECT_TRUE(losses.causes.empty());
}

TEST(ZoneConnectionLoss, ASilentPeerIsProbedAndUnacknowledgedDataHasALimit)
{
#ifdef __linux__
    LocalServer server;
    VirtualClock clock;
    ZoneConnection connection(clock);
    ASSERT_TRUE(openNow(connection, "127.0.0.1", server.port()));
    // The connection does not hand out its socket, so the test relies on the socket being its
    // child object.
    auto* socket = connection.findChild<QTcpSocket*>();
    ASSERT_NE(socket, nullptr);
    const auto descriptor = static_cast<int>(socket->socketDescriptor());
    const auto option = [descriptor](int level, int name) {
        // Starts at -1, a value that none of the expectations below accepts, so a failed
        // getsockopt cannot pass for a right setting.
        int value = -1;
        socklen_t size = sizeof value;
        EXPECT_EQ(::getsockopt(descriptor, level, name, &value, &size), 0);
        return value;
    };
    EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    // Found within 45 s: probes after 10 s of quiet, and nothing left unacknowledged past 25 s,
    // while the keep-alive packet is sent every 10 s.
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 10);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 5);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_USER_TIMEOUT), 25000);
    // TCP_USER_TIMEOUT is in milliseconds and TCP_KEEPIDLE in seconds, hence the division: 10 +
    // 25000 / 1000 = 35, within the 45.
    EXPECT_LE(option(IPPROTO_TCP, TCP_KEEPIDLE) + option(IPPROTO_TCP, TCP_USER_TIMEOUT) / 1000, 45);
#else
    GTEST_SKIP() << "the probe settings are Linux's";
#endif
}

} // namespace
} // namespace tavrel::test
