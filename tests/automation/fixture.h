#pragma once

#include "automation/automation.h"
#include "core/gbk.h"
#include "core/jobboard.h"
#include "core/jobscope.h"
#include "core/petslot.h"
#include "protocol/codec.h"
#include "protocol/packetsender.h"
#include "protocol/packetview.h"
#include "support/fakejob.h"
#include "support/fakeoutput.h"
#include "support/recordinglink.h"
#include "support/virtualclock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace tavrel::test {

using namespace std::chrono_literals;

// Account 10001 is 0x2711.
inline const std::string kAccountHex = "00002711";

inline std::string packet(std::string_view header, std::string_view body)
{
    return std::string(header) + kAccountHex + std::string(body);
}

// Header templates and fixed bodies of the battle commands, as the server must see them.
namespace battle {
inline constexpr std::string_view kHealHeader = "95270000000B0018";
inline constexpr std::string_view kHealBody = "000000000000000400000000";
inline constexpr std::string_view kCoinHealHeader = "95270000000B000F";
inline constexpr std::string_view kCoinHealSlot1 = "000000000000000C000000060102000000000001";
inline constexpr std::string_view kCoinHealSlot2 = "000000000000000C000000060202000000000001";
inline constexpr std::string_view kStartHeader = "95270000000B0001";
inline constexpr std::string_view kStepHeader = "95270000000B0002";
inline constexpr std::string_view kActionHeader = "95270000000B0003";
inline constexpr std::string_view kSwitchToSlot2 = "0000000000000006020100000002";
inline constexpr std::string_view kTurnHeader = "95270000000B0006";
inline constexpr std::string_view kEmptyBody = "000000000000000400000000";
} // namespace battle

// Builds an expected timeline of "send <HEX>" and "pause <ms>" entries.
struct Timeline {
    std::vector<std::string> entries;
    Timeline& send(const std::string& hex)
    {
        entries.push_back("send " + hex);
        return *this;
    }
    Timeline& send(std::string_view header, std::string_view body) { return send(packet(header, body)); }
    Timeline& pause(int ms)
    {
        entries.push_back("pause " + std::to_string(ms));
        return *this;
    }
};

// The whole automation subsystem on a virtual clock, a recording link and a fake output.
class AutomationTest : public ::testing::Test {
public:
    AutomationTest()
    {
        session.setCredentials({"10001", "", ""});
        link.attach(clock);
        board.add(other);
    }

    Session session;
    NameTables names;
    Character character;
    PetRoster roster;
    MapPosition position;
    Scene scene;
    VirtualClock clock;
    RecordingLink link;
    PacketSender sender{session, link};
    FakeOutput output;
    JobBoard board;
    BattleReports reports;
    // Another long job of the board (credit farming, say), in whatever state a test sets.
    FakeJob other;
    Automation automation{roster, names, character, position, scene, clock, board, reports, sender, output};
    BattleChoices& choices = automation.battle().choices();
    MenuState& temples = automation.temple().templeChoice();
    // The pets of the next pet list; listPets() hands them to the roster.
    std::array<PetSlot, 6> pets;

    void listPets()
    {
        std::array<PetSlot, 6> list = pets;
        roster.publish(list, true);
    }

    // Once the server has refused battles as too frequent, a start of a battle job ends at once,
    // before anything is sent, as a refusal.
    void expectStartEndsAtOnce(const std::function<void()>& click, const Job& job)
    {
        link.timeline.clear();
        std::vector<StopReason> reasons;
        const auto connection = QObject::connect(&job, &Job::stopped, [&](StopReason why) { reasons.push_back(why); });
        click();
        clock.runUntilIdle();
        QObject::disconnect(connection);
        EXPECT_TRUE(link.timeline.empty());
        EXPECT_EQ(job.state(), JobState::Idle);
        EXPECT_EQ(reasons, std::vector<StopReason>{StopReason::Refusal});
    }

    // The wild monsters the scene reports, place 1 first.
    void monstersReported(const std::vector<WildMonster>& monsters)
    {
        std::array<WildMonster, Scene::kMonsterPlaces> places;
        std::copy(monsters.begin(), monsters.end(), places.begin());
        scene.reportWildMonsters(places, monsters.size());
    }

    // The server's 3.0004 reply, given as hex text.
    void mapChangeReply(const std::string& hex) { automation.mapChangeHandler()(PacketView(codec::hexToBytes(hex))); }

    std::vector<std::string> messageTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& m : output.messages) {
            texts.push_back(m.text);
        }
        return texts;
    }
};

} // namespace tavrel::test
