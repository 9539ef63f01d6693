/*
 * Feeds hand-made packets to CharacterInfo and checks what reaches the scene and the character.
 * Monster packets fill places in the scene; character packets fill the details and start the fetch
 * of nine avatar pictures from the fake web client. That client can hold its answers back, which
 * lets the tests look at the state between request and arrival. The packet builders write fields
 * at fixed byte offsets, so their numbers have to agree with the layout the code under test reads.
 */
#include "protocol/characterinfo.h"

#include "protocolfixture.h"

#include <gtest/gtest.h>

namespace tavrel::test {
namespace {

class CharacterInfoTest : public ::testing::Test {
protected:
    CharacterInfoTest() : character(config, names, player, scene, clock, web)
    {
        config.resourceHost = "res.test";
        // Only 7, 12 and 300 have names, so other monster ids in the tests get an empty one.
        names.setPetNames(gbk("[7小火龙][12草叶兽][300水精灵]"));
    }

    // An F.0004 packet with the given monster ids at their places, `bytes` of payload long.
    static std::string monstersHex(const std::vector<unsigned>& ids, std::size_t bytes)
    {
        Payload payload(bytes);
        for (std::size_t i = 1; i <= ids.size(); ++i) {
            // Places are seven bytes apart and the id takes two: i = 1 gives offset 6, i = 2 gives
            // 13 and i = 3 gives 20.
            payload.number(7 * i - 1, ids[i - 1], 2);
        }
        // Two hex digits make a byte, so 20 bytes keep 40 digits. The cut drops ids written beyond
        // the wanted length, which lets a test end the packet between two places.
        return packetHex("95270000000F0004", payload.str().substr(0, 2 * bytes));
    }

    // The avatar parts are numbered from firstPart to firstPart + 8. Use 16 to 247: five zeros are
    // put before the hex text, and only two-digit values then give the seven digits that the other
    // nibble fields have. 100 becomes "0000064".
    static std::string characterHex(unsigned firstPart = 100)
    {
        // 98 bytes end right after the last avatar part: 62 + 4 * 8 = 94, plus 4 bytes.
        Payload payload(98);
        payload.number(6, 123456, 4)
            .text(10, gbk("小明"))
            .number(31, 42, 1)
            .nibbles(32, "0000457") // 1111
            .nibbles(36, "00008AE") // 2222
            .number(45, 300, 3)
            .number(49, 70000, 3)
            .number(53, 5, 3)
            .nibbles(56, "098967F"); // 9999999
        for (unsigned k = 0; k < 9; ++k) {
            payload.nibbles(62 + 4 * k, codec::convertRadix(std::to_string(firstPart + k), 10, 16).insert(0, 5, '0'));
        }
        return packetHex("9527000000030015", payload.str());
    }

