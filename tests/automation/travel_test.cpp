/*
 * Covers travel from the map table through the menus to the packets and back. Loading splits the
 * built-in table into two columns of regions; picking a region fills the map list, and picking a
 * map sends a move. Sending does not change the current map: the position, the scene and its
 * monsters change only when a reply is handled. The replies come in three kinds, a plain one, one
 * with a spell message and a refusal, and they differ in where the map's name is taken from and in
 * what is sent or shown afterwards.
 */
#include "automation/maptable.h"
#include "core/text.h"
#include "fixture.h"
#include "protocol/codec.h"

#include <set>

namespace tavrel::test {
namespace {

class TravelTest : public AutomationTest {
protected:
    // Needed before a region is picked, as an earlier pick is ignored. The loading runs on the
    // clock, so the columns can be relied on only once it is idle.
    void loadMenus()
    {
        automation.travel().startLoadingMapMenus();
        clock.runUntilIdle();
    }
    std::vector<std::string> mapList()
    {
        std::vector<std::string> entries;
        for (int i = 0; i < maps.count(); ++i) {
            entries.push_back(maps.entry(i));
        }
        return entries;
    }
    // Takes the map as packets write it, "0048" for 72, and leaves its name empty.
    void standOn(const std::string& hex) { position.moveTo(static_cast<std::uint16_t>(codec::hexToNumber(hex)), {}); }
    Travel& travel = automation.travel();
    MenuState& firstColumn = travel.regionColumn(0);
    MenuState& secondColumn = travel.regionColumn(1);
    MenuState& maps = travel.mapList();
    // The common start of the move packets. The map left, the map entered and a fixed ending
    // follow.
    const std::string mapMove = "9527000000030004" + kAccountHex + "000000000000000A";
};

// A line of the table is one region: a heading such as "=暗黑基地-30|", then its maps as "id,name",
// with a backslash after the heading's bar and after each map. The last line therefore splits into
// six pieces, the heading and five maps.
TEST(MapTable, HoldsThirtyRegionsAndTheirMaps)
{
    const std::string& table = mapTable();
    // Counted in GBK bytes, where a Chinese character takes two.
    EXPECT_EQ(table.size(), 3831u);
    const auto lines = text::split(table, "\r\n");
    ASSERT_EQ(lines.size(), 30u);
    EXPECT_EQ(lines.front(), gbk("=其他-1|"));
    EXPECT_EQ(lines.back(),
              gbk("=暗黑基地-30|\\141,暗黑岭\\202,暗黑溶洞\\132,孵蛋基地\\143,暗黑魔法学院\\142,暗黑宠物基地\\"));

    size_t entries = 0;
    std::set<long long> ids;
    for (const auto& line : lines) {
        const auto pieces = text::split(line, "\\");
        ASSERT_FALSE(pieces.empty());
        EXPECT_EQ(pieces[0].front(), '=');
        EXPECT_EQ(pieces[0].back(), '|');
        for (size_t j = 1; j < pieces.size(); ++j) {
            // Both halves have to be there before the first is read as a number. The name is
            // turned into UTF-8 only to make a failure readable.
            const auto parts = text::split(pieces[j], ",");
            ASSERT_EQ(parts.size(), 2u) << gbkToUtf8(pieces[j]);
            ids.insert(text::numberOfText(parts[0]));
            ++entries;
        }
    }
    EXPECT_EQ(entries, 234u);
    // Two fewer than the entries, so ids repeat within the table and cannot serve as unique keys
    // to its entries. The set is ordered, which makes its first and last elements the smallest and
    // largest id.
    EXPECT_EQ(ids.size(), 232u);
    EXPECT_EQ(*ids.begin(), 1);
    EXPECT_EQ(*ids.rbegin(), 20909);
    // The backslash and comma around the id keep a search for 57 from matching the end of a longer
    // number.
    EXPECT_EQ(codec::textBetweenFrom(table, "\\20101,", "\\"), gbk("英雄神殿一层"));
    EXPECT_EQ(codec::textBetweenFrom(table, "\\57,", "\\"), gbk("宠物医院"));
}

TEST_F(TravelTest, LoadingFillsBothRegionColumns)
{
    loadMenus();
    const std::vector<std::string> first = {"其他",     "竞技场",     "玄玉岛",     "幻灵岛",     "天空城",
                                            "弃之宝岛", "龙之秘境",   "帝达尔圣城", "亚特兰蒂斯", "人鱼湾",
                                            "跳跳集市", "拉布朗矿山", "糖果迷城",   "彼得大道",   "皇家研究院"};
    const std::vector<std::string> second = {"威廉古堡", "雷霆峡谷",   "远古之地", "王国城堡", "活动街",
                                             "魔法学院", "维苏威火山", "宠物园",   "商店街",   "体育馆",
                                             "朗伊尔城", "钛晶战舰",   "雪人谷",   "高黎贡山", "暗黑基地"};
    // The table's order is split in half: row i of the first column is region i + 1, and row i of
    // the second is region i + 16. Row 14 there is region 30, 暗黑基地.
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(firstColumn.entry(i), gbk(first[static_cast<size_t>(i)])) << i;
        EXPECT_EQ(secondColumn.entry(i), gbk(second[static_cast<size_t>(i)])) << i;
    }
    // Row 15 is the blank entry, the one a column rests on when the region was picked in the
    // other.
    EXPECT_EQ(firstColumn.entry(15), "");
    EXPECT_EQ(secondColumn.entry(15), "");
    EXPECT_TRUE(link.sends().empty());
}

TEST_F(TravelTest, RegionListsAtMostSixteenMapsAndBlanksTheRest)
{
    loadMenus();
    firstColumn.pick(1); // 竞技场: 51 maps, only the first 16 listed
    auto list = mapList();
    EXPECT_EQ(list.front(), gbk("序号：190 | 地图：VIP广场"));
    EXPECT_EQ(list[2], gbk("序号：72 | 地图：竞技场大厅"));
    EXPECT_EQ(list.back(), gbk("序号：20303 | 地图：土灵神殿三层"));

    secondColumn.pick(14); // 暗黑基地: five maps, the rest blanked
    list = mapList();
    EXPECT_EQ(list[0], gbk("序号：141 | 地图：暗黑岭"));
    EXPECT_EQ(list[4], gbk("序号：142 | 地图：暗黑宠物基地"));
    // The region before filled all sixteen rows, so these would still show its maps if only the
    // five new ones were written.
    for (int i = 5; i < 16; ++i) {
        EXPECT_EQ(list[static_cast<size_t>(i)], "") << i;
    }
    // A pick in one column puts the other column and the map list back on their blank entries, so
    // at most one region is selected.
    EXPECT_EQ(firstColumn.selection(), 15);
    EXPECT_EQ(maps.selection(), 15);

    firstColumn.pick(0); // 其他 has no maps
    EXPECT_EQ(mapList(), std::vector<std::string>(16));
    EXPECT_EQ(secondColumn.selection(), 15);

    secondColumn.pick(13);
    firstColumn.pick(15); // the blank entry clears the other selections, keeps the list
    EXPECT_EQ(secondColumn.selection(), 15);
    // The list still shows the region picked last, 高黎贡山, although no column has it selected any
    // more.
    EXPECT_EQ(maps.entry(0), gbk("序号：179 | 地图：高黎贡门廊"));
    EXPECT_TRUE(link.sends().empty());
}

// Without loaded menus a pick finds no region, and the list keeps its sixteen blank rows.
TEST_F(TravelTest, RegionChosenBeforeLoadingIsIgnored)
{
    firstColumn.pick(1);
    EXPECT_EQ(mapList(), std::vector<std::string>(16));
}

TEST_F(TravelTest, MapPanelOpensAndClosesAndPickingAMapTravels)
{
    loadMenus();
    standOn("0039");
    travel.toggleMapPanel();
    EXPECT_TRUE(travel.isMapPanelOpen());

    firstColumn.pick(0);
    // Region 其他 has no maps, so row 3 is blank although it is not the closing blank entry: what
    // counts is the row's text, not its position.
    maps.pick(3); // blank entry: nothing sent, panel stays open
    EXPECT_TRUE(link.sends().empty());
    EXPECT_TRUE(travel.isMapPanelOpen());

    firstColumn.pick(1);
    maps.pick(2); // 竞技场大厅
    // From 57 (0039), where the player stands, to 72 (0048), the third map of the region.
    EXPECT_EQ(link.sends(), (std::vector<std::string>{mapMove + "00390048000000000001"}));
    EXPECT_FALSE(travel.isMapPanelOpen());
    EXPECT_EQ(maps.selection(), 15);
    // The current map changes only with the server's reply.
    EXPECT_EQ(position.idText(), "57");
}

TEST_F(TravelTest, MoveToMapPackets)
{
    struct Row {
        std::string fromHex, id, sent, status;
    };
    // The id arrives as decimal text and leaves as four hex digits: "20101" becomes 4E85. Only the
    // move to the map one is already on shows a status; an empty id and one above 65535 are
    // dropped without a word.
    const std::vector<Row> rows = {
        {"0048", "20101", mapMove + "00484E85000000000001", ""},
        {"0048", "57", mapMove + "00480039000000000001", ""},
        {"0048", "72", "", "您正在当前地图哟"},
        {"0048", "70000", "", ""}, // does not fit the 16-bit field: nothing is sent
        {"0048", "", "", ""},
    };
    for (const auto& row : rows) {
        link.timeline.clear();
        output.statuses.clear();
        standOn(row.fromHex);
        // This goes through the function handed to other parts, and the last check below calls the
        // method itself.
        automation.moveToMapFunction()(row.id);
        const auto expected = row.sent.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.sent};
        EXPECT_EQ(link.sends(), expected) << row.id;
        const auto statuses =
            row.status.empty() ? std::vector<std::string>{} : std::vector<std::string>{gbk(row.status)};
        EXPECT_EQ(output.statuses, statuses) << row.id;
    }
    standOn("0048");
    link.timeline.clear();
    automation.travel().moveToMap("20101");
    // 8 bytes of header, 4 of account, 8 before the maps, then 2 + 2 for the maps and 6 for the
    // ending make 30.
    EXPECT_EQ(codec::hexToBytes(link.sends().at(0)).size(), 30u);
}

