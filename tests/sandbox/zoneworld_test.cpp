/*
 * Drives the zone server, its game rules and the web routes beside it, and compares the replies
 * with the game data and the world's timeline with the violations each script should cause. Most
 * tests sign in over a real socket, send payloads written as hex and pick replies by name; because
 * the server handles packets on its own time, they wait for a reply, a fence or a short sleep
 * before they count violations. Violations pile up over a test, so tables of cases note the count
 * before each case and compare the difference. Scenario changes take effect while the server runs,
 * whereas zone options need a restart. The later tests build their own world to reach a single
 * server or the rules alone.
 */
#include "sandbox/award.h"
#include "sandbox/gamedata.h"
#include "sandbox/rawclient.h"
#include "sandbox/resourceserver.h"
#include "sandbox/world.h"
#include "sandbox/worldstate.h"
#include "sandbox/zoneserver.h"
#include "sandbox/zoneworldfixture.h"

#include "core/gbk.h"
#include "protocol/codec.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <png.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <set>
#include <thread>

using namespace tavrel::sandbox;
using tavrel::gbk;
using tavrel::codec::bytesToHex;
using tavrel::codec::hexToBytes;

namespace {

using namespace std::chrono_literals;

// Text for payloads written as hex. A Chinese character is two bytes in GBK and so four digits
// here; the two characters of the chat test fill the four bytes its length field announces.
std::string gbkHex(const char* utf8)
{
    return bytesToHex(gbk(utf8));
}

// Reads a zero-terminated text out of a fixed field. Without a terminator the whole rest is
// returned, and an offset beyond the end throws std::out_of_range, so the tests check the size
// first where the length matters.
std::string cString(const std::string& bytes, std::size_t offset)
{
    const std::string rest = bytes.substr(offset);
    return rest.substr(0, rest.find('\0'));
}

TEST_F(ZoneWorldTest, WelcomeCarriesTheMapAndTheTimelineKeepsNoKey)
{
    ZonePacket reply;
    auto client = connectAndLogin(&reply);
    EXPECT_EQ(reply.account, kAccount);
    EXPECT_EQ(getU16(reply.payload, 8), gamedata::kStartMap);
    // These bytes at 10 and the ones at 22 are where the test of planned refusals recognises a
    // full room and a too frequent login. A welcome must carry neither.
    EXPECT_NE(bytesToHex(reply.payload.substr(10, 4)), "D2D1C2FA");
    EXPECT_NE(bytesToHex(reply.payload.substr(22, 4)), "C6B5B7B1");
    EXPECT_TRUE(violations().empty());

    const auto gateways = world.timeline().entriesOf("gateway");
    ASSERT_EQ(gateways.size(), 1u);
    EXPECT_EQ(gateways[0].detail, "zone.tavrel.test");
    const auto packets = world.timeline().entriesOf("packet");
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].account, "10001");
    // 44 digits are 22 bytes: the 20-byte header and the first two payload bytes. The comparison
    // stops there because the key follows. The length field 0x42 is 66, those two bytes and a key
    // of 64.
    EXPECT_EQ(packets[0].detail.substr(0, 44), "952700000003000100002711000000000000004208BE");
    const std::string json = world.timeline().toJsonLines();
    // The key is looked for both as hex, the way packets are recorded, and as plain text, the way
    // a web request would show it.
    EXPECT_EQ(json.find(bytesToHex(m_lastKey)), std::string::npos);
    EXPECT_EQ(json.find(m_lastKey), std::string::npos);
}

TEST_F(ZoneWorldTest, LoginWithAKeyTheCgiDidNotIssueIsAViolationAndEndsTheConnection)
{
    // A valid key exists for this account, and the one sent below has the usual 64 characters, so
    // neither a missing key nor a wrong length can be what ends the connection.
    world.issueGameKey("10001");
    RawClient client(m_server->port());
    client.gateway();
    client.send(kModuleGeneral, 0x0001, kAccount, "08BE" + bytesToHex(std::string(64, 'x')));
    EXPECT_TRUE(client.closedByServer());
    ASSERT_EQ(violations().size(), 1u);
    EXPECT_NE(violations()[0].find("game key"), std::string::npos);
}

TEST_F(ZoneWorldTest, PlannedLoginRefusalsCountDownPerAccountThenTheWelcomeComes)
{
    const auto full = [](const ZonePacket& reply) { return bytesToHex(reply.payload.substr(10, 4)) == "D2D1C2FA"; };
    const auto frequent = [](const ZonePacket& reply) { return bytesToHex(reply.payload.substr(22, 4)) == "C6B5B7B1"; };
    // Two refusals for a full room come first, then one for too frequent logins; the fourth login
    // is welcomed.
    setScenario([](Scenario& s) { s.loginRefusals["10001"] = {2, 1}; });
    // Another account is not concerned.
    ZonePacket other;
    auto vip = connectAndLogin(&other, 20001);
    EXPECT_FALSE(full(other) || frequent(other));

    for (int attempt = 0; attempt < 2; ++attempt) {
        ZonePacket reply;
        // The client lives for one round of the loop, so the next attempt starts on a connection
        // of its own.
        auto client = connectAndLogin(&reply);
        EXPECT_TRUE(full(reply)) << attempt;
    }
    ZonePacket refused;
    auto third = connectAndLogin(&refused);
    EXPECT_TRUE(frequent(refused));
    EXPECT_FALSE(full(refused));
    // Not signed in: a request on that connection is a violation, not an answer.
    third->send(kModuleBattle, 0x0069, kAccount, "00000000");
    // Waits 200 ms for an answer that must not come; the violation counted next shows that the
    // request did arrive.
    EXPECT_FALSE(third->next(200ms));
    EXPECT_EQ(violations().size(), 1u);

    ZonePacket welcome;
    auto fourth = connectAndLogin(&welcome);
    EXPECT_EQ(getU16(welcome.payload, 8), gamedata::kStartMap);
    EXPECT_FALSE(full(welcome) || frequent(welcome));
    // The number in the text is what remains of both kinds together: three planned, so two remain
    // after the first. Planned refusals are recorded as faults and add nothing to the violations.
    EXPECT_EQ(detailsOf("fault"), (std::vector<std::string>{"login refused: room full (2 more refusals planned)",
                                                            "login refused: room full (1 more refusals planned)",
                                                            "login refused: too frequent (0 more refusals planned)"}));

    // Planned again while the world runs.
    setScenario([](Scenario& s) { s.loginRefusals["10001"].roomFull = 1; });
    ZonePacket again;
    auto fifth = connectAndLogin(&again);
    EXPECT_TRUE(full(again));
    auto sixth = connectAndLogin(&again);
    EXPECT_FALSE(full(again) || frequent(again));
}

