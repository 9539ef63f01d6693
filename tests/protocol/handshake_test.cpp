/*
 * Tests the login conversation: connecting to the zone, sending the gateway header and the login,
 * and acting on the reply, which leads to a reconnect, to nothing, or to the first requests and a
 * keep-alive. Connects, sends, pauses and both callbacks go into one timeline, so the tests can
 * compare their exact order. Time passes only when a test advances the virtual clock. The
 * character and pet requests go out once per handshake and only after the session has a login
 * account, whether the welcome or a page visit asks for them.
 */
#include "protocol/handshake.h"

#include "protocolfixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace tavrel::test {
namespace {

const std::string kKey(64, 'k');
// The port in this header stays 443 although the fixture sets zonePort to 8443, so only the
// connect uses the configured port.
const std::string kGateway = "7467775F6C375F666F72776172640D0A486F73743A20" // tgw_l7_forward CR LF "Host: "
                             "7A6F6E652E74657374"                           // zone.test
                             "3A3434330D0A0D0A";                            // :443 CR LF CR LF
// The header is 20 bytes: eight up to the code, then account, another word and the payload length,
// four bytes each. The length 0x42 is 66, two bytes plus the 64 of the key. kKey has to be defined
// above, as constants of one file are initialized in order.
const std::string kLogin = "95270000000300010001E240000000000000004208BE" + codec::bytesToHex(kKey);
const std::string kEnterScene = "95270000000300030001E2400000000000000002000D";
const std::string kKeepAlive = "95270000000300330001E2400000000000000000";
const std::string kCharacterRequest = "95270000000300150001E2400000001C000000040001E240";
const std::string kPetRequest = "95270000000B00690001E240000000000000000400000000";

class HandshakeTest : public ::testing::Test {
protected:
    HandshakeTest()
        : sender(session, link), connector(link),
          handshake(
              config, session, position, names, clock, output, sender, connector,
              [this] { link.timeline.push_back("event claim"); }, [this] { link.timeline.push_back("end program"); })
    {
        // The handshake already exists when these values are set, so it must read the config when
        // it connects and not keep what it saw when it was built.
        config.zoneAddress = "10.1.2.3";
        config.zonePort = 8443;
        config.zoneHostName = "zone.test";
        session.setCredentials({"123456", kKey, ""});
        // Each entry reads =id-name-, with the id in decimal: 72 is the 0x0048 of the login
        // replies.
        names.setMapNames(gbk("=13-新手村-=72-竞技场大厅-"));
        link.attach(clock);
    }

    // A login reply: map id at payload 8, the full and too-frequent markers where asked.
    static std::string reply(const char* mapHex, bool full = false, bool tooFrequent = false)
    {
        // The fields do not overlap: the map id takes payload bytes 8 and 9, the full marker 10 to
        // 13 and the too-frequent marker 22 to 25.
        Payload payload(30);
        payload.hex(8, mapHex);
        if (full) {
            payload.hex(10, "D2D1C2FA");
        }
        if (tooFrequent) {
            payload.hex(22, "C6B5B7B1");
        }
        return packetHex("9527000000030001", payload.str(), "0001E240");
    }

