/*
 * Checks how a pet-list packet becomes the six slots, the strip and the detail view of a
 * PetRoster. A test describes its pets as Pet values, petListHex lays them out as packet text,
 * HexPacket keeps the bytes alive for the call, and PetList::onPetList decodes them into the
 * roster that the assertions read. Icons take a second path: they are requested through a
 * WebClient once the slots are filled, and the fake client's hold and release let a test act in
 * between. The last test uses real transfers against a local HTTP server instead, and the first
 * compares nextLevelExp with its text table.
 */
#include "protocol/petlist.h"

#include "core/text.h"
#include "protocol/leveltable.h"
#include "protocolfixture.h"
#include "web/curlwebclient.h"
#include "web/httptestserver.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace tavrel::test {
namespace {

// Gender and skillCount are single hex digits kept as characters, so that a test can also write
// digits such as '7' or 'F'. In the positional initialisers stripMax comes before stripValue: 350,
// 210 is shown as 210/350.
struct Pet {
    unsigned species = 0;
    unsigned level = 0;
    unsigned exp = 0;
    char gender = '0';
    unsigned stripMax = 0;
    unsigned stripValue = 0;
    char skillCount = '1';
    // An entry is a skill's id as four hex digits and its pp. A null id, the default, leaves the
    // skill's bytes zero.
    std::array<std::pair<const char*, unsigned>, 4> skills{};
};

// A pet list with the given records one after another, each as long as its skill count says.
std::string petListHex(const std::vector<Pet>& pets, char count)
{
    // 32 bytes precede the first record, and the low nibble of byte 8 holds the count digit. The
    // digit is written as given and need not match the number of pets.
    Payload payload(32);
    payload.nibbles(8, std::string(1, count));
    std::size_t base = 32;
    for (const Pet& pet : pets) {
        // Numbers are big-endian, so exp at base + 3 fills bytes 3 to 6 of the record. Gender and
        // skillCount go into the low nibble of their byte and leave the high one 0.
        payload.number(base, pet.species, 2)
            .number(base + 2, pet.level, 1)
            .number(base + 3, pet.exp, 4)
            .nibbles(base + 8, std::string(1, pet.gender))
            .number(base + 21, pet.stripMax, 2)
            .number(base + 33, pet.stripValue, 2)
            .nibbles(base + 48, std::string(1, pet.skillCount));
        for (std::size_t s = 0; s < 4; ++s) {
            if (pet.skills[s].first != nullptr) {
                // A skill takes four bytes from base + 49: two for the id, one for the pp and one
                // left zero. The second skill therefore starts at base + 53.
                payload.hex(base + 49 + 4 * s, pet.skills[s].first).number(base + 51 + 4 * s, pet.skills[s].second, 1);
            }
        }
        // Digits outside 2 to 4 fall back to k = 1. After this step base is the start of the next
        // record: behind a first record with count '4' that is 32 + 84 + 4 * 3 = 128.
        const int k = pet.skillCount >= '2' && pet.skillCount <= '4' ? pet.skillCount - '0' : 1;
        base += 84 + 4 * static_cast<std::size_t>(k - 1);
        // Writing the last byte makes Payload grow to the end of the record, which the fields
        // above do not reach. Without it the last record would be cut short, and the packet's
        // length field, computed from the payload, would be too small.
        payload.number(base - 1, 0, 1); // the record's full length
    }
    return packetHex("95270000000B0069", payload.str());
}

class PetListTest : public ::testing::Test {
protected:
    PetListTest() : pets(config, roster, names, clock, web)
    {
        config.resourceHost = "res.test";
        // Names are keyed by the unpadded species number, unlike speciesText() and the icon
        // addresses, which use three digits.
        names.setPetNames(gbk("[7小火龙][71大火龙][300水精灵]"));
        // The 0000 entry gives an empty name to an unused skill, whose id bytes in the record are
        // zero.
        names.setSkillNames(gbk("0102-火焰喷发=0103-烈焰冲锋=0000-="));
    }