TEST_F(ZoneWorldTest, EnteringASceneListsPlayersThenTheMonsters)
{
    auto client = connectAndLogin();
    client->send(kModuleGeneral, 0x0003, kAccount, "000D");
    const ZonePacket scene = client->next().value();
    ASSERT_EQ(scene.name(), "3.0003");
    // The players' list starts at byte 134 with 124 bytes for each player. At least three are
    // asked for, 134 + 372 = 506 bytes, and the next check makes sure that no partial record
    // follows.
    ASSERT_GE(scene.payload.size(), 134u + 3 * 124u);
    EXPECT_EQ((scene.payload.size() - 134) % 124, 0u);
    // The character itself comes first. A record starts with the account and has the name four
    // bytes later, in a field of 17 bytes.
    EXPECT_EQ(getU32(scene.payload, 134), kAccount);
    EXPECT_EQ(cString(scene.payload.substr(138, 17), 0), gbk("小林"));
    const std::uint32_t other = getU32(scene.payload, 134 + 124);
    // Simulated players have numbers from 30001 up, clear of the accounts the tests sign in with.
    EXPECT_GE(other, 30001u);
    EXPECT_FALSE(cString(scene.payload.substr(138 + 124, 17), 0).empty());

    const ZonePacket monsters = client->next().value();
    ASSERT_EQ(monsters.name(), "F.0004");
    const auto expected = gamedata::monstersOf(13);
    ASSERT_EQ(monsters.payload.size(), 6 + 7 * expected.size());
    for (std::size_t i = 1; i <= expected.size(); ++i) {
        // Six bytes come before the list and a monster takes seven, so with i counted from 1 the
        // species lie at 6, 13, 20 and so on.
        EXPECT_EQ(getU16(monsters.payload, 7 * i - 1), expected[i - 1].species) << i;
    }
    EXPECT_TRUE(violations().empty());
}

TEST_F(ZoneWorldTest, CharacterInformationAtTheClientsOffsets)
{
    auto client = signedIn();
    // This request needs both the account again as payload (0x2711 is 10001) and the param 0x1C;
    // the same request without the param is a violation in a later test.
    client->send(kModuleGeneral, 0x0015, kAccount, "00002711", 0x1C);
    const ZonePacket info = client->expect("3.0015");
    ASSERT_GE(info.payload.size(), 98u);
    EXPECT_EQ(getU32(info.payload, 6), kAccount);
    EXPECT_EQ(cString(info.payload.substr(10, 16), 0), gbk("小林"));
    // Cast because a plain char may be signed: a byte of 0x80 or more would otherwise compare as
    // negative.
    EXPECT_GT(static_cast<unsigned char>(info.payload[31]), 0);
    // The mask drops the top four bits of both fields before they are compared.
    EXPECT_LE(getU32(info.payload, 32) & 0x0FFFFFFF, getU32(info.payload, 36) & 0x0FFFFFFF);
    const auto avatar = gamedata::avatarOf("10001");
    for (std::size_t k = 0; k < 9; ++k) {
        // Nine parts of four bytes start at 62; the last one begins at 94 and ends at 98, the size
        // asked for above.
        const int part = static_cast<int>(getU32(info.payload, 62 + 4 * k) & 0x0FFFFFFF);
        EXPECT_EQ(part, avatar[k]);
        const auto parts = gamedata::avatarParts(static_cast<int>(k) + 1);
        EXPECT_NE(std::find(parts.begin(), parts.end(), part), parts.end()) << k;
    }
    EXPECT_TRUE(violations().empty());
}

// Walks the pet records as the client does: base 32, next base + 84 + 4·(k − 1) for k in 2..4.
std::vector<std::size_t> recordBases(const std::string& payload)
{
    std::vector<std::size_t> bases;
    std::size_t base = 32;
    for (int slot = 0; slot < 6; ++slot) {
        bases.push_back(base);
        // A payload that ends before this byte counts as 0, which gives the shortest step. So the
        // walk does not read past the end, but it returns six bases in any case, and the caller
        // has to check the size before using one.
        const int k = payload.size() > base + 48 ? payload[base + 48] & 0xF : 0;
        // The step is 84, 88, 92 or 96 bytes for k = 1 to 4; other values are treated as 1.
        base += 84 + 4 * ((k >= 2 && k <= 4 ? k : 1) - 1);
    }
    return bases;
}

TEST_F(ZoneWorldTest, PetListRecordsMoveBy84And96AndEveryNameIsPublished)
{
    auto client = signedIn();
    client->send(kModuleBattle, 0x0069, kAccount, "00000000");
    const ZonePacket list = client->expect("B.0069");
    EXPECT_EQ(list.payload[8] & 0xF, 6);
    const auto bases = recordBases(list.payload);
    std::set<std::size_t> steps;
    for (std::size_t i = 1; i < bases.size(); ++i) {
        steps.insert(bases[i] - bases[i - 1]);
    }
    // Both the shortest and the longest step must occur. If all the records were equally long, a
    // client that steps by a fixed length would pass unnoticed.
    EXPECT_TRUE(steps.count(84) && steps.count(96));
    const auto pets = gamedata::startingPets("10001");
    const std::string petNames = gamedata::petNamesText();
    const std::string skillNames = gamedata::skillNamesText();
    for (std::size_t slot = 0; slot < 6; ++slot) {
        const std::size_t b = bases[slot];
        ASSERT_GE(list.payload.size(), b + 84);
        EXPECT_EQ(getU16(list.payload, b), pets[slot].species);
        EXPECT_EQ(static_cast<unsigned char>(list.payload[b + 2]), pets[slot].level);
        EXPECT_EQ(static_cast<int>(getU32(list.payload, b + 3)), pets[slot].exp);
        EXPECT_EQ(getU16(list.payload, b + 33), getU16(list.payload, b + 21)) << "healthy at the start";
        // Looks the number up the way the client does, by "[" and the digits, so a pet in the list
        // without a published name fails here.
        EXPECT_NE(petNames.find("[" + std::to_string(pets[slot].species)), std::string::npos);
        for (std::size_t s = 0; s < pets[slot].skills.size(); ++s) {
            const int skill = getU16(list.payload, b + 49 + 4 * s);
            EXPECT_EQ(skill, pets[slot].skills[s]);
            EXPECT_NE(skillNames.find(hex4(skill) + "-"), std::string::npos);
        }
    }
    // The list ends 84 bytes after the last base: the sixth record has the shortest length and
    // nothing follows it.
    EXPECT_EQ(list.payload.size(), bases.back() + 84);
}

TEST_F(ZoneWorldTest, MapChangesInThePlainFormTheSpellFormOrRefused)
{
    auto client = signedIn();
    // Sends a move and returns its 3.0004, the answer to an accepted move as well as to a refused
    // one. The tests below tell the forms apart by the payload's size and text.
    auto move = [&](int from, int to) {
        client->send(kModuleGeneral, 0x0004, kAccount, hex4(from) + hex4(to) + "000000000001");
        return client->expect("3.0004");
    };
    // Temples are entered from the arena hall only.
    const ZonePacket early = move(13, 20101);
    EXPECT_EQ(bytesToHex(early.payload).find("CAA9B7A8B3C9B9A6"), std::string::npos);
    EXPECT_EQ(cString(early.payload, 6), gbk("请先前往竞技场大厅"));

    const ZonePacket plain = move(13, 72);
    // The plain form is known by the low byte of its payload size, 0x8A, as in 138 bytes. Replies
    // with a text at byte 6 must not have such a size, or they would be taken for it.
    EXPECT_EQ(plain.payload.size() & 0xFF, 0x8Au);
    EXPECT_EQ(getU16(plain.payload, 6), 72);
    // After a plain move the scene and its monsters come unasked. After the spell form further
    // down, the client has to send 3.0003 itself.
    EXPECT_EQ(getU16(client->expect("3.0003").payload, 0), 72);
    client->expect("F.0004");

    const ZonePacket spell = move(72, 20101);
    EXPECT_NE(spell.payload.size() & 0xFF, 0x8Au);
    EXPECT_NE(bytesToHex(spell.payload).find("CAA9B7A8B3C9B9A6"), std::string::npos);
    EXPECT_EQ(getU16(spell.payload, 22), 20101);
    EXPECT_EQ(cString(spell.payload, 6), gbk("施法成功"));
    client->send(kModuleGeneral, 0x0003, kAccount, hex4(20101));
    const ZonePacket temple = client->expect("F.0004");
    EXPECT_EQ(getU16(temple.payload, 6), 0x00F0);

    // A map that does not exist is answered with a text and is no violation, so the list is still
    // empty at the end.
    const ZonePacket refused = move(20101, 9999);
    EXPECT_NE(refused.payload.size() & 0xFF, 0x8Au);
    EXPECT_EQ(bytesToHex(refused.payload).find("CAA9B7A8B3C9B9A6"), std::string::npos);
    EXPECT_EQ(cString(refused.payload, 6), gbk("目标地图不存在"));
    EXPECT_TRUE(violations().empty());
}