    Config config;
    Session session;
    NameTables names;
    MapPosition position;
    VirtualClock clock;
    RecordingLink link;
    FakeOutput output;
    PacketSender sender;
    FakeConnector connector;
    Handshake handshake;
    // Declared last and so destroyed first, while the handshake and the clock are still there.
    JobScope jobs{clock};
};

TEST_F(HandshakeTest, ConnectSendsTheGatewayHeaderThenTheLogin)
{
    jobs.run(handshake.connectToZone());
    EXPECT_EQ(link.timeline, (std::vector<std::string>{"connect 10.1.2.3:8443", "send " + kGateway, "send " + kLogin}));
    // 20 bytes of header and 66 of payload.
    EXPECT_EQ(codec::hexToBytes(kLogin).size(), 86u);
    EXPECT_TRUE(output.messages.empty());
}

TEST_F(HandshakeTest, AFailedConnectTellsThePlayerAndEndsTheProgram)
{
    connector.succeeds = false;
    jobs.run(handshake.connectToZone());
    // ASSERT stops the test here, because messages[0] must not be read from an empty list.
    ASSERT_EQ(output.messages.size(), 1u);
    EXPECT_EQ(output.messages[0].text, gbk("与服务器连接失败"));
    EXPECT_EQ(output.messages[0].caption, gbk("提示"));
    EXPECT_EQ(link.timeline, (std::vector<std::string>{"connect 10.1.2.3:8443", "end program"}));
}

TEST_F(HandshakeTest, AFullRoomReconnectsAtOnce)
{
    // Both markers are set, which shows that a full room is checked before too frequent.
    EXPECT_EQ(handshake.onLoginReply(HexPacket(reply("0048", true, true))), LoginOutcome::RoomFull);
    EXPECT_EQ(output.statuses, std::vector<std::string>{gbk("房间已满，正在重新尝试。")});
    EXPECT_EQ(link.timeline, (std::vector<std::string>{"connect 10.1.2.3:8443", "send " + kGateway, "send " + kLogin}));
    // A refused login must not leave an account behind, or page visits would start sending
    // requests.
    EXPECT_FALSE(session.loginAccount());
}

TEST_F(HandshakeTest, TooFrequentStartsNothing)
{
    // The player sees the same status as for a full room, but there is no reconnect and no timer
    // is left waiting.
    EXPECT_EQ(handshake.onLoginReply(HexPacket(reply("0048", false, true))), LoginOutcome::TooFrequent);
    EXPECT_EQ(output.statuses, std::vector<std::string>{gbk("房间已满，正在重新尝试。")});
    EXPECT_TRUE(link.timeline.empty());
    EXPECT_TRUE(output.logLines.empty());
    EXPECT_EQ(clock.waiting(), 0u);
}

TEST_F(HandshakeTest, AWelcomeSetsTheMapAndSendsTheFirstRequests)
{
    EXPECT_EQ(handshake.onLoginReply(HexPacket(reply("0048"))), LoginOutcome::Welcomed);
    EXPECT_EQ(session.loginAccount(), 0x0001E240u);
    EXPECT_TRUE(position.isKnown());
    EXPECT_EQ(position.id(), 72);
    EXPECT_EQ(position.hexText(), "0048");
    EXPECT_EQ(position.idText(), "72");
    EXPECT_EQ(position.name(), gbk("竞技场大厅"));
    // The keep-alive runs up to its first pause before the event claim, so its loop starts inside
    // onLoginReply and does not hold up the requests after it.
    EXPECT_EQ(link.timeline,
              (std::vector<std::string>{"send " + kEnterScene, "send " + kKeepAlive, "pause 10000", "event claim",
                                        "send " + kCharacterRequest, "send " + kPetRequest}));
    const std::string welcome = gbk("欢迎使用岚桉奇林王国脱机辅助 祝你今天有个好心情  ^_^  您已成功登陆到游戏");
    EXPECT_EQ(output.statuses, std::vector<std::string>{welcome});
    EXPECT_EQ(output.logLines, std::vector<std::string>{welcome});
    link.timeline.clear();
    handshake.firstVisitRequests(4); // both asked for already
    EXPECT_TRUE(link.timeline.empty());
}

TEST_F(HandshakeTest, AnUnknownMapLeavesTheNameEmpty)
{
    // An old name is put in place first: 0x0063 is 99, which the name table lacks, and the name
    // must become empty and not stay "old".
    position.moveTo(72, "old");
    handshake.onLoginReply(HexPacket(reply("0063")));
    EXPECT_EQ(position.idText(), "99");
    EXPECT_EQ(position.name(), "");
}

TEST_F(HandshakeTest, RequestsAlreadySentAreNotRepeated)
{
    // Without a login account the visit below would send nothing and the welcome would still have
    // both requests to make.
    session.setLoginAccount(0x0001E240);
    handshake.firstVisitRequests(1);
    link.timeline.clear();
    handshake.onLoginReply(HexPacket(reply("0048")));
    EXPECT_EQ(link.sends(), (std::vector<std::string>{kEnterScene, kKeepAlive, kPetRequest}));
}

TEST_F(HandshakeTest, KeepAliveEveryTenSeconds)
{
    handshake.onLoginReply(HexPacket(reply("0048")));
    link.timeline.clear();
    // One millisecond short of the interval. The next step reaches 10 seconds, and the 20 seconds
    // after it bring the sends at 20 and 30, three in all.
    clock.advance(Milliseconds(9999));
    EXPECT_TRUE(link.timeline.empty());
    clock.advance(Milliseconds(1));
    clock.advance(Milliseconds(20000));
    EXPECT_EQ(link.timeline, (std::vector<std::string>{"send " + kKeepAlive, "pause 10000", "send " + kKeepAlive,
                                                       "pause 10000", "send " + kKeepAlive, "pause 10000"}));
    EXPECT_EQ(clock.elapsed(), Milliseconds(30000));
}

TEST_F(HandshakeTest, ASecondWelcomeKeepsOneKeepAliveChain)
{
    handshake.onLoginReply(HexPacket(reply("0048")));
    handshake.onLoginReply(HexPacket(reply("0048")));
    // Two chains would leave two timers waiting and double the keep-alives.
    EXPECT_EQ(clock.waiting(), 1u);
}

TEST_F(HandshakeTest, TheHandshakesEndStopsItsKeepAliveAtOnce)
{
    // Held by pointer so that the test can destroy it while its keep-alive is waiting. Both
    // callbacks are empty, so the welcome has to get past them.
    auto ending = std::make_unique<Handshake>(config, session, position, names, clock, output, sender, connector,
                                              nullptr, nullptr);
    ending->onLoginReply(HexPacket(reply("0048")));
    EXPECT_EQ(clock.waiting(), 1u);
    ending.reset();
    // Checked before time moves on: a timer left behind would later resume work for a handshake
    // that is gone.
    EXPECT_EQ(clock.waiting(), 0u);
    link.timeline.clear();
    clock.advance(Milliseconds(30000));
    EXPECT_TRUE(link.timeline.empty());
}

TEST_F(HandshakeTest, FirstVisitsAskOnceForWhatTheirPageShows)
{
    session.setLoginAccount(0x0001E240);
    struct Visit {
        int page;
        std::vector<std::string> sends;
    };
    // The visits build on each other. Page 1 uses up the character request, so page 4 only has the
    // pet request left, and its second visit sends nothing.
    const std::vector<Visit> visits = {
        {0, {}}, {3, {}}, {1, {kCharacterRequest}}, {1, {}}, {4, {kPetRequest}}, {2, {}}, {4, {}},
    };
    for (const auto& visit : visits) {
        SCOPED_TRACE(visit.page);
        link.timeline.clear();
        handshake.firstVisitRequests(visit.page);
        EXPECT_EQ(link.sends(), visit.sends);
    }
}

TEST_F(HandshakeTest, PageFourAsksForBoth)
{
    session.setLoginAccount(0x0001E240);
    handshake.firstVisitRequests(4);
    EXPECT_EQ(link.sends(), (std::vector<std::string>{kCharacterRequest, kPetRequest}));
}

TEST_F(HandshakeTest, VisitsBeforeTheWelcomeLeaveTheRequestsToIt)
{
    // A visit that comes too early must not mark the requests as sent, or the welcome would leave
    // them out.
    handshake.firstVisitRequests(4);
    EXPECT_TRUE(link.timeline.empty());
    handshake.onLoginReply(HexPacket(reply("0048")));
    EXPECT_EQ(link.sends(), (std::vector<std::string>{kEnterScene, kKeepAlive, kCharacterRequest, kPetRequest}));
}

// Connects only when the test says so, to let a second attempt overtake the first.
class ManualConnector final : public ZoneConnector {
public:
    QCoro::Task<bool> open(std::string, std::uint16_t) override
    {
        co_await Gate{this};
        co_return result;
    }
    void finish(bool value)
    {
        // Set before resuming, since each open() reads it as soon as it continues.
        result = value;
        // The list is moved out first because a resumed coroutine may call open() again and add to
        // waiting, which would upset a loop over it.
        auto pending = std::move(waiting);
        waiting.clear();
        for (auto handle : pending) {
            handle.resume();
        }
    }
    bool result = false;
    std::vector<std::coroutine_handle<>> waiting;

private:
    struct Gate {
        ManualConnector* connector;
        // Always suspends, so open() never finishes before finish() is called.
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) const { connector->waiting.push_back(handle); }
        void await_resume() const noexcept {}
    };
};

TEST_F(HandshakeTest, AnOvertakenConnectAttemptStaysSilent)
{
    ManualConnector manual;
    Handshake overtaken(config, session, position, names, clock, output, sender, manual, {},
                        [this] { link.timeline.push_back("end program"); });
    // Both attempts are now held in open(). finish() resumes the older one first, and it must send
    // nothing although its connect succeeded.
    jobs.run(overtaken.connectToZone());
    jobs.run(overtaken.connectToZone());
    manual.finish(true);
    // Only the newer attempt logs in.
    EXPECT_EQ(link.sends(), (std::vector<std::string>{kGateway, kLogin}));
    EXPECT_TRUE(output.messages.empty());
}

} // namespace
} // namespace tavrel::test