// walkTo() sends its coordinates as given, while a click in the scene box is doubled first: (50,
// 25) becomes (100, 50), or 0064 and 0032. Clamping comes with it, so (-3, 7) is sent as (0, 14),
// or 0000 and 000E.
TEST_F(TravelTest, WalkingSendsTwiceTheClickedOffset)
{
    standOn("0048");
    const std::string walk = "9527000000030005" + kAccountHex + "000000000000000D" + "0048" + "0000020001022D";
    automation.travel().walkTo(100, 50);
    automation.travel().walkTo(4000, 0);
    automation.travel().sceneClicked(50, 25);
    automation.travel().sceneClicked(-3, 7); // left of the box: clamped to its edge
    EXPECT_EQ(link.sends(),
              (std::vector<std::string>{walk + "00640032", walk + "0FA00000", walk + "00640032", walk + "0000000E"}));

    link.timeline.clear();
    travel.toggleMapPanel(); // the panel covers the scene box
    automation.travel().sceneClicked(50, 25);
    EXPECT_TRUE(link.sends().empty());
}

TEST_F(TravelTest, PlainReplySetsTheMapFromTheDownloadedNames)
{
    names.setMapNames(gbk("=72-竞技场大厅-=57-宠物医院-"));
    standOn("0048");
    // Monsters in the first and fourth place, with a gap between, so that clearing only a leading
    // run of places would be noticed.
    monstersReported({{0x00A1, gbk("树精")}, {}, {}, {0x00B2, gbk("火狐")}});
    const std::string reply =
        "9527000000030004" + kAccountHex + "00000000" + "0000008A" + "000000000000" + "0039" + std::string(40, '0');
    mapChangeReply(reply);
    EXPECT_EQ(position.hexText(), "0039");
    EXPECT_EQ(position.idText(), "57");
    EXPECT_EQ(position.name(), gbk("宠物医院"));
    EXPECT_EQ(output.sceneTexts, (std::vector<std::string>{gbk("成功移动到地图  宠物医院\r\n\r\n")}));
    for (std::size_t i = 0; i < Scene::kMonsterPlaces; ++i) {
        EXPECT_FALSE(scene.wildMonster(i)) << i;
    }
    EXPECT_TRUE(output.statuses.empty());
    // Unlike the spell reply, a plain one needs no packet to enter the scene.
    EXPECT_TRUE(link.sends().empty());

    // An id the downloaded names do not know: the name is empty.
    mapChangeReply("9527000000030004" + kAccountHex + "00000000" + "0000008A" + "000000000000" + "0001" +
                   std::string(40, '0'));
    EXPECT_EQ(position.idText(), "1");
    EXPECT_EQ(position.name(), "");
    EXPECT_EQ(output.sceneTexts.back(), gbk("成功移动到地图  \r\n\r\n"));
}