// One battle as the client paces it, without the pauses; returns every B.0004 received.
std::vector<ZonePacket> fight(RawClient& client, int monster, const std::string& skill, bool proxy, int attacks)
{
    std::vector<ZonePacket> reports;
    client.send(kModuleBattle, 0x0001, kAccount, "010000" + hex4(monster) + "00000000");
    // A first byte of 1 means the battle was accepted. This is an EXPECT, so a refused start is
    // noted and the function still sends the rest.
    EXPECT_EQ(client.expect("B.0001").payload[0], 1);
    client.send(kModuleBattle, 0x0002, kAccount, "00000000");
    if (proxy) {
        client.send(kModuleBattle, 0x0003, kAccount, "020100000002");
    }
    for (int i = 0; i < attacks; ++i) {
        // 0101 is sent once, as the first attack of a solo battle. After a switch that opening is
        // already used, so a proxy battle attacks with 0102 from the start.
        client.send(kModuleBattle, 0x0003, kAccount, (i == 0 && !proxy ? "01010000" : "01020000") + skill);
        // Waiting for the report before sending the turn keeps the exchange in step and gives one
        // report for each attack.
        reports.push_back(client.expect("B.0004"));
        client.send(kModuleBattle, 0x0006, kAccount, "00000000");
    }
    return reports;
}

// Seven hex digits are three and a half bytes, so the pattern can begin in the middle of a byte.
// That is why it is looked for in hex text and not in the raw bytes.
bool battleOver(const ZonePacket& packet)
{
    return bytesToHex(packet.bytes()).find("0030002") != std::string::npos;
}

TEST_F(ZoneWorldTest, BattleIsOverAtTheThirdAttackAndThePetLearns)
{
    auto client = signedIn();
    const auto reports = fight(*client, 12, "0063", false, 3);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_FALSE(battleOver(reports[0]));
    EXPECT_FALSE(battleOver(reports[1]));
    EXPECT_TRUE(battleOver(reports[2]));

    client->send(kModuleBattle, 0x0069, kAccount, "00000000");
    const ZonePacket list = client->expect("B.0069");
    // The first pet's record starts at 32 and its experience lies three bytes in. The list is
    // requested again after the battle, so the change is seen as the client would see it.
    EXPECT_GT(static_cast<int>(getU32(list.payload, 32 + 3)), gamedata::startingPets("10001")[0].exp);
    EXPECT_TRUE(violations().empty());
}

TEST_F(ZoneWorldTest, ProxyBattleFightsWithTheSecondPetsSkills)
{
    // Set before the battle, so the second report and not the third must carry the end.
    setScenario([](Scenario& s) { s.attacksToWin = 2; });
    auto client = signedIn();
    const auto reports = fight(*client, 33, "012E", true, 2);
    EXPECT_FALSE(battleOver(reports[0]));
    EXPECT_TRUE(battleOver(reports[1]));
    EXPECT_TRUE(violations().empty());

    // Leaves the pause the zone wants between two battles; a start right after the previous battle
    // is refused, as the next test shows.
    std::this_thread::sleep_for(1100ms);
    client->send(kModuleBattle, 0x0001, kAccount, "010000" + hex4(33) + "00000000");
    client->expect("B.0001");
    client->send(kModuleBattle, 0x0003, kAccount, "020100000002");
    client->send(kModuleBattle, 0x0003, kAccount, "010200000063"); // slot 1's skill
    // The skill belongs to the pet that was switched away, so no report comes back and the
    // violation names the skill.
    EXPECT_FALSE(client->next(200ms));
    ASSERT_EQ(violations().size(), 1u);
    EXPECT_NE(violations()[0].find("0063"), std::string::npos);
}

TEST_F(ZoneWorldTest, BattleTooSoonAfterThePreviousOneIsRefused)
{
    const std::string refusal = "B9FDD3DAC6B5B7B1A3ACD0A1B3E8CEEFC3C7D2B2BBE1C0DBB5C4C5B6A3A1";
    auto client = signedIn();
    fight(*client, 12, "0063", false, 3);
    // Sent straight after the won battle with no pause. The client gets a refusal in its usual
    // reply and the zone notes the violation.
    client->send(kModuleBattle, 0x0001, kAccount, "010000000C00000000");
    EXPECT_NE(bytesToHex(client->expect("B.0001").payload).find(refusal), std::string::npos);
    ASSERT_EQ(violations().size(), 1u);
    EXPECT_NE(violations()[0].find("after the previous one"), std::string::npos);

    // Forced by the scenario: refused at any pace, and not the client's fault.
    setScenario([](Scenario& s) { s.forceTooFrequentBattle = true; });
    // Long enough that the pace cannot be the reason this time. The text of the refusal is the
    // same, but the count of violations stays at 1.
    std::this_thread::sleep_for(1100ms);
    client->send(kModuleBattle, 0x0001, kAccount, "010000000C00000000");
    EXPECT_NE(bytesToHex(client->expect("B.0001").payload).find(refusal), std::string::npos);
    EXPECT_EQ(violations().size(), 1u);
}

TEST_F(ZoneWorldTest, ChatKeepAliveAndFarmingAreAnswered)
{
    auto client = signedIn();
    // Map 13, the length 4, then the text. The reply starts with the account, repeats the length
    // at byte 7 and has the text from byte 8 on.
    client->send(kModuleGeneral, 0x0010, kAccount, "000D0004" + gbkHex("你好"));
    const ZonePacket said = client->expect("3.0011");
    EXPECT_EQ(getU32(said.payload, 0), kAccount);
    EXPECT_EQ(static_cast<unsigned char>(said.payload[7]), 4);
    EXPECT_EQ(said.payload.substr(8), gbk("你好"));

    client->send(kModuleGeneral, 0x0033, kAccount, "");
    const std::string duration = bytesToHex(client->expect("3.0033").bytes());
    // 60 digits are 30 bytes: a header of 20 and a payload of 10. The comparison starts at byte 12
    // and covers the param 0, the length 0x0A and eight zero bytes; the last two bytes are left
    // open.
    EXPECT_EQ(duration.size(), 60u);
    EXPECT_EQ(duration.substr(24, 32), "000000000000000A0000000000000000");

    // 0x0806 is 2054, the number the world is asked for below. A start of farming is remembered
    // even after the cycle was closed.
    client->send(kModuleGeneral, 0x0025, kAccount, "00000806");
    client->send(kModuleGeneral, 0x008D, kAccount, "0801", 0x71);
    client->send(kModuleGeneral, 0x0005, kAccount, "000D0000020001022D00640032");
    // The three packets before this one are not waited for. Packets of one connection are handled
    // in order, so the answer to this request shows that they are through.
    client->send(kModuleBattle, 0x0069, kAccount, "00000000");
    client->expect("B.0069");
    EXPECT_TRUE(world.farmStart("10001", 2054).has_value());
    EXPECT_TRUE(violations().empty());
}

