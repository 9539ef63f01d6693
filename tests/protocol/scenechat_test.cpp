/*
 * Feeds scene packets to the chat and checks the two things they change: the list of players in
 * the scene and the lines in the run log. Arrivals and snapshots fill the list, and later
 * departures and speeches take the nickname from it, so a player has to be listed before anything
 * about them is logged. In the other direction, text to say goes through the sender to a recording
 * link. Text is compared in GBK, the encoding on the wire and in the log.
 */
#include "protocol/scenechat.h"

#include "protocolfixture.h"

#include <gtest/gtest.h>

namespace tavrel::test {
namespace {

class SceneChatTest : public ::testing::Test {
protected:
    // sender and chat are built from the other members, so they are declared after them.
    SceneChatTest() : sender(session, link), chat(scene, position, output, sender)
    {
        session.setCredentials({"123456", "", ""});
        // The map the player stands on; spoken text has to carry it as 0048.
        position.moveTo(0x48, {});
    }

    static std::string snapshotHex(const std::vector<std::pair<unsigned, std::string>>& players)
    {
        // A snapshot is 134 bytes followed by 124 bytes per player, each record opening with a
        // 4-byte account and the nickname: the second player's account is at 258 and the nickname
        // at 262.
        Payload payload(134 + 124 * players.size());
        for (std::size_t k = 0; k < players.size(); ++k) {
            payload.number(134 + 124 * k, players[k].first, 4).text(138 + 124 * k, players[k].second);
        }
        return packetHex("9527000000030003", payload.str());
    }
    static std::string arrivalHex(unsigned account, const std::string& nickname)
    {
        return packetHex("952700000003000D", Payload(20).number(0, account, 4).text(4, nickname).str());
    }
    static std::string departureHex(unsigned account)
    {
        return packetHex("952700000003000E", Payload(4).number(0, account, 4).str());
    }
    // length is passed apart from the text so that a test can let the two disagree. It fills one
    // byte, at offset 7, so it can't exceed 255.
    static std::string speechHex(unsigned account, const std::string& text, unsigned length)
    {
        return packetHex("9527000000030011",
                         Payload(8 + text.size()).number(0, account, 4).number(7, length, 1).text(8, text).str());
    }
    std::string line(const char* account, const char* nickname, const char* tail)
    {
        // Converts the whole line at once, so the arguments are UTF-8; whatever is appended to the
        // result must already be GBK.
        return gbk(std::string("账号：") + account + " 昵称：" + nickname + tail);
    }

