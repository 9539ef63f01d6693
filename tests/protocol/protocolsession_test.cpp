/*
 * Drives a ProtocolSession without a network: tests pass received bytes to receive() and read the
 * effects from the owners, the link and the records of the hooks. Connection attempts, sent
 * packets and the hooks for ending the program and claiming the event share one timeline in
 * RecordingLink, so their order can be checked as well as their content. Map changes are collected
 * separately as hex text. The last test steps the session's BattleReports by hand through
 * cycleBegan() and cycleEnded() to find out when the server counts as silent.
 */
#include "protocol/protocolsession.h"

#include "protocolfixture.h"

#include <gtest/gtest.h>

namespace tavrel::test {
namespace {

class ProtocolSessionTest : public ::testing::Test {
protected:
    ProtocolSessionTest()
        : connector(link), session(config, owners, names, settings, clock, output, web,
                                   ProtocolHooks{[this] { link.timeline.push_back("end program"); },
                                                 [this] { link.timeline.push_back("event claim"); },
                                                 [this](const PacketView& packet) {
                                                     mapChanges.push_back(codec::bytesToHex(packet.bytes()));
                                                 }},
                                   link, connector)
    {
        config.resourceHost = "res.test";
        // The account 123456 is 0x1E240, which appears as 0001E240 in the packets the tests expect
        // to be sent.
        owners.session.setCredentials({"123456", std::string(64, 'k'), ""});
        names.setPetNames(gbk("[7小火龙]"));
    }

    Config config;
    ProtocolOwners owners;
    NameTables names;
    Settings settings;
    VirtualClock clock;
    RecordingLink link;
    FakeConnector connector;
    FakeOutput output;
    FakeWebClient web;
    std::vector<std::string> mapChanges;
    // Has to stay below the members handed to its constructor, because members are built in the
    // order of their declaration.
    ProtocolSession session;
    JobScope jobs{clock};
};

TEST_F(ProtocolSessionTest, PacketsOfOneReadAreAllDispatched)
{
    const std::string mapChange = packetHex("9527000000030004", "0000000000000039");
    Payload pets(32 + 84);
    pets.nibbles(8, "1").number(32, 7, 2).number(34, 5, 1);
    // Both packets arrive in one buffer. The first has 20 header bytes and 8 of payload, so the
    // second starts at byte 28.
    session.receive(codec::hexToBytes(mapChange + packetHex("95270000000B0069", pets.str())));
    EXPECT_EQ(mapChanges, std::vector<std::string>{mapChange});
    EXPECT_EQ(owners.pets.pets()[0].name, gbk("小火龙"));
}

TEST_F(ProtocolSessionTest, ABattleOverSplitAcrossReadsIsSeen)
{
    const std::string over = codec::hexToBytes(packetHex("95270000000B0004", "0003000200"));
    // The packet has 20 + 5 = 25 bytes. The first cut falls inside the header, and the second
    // leaves the last two payload bytes missing, so nothing may be reported before the third read.
    session.receive(over.substr(0, 7));
    session.receive(over.substr(7, 16));
    EXPECT_FALSE(session.battleReports().battleOver());
    session.receive(over.substr(23));
    EXPECT_TRUE(session.battleReports().battleOver());
    EXPECT_EQ(link.sends().size(), 2u);
}

TEST_F(ProtocolSessionTest, AWelcomeStartsTheAfterLoginWork)
{
    jobs.run(session.connectToZone());
    Payload reply(30);
    // 000D is the map id, 13 in decimal; it comes back as the payload of the request at t[3].
    reply.hex(8, "000D");
    session.receive(codec::hexToBytes(packetHex("9527000000030001", reply.str())));
    EXPECT_EQ(session.mapPosition().idText(), "13");
    const std::vector<std::string>& t = link.timeline;
    ASSERT_EQ(t.size(), 8u) << ::testing::PrintToString(t);
    EXPECT_EQ(t[0], "connect :443");
    EXPECT_EQ(t[3], "send 95270000000300030001E2400000000000000002000D");
    EXPECT_EQ(t[4], "send 95270000000300330001E2400000000000000000");
    EXPECT_EQ(t[5], "event claim");
    session.firstVisitRequests(4); // already asked after the login
    EXPECT_EQ(link.timeline.size(), 8u);
}

TEST_F(ProtocolSessionTest, TheChatSaysThroughTheSessionsSender)
{
    session.mapPosition().moveTo(0x48, {});
    EXPECT_TRUE(session.chat().say("hi"));
    // The payload is the map id 0048, then 0002, matching the two bytes of the text, then 6869 for
    // "hi": six bytes, as the length field 00000006 says.
    EXPECT_EQ(link.sends(), std::vector<std::string>{"95270000000300100001E2400000000000000006004800026869"});
}

TEST_F(ProtocolSessionTest, TwoBattleCyclesInARowThatHearNothingMeanTheServerIsGone)
{
    // Each cycle as what the server sends during it: "p" any packet, "r" a battle-over report, "w"
    // a welcome (a new connection).
    struct Case {
        const char* name;
        std::vector<std::string> cycles;
        int silentAfter; // the cycle (from 1) whose end finds the server gone; 0: never
    };
    const Case cases[] = {
        {"two cycles without a word", {"", ""}, 2},
        {"a battle lost while the server talks breaks the row", {"", "p", ""}, 0},
        {"the row starts again after an answer", {"p", "", ""}, 3},
        {"reported battles hear the report", {"r", "r", "r"}, 0},
        {"a new connection starts with nothing unanswered", {"", "w", ""}, 0},
    };
    jobs.run(session.connectToZone());
    Payload welcome(30);
    welcome.hex(8, "000D");
    // The order matters to the loop below, which picks index 0 for 'p', 1 for 'r' and 2 for 'w'.
    const std::string packets[] = {codec::hexToBytes(packetHex("9527000000030004", "00")),
                                   codec::hexToBytes(packetHex("95270000000B0004", "0003000200")),
                                   codec::hexToBytes(packetHex("9527000000030001", welcome.str()))};
    BattleReports& reports = session.battleReports();
    int cycle = 0;
    int silentAt = 0;
    // The counter is raised before cycleBegan(), so the signal stores the number of the cycle in
    // progress, and 0 is left if it was not emitted.
    QObject::connect(&reports, &BattleReports::serverSilent, [&] { silentAt = cycle; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session.receive(packets[2]); // each case on a fresh connection
        cycle = 0;
        silentAt = 0;
        for (const std::string& heard : c.cycles) {
            ++cycle;
            reports.cycleBegan();
            for (const char what : heard) {
                session.receive(packets[what == 'p' ? 0 : what == 'r' ? 1 : 2]);
            }
            // Ending a cycle returns whether a battle-over report came during it and also clears
            // that report, so battleOver() is false right afterwards even for "r".
            EXPECT_EQ(reports.cycleEnded(), heard == "r");
            EXPECT_FALSE(reports.battleOver()) << "the report is forgotten with its cycle";
        }
        EXPECT_EQ(silentAt, c.silentAfter);
    }
}

} // namespace
} // namespace tavrel::test
