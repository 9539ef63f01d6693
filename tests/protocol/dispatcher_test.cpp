/*
 * Tests how Dispatcher handles one received packet. The code in the header picks a handler, and
 * the fixture's handlers record their own name and the bytes they were given. After that come the
 * steps that search the packet itself: they set flags in BattleReports, send requests through
 * PacketSender to a recording link, or show a duration on the fake output. A login reply whose
 * outcome is not Welcomed ends the dispatch before the duration step. Cases looped inside one test
 * share the fixture's objects, so the loops clear or account for what the previous round left.
 */
#include "protocol/dispatcher.h"

#include "protocolfixture.h"

#include <gtest/gtest.h>

namespace tavrel::test {
namespace {

// Members are built in declaration order, so session, settings, reports, link and output must stay
// above sender and dispatcher, whose constructors take them. The handlers touch loginOutcome,
// calls and seen, declared further down; that works because they only run once a test dispatches.
class DispatcherTest : public ::testing::Test {
protected:
    DispatcherTest()
        : sender(session, link),
          dispatcher(session, settings, reports, sender, output,
                     PacketHandlers{
                         [this](const PacketView& packet) {
                             note("login", packet);
                             return loginOutcome;
                         },
                         [this](const PacketView& packet) { note("mapChange", packet); },
                         [this](const PacketView& packet) { note("monsters", packet); },
                         [this](const PacketView& packet) { note("pets", packet); },
                         [this](int kind, const PacketView& packet) { note("scene" + std::to_string(kind), packet); },
                         [this](const PacketView& packet) { note("character", packet); },
                     })
    {
        // 123456 is 0x0001E240, the account that appears in the requests expected after a battle.
        session.setCredentials({"123456", "", ""});
    }

    // Stores a hex copy of the bytes and not the view, because dispatch() passes a temporary
    // string that is gone once its statement ends.
    void note(const std::string& handler, const PacketView& packet)
    {
        calls.push_back(handler);
        seen.push_back(codec::bytesToHex(packet.bytes()));
    }
    void dispatch(const std::string& hex) { dispatcher.dispatchPacket(codec::hexToBytes(hex)); }