// No names are downloaded here, so the name can only come from the built-in table. The move is
// completed by a packet that enters the new map, and the server's message is shown as a status.
TEST_F(TravelTest, SpellReplySetsTheMapFromTheTableAndEntersTheScene)
{
    standOn("0048");
    monstersReported({{0x00A2, gbk("石怪")}, {0x00A1, gbk("树精")}});
    const std::string message = codec::bytesToHex(gbk("施法成功"));
    // The message takes 8 bytes in GBK and 8 zero bytes follow it, so the map id stands further
    // back than in a plain reply, just before the last two bytes.
    const std::string reply = "9527000000030004" + kAccountHex + "00000000" + "00000020" + "000000000000" + message +
                              std::string(16, '0') + "4E85" + "0000";
    mapChangeReply(reply);
    EXPECT_EQ(position.hexText(), "4E85");
    EXPECT_EQ(position.idText(), "20101");
    EXPECT_EQ(position.name(), gbk("英雄神殿一层"));
    EXPECT_FALSE(scene.wildMonster(1));
    EXPECT_EQ(output.sceneTexts, (std::vector<std::string>{gbk("成功移动到地图  英雄神殿一层\r\n\r\n")}));
    EXPECT_EQ(link.sends(), (std::vector<std::string>{packet("9527000000030003", "00000000000000024E85")}));
    EXPECT_EQ(output.statuses, (std::vector<std::string>{gbk("施法成功")}));
}

TEST_F(TravelTest, RefusedMoveOnlyShowsTheServersMessage)
{
    // Set directly and not with standOn(), which would leave the name empty and make the check
    // that it is kept meaningless.
    position.moveTo(0x48, gbk("竞技场大厅"));
    monstersReported({{0x00A1, gbk("树精")}});
    // This reply ends in a map id as well, 4E85. The id alone must not count as a move: position,
    // name and monsters stay, and only the message is shown.
    const std::string reply = "9527000000030004" + kAccountHex + "00000000" + "00000014" + "000000000000" +
                              codec::bytesToHex(gbk("等级不够哟")) + "00" + "4E85";
    mapChangeReply(reply);
    EXPECT_EQ(output.statuses, (std::vector<std::string>{gbk("等级不够哟")}));
    EXPECT_EQ(position.hexText(), "0048");
    EXPECT_EQ(position.idText(), "72");
    EXPECT_EQ(position.name(), gbk("竞技场大厅"));
    EXPECT_EQ(scene.wildMonster(0), (WildMonster{0x00A1, gbk("树精")}));
    EXPECT_TRUE(output.sceneTexts.empty());
    EXPECT_TRUE(link.sends().empty());
}

} // namespace
} // namespace tavrel::test