    Session session;
    MapPosition position;
    Scene scene;
    RecordingLink link;
    FakeOutput output;
    PacketSender sender;
    SceneChat chat;
};

TEST_F(SceneChatTest, ASnapshotThenArrivals)
{
    scene.addPlayer({1, "old"});
    scene.addPlayer({2, "older"});
    // The snapshot replaces the two players added before. The 17-letter nickname must come through
    // whole.
    chat.onSceneEvent(0, HexPacket(snapshotHex({{100, gbk("甲")}, {200, gbk("乙")}, {300, "abcdefghijklmnopq"}})));
    chat.onSceneEvent(1, HexPacket(arrivalHex(400, gbk("丁"))));
    // Repeated arrivals, of 400 and then of 200 from the snapshot, add neither a second entry nor
    // a second log line.
    chat.onSceneEvent(1, HexPacket(arrivalHex(400, gbk("丁"))));
    chat.onSceneEvent(1, HexPacket(arrivalHex(200, gbk("乙"))));
    EXPECT_EQ(scene.players(), (std::vector<ScenePlayer>{
                                   {100, gbk("甲")}, {200, gbk("乙")}, {300, "abcdefghijklmnopq"}, {400, gbk("丁")}}));
    EXPECT_EQ(output.logLines, (std::vector<std::string>{
                                   line("100", "甲", " |进入地图"), line("200", "乙", " |进入地图"),
                                   line("300", "abcdefghijklmnopq", " |进入地图"), line("400", "丁", " |进入地图")}));
}

TEST_F(SceneChatTest, AnEmptySnapshotKeepsTheList)
{
    scene.addPlayer({1, "old"});
    // The 134 leading bytes without a single player record.
    chat.onSceneEvent(0, HexPacket(packetHex("9527000000030003", Payload(134).str())));
    EXPECT_EQ(scene.players(), (std::vector<ScenePlayer>{{1, "old"}}));
    EXPECT_TRUE(output.logLines.empty());
}

TEST_F(SceneChatTest, DepartedPlayersStayAndMaySpeak)
{
    chat.onSceneEvent(1, HexPacket(arrivalHex(100, gbk("甲"))));
    output.logLines.clear();
    chat.onSceneEvent(2, HexPacket(departureHex(100)));
    chat.onSceneEvent(4, HexPacket(speechHex(100, gbk("你好"), 4)));
    // The entry outlives the departure, and that is where the speech below finds its nickname.
    EXPECT_EQ(scene.players().size(), 1u);
    EXPECT_EQ(output.logLines,
              (std::vector<std::string>{line("100", "甲", " |离开地图"), line("100", "甲", " |说：") + gbk("你好")}));
}

TEST_F(SceneChatTest, StrangersAreIgnored)
{
    // Account 5 was never listed, so a departure, a speech and a code from it are dropped without
    // a log line.
    chat.onSceneEvent(2, HexPacket(departureHex(5)));
    chat.onSceneEvent(4, HexPacket(speechHex(5, "hi", 2)));
    chat.onSceneEvent(5, HexPacket(packetHex("9527000000030013", Payload(14).number(0, 5, 4).str())));
    EXPECT_TRUE(output.logLines.empty());
}

TEST_F(SceneChatTest, ASpeechLongerThanItsPacketLogsWhatIsThere)
{
    chat.onSceneEvent(1, HexPacket(arrivalHex(100, "a")));
    output.logLines.clear();
    // The length byte claims 200 but only 5 bytes follow, so the text ends with the packet; the
    // next packet claims 2 of its 5 bytes and is cut to "he".
    chat.onSceneEvent(4, HexPacket(speechHex(100, "hello", 200)));
    chat.onSceneEvent(4, HexPacket(speechHex(100, "hello", 2)));
    EXPECT_EQ(output.logLines,
              (std::vector<std::string>{line("100", "a", " |说：hello"), line("100", "a", " |说：he")}));
}

TEST_F(SceneChatTest, AShortCodeIsLoggedAsItsDigits)
{
    chat.onSceneEvent(1, HexPacket(arrivalHex(100, "a")));
    output.logLines.clear();
    // The code is the last two bytes of the payload, F1 A3, and is logged as hex digits without
    // the leading F.
    chat.onSceneEvent(5, HexPacket(packetHex("9527000000030013", Payload(14).number(0, 100, 4).hex(12, "F1A3").str())));
    EXPECT_EQ(output.logLines, std::vector<std::string>{line("100", "a", " |说：1A3")});
}

TEST_F(SceneChatTest, SayingSendsTheTextOnTheCurrentMap)
{
    chat.sayText(gbk("你好"));
    EXPECT_EQ(output.logLines, std::vector<std::string>{gbk("我说：你好")});
    ASSERT_EQ(link.sends().size(), 1u);
    EXPECT_EQ(link.sends()[0], "95270000000300100001E240"
                               "0000000000000008"
                               "0048"
                               "0004"
                               "C4E3BAC3");
    // 20 bytes before the payload, then 2 for the map, 2 for the text length and 4 for the text;
    // the last three make the 8 in the length field.
    EXPECT_EQ(codec::hexToBytes(link.sends()[0]).size(), 28u);
}

TEST_F(SceneChatTest, AChatLineIsSaidUnlessEmpty)
{
    // The result tells the caller whether something was said. An empty line must leave neither a
    // packet nor a log line.
    EXPECT_FALSE(chat.say("")); // empty: nothing
    EXPECT_TRUE(link.timeline.empty());
    EXPECT_TRUE(output.logLines.empty());

    EXPECT_TRUE(chat.say("hi"));
    EXPECT_EQ(link.sends(), std::vector<std::string>{"95270000000300100001E240"
                                                     "0000000000000006"
                                                     "0048"
                                                     "0002"
                                                     "6869"});
}

TEST_F(SceneChatTest, AnOverlongLineIsCutAtACharacter)
{
    // 35000 two-byte characters after a single byte. The limit is on the whole payload: 65535 less
    // 4 bytes for map and text length leaves 65531, or 1 + 2 * 32765.
    const std::string text = "a" + std::string(70000, '\xB0');
    chat.sayText(text);
    const std::string sent = codec::hexToBytes(link.sends()[0]);
    // "a" and 32765 whole characters fill the 16-bit length exactly.
    EXPECT_EQ(sent.size(), 20 + 4 + 65531u);
    EXPECT_EQ(sent.substr(16, 4), std::string("\x00\x00\xFF\xFF", 4));
    // The text's own length, 65531, is FFFB.
    EXPECT_EQ(sent.substr(22, 2), "\xFF\xFB");
}

} // namespace
} // namespace tavrel::test