    Session session;
    Settings settings;
    BattleReports reports;
    RecordingLink link;
    FakeOutput output;
    PacketSender sender;
    Dispatcher dispatcher;
    // Read by the login handler on each call, so a test can change it between two packets.
    LoginOutcome loginOutcome = LoginOutcome::Welcomed;
    std::vector<std::string> calls;
    std::vector<std::string> seen;
};

struct Route {
    const char* header;
    bool sceneShown;
    // Names of the handlers expected to run, in order; empty means that none may run.
    std::vector<std::string> calls;
};

// Each route sends the same ten zero bytes as payload, so only the header and the scene setting
// can change the outcome. The number after "scene" is the kind the dispatcher passes along: code 3
// gives 0 and code 0x11 gives 4.
TEST_F(DispatcherTest, HandsEachCodeToItsHandler)
{
    const std::vector<Route> routes = {
        {"9527000000030001", false, {"login"}},
        {"9527000000030004", false, {"mapChange"}},
        {"95270000000F0004", false, {"monsters"}},
        {"95270000000B0069", false, {"pets"}},
        {"9527000000030015", false, {"character"}},
        {"9527000000030003", true, {"scene0"}},
        {"952700000003000D", true, {"scene1"}},
        {"952700000003000E", true, {"scene2"}},
        {"9527000000030011", true, {"scene4"}},
        {"9527000000030013", true, {"scene5"}},
        {"9527000000030003", false, {}}, // scene events only while 选择框2 is checked
        {"9527000000030011", false, {}},
        {"9527000000030006", true, {}}, // no handler
        {"95270000000B0003", true, {}},
        // Only the last digit of the module counts: module 0x13 reads as module 3.
        {"9527000000130004", false, {"mapChange"}},
    };
    for (const auto& route : routes) {
        SCOPED_TRACE(std::string(route.header) + (route.sceneShown ? " shown" : " hidden"));
        calls.clear();
        // Set after the dispatcher was built, so the dispatcher has to look at the current setting
        // for each packet.
        settings.setShowScenePlayers(route.sceneShown);
        const std::string hex = packetHex(route.header, "00000000000000000000");
        dispatch(hex);
        EXPECT_EQ(calls, route.calls);
        // A handler must get the whole packet, header included, exactly as it was dispatched.
        for (const auto& handed : seen) {
            EXPECT_EQ(handed, hex);
        }
        seen.clear();
    }
    // Routing alone sends nothing; none of these headers carries the battle-over code.
    EXPECT_TRUE(link.timeline.empty());
}

TEST_F(DispatcherTest, EndsAfterALoginReplyThatIsNoWelcome)
{
    // A login reply that also carries the duration pattern: after a welcome the later steps still
    // run, after a full room or a refusal they do not.
    const std::string hex = packetHex("9527000000030001", "00000000000000000E10");
    // The outcome is the only thing that differs between these packets and the last one. The
    // payload ends in 0x0E10, 3600 seconds, which is shown as one hour and zero minutes only after
    // the welcome.
    for (const auto outcome : {LoginOutcome::RoomFull, LoginOutcome::TooFrequent}) {
        loginOutcome = outcome;
        dispatch(hex);
    }
    EXPECT_TRUE(output.durations.empty());
    loginOutcome = LoginOutcome::Welcomed;
    dispatch(hex);
    EXPECT_EQ(output.durations, std::vector<std::string>{gbk("1时0分")});
}

TEST_F(DispatcherTest, BattleOverSetsTheFlagAndAsksForPetsAndCharacter)
{
    struct Case {
        std::string payload;
        bool over;
    };
    // The pattern has seven hex digits, so it can't fill whole bytes: in 0003000200 and 1003000200
    // it starts at the second digit of the first byte and ends with the fourth byte. In 0300020000
    // a zero in front would complete it, but the digit before the payload is the last one of the
    // length, 5.
    const std::vector<Case> cases = {
        {"0003000200", true},  // aligned
        {"1003000200", true},  // from the second digit of a byte, across the boundary
        {"0000000000", false}, // no 0030002
        {"0300020000", false}, // 0300020 is not it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        link.timeline.clear();
        // The flag stays set until it is cleared, so without this the two false cases would still
        // see the true one before them.
        reports.clearBattleOver();
        dispatch(packetHex("95270000000B0004", c.payload, "00000000"));
        EXPECT_EQ(reports.battleOver(), c.over);
        if (c.over) {
            // Pets are asked for first, then the character. Both requests carry account
            // 0x0001E240.
            EXPECT_EQ(link.sends(), (std::vector<std::string>{"95270000000B00690001E240000000000000000400000000",
                                                              "95270000000300150001E2400000001C000000040001E240"}));
        } else {
            EXPECT_TRUE(link.timeline.empty());
        }
    }
}

// The payload is one that counts as battle over under code B0004; under B0005 it must do nothing.
TEST_F(DispatcherTest, BattleOverNeedsItsCode)
{
    dispatch(packetHex("95270000000B0005", "0003000200"));
    EXPECT_FALSE(reports.battleOver());
    EXPECT_TRUE(link.timeline.empty());
}

TEST_F(DispatcherTest, TooFrequentBattlesMarkTheAccount)
{
    const std::string refusal = "B9FDD3DAC6B5B7B1A3ACD0A1B3E8CEEFC3C7D2B2BBE1C0DBB5C4C5B6A3A1";
    int raised = 0;
    // Without a context object Qt calls the lambda directly inside the emit, so raised is up to
    // date as soon as dispatch returns.
    QObject::connect(&reports, &BattleReports::tooFrequentReported, [&raised] { ++raised; });
    dispatch(packetHex("95270000000B0002", "00" + refusal)); // other code: nothing
    EXPECT_FALSE(reports.tooFrequent());
    dispatch(packetHex("95270000000B0001", "0000"));
    EXPECT_FALSE(reports.tooFrequent());
    // The code and the text are both needed: the packets before had only one of them each.
    dispatch(packetHex("95270000000B0001", "00" + refusal));
    EXPECT_TRUE(reports.tooFrequent());
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(output.statuses, std::vector<std::string>{gbk("您的账号已经封号")});

    // Every refusal is shown; the player is called only once.
    dispatch(packetHex("95270000000B0001", "00" + refusal));
    EXPECT_EQ(output.statuses.size(), 2u);
    EXPECT_EQ(raised, 1);
}

TEST_F(DispatcherTest, ShowsADurationWhateverTheCode)
{
    struct Case {
        const char* header;
        const char* lastBytes;
        const char* shown;
    };
    // Hours and minutes are rounded down and seconds dropped: 0x0E8D is 3725, which is 1 hour and
    // 125 seconds, so 2 minutes; 59 seconds show as zero minutes. 0xFFFF, the largest value two
    // bytes hold, is 65535 seconds: 18 hours and 735 seconds, so 12 minutes.
    const std::vector<Case> cases = {
        {"9527000000030006", "0E8D", "1时2分"}, // 3725 seconds
        {"95270000000B0069", "0E10", "1时0分"},
        {"9527000000030033", "003B", "0时0分"},
        {"9527000000030033", "FFFF", "18时12分"},
    };
    for (const auto& c : cases) {
        dispatch(packetHex(c.header, std::string("0000000000000000") + c.lastBytes, "00000000"));
        EXPECT_EQ(output.durations.back(), gbk(c.shown));
    }
    // One entry for each packet; reading only the last one above would miss a duration shown
    // twice.
    EXPECT_EQ(output.durations.size(), cases.size());
}

TEST_F(DispatcherTest, ShowsNoDurationForOtherHeaders)
{
    // Each packet breaks one condition: the first eight payload bytes are zero, the length is ten,
    // the header word before the length is zero, and the packet is long enough to hold all that.
    dispatch(packetHex("9527000000030006", "00000000000000010E10", "00000000"));     // payload byte 7 set
    dispatch(packetHex("9527000000030006", "000000000000000000000E10", "00000000")); // length 12
    dispatch(packetHex("9527000000030006", "0000000000000000", "00000000"));         // length 8
    dispatch(packetHex("9527000000030006", "00000000000000000E10", "00000000", "00000001"));
    dispatch(codec::hexToBytes("95270000")); // too short
    EXPECT_TRUE(output.durations.empty());
}

// The three rules that search a packet, as they read its hex text: the reference the dispatcher's
// byte searches must agree with.
struct HexTextRules {
    bool battleOver = false;
    bool tooFrequent = false;
    std::string duration; // empty: none