TEST_F(ZoneWorldTest, TimelineKeepsThePausesAndTheRuleBreaks)
{
    auto client = signedIn();
    std::this_thread::sleep_for(150ms);
    client->send(kModuleBattle, 0x0069, kAccount, "00000000");
    client->expect("B.0069");
    const auto gaps = world.timeline().entriesOf("gap");
    ASSERT_FALSE(gaps.empty());
    // stod reads the number at the front and stops at the names behind it. 140 instead of 150
    // leaves room for timer and timestamp differences.
    EXPECT_GE(std::stod(gaps.back().detail), 140.0);
    // A gap is named by the packets at its two ends; 3.0003 is the last one signedIn() sent.
    EXPECT_NE(gaps.back().detail.find("3.0003 B.0069"), std::string::npos);
    EXPECT_TRUE(violations().empty());

    struct Case {
        const char* what;
        std::function<void()> send;
        const char* reason;
    };
    // Each case sends something the zone must object to, all on the same connection, so the server
    // has to go on reading after each of the earlier ones.
    const std::vector<Case> cases = {
        {"another account", [&] { client->send(kModuleBattle, 0x0069, 10002, "00000000"); }, "carries account"},
        {"wrong param", [&] { client->send(kModuleGeneral, 0x0015, kAccount, "00002711"); }, "with param"},
        {"wrong length", [&] { client->send(kModuleBattle, 0x0002, kAccount, "000000"); }, "with length"},
        {"module F", [&] { client->send(kModuleMonsters, 0x0004, kAccount, ""); }, "module"},
        {"length field beyond the payload",
         [&] {
             // The character request with an empty account, as sent before the welcome, then a pet
             // list request: the second is still read.
             client->sendBytes(hexToBytes("9527000000030015000027110000001C00000004"));
             client->send(kModuleBattle, 0x0069, kAccount, "00000000");
             client->expect("B.0069");
         },
         "length field 4 but 0"},
        {"bytes of no packet", [&] { client->sendBytes("junk"); }, "belong to no packet"},
    };
    for (const auto& c : cases) {
        const std::size_t before = violations().size();
        c.send();
        // Most cases get no answer that could be waited for, hence the fixed time before looking.
        std::this_thread::sleep_for(100ms);
        const auto now = violations();
        // One bad packet may be noted more than once, so the count only has to grow. The entry at
        // index `before` is the first new one, and its text is compared.
        ASSERT_GT(now.size(), before) << c.what;
        EXPECT_NE(now[before].find(c.reason), std::string::npos) << c.what << ": " << now[before];
    }
}

TEST_F(ZoneWorldTest, MalformedGatewayHeaderIsAViolation)
{
    RawClient client(m_server->port());
    client.sendBytes("tgw_l7_forward\r\nHost: zone:80\r\n\r\n");
    // No reply is expected to a header like this, so the test gives the server a moment instead of
    // waiting for a packet.
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(violations().size(), 1u);
    EXPECT_NE(violations()[0].find("gateway"), std::string::npos);
}

// A solo battle cycle (coins, won with the first attack) and the next cycle's healing and start,
// sent as the client's job sends them: each packet, then its pause.
struct Timed {
    int pause; // after the previous packet was sent
    std::uint16_t command;
    const char* payload;
};
// The index of a row is what a run names to cut its pause: 3 is the attack. The 1300 ms stand
// between the turn that closes the battle and the next cycle's healing.
const std::vector<Timed> kSoloCycle = {
    {0, 0x000F, "000000060102000000000001"},
    {600, 0x0001, "010000000C00000000"},
    {600, 0x0002, "00000000"},
    {600, 0x0003, "010100000063"},
    {600, 0x0006, "00000000"},
    {1300, 0x000F, "000000060102000000000001"},
    {600, 0x0001, "010000000C00000000"},
};

TEST_F(ZoneWorldTest, ARealSoloCycleAtItsPausesIsCleanAndOnePause50MsShortIsExactlyThatBreach)
{
    setScenario([](Scenario& s) { s.attacksToWin = 1; });
    restart([](ZoneOptions& o) { o.checkPauses = true; });
    struct Run {
        const char* name;
        std::optional<std::size_t> cut; // the step whose pause is 50 ms short
        const char* breach;
    };
    // The packet numbers follow from the whole connection: login 0, scene entry 1, keep-alive 2,
    // healing 3, start 4, step 5, attack 6. One more packet in signedIn() would shift them and
    // this text with them.
    const Run runs[] = {
        {"every pause kept", std::nullopt, nullptr},
        {"B.0002 to the first attack 550 ms", 3, "wild pause B.0002 (packet 5) → first (packet 6)"},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        const std::size_t before = violations().size();
        auto client = signedIn();
        client->send(kModuleGeneral, 0x0033, kAccount, "");
        auto sent = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < kSoloCycle.size(); ++i) {
            const Timed& step = kSoloCycle[i];
            // Never sooner than the pause after the previous packet had left.
            std::this_thread::sleep_until(sent + std::chrono::milliseconds(step.pause - (run.cut == i ? 50 : 0)));
            client->send(kModuleBattle, step.command, kAccount, step.payload);
            sent = std::chrono::steady_clock::now();
            // The refresh requests are allowed once the battle's report is out, so it is awaited
            // first. They do not touch `sent`: the turn still counts its 600 ms from the attack.
            if (step.command == 0x0003) {
                // The battle is over: the client refreshes its pets and character meanwhile.
                EXPECT_NE(bytesToHex(client->expect("B.0004").bytes()).find("0030002"), std::string::npos);
                client->send(kModuleBattle, 0x0069, kAccount, "00000000");
                client->send(kModuleGeneral, 0x0015, kAccount, "00002711", 0x1C);
            }
        }
        // The answer to the last packet of the cycle; once it is here, the packets before it have
        // been judged and the violations can be counted.
        client->expect("B.0001");
        const auto now = violations();
        ASSERT_EQ(now.size() - before, run.breach ? 1u : 0u) << lastOf(now);
        if (run.breach) {
            EXPECT_NE(now.back().find(run.breach), std::string::npos) << lastOf(now);
        }
        // The character's next cycle keeps its pause after this battle's last packet, even on a
        // new connection.
        std::this_thread::sleep_for(1500ms);
    }
}