    Config config;
    NameTables names;
    Character player;
    Scene scene;
    VirtualClock clock;
    FakeWebClient web;
    CharacterInfo character;
};

TEST_F(CharacterInfoTest, WildMonstersFillTheListUpToTheEndOfThePacket)
{
    // 20 bytes of payload: places 1 and 2 (offsets 6 and 13); place 3 (offset 20) is past the end.
    character.onWildMonsters(HexPacket(monstersHex({7, 12, 300}, 20)));
    EXPECT_EQ(scene.wildMonster(0), (WildMonster{0x0007, gbk("小火龙")}));
    EXPECT_EQ(scene.wildMonster(1), (WildMonster{0x000C, gbk("草叶兽")}));
    EXPECT_FALSE(scene.wildMonster(2));
}

TEST_F(CharacterInfoTest, TenMonstersFillTheTenPlaces)
{
    std::vector<unsigned> ids;
    for (unsigned i = 1; i <= 12; ++i) {
        ids.push_back(i);
    }
    // Twelve ids are written and 90 bytes hold them all, the last at offset 83. So it is the limit
    // of ten places that stops the reading, not the end of the packet.
    character.onWildMonsters(HexPacket(monstersHex(ids, 90)));
    EXPECT_EQ(scene.wildMonster(9), (WildMonster{0x000A, ""}));
    EXPECT_EQ(scene.wildMonster(4), (WildMonster{0x0005, ""})); // a name the tables do not know
    EXPECT_FALSE(scene.wildMonster(10));
}

TEST_F(CharacterInfoTest, LaterMonsterListsKeepEntriesTheyDoNotReach)
{
    character.onWildMonsters(HexPacket(monstersHex({7, 12, 300}, 30)));
    // 13 bytes cover offsets 0 to 12, so the second place at 13 is already outside. Only the first
    // entry is replaced, and the other two stay from the packet before.
    character.onWildMonsters(HexPacket(monstersHex({300}, 13)));
    EXPECT_EQ(scene.wildMonster(0), (WildMonster{0x012C, gbk("水精灵")}));
    EXPECT_EQ(scene.wildMonster(1), (WildMonster{0x000C, gbk("草叶兽")}));
    EXPECT_EQ(scene.wildMonster(2), (WildMonster{0x012C, gbk("水精灵")}));
}

TEST_F(CharacterInfoTest, FillsTheCharacter)
{
    EXPECT_FALSE(player.details());
    character.onCharacterInfo(HexPacket(characterHex()));
    ASSERT_TRUE(player.details());
    const CharacterDetails& details = *player.details();
    EXPECT_EQ(details.account, 123456u);
    EXPECT_EQ(details.name, gbk("小明"));
    EXPECT_EQ(details.level, 42u);
    EXPECT_EQ(details.credits, (std::array<std::uint32_t, 2>{1111, 2222}));
    EXPECT_EQ(details.stamina, 300u);
    EXPECT_EQ(details.wisdom, 70000u);
    EXPECT_EQ(details.charm, 5u);
    EXPECT_EQ(details.coins, 9999999u);
}

TEST_F(CharacterInfoTest, AShortReplyReadsZeros)
{
    // Answers any address, so the nine layers arrive although the one-byte payload leaves their
    // part numbers at zero.
    web.fallback = "layer";
    character.onCharacterInfo(HexPacket(packetHex("9527000000030015", "00")));
    ASSERT_TRUE(player.details());
    EXPECT_EQ(player.details()->name, "");
    EXPECT_EQ(player.details()->credits, (std::array<std::uint32_t, 2>{0, 0}));
    EXPECT_EQ(player.avatarLayers().size(), 9u);
}

TEST_F(CharacterInfoTest, TheAvatarHasNineLayersBottomFirst)
{
    for (unsigned k = 0; k < 9; ++k) {
        // Part k of the reply belongs to folder k + 1, so 100 is looked for in folder 1 and 108 in
        // folder 9.
        const std::string folder = k == 8 ? "9" : std::to_string(k + 1);
        web.bodies["http://res.test/res/avatar/" + folder + "/" + std::to_string(100 + k) + "_big.png"] =
            "layer " + folder;
    }
    character.onCharacterInfo(HexPacket(characterHex()));
    // Folder 9 is asked for first because it is the bottom layer; the last part in the packet is
    // thus the first in the list.
    EXPECT_EQ(web.reads, (std::vector<std::string>{
                             "http://res.test/res/avatar/9/108_big.png", "http://res.test/res/avatar/1/100_big.png",
                             "http://res.test/res/avatar/2/101_big.png", "http://res.test/res/avatar/3/102_big.png",
                             "http://res.test/res/avatar/4/103_big.png", "http://res.test/res/avatar/5/104_big.png",
                             "http://res.test/res/avatar/6/105_big.png", "http://res.test/res/avatar/7/106_big.png",
                             "http://res.test/res/avatar/8/107_big.png"}));
    EXPECT_EQ(player.avatarLayers(), (std::vector<std::string>{"layer 9", "layer 1", "layer 2", "layer 3", "layer 4",
                                                               "layer 5", "layer 6", "layer 7", "layer 8"}));
}

TEST_F(CharacterInfoTest, TheAvatarAppearsWholeAndANewerReplyWins)
{
    for (unsigned k = 0; k < 9; ++k) {
        const std::string folder = k == 8 ? "9" : std::to_string(k + 1);
        web.bodies["http://res.test/res/avatar/" + folder + "/" + std::to_string(100 + k) + "_big.png"] = "old";
        web.bodies["http://res.test/res/avatar/" + folder + "/" + std::to_string(200 + k) + "_big.png"] = "new";
    }
    int published = 0;
    QObject::connect(&player, &Character::avatarLayersChanged, [&] { ++published; });
    // While held, the reads stay unanswered, so the second reply arrives in the middle of the
    // first one's fetch.
    web.hold = true;
    character.onCharacterInfo(HexPacket(characterHex(100)));
    character.onCharacterInfo(HexPacket(characterHex(200)));
    EXPECT_EQ(published, 0); // nothing half-done is shown
    web.release();
    // Both sets of pictures are released, yet only one change is signalled: the older fetch
    // finishes without publishing its layers.
    EXPECT_EQ(published, 1);
    EXPECT_EQ(player.avatarLayers(), std::vector<std::string>(9, "new"));
}

TEST_F(CharacterInfoTest, TheLayersThatArrivedAreShownInOrder)
{
    for (unsigned k = 0; k < 9; ++k) {
        const std::string folder = k == 8 ? "9" : std::to_string(k + 1);
        web.bodies["http://res.test/res/avatar/" + folder + "/" + std::to_string(100 + k) + "_big.png"] =
            "layer " + folder;
    }
    // Layers 2 and 9 fail (a failed or timed-out read gives no bytes).
    web.bodies["http://res.test/res/avatar/2/101_big.png"] = "";
    web.bodies["http://res.test/res/avatar/9/108_big.png"] = "";
    web.hold = true;
    character.onCharacterInfo(HexPacket(characterHex()));
    EXPECT_EQ(web.held(), 9u); // all asked for at once
    web.release();
    // Failed layers are left out without a gap and the rest keep their order, so seven remain and
    // folder 1 moves to the bottom.
    EXPECT_EQ(player.avatarLayers(),
              (std::vector<std::string>{"layer 1", "layer 3", "layer 4", "layer 5", "layer 6", "layer 7", "layer 8"}));
}

TEST_F(CharacterInfoTest, AReplyWithTheSameAvatarWaitsForTheFetchOnItsWay)
{
    web.fallback = pngBytes(2, 2, QColor(1, 2, 3));
    int published = 0;
    QObject::connect(&player, &Character::avatarLayersChanged, [&] { ++published; });
    web.hold = true;
    // Replies come after every battle; a slow layer must not restart the avatar each time.
    character.onCharacterInfo(HexPacket(characterHex(100)));
    character.onCharacterInfo(HexPacket(characterHex(100)));
    character.onCharacterInfo(HexPacket(characterHex(100)));
    // Three replies cause nine reads and not 27, since a reply with the same parts joins the fetch
    // that is under way.
    EXPECT_EQ(web.reads.size(), 9u);
    web.release();
    EXPECT_EQ(published, 1);
    EXPECT_EQ(player.avatarLayers().size(), 9u);

    // Once it is there, a later reply is served from the kept layers.
    web.hold = false;
    character.onCharacterInfo(HexPacket(characterHex(100)));
    EXPECT_EQ(web.reads.size(), 9u);
    EXPECT_EQ(player.avatarLayers().size(), 9u);
}

TEST_F(CharacterInfoTest, PngLayersAreFetchedOnce)
{
    web.fallback = pngBytes(2, 2, QColor(1, 2, 3));
    character.onCharacterInfo(HexPacket(characterHex()));
    // Nothing is held here, so the first fetch is complete before this reply and the layers must
    // come from what was kept.
    character.onCharacterInfo(HexPacket(characterHex()));
    EXPECT_EQ(web.reads.size(), 9u);
    EXPECT_EQ(player.avatarLayers(), std::vector<std::string>(9, web.fallback));
}

} // namespace
} // namespace tavrel::test