    explicit HexTextRules(const std::string& hex)
    {
        // Digits 11 to 15 are the last digit of the module and the four digits of the code. Text
        // under 16 digits gives an empty code, which matches neither rule.
        const std::string code = hex.size() >= 16 ? hex.substr(11, 5) : std::string();
        // The search runs over the whole text, so a match in the header counts as well.
        battleOver = code == "B0004" && hex.find("0030002") != std::string::npos;
        tooFrequent = code == "B0001" &&
                      hex.find("B9FDD3DAC6B5B7B1A3ACD0A1B3E8CEEFC3C7D2B2BBE1C0DBB5C4C5B6A3A1") != std::string::npos;
        // From digit 24 on these are a zero header word, the length 0x0000000A and eight zero
        // payload bytes. The size check comes first because substr throws when it starts past the
        // end.
        if (hex.size() >= 56 && hex.substr(24, 32) == "000000000000000A0000000000000000") {
            const long long seconds = codec::hexToNumber(hex.substr(hex.size() - 4));
            duration = gbk(std::to_string(seconds / 3600) + "时" + std::to_string(seconds % 3600 / 60) + "分");
        }
    }
};

TEST_F(DispatcherTest, ByteSearchesAgreeWithTheHexTextRules)
{
    const std::string refusal = "B9FDD3DAC6B5B7B1A3ACD0A1B3E8CEEFC3C7D2B2BBE1C0DBB5C4C5B6A3A1";
    // Shifted entries are here because a text search finds a match at any digit, while a byte
    // search has to look for both halves of a byte. In 0100300020 the pattern runs from digit 2 to
    // digit 8 and so ends in the middle of a byte. The last entry has only 13 bytes, yet the text
    // rule reports battle over for it, so the dispatcher must too.
    const std::vector<std::string> packets = {
        packetHex("95270000000B0004", "0003000200"),                       // aligned in the payload
        packetHex("95270000000B0004", "1003000200"),                       // from a low nibble
        packetHex("95270000000B0004", "0100300020"),                       // from a low nibble, later
        packetHex("95270000000B0004", "0000000000", "00300021"),           // in the header's account
        packetHex("95270000000B0004", "000300"),                           // cut short
        packetHex("95270000000B0004", "0300020000"),                       // 0300020 is not it
        packetHex("95270000000B0003", "0003000200"),                       // another code
        packetHex("95270000000B0001", "00" + refusal),                     // aligned
        packetHex("95270000000B0001", "0" + refusal + "0"),                // shifted by one digit
        packetHex("95270000000B0001", refusal.substr(0, 58)),              // cut short
        packetHex("95270000000B0001", "0000000000000000FFFF", "00000000"), // a duration too
        packetHex("9527000000030006", "00000000000000000E10", "00000000"),
        packetHex("9527000000030006", "00000000000000010E10", "00000000"),
        packetHex("9527000000030006", "00000000000000000E10", "00000000", "00000001"),
        packetHex("9527000000030006", "0000000000000000", "00000000"),
        "95270000000B00040003000200", // a unit shorter than a header
    };
    for (const std::string& hex : packets) {
        SCOPED_TRACE(hex);
        // New reports for each packet, since a flag set by one packet would carry over to the
        // next. The output is shared and is cleared instead.
        BattleReports fresh;
        Dispatcher alone(session, settings, fresh, sender, output, PacketHandlers{});
        output.durations.clear();
        alone.dispatchPacket(codec::hexToBytes(hex));
        const HexTextRules expected(hex);
        EXPECT_EQ(fresh.battleOver(), expected.battleOver);
        EXPECT_EQ(fresh.tooFrequent(), expected.tooFrequent);
        // Compares the whole list, so a missing, wrong or repeated duration fails.
        EXPECT_EQ(output.durations,
                  expected.duration.empty() ? std::vector<std::string>() : std::vector<std::string>{expected.duration});
    }
}

TEST_F(DispatcherTest, AHandlerKeepsItsPacketWhenAnotherArrives)
{
    std::string kept;
    Dispatcher nested(session, settings, reports, sender, output,
                      PacketHandlers{{},
                                     {},
                                     {},
                                     [&](const PacketView& packet) {
                                         // Another packet is dispatched while this handler runs.
                                         dispatch(packetHex("9527000000030004", "00"));
                                         // Read only after the inner dispatch has returned, so
                                         // storage shared between the two dispatches would show up
                                         // as changed bytes.
                                         kept = codec::bytesToHex(packet.bytes());
                                     },
                                     {},
                                     {}});
    const std::string pets = packetHex("95270000000B0069", "0000");
    nested.dispatchPacket(codec::hexToBytes(pets));
    EXPECT_EQ(kept, pets);
}

} // namespace
} // namespace tavrel::test