TEST_F(ZoneWorldTest, PacketsReadTogetherNeverMakeAPauseShort)
{
    restart([](ZoneOptions& o) { o.checkPauses = true; });
    // High enough that the single attack below does not win the battle and bring other rules into
    // play.
    setScenario([](Scenario& s) { s.attacksToWin = 5; });
    auto client = signedIn();
    client->send(kModuleBattle, 0x000F, kAccount, "000000060102000000000001");
    std::this_thread::sleep_for(700ms);
    // A scenario change that takes its time holds the world's thread: what arrives meanwhile
    // waits in the socket and is read at once, under the timestamp of the last segment.
    std::thread holder([&] { world.updateScenario([](Scenario&) { std::this_thread::sleep_for(2s); }); });
    std::this_thread::sleep_for(100ms);
    // The holder keeps the thread for 2 s. The three packets leave about 100, 710 and 1320 ms
    // after it began, so all of them are sent inside that time with their pauses properly kept.
    for (const auto& [command, payload] : {std::pair<std::uint16_t, const char*>{0x0001, "010000000C00000000"},
                                           {0x0002, "00000000"},
                                           {0x0003, "010100000063"}}) {
        client->send(kModuleBattle, command, kAccount, payload);
        std::this_thread::sleep_for(610ms);
    }
    holder.join();
    // Comes after the join, when the held packets can be handled, and before the violations are
    // read.
    fence(*client);
    EXPECT_TRUE(violations().empty()) << lastOf(violations());
    // The step read while the attack waited behind it: its pause to the attack runs from the
    // last time the socket was seen empty, not from the shared timestamp.
    bool found = false;
    for (const auto& entry : world.timeline().entriesOf("pause")) {
        if (entry.detail.find("B.0002>first") != std::string::npos) {
            found = true;
            double required = 0;
            double measured = 0;
            // Skips the two numbers at the front of the entry and reads the required and the
            // measured pause.
            std::sscanf(entry.detail.c_str(), "%*u %*u %lf %lf", &required, &measured);
            EXPECT_EQ(required, 600);
            // Both came while the world's thread was held: the pause runs from before the first.
            EXPECT_GE(measured, 1000) << entry.detail;
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(ZoneWorldTest, BattleActionsInTheirOrderAndOnlyInsideABattle)
{
    // The cases follow each other without a pause, so the rule about the time between battles is
    // switched off; otherwise it would add its own violations.
    restart([](ZoneOptions& o) { o.minBattlePauseMs = 0; });
    setScenario([](Scenario& s) { s.attacksToWin = 2; });
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint16_t, std::string>> packets;
        const char* breach; // nullptr: none
        // Makes the zone refuse the battle of this case whatever its pace.
        bool refuse = false;
    };
    const std::pair<std::uint16_t, std::string> start{0x0001, "010000000C00000000"}, step{0x0002, "00000000"},
        turn{0x0006, "00000000"}, first{0x0003, "010100000063"}, further{0x0003, "010200000063"},
        switchTo2{0x0003, "020100000002"};
    // Two attacks win here. After the win one more turn is allowed, as the solo case shows, so the
    // second turn is the breach in "two steps after the win". In the last case the start is
    // refused, and what the client had already sent for that battle is not held against it.
    const std::vector<Case> cases = {
        {"a step before any battle", {step}, "B.0002 outside a battle"},
        {"solo", {start, step, first, turn, further, turn}, nullptr},
        {"proxy", {start, step, switchTo2, turn, {0x0003, "01020000012E"}, turn, {0x0003, "01020000012E"}}, nullptr},
        {"a further attack first", {start, step, further}, "a further attack before the battle's first"},
        {"a second switch", {start, step, switchTo2, switchTo2}, "a switch after the battle's first action"},
        {"a first attack after the switch", {start, step, switchTo2, first}, "a first attack after"},
        {"an attack after the win", {start, step, first, turn, further, turn, further}, "B.0003 after the battle"},
        {"two steps after the win", {start, step, first, further, turn, turn}, "B.0006 after the battle was over"},
        {"the rest of a refused cycle", {start, step, first, turn}, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each case, so a refusal does not carry over into the next one.
        setScenario([&](Scenario& s) { s.forceTooFrequentBattle = c.refuse; });
        const std::size_t before = violations().size();
        auto client = signedIn();
        for (const auto& [command, payload] : c.packets) {
            client->send(kModuleBattle, command, kAccount, payload);
        }
        fence(*client);
        const auto now = violations();
        // Exactly one: the packets that led up to the breach must not be blamed as well.
        ASSERT_EQ(now.size() - before, c.breach ? 1u : 0u) << lastOf(now);
        if (c.breach) {
            EXPECT_NE(now.back().find(c.breach), std::string::npos) << lastOf(now);
        }
    }
}

TEST_F(ZoneWorldTest, MovesStartFromTheCharactersMapAndHealingInPlaceIsForVipsOrInTheHospital)
{
    struct Case {
        const char* name;
        std::uint32_t account;
        std::vector<std::pair<int, int>> moves; // before the healing
        const char* breach;
        // With nullptr no healing is sent at all and no record is looked for.
        const char* heal; // the world's record of it
    };
    // Map 57 is the hospital. In the third case the first move leads to 57, so a second one that
    // says it starts from 13 is the breach. Its reply still comes, which is why the loop can wait
    // for 3.0004 each time.
    const Case cases[] = {
        {"an ordinary account on its map", kAccount, {}, "B.0018 on map 13", "refused on map 13"},
        {"an ordinary account in the hospital", kAccount, {{13, 57}}, nullptr, "in the hospital"},
        {"a move from a map the character left", kAccount, {{13, 57}, {13, 57}}, "moves from map 13", nullptr},
        {"a VIP anywhere", 20001, {{13, 18}}, nullptr, "in place"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = violations().size();
        const std::size_t heals = world.timeline().entriesOf("heal").size();
        auto client = signedIn(c.account);
        for (const auto& [from, to] : c.moves) {
            client->send(kModuleGeneral, 0x0004, c.account, hex4(from) + hex4(to) + "000000000001");
            client->expect("3.0004");
        }
        if (c.heal) {
            client->send(kModuleBattle, 0x0018, c.account, "00000000");
        }
        // Signed with the account of the case; a packet with another account would be a violation
        // itself.
        fence(*client, c.account);
        const auto now = violations();
        ASSERT_EQ(now.size() - before, c.breach ? 1u : 0u) << lastOf(now);
        if (c.breach) {
            EXPECT_NE(now.back().find(c.breach), std::string::npos) << lastOf(now);
        }
        if (c.heal) {
            const auto recorded = world.timeline().entriesOf("heal");
            ASSERT_EQ(recorded.size(), heals + 1);
            EXPECT_EQ(recorded.back().detail, c.heal);
        }
        // Back where every case begins.
        client->send(kModuleGeneral, 0x0004, c.account,
                     hex4(c.moves.empty() ? 13 : c.moves.back().second) + hex4(13) + "000000000001");
        client->expect("3.0004");
    }
}

TEST_F(ZoneWorldTest, SceneEntriesOnlyAfterTheWelcomeOrATempleEntry)
{
    {
        // The inner block ends this client before the second login, so the character signs in
        // again as after a real disconnect, with map 18 remembered.
        auto client = signedIn();
        // Not entered by spell: no scene, a breach.
        client->send(kModuleGeneral, 0x0003, kAccount, hex4(72));
        fence(*client);
        ASSERT_EQ(violations().size(), 1u);
        EXPECT_NE(violations()[0].find("scene entry 3.0003 for map 72"), std::string::npos);
        client->send(kModuleGeneral, 0x0004, kAccount, hex4(13) + hex4(18) + "000000000001");
        client->expect("3.0004");
    }
    // Signed in again on map 18: the after-login entry names map 13 and shows the character's own.
    ZonePacket welcome;
    // Logs in without the scene entry that signedIn() sends, because that entry is what is tested
    // next and is allowed once per welcome.
    auto again = connectAndLogin(&welcome);
    EXPECT_EQ(getU16(welcome.payload, 8), 18);
    again->send(kModuleGeneral, 0x0003, kAccount, "000D");
    EXPECT_EQ(getU16(again->expect("3.0003").payload, 0), 18);
    again->send(kModuleGeneral, 0x0004, kAccount, hex4(18) + hex4(13) + "000000000001");
    again->expect("3.0004");
    fence(*again);
    EXPECT_EQ(violations().size(), 1u) << lastOf(violations());
}

TEST_F(ZoneWorldTest, AwardClaimsFollowTheFarmingCycleTheZoneSaw)
{
    // Atomic because the web server's threads read it through the clock below while the test
    // thread sets it.
    std::atomic<int> shift{0};
    httplib::Server web;
    // The award routes see the real time plus the shift, so a cycle of 38 s can be claimed at
    // once. The start of the cycle is still recorded at the zone's real time.
    registerAwardRoutes(web, world, [&] { return std::chrono::steady_clock::now() + std::chrono::seconds(shift); });
    const int port = web.bind_to_any_port("127.0.0.1");
    std::thread listener([&] { web.listen_after_bind(); });
    auto client = signedIn();
    const std::string key = world.issueGameKey("10001");
    // The zone and the web server are reached on different connections with no order between them.
    // The fence has the packet handled before a claim that depends on it is made; the reply to a
    // move is taken out first.
    auto send = [&](std::uint16_t command, const std::string& payload, std::uint32_t param = 0) {
        client->send(kModuleGeneral, command, kAccount, payload, param);
        if (command == 0x0004) {
            client->expect("3.0004");
        }
        fence(*client);
    };
    // Sets the clock and claims with the right score and type unless told otherwise. A failed
    // request gives an empty text, which counts as not paid.
    auto claim = [&](int seconds, const std::string& score = "10000", const std::string& type = "2") {
        shift = seconds;
        httplib::Client http("127.0.0.1", port);
        auto result = http.Get("/cgi-bin/hurdle_game_award?id=2017&score=" + score + "&type=" + type +
                               "&angel_uin=10001&angel_key=" + key);
        return result ? result->body : std::string();
    };
    struct Step {
        const char* name;
        std::function<std::string()> act; // the claim's reply
        const char* breach;               // nullptr: paid
    };
    // The order matters, as the steps share one character and its cycles. The cycle started in
    // "too early" is still the one paid in "on time", which shows that a refused claim does not
    // use it up.
    const std::vector<Step> steps = {
        {"no cycle started", [&] { return claim(60); }, "no cycle start of this game"},
        {"too early",
         [&] {
             send(0x0004, hex4(13) + hex4(16) + "000000000001");
             send(0x0025, "000007E1");
             // One second short of 38. The time the test itself takes is added to the shift, so
             // the steps from the start to here must stay under a second.
             return claim(37);
         },
         "less than 38 s"},
        {"another score", [&] { return claim(38, "9999"); }, "score 9999 and type 2"},
        {"another type", [&] { return claim(38, "10000", "1"); }, "score 10000 and type 1"},
        {"the character elsewhere",
         [&] {
             send(0x0004, hex4(16) + hex4(13) + "000000000001");
             const std::string reply = claim(38);
             // Back on map 16, or the next claim would fail for the place as well.
             send(0x0004, hex4(13) + hex4(16) + "000000000001");
             return reply;
         },
         "on map 13, not on map 16"},
        {"on time", [&] { return claim(38); }, nullptr},
        {"the same cycle again", [&] { return claim(38); }, "claimed twice"},
        {"a cycle after one never closed",
         [&] {
             send(0x0025, "000007E1");
             return claim(38);
         },
         "not closed by 3.008D"},
        {"a cycle after one closed",
         [&] {
             send(0x008D, "0801", 0x71);
             send(0x0025, "000007E1");
             return claim(38);
         },
         nullptr},
        {"a cycle after one stopped before its claim",
         [&] {
             send(0x008D, "0801", 0x71);
             send(0x0025, "000007E1");
             // The cycle started one line above was never claimed, so starting again without
             // closing it is allowed. A start after a claimed and unclosed cycle is not, as two
             // steps earlier.
             send(0x0025, "000007E1");
             return claim(38);
         },
         nullptr},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const std::size_t before = violations().size();
        const std::string reply = step.act();
        const bool paid = reply.find("成功获得奖励") != std::string::npos;
        EXPECT_EQ(paid, step.breach == nullptr) << reply;
        const auto now = violations();
        ASSERT_EQ(now.size() - before, step.breach ? 1u : 0u) << lastOf(now);
        if (step.breach) {
            EXPECT_NE(now.back().find(step.breach), std::string::npos) << lastOf(now);
        }
    }
    // The listener returns only after the stop, so the other order would wait forever.
    web.stop();
    listener.join();
}

TEST_F(ZoneWorldTest, GatewayDeliveryPutsTwoRepliesInOneWriteAndSplitsOthers)
{
    restart([](ZoneOptions& o) { o.gatewayDelivery = true; });
    auto client = signedIn();
    std::vector<std::string> names;
    for (int round = 0; round < 3; ++round) {
        client->send(kModuleGeneral, 0x0004, kAccount, hex4(13) + hex4(18) + "000000000001");
        // Sent without waiting for the first move's answers, so the replies to both are under way
        // together, which gives the server something to join in one write.
        client->send(kModuleGeneral, 0x0004, kAccount, hex4(18) + hex4(13) + "000000000001");
        // Three packets for each of the two moves.
        for (int i = 0; i < 6; ++i) {
            const auto packet = client->next();
            ASSERT_TRUE(packet);
            names.push_back(packet->name());
            EXPECT_EQ(packet->account, kAccount);
        }
    }
    // Every reply whole and in its order: the move, the scene, its monsters.
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(names[i], (std::array<const char*, 3>{"3.0004", "3.0003", "F.0004"}[i % 3])) << i;
    }
    // The client counts how its reads fell: at least one completed several packets and at least
    // one ended inside a packet. Without these two checks the test would also pass with plain
    // delivery.
    EXPECT_GE(client->coalescedReads(), 1);
    EXPECT_GE(client->splitReads(), 1);
    EXPECT_TRUE(violations().empty());
}

TEST_F(ZoneWorldTest, AStalledZoneServerRecordsWhatComesAndAnswersNothingUntilLifted)
{
    auto client = signedIn();
    setScenario([](Scenario& s) { s.stalls.zone = true; });
    // Counted before the sends, so the two packets must show up in the timeline although nothing
    // is answered.
    const std::size_t packets = world.timeline().entriesOf("packet").size();
    client->send(kModuleGeneral, 0x0033, kAccount, "");
    client->send(kModuleGeneral, 0x0004, kAccount, hex4(13) + hex4(18) + "000000000001");
    EXPECT_FALSE(client->next(300ms));
    EXPECT_EQ(world.timeline().entriesOf("packet").size(), packets + 2);
    EXPECT_FALSE(client->closedByServer(100ms));

    setScenario([](Scenario& s) { s.stalls.zone = false; });
    // Starts from map 18, which is right only if the move sent during the stall was carried out;
    // otherwise it would be a violation.
    client->send(kModuleGeneral, 0x0004, kAccount, hex4(18) + hex4(13) + "000000000001");
    // The moves were made; only the answers to the first were never sent.
    EXPECT_EQ(getU16(client->expect("3.0004").payload, 6), 13);
    EXPECT_TRUE(violations().empty());
}

TEST(ZoneWorldChatter, SimulatedPlayersComeGoSpeakAndSignal)
{
    WorldState world;
    ZoneOptions options;
    // Very short, so that the simulated players do each of their four kinds of action within the
    // deadline.
    options.chatterIntervalMs = 20;
    options.packetSpacingMs = 1;
    ZoneServer server(world, options);
    ASSERT_TRUE(server.start());
    RawClient client(server.port());
    client.gateway();
    client.send(kModuleGeneral, 0x0001, kAccount, "08BE" + bytesToHex(world.issueGameKey("10001")));
    // Sent without waiting for the welcome. The loop below passes over the replies to both
    // packets, because it looks at four names only.
    client.send(kModuleGeneral, 0x0003, kAccount, "000D");
    std::set<std::string> seen;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Ends as soon as the four kinds have been seen, at the latest about 5 s on; the count
    // afterwards tells which of the two it was.
    while (seen.size() < 4 && std::chrono::steady_clock::now() < deadline) {
        auto packet = client.next(500ms);
        if (!packet) {
            continue;
        }
        const std::string name = packet->name();
        if (name == "3.000D" || name == "3.000E" || name == "3.0011" || name == "3.0013") {
            EXPECT_GE(getU32(packet->payload, 0), 30001u);
            seen.insert(name);
        }
        if (name == "3.0011") {
            // The length of the text is the single byte at 7, and the packet must end with the
            // text.
            EXPECT_EQ(packet->payload.size(), 8u + static_cast<unsigned char>(packet->payload[7]));
        }
        if (name == "3.0013") {
            EXPECT_GE(packet->payload.size(), 14u);
        }
    }
    EXPECT_EQ(seen.size(), 4u);
    server.stop();
    EXPECT_TRUE(world.timeline().violations().empty());
}

TEST(ZoneGameTest, RulesRunOnTheTimeTheyAreGiven)
{
    WorldState world;
    world.updateScenario([](Scenario& s) { s.attacksToWin = 1; });
    ZoneOptions options;
    // Without simulated players a result holds just the answers to the packet given.
    options.sceneChatter = false;
    ZoneGame game(world, options);
    // A clock a day ahead of the real one: the game must never look at the real one.
    SteadyTime at = std::chrono::steady_clock::now() + 24h;
    game.connected(1, at);
    std::size_t index = 0;
    // Calls the rules directly, with no socket or thread: the made-up clock moves on by the pause,
    // and the replies come back as the result instead of being sent.
    auto handle = [&](int pauseMs, std::uint32_t module, std::uint16_t command, const std::string& payloadHex,
                      std::uint32_t param = 0) {
        at += std::chrono::milliseconds(pauseMs);
        return game.handle(1, ZonePacket{module, command, kAccount, param, hexToBytes(payloadHex)},
                           Arrival::exact(at, index++));
    };
    // An accepted start is a single packet whose first byte is 1; a refusal is also a single
    // packet, so the byte has to be looked at.
    auto started = [](const ZoneGame::Result& result) {
        return result.sends.size() == 1 && result.sends[0].packet.payload[0] == 1;
    };
    handle(0, kModuleGeneral, 0x0001, "08BE" + bytesToHex(world.issueGameKey("10001")));
    handle(0, kModuleGeneral, 0x0003, "000D");
    const std::string heal = "000000060102000000000001";
    handle(0, kModuleBattle, 0x000F, heal);
    EXPECT_TRUE(started(handle(600, kModuleBattle, 0x0001, "010000000C00000000")));
    handle(600, kModuleBattle, 0x0002, "00000000");
    handle(600, kModuleBattle, 0x0003, "010100000063");
    handle(600, kModuleBattle, 0x0006, "00000000");
    handle(1300, kModuleBattle, 0x000F, heal);
    EXPECT_TRUE(started(handle(600, kModuleBattle, 0x0001, "010000000C00000000")));
    EXPECT_TRUE(world.timeline().violations().empty());

    // The next cycle far too soon: its healing breaks the pause, its battle is refused.
    handle(300, kModuleBattle, 0x000F, heal);
    // 900 ms after the last accepted start, 300 + 600. The refusal adds no violation of its own,
    // so the one counted below is the healing's.
    const auto refused = handle(600, kModuleBattle, 0x0001, "010000000C00000000");
    EXPECT_FALSE(started(refused));
    ASSERT_EQ(refused.sends.size(), 1u);
    EXPECT_NE(bytesToHex(refused.sends[0].packet.payload).find(bytesToHex(gbk("过于频繁"))), std::string::npos);
    const auto violations = world.timeline().violations();
    ASSERT_EQ(violations.size(), 1u);
    EXPECT_NE(violations[0].detail.find("wild pause B.0001"), std::string::npos) << violations[0].detail;
}

TEST(WorldStallsTest, StalledRoutesHoldTheirRepliesUntilLiftedOrTheWorldStops)
{
    ZoneOptions quiet;
    quiet.sceneChatter = false;
    World world({}, quiet);
    ASSERT_TRUE(world.running());
    const tavrel::Config config = world.config();
    auto get = [](const std::string& host, const std::string& path) {
        // Copies host and path, since the request goes on in another thread after the arguments
        // are gone. The caller has to keep the future: one made by std::async waits in its
        // destructor, which would turn a held request into a blocked test.
        return std::async(std::launch::async, [=] {
            httplib::Client http("http://" + host);
            // Longer than any wait in the test, so a held request does not give up by itself and
            // look like an answer.
            http.set_read_timeout(30, 0);
            auto result = http.Get(path.c_str());
            return result ? result->status : -1;
        });
    };
    struct Route {
        const char* name;
        std::string host;
        std::string path;
        // Turns the stall on or off in the running scenario, which is how a test of the client
        // would do it.
        std::function<void(Stalls&, bool)> stall;
        std::string sibling; // a path on the same host that still answers meanwhile
    };
    const std::string picture = "/res/combat/icons/007-.png";
    const std::vector<Route> routes = {
        {"login CGI", config.loginCgiHost, "/fcgi-bin/login2?platfrom_src=2",
         [](Stalls& s, bool on) { s.loginCgi = on; }, ""},
        {"award", config.gameWebHost, "/cgi-bin/hurdle_game_award?id=2017&score=10000&type=2&angel_uin=10001",
         [](Stalls& s, bool on) { s.award = on; }, "/cgi-bin/vip_summer?cmd=2&angel_uin=10001"},
        {"event", config.gameWebHost, "/cgi-bin/vip_summer?cmd=2&angel_uin=10001",
         [](Stalls& s, bool on) { s.event = on; }, "/iframe.html"},
        {"name tables", config.blogHost, "/cgi-bin/blognew/blog_output_data?uin=622001&blogid=1003",
         [](Stalls& s, bool on) { s.nameTables = on; }, "/cgi-bin/blognew/blog_output_data?uin=622001&blogid=1001"},
        {"one picture", config.resourceHost, picture,
         [&](Stalls& s, bool on) {
             s.pictures = on;
             s.picturePath = on ? picture : std::string();
         },
         "/res/combat/icons/188-.png"},
        {"every picture", config.resourceHost, "/res/combat/icons/188-.png",
         [](Stalls& s, bool on) { s.pictures = on; }, ""},
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        world.state().updateScenario([&](Scenario& s) { route.stall(s.stalls, true); });
        auto held = get(route.host, route.path);
        // Still waiting after 300 ms counts as held; the answer must then arrive with status 200
        // once the stall is lifted.
        EXPECT_EQ(held.wait_for(300ms), std::future_status::timeout);
        if (!route.sibling.empty()) {
            EXPECT_EQ(get(route.host, route.sibling).get(), 200);
        }
        world.state().updateScenario([&](Scenario& s) { route.stall(s.stalls, false); });
        ASSERT_EQ(held.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(held.get(), 200);
    }

    // Stopping the world gives a held reply up instead of waiting for it.
    world.state().updateScenario([](Scenario& s) { s.stalls.award = true; });
    auto held = get(config.gameWebHost, "/cgi-bin/hurdle_game_award?id=2017");
    EXPECT_EQ(held.wait_for(300ms), std::future_status::timeout);
    world.stop();
    // Only the end of the request is checked, not its status: what matters is that stopping the
    // world does not leave a client hanging.
    EXPECT_EQ(held.wait_for(10s), std::future_status::ready);
}

struct PngInfo {
    // Set after the whole picture has been decoded, so a correct signature alone is not enough.
    bool valid = false;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    // Not the colour type from the PNG header: 1 when the top-left pixel is fully transparent,
    // otherwise 0. The tests use it to tell avatar layers from opaque icons.
    int colorType = 0;
};

PngInfo readPng(const std::string& bytes)
{
    PngInfo info;
    // The size is checked first because the comparison reads eight bytes. Data that is too short
    // or no PNG comes back as an invalid result with zero sizes.
    if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0) {
        return info;
    }
    png_image image{};
    // libpng refuses the structure if the version is not filled in before the first call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        return info;
    }
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    image.format = PNG_FORMAT_RGBA;
    info.valid = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
    info.width = image.width;
    info.height = image.height;
    info.colorType = pixels.size() >= 4 && pixels[3] == 0 ? 1 : 0; // top-left pixel transparent
    return info;
}

TEST(ResourceServerTest, ServesIconsAndAvatarLayersAsPngAndUnknownPathsAs404)
{
    WorldState world;
    ResourceServer server(world);
    ASSERT_TRUE(server.start());
    httplib::Client client("127.0.0.1", server.port());

    auto icon = client.Get("/res/combat/icons/007-.png");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->status, 200);
    EXPECT_EQ(icon->get_header_value("Content-Type"), "image/png");
    const PngInfo iconInfo = readPng(icon->body);
    EXPECT_TRUE(iconInfo.valid);
    EXPECT_EQ(iconInfo.width, 120u);
    EXPECT_EQ(iconInfo.colorType, 0) << "icons are opaque";

    // The folders are numbered from 1 and the avatar's parts from 0, hence the - 1 in the lookup.
    for (int folder = 1; folder <= 9; ++folder) {
        const int part = gamedata::avatarOf("10001")[static_cast<std::size_t>(folder - 1)];
        auto layer = client.Get("/res/avatar/" + std::to_string(folder) + "/" + std::to_string(part) + "_big.png");
        ASSERT_TRUE(layer);
        EXPECT_EQ(layer->status, 200) << folder;
        const PngInfo info = readPng(layer->body);
        EXPECT_TRUE(info.valid);
        EXPECT_EQ(info.width, 260u);
        EXPECT_EQ(info.height, 270u);
        EXPECT_EQ(info.colorType, 1) << "layers are transparent around the figure";
    }
    // An unknown icon, a number not padded to three digits (7 instead of 007), an unknown part, a
    // folder below the first and a path outside the tree. Each has to be answered with a 404, not
    // with some default picture.
    for (const char* path : {"/res/combat/icons/999-.png", "/res/combat/icons/7-.png", "/res/avatar/1/999_big.png",
                             "/res/avatar/0/101_big.png", "/elsewhere"}) {
        auto missing = client.Get(path);
        ASSERT_TRUE(missing);
        EXPECT_EQ(missing->status, 404) << path;
    }
    server.stop();
}

TEST(GameDataTest, TablesAgreeWithTheClientsLookups)
{
    const auto& maps = gamedata::maps();
    std::set<int> ids;
    for (const auto& map : maps) {
        ids.insert(map.id);
    }
    EXPECT_EQ(maps.size(), 234u);
    // Two fewer than the rows: ids are not unique in the table, so a lookup by id must not rely on
    // a single match.
    EXPECT_EQ(ids.size(), 232u);
    // The set is sorted, so its first and last elements are the lowest and the highest id.
    EXPECT_EQ(*ids.begin(), 1);
    EXPECT_EQ(*ids.rbegin(), 20909);
    EXPECT_TRUE(ids.count(gamedata::kHospitalMap) && ids.count(gamedata::kStartMap) && ids.count(72));

    // Every creature the zone can name has exactly its own entry under the "[" + number lookup.
    const std::string pets = gamedata::petNamesText();
    for (const auto& species : gamedata::species()) {
        // There is no end mark after the digits, so "[1" would also match an entry that begins
        // with "[12". The first hit must therefore be the creature's own entry; if it were a
        // longer number, the name compared next would begin with a digit and fail.
        const std::string marker = "[" + std::to_string(species.number);
        const auto at = pets.find(marker);
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(pets.substr(at + marker.size(), species.name.size() + 1), species.name + "]");
    }
    for (const auto& map : maps) {
        // A monster without a species entry would have no name to show, so every map's list is
        // checked against the table.
        for (const auto& monster : gamedata::monstersOf(map.id)) {
            EXPECT_TRUE(gamedata::findSpecies(monster.species)) << monster.species;
        }
    }
    // The two temples hold the monsters 00F0 and 00EE, the numbers a battle start there has to
    // name.
    EXPECT_EQ(gamedata::monstersOf(20101)[0].species, 0xF0);
    EXPECT_EQ(gamedata::monstersOf(20901)[0].species, 0xEE);
    const std::string mapNames = gamedata::mapNamesText();
    EXPECT_NE(mapNames.find("=57-宠物医院-"), std::string::npos);
    EXPECT_NE(gamedata::skillNamesText().find("012E-火焰喷发="), std::string::npos);
    EXPECT_EQ(gamedata::levelThreshold(1), 13);
    EXPECT_EQ(gamedata::levelThreshold(63), 0);
    EXPECT_EQ(gamedata::levelThreshold(99), 256708);
}

} // namespace