    Config config;
    PetRoster roster;
    NameTables names;
    VirtualClock clock;
    FakeWebClient web;
    // Declared last because it is built from the five members above. It is also destroyed first,
    // while they still exist.
    PetList pets;
};

TEST(LevelTable, HoldsNinetyNineRows)
{
    const std::string& table = levelTable();
    EXPECT_EQ(table.size(), 1149u);
    EXPECT_EQ(table.substr(0, 8), "-1,13=\r\n");
    EXPECT_EQ(table.substr(table.size() - 13), "-99,256708=\r\n");
    // These levels have a row without comma and threshold, so a search for "-63," finds nothing
    // and the level counts as having no threshold, which nextLevelExp reports as 0.
    for (const char* gap : {"-63=\r\n", "-74=\r\n", "-84=\r\n", "-85=\r\n"}) {
        EXPECT_NE(table.find(gap), std::string::npos) << gap;
    }
    EXPECT_EQ(nextLevelExp(1), 13);
    EXPECT_EQ(nextLevelExp(32), 18241);
    EXPECT_EQ(nextLevelExp(99), 256708);
    EXPECT_EQ(nextLevelExp(63), 0);
    EXPECT_EQ(nextLevelExp(0), 0);
    EXPECT_EQ(nextLevelExp(100), 0);
    // Every level a pet record can hold gives what the text table gives.
    for (int level = 0; level <= 255; ++level) {
        // The dash and the comma pin the whole level number: "-1," matches the row of level 1 but
        // not the one that starts with "-11,".
        const std::string fromTable = text::textBetween(table, "-" + std::to_string(level) + ",", "=\r\n");
        EXPECT_EQ(nextLevelExp(level), text::numberOfText(fromTable)) << level;
    }
}

TEST_F(PetListTest, DecodesEveryFieldOfARecord)
{
    Pet pet{7, 5, 100, '1', 350, 210, '2', {{{"0102", 25}, {"0103", 10}, {}, {}}}};
    pets.onPetList(HexPacket(petListHex({pet}, '1')));
    const PetSlot& slot = roster.pets()[0];
    EXPECT_EQ(slot.species, 7);
    EXPECT_EQ(slot.speciesText(), "007");
    EXPECT_EQ(slot.name, gbk("小火龙")); // looked up as [7, not [007
    EXPECT_EQ(slot.level, 5);
    EXPECT_EQ(slot.exp, 100u);
    EXPECT_TRUE(slot.male);
    EXPECT_EQ(slot.genderText(), gbk("♂公♂"));
    EXPECT_EQ(slot.stripMax, 350);
    EXPECT_EQ(slot.stripValue, 210);
    EXPECT_EQ(slot.skillCount, 2);
    EXPECT_EQ(slot.skills[0], (PetSkill{0x0102, 25, gbk("火焰喷发")}));
    EXPECT_EQ(slot.skills[1], (PetSkill{0x0103, 10, gbk("烈焰冲锋")}));
    EXPECT_EQ(slot.skills[2], (PetSkill{0x0000, 0, ""}));
    // Level 5 ends at 216, so with 100 gained 216 - 100 = 116 are left. The two texts below show
    // the same pair and differ in their separator.
    EXPECT_EQ(slot.nextLevelExp, 216);
    EXPECT_EQ(slot.expToGo, 116);
    EXPECT_EQ(slot.progressText(), "116\\216");
    EXPECT_EQ(roster.selectedPet().experienceText(), "116/216");
}

TEST_F(PetListTest, RecordsFollowEachOtherByTheirSkillCount)
{
    // Skill count 4 makes a record 96 bytes long, 1 (or any digit but 2, 3, 4) 84 bytes.
    for (const char count : {'1', '2', '3', '4', '0', '7', 'F'}) {
        SCOPED_TRACE(count);
        Pet first{300, 40, 0, '0', 0, 0, count, {}};
        Pet second{7, 12, 0, '1', 0, 0, '1', {}};
        // Listing first, second, first checks two steps: where the second record starts depends on
        // the first one's digit, and where the third starts also on the second's. With '4' the
        // records start at 32, 128 and 212, with 'F' at 32, 116 and 200.
        pets.onPetList(HexPacket(petListHex({first, second, first}, '3')));
        EXPECT_EQ(roster.pets()[0].speciesText(), "300");
        EXPECT_EQ(roster.pets()[1].speciesText(), "007");
        EXPECT_EQ(roster.pets()[1].level, 12);
        EXPECT_EQ(roster.pets()[2].level, 40);
    }
}

TEST_F(PetListTest, ProgressAtTheEdgesOfTheLevelTable)
{
    struct Case {
        unsigned level;
        unsigned exp;
        const char* shown;
        const char* progress;
    };
    // The first number shown is the threshold minus exp: 18241 - 18000 = 241 at level 32. At level
    // 1 it is 13 - 20 = -7, so the difference has to be signed. Without a threshold both numbers
    // are left out and the separator stands alone.
    const std::vector<Case> cases = {
        {100, 5000, "/", "\\"},     {63, 5000, "/", "\\"}, // no threshold: shown as at level 100
        {85, 5000, "/", "\\"},      {32, 18000, "241/18241", "241\\18241"},
        {1, 20, "-7/13", "-7\\13"}, // past the threshold: as the game sends it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        pets.onPetList(HexPacket(petListHex({Pet{7, c.level, c.exp}}, '1')));
        EXPECT_EQ(roster.selectedPet().experienceText(), c.shown);
        EXPECT_EQ(roster.pets()[0].progressText(), c.progress);
    }
}

TEST_F(PetListTest, GenderDigitOneIsMale)
{
    // The third pet's digit '2' shows that female is the fallback and not tied to the digit 0.
    pets.onPetList(HexPacket(petListHex({Pet{7, 1, 0, '1'}, Pet{7, 1, 0, '0'}, Pet{7, 1, 0, '2'}}, '3')));
    EXPECT_EQ(roster.pets()[0].genderText(), gbk("♂公♂"));
    EXPECT_EQ(roster.pets()[1].genderText(), gbk("♀母♀"));
    EXPECT_EQ(roster.pets()[2].genderText(), gbk("♀母♀"));
}

TEST_F(PetListTest, SlotsPastTheEndOfThePacketAreEmpty)
{
    // The single record ends at byte 32 + 84 = 116, while slot 6 would start at 32 + 5 * 84 = 452.
    // Its species text is empty rather than "000", its numbers are 0, and its gender, not being 1,
    // reads as female.
    pets.onPetList(HexPacket(petListHex({Pet{300, 50, 1000}}, '1')));
    const PetSlot& empty = roster.pets()[5];
    EXPECT_EQ(empty.speciesText(), "");
    EXPECT_EQ(empty.level, 0);
    EXPECT_EQ(empty.genderText(), gbk("♀母♀"));
    EXPECT_EQ(empty.skills[0].pp, 0);
    EXPECT_EQ(empty.name, "");
    EXPECT_EQ(empty.icon, "");
    EXPECT_EQ(roster.strip()[5].name, "");
    EXPECT_EQ(roster.strip()[5].stripText(), "0|0/0");
    // Only the pet that exists has its icon fetched.
    EXPECT_EQ(web.reads, std::vector<std::string>{"http://res.test/res/combat/icons/300-.png"});
}

TEST_F(PetListTest, FillsTheStripAndShowsTheFirstPet)
{
    // Moves the selection away from slot 1, so that the checks below prove that a new list brings
    // it back.
    roster.select(3);
    pets.onPetList(HexPacket(petListHex({Pet{7, 5, 100, '1', 350, 210}, Pet{300, 9, 0, '0', 80, 80}}, '2')));
    EXPECT_EQ(roster.strip()[0].name, gbk("小火龙"));
    EXPECT_EQ(roster.strip()[0].stripText(), "5|210/350");
    EXPECT_EQ(roster.strip()[1].name, gbk("水精灵"));
    EXPECT_EQ(roster.strip()[1].stripText(), "9|80/80");
    EXPECT_EQ(roster.selectedSlot(), 1);
    EXPECT_EQ(roster.selectedPet().name, gbk("小火龙"));
    EXPECT_EQ(roster.selectedPet().speciesText(), "007");
    EXPECT_TRUE(roster.isFramed(1));
    EXPECT_FALSE(roster.isFramed(3));
}

TEST_F(PetListTest, ACountAboveSixEmptiesTheSlotsAndLeavesThePage)
{
    // An accepted list comes first, so that the strip and the detail view have something to keep.
    pets.onPetList(HexPacket(petListHex({Pet{7, 5, 100}}, '1')));
    const std::string shownName = roster.selectedPet().name;
    // The refused list resets the roster's slots to their defaults but touches neither the strip
    // nor the selected pet, which go on showing species 7.
    pets.onPetList(HexPacket(petListHex({Pet{300, 9, 0}}, '7')));
    for (const auto& slot : roster.pets()) {
        EXPECT_EQ(slot, PetSlot{});
    }
    EXPECT_EQ(roster.selectedPet().name, shownName);
    EXPECT_EQ(roster.strip()[0].name, gbk("小火龙"));
    // A count digit A-F reads as 0 and is accepted.
    pets.onPetList(HexPacket(petListHex({Pet{300, 9, 0}}, 'A')));
    // The first record is decoded although the count reads as 0, so the count does not limit which
    // slots are filled.
    EXPECT_EQ(roster.pets()[0].speciesText(), "300");
}

TEST_F(PetListTest, ShowPetFillsTheDetailsAndMarksTheSlot)
{
    Pet first{7, 5, 100, '1', 0, 0, '2', {{{"0102", 25}, {"0103", 10}, {}, {}}}};
    Pet second{300, 9, 0, '0', 0, 0, '1', {{{"0103", 3}, {}, {}, {}}}};
    pets.onPetList(HexPacket(petListHex({first, second}, '2')));
    // Slot 6 is empty here and can still be selected. Slots are numbered from 1 in select() and
    // isFramed(), but from 0 in pets() and strip().
    for (const int slot : {2, 1, 6}) {
        SCOPED_TRACE(slot);
        roster.select(slot);
        EXPECT_EQ(roster.selectedSlot(), slot);
        for (int i = 1; i <= 6; ++i) {
            EXPECT_EQ(roster.isFramed(i), i == slot);
        }
    }
    roster.select(2);
    EXPECT_EQ(roster.selectedPet().name, gbk("水精灵"));
    EXPECT_EQ(roster.selectedPet().genderText(), gbk("♀母♀"));
    EXPECT_EQ(roster.selectedPet().level, 9);
    EXPECT_EQ(roster.selectedPet().skills[0].name, gbk("烈焰冲锋"));
    EXPECT_EQ(roster.selectedPet().skills[0].pp, 3);
    roster.select(0); // outside the strip: nothing changes
    roster.select(7);
    EXPECT_EQ(roster.selectedSlot(), 2);
}

TEST_F(PetListTest, IconsArriveAfterTheListIsPublished)
{
    // While hold is set the fake client parks its reads, which makes the state between the
    // published list and the first icon visible.
    web.hold = true;
    web.bodies["http://res.test/res/combat/icons/007-.png"] = "not a png";
    pets.onPetList(HexPacket(petListHex({Pet{7, 5, 100}, Pet{300, 9, 0}}, '2')));
    // The whole list is there before any icon; the icons are asked for side by side.
    EXPECT_EQ(roster.pets()[1].speciesText(), "300");
    EXPECT_EQ(web.held(), 2u);
    web.release();
    EXPECT_EQ(roster.pets()[0].icon, ""); // a broken picture stays empty
    EXPECT_EQ(web.reads, (std::vector<std::string>{"http://res.test/res/combat/icons/007-.png",
                                                   "http://res.test/res/combat/icons/300-.png"}));
}

TEST_F(PetListTest, IconsAreConvertedAndShownInTheirSlots)
{
    // The sizes tell the icons apart: 4 by 4 belongs to species 300 and 8 by 8 to species 7, which
    // is second in this list.
    web.bodies["http://res.test/res/combat/icons/007-.png"] = pngBytes(8, 8, QColor(200, 0, 0));
    web.bodies["http://res.test/res/combat/icons/300-.png"] = pngBytes(4, 4, QColor(0, 0, 200));
    pets.onPetList(HexPacket(petListHex({Pet{300, 9, 0}, Pet{7, 5, 100}}, '2')));
    const std::string first = roster.pets()[0].icon;
    ASSERT_TRUE(first.starts_with("\xFF\xD8")); // JPEG
    EXPECT_EQ(jpegSize(first), QSize(4, 4));
    EXPECT_EQ(roster.strip()[0].icon, first);
    EXPECT_EQ(roster.selectedPet().icon, first); // slot 1 is shown
    EXPECT_EQ(jpegSize(roster.strip()[1].icon), QSize(8, 8));
}

TEST_F(PetListTest, EachIconIsFetchedOnce)
{
    web.bodies["http://res.test/res/combat/icons/007-.png"] = pngBytes(8, 8, QColor(200, 0, 0));
    // Two pets of one species in a list share a single read. The list after it checks that the
    // picture is also kept from one list to the next, since no further read is recorded.
    pets.onPetList(HexPacket(petListHex({Pet{7, 5, 100}, Pet{7, 6, 100}}, '2')));
    EXPECT_FALSE(roster.pets()[0].icon.empty());
    EXPECT_EQ(roster.pets()[1].icon, roster.pets()[0].icon);
    pets.onPetList(HexPacket(petListHex({Pet{7, 5, 120}}, '1')));
    EXPECT_EQ(web.reads, std::vector<std::string>{"http://res.test/res/combat/icons/007-.png"});
    EXPECT_FALSE(roster.pets()[0].icon.empty());
    EXPECT_EQ(roster.selectedPet().icon, roster.pets()[0].icon);
}

TEST_F(PetListTest, ANewerListSupersedesIconsOnTheirWay)
{
    web.hold = true;
    web.bodies["http://res.test/res/combat/icons/007-.png"] = pngBytes(8, 8, QColor(200, 0, 0));
    web.bodies["http://res.test/res/combat/icons/300-.png"] = pngBytes(4, 4, QColor(0, 0, 200));
    pets.onPetList(HexPacket(petListHex({Pet{7, 5, 100}}, '1')));
    pets.onPetList(HexPacket(petListHex({Pet{300, 9, 0}}, '1')));
    // The picture sizes show whose icon a place holds: 8 by 8 for species 7 of the replaced list,
    // 4 by 4 for species 300 of the newer one.
    web.release();
    // The icon of the old first pet never lands in the new list.
    EXPECT_EQ(jpegSize(roster.pets()[0].icon), QSize(4, 4));
    EXPECT_EQ(jpegSize(roster.strip()[0].icon), QSize(4, 4));
    EXPECT_EQ(jpegSize(roster.selectedPet().icon), QSize(4, 4));
}

TEST_F(PetListTest, AnIconArrivingForTheShownSlotReachesTheDetailView)
{
    web.hold = true;
    web.bodies["http://res.test/res/combat/icons/300-.png"] = pngBytes(4, 4, QColor(0, 0, 200));
    pets.onPetList(HexPacket(petListHex({Pet{7, 5, 100}, Pet{300, 9, 0}}, '2')));
    // The selection changes while slot 2 still has no icon, so the detail view has to be updated
    // when the picture lands and not just by select().
    roster.select(2);
    web.release();
    EXPECT_EQ(jpegSize(roster.selectedPet().icon), QSize(4, 4));
    roster.select(1);
    // Species 7 has no body in the fake's table, so it gets the empty fallback and no icon.
    EXPECT_EQ(roster.selectedPet().icon, "");
}

// Passes every read on and notes its address when the read has ended.
class NotingWeb final : public WebClient {
public:
    explicit NotingWeb(WebClient& web) : m_web(web) {}
    QCoro::Task<std::string> httpRequest(HttpRequest request, std::stop_token stop) override
    {
        return m_web.httpRequest(std::move(request), std::move(stop));
    }
    QCoro::Task<std::string> readUrl(std::string address, std::stop_token stop) override
    {
        // The address is passed on as a copy because it is still needed after the wait.
        std::string body = co_await m_web.readUrl(address, std::move(stop));
        // Reached once the inner read has returned, with a picture or without one. A read still
        // waiting is not in the list.
        ended.push_back(address);
        co_return body;
    }
    bool hasEnded(const std::string& address) const
    {
        return std::find(ended.begin(), ended.end(), address) != ended.end();
    }

    std::vector<std::string> ended;

private:
    // Not owned: the wrapped client has to outlive this object.
    WebClient& m_web;
};

TEST(PetListIcons, AStalledPictureHoldsBackNoOtherIcon)
{
    // The resource server never answers for species 7, the first pet of the list.
    test::HttpTestServer resources([](httplib::Server& s, test::HttpTestServer& self) {
        s.Get("/res/combat/icons/007-.png", [&self](const httplib::Request&, httplib::Response& r) {
            self.hold();
            r.set_content("late", "image/png");
        });
        s.Get("/res/combat/icons/071-.png", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(pngBytes(8, 8, QColor(200, 0, 0)), "image/png");
        });
        s.Get("/res/combat/icons/300-.png", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(pngBytes(4, 4, QColor(0, 0, 200)), "image/png");
        });
    });
    Config config;
    PetRoster roster;
    NameTables names;
    config.resourceHost = resources.hostAndPort();
    names.setPetNames(gbk("[7小火龙][71大火龙][300水精灵]"));
    // The 1500 ms are the deadline that the stalled read runs into. They have to leave the two
    // good pictures time to arrive first, and to stay well below the 10 s waits.
    CurlWebClient curl(std::make_shared<CookieJar>(), std::chrono::milliseconds(1500));
    NotingWeb web(curl);
    VirtualClock clock;
    PetList pets(config, roster, names, clock, web);
    const std::string stalled = "http://" + resources.hostAndPort() + "/res/combat/icons/007-.png";

    pets.onPetList(HexPacket(petListHex({Pet{7, 5, 100}, Pet{71, 30, 0}, Pet{300, 9, 0}}, '3')));
    // A reference into the roster, so that the waits below see the icons as they land.
    const auto& pictures = roster.strip();
    // qWaitFor keeps processing Qt events while it polls the condition, so work that depends on
    // the event loop goes on during the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pictures[1].icon.empty() && !pictures[2].icon.empty(); }, 10000));
    EXPECT_FALSE(web.hasEnded(stalled)); // shown while the first picture is still on its way
    EXPECT_EQ(jpegSize(pictures[1].icon), QSize(8, 8));
    EXPECT_EQ(jpegSize(pictures[2].icon), QSize(4, 4));

    // At the read deadline the stalled picture gives up; its slot stays empty, the others stay.
    ASSERT_TRUE(QTest::qWaitFor([&] { return web.hasEnded(stalled); }, 10000));
    EXPECT_EQ(pictures[0].icon, "");
    EXPECT_EQ(jpegSize(pictures[1].icon), QSize(8, 8));
    // Lets the transfers finish before the local objects of this test are destroyed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return curl.runningTransfers() == 0; }, 5000));
}

} // namespace
} // namespace tavrel::test
