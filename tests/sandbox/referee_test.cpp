// The rules of a session on a virtual clock: each job's packets replayed with their required
// pauses break none; any one pause made 50 ms shorter breaks exactly the pause around it.

#include "sandbox/referee.h"

#include "protocol/codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace tavrel::sandbox {
namespace {

using namespace std::chrono_literals;

// Keeps the low 16 bits and prints them as four upper-case digits, the width of a map or monster
// number in a payload: 13 gives "000D", 20101 gives "4E85".
std::string hex4(int value)
{
    // Four digits and the terminator fit because of the mask. Without it a negative int would
    // print as eight digits and be cut short by the buffer.
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
    return text;
}

// The account is fixed to 10001, so a script is about one character. The payload is written as hex
// text and stored as raw bytes: "0301" becomes two bytes.
ZonePacket make(std::uint32_t module, std::uint16_t command, const std::string& payloadHex, std::uint32_t param = 0)
{
    return ZonePacket{module, command, 10001, param, codec::hexToBytes(payloadHex)};
}

// A packet by a short name: "heal1", "heal2", "heal" (B.0018), "start" (monster 000C), "start:00F0",
// "step", "first", "switch", "attack", "turn", "move:13:57", "farmstart:07E1", "farmend", "make",
// "store", "pets", "info", "keepalive", "chat", "walk", "scene:20101".
ZonePacket packetNamed(const std::string& name)
{
    // Returns the n-th part between colons, counted from 0. For "move:13:57", field(2) steps `at`
    // from 0 to 5 to 8 and returns "57". Asking for a part that is not there wraps around: npos +
    // 1 is 0, so field(1) of "start" is "start" again, not an empty string.
    const auto field = [&](std::size_t n) {
        std::size_t at = 0;
        for (std::size_t i = 0; i < n; ++i) {
            at = name.find(':', at) + 1;
        }
        return name.substr(at, name.find(':', at) - at);
    };
    const std::string kind = field(0);
    // The last character of the name is the digit that tells the two healings apart: "heal1"
    // becomes 000000060102000000000001, twelve bytes.
    if (kind == "heal1" || kind == "heal2") {
        return make(kModuleBattle, 0x000F, std::string("000000060") + kind.back() + "02000000000001");
    }
    if (kind == "heal") {
        return make(kModuleBattle, 0x0018, "00000000");
    }
    if (kind == "start") {
        // A plain "start" has no colon, so the name equals its kind and the monster falls back to
        // 000C. The test is needed because field(1) would return the name itself here.
        return make(kModuleBattle, 0x0001, "010000" + (name == kind ? std::string("000C") : field(1)) + "00000000");
    }
    if (kind == "step" || kind == "turn") {
        return make(kModuleBattle, kind == "step" ? 0x0002 : 0x0006, "00000000");
    }
    if (kind == "first" || kind == "attack") {
        // First attack, further attack and switch share the command 0x0003. The first two payload
        // bytes tell them apart: 0101, 0102 and 0201.
        return make(kModuleBattle, 0x0003, (kind == "first" ? "01010000" : "01020000") + std::string("012E"));
    }
    if (kind == "switch") {
        return make(kModuleBattle, 0x0003, "020100000002");
    }
    if (kind == "move") {
        // The map numbers are decimal in the script and hex in the packet: "move:13:57" starts its
        // payload with 000D0039.
        return make(kModuleGeneral, 0x0004, hex4(std::stoi(field(1))) + hex4(std::stoi(field(2))) + "000000000001");
    }
    if (kind == "farmstart") {
        // Unlike the map numbers of a move, this number is already hex in the script and is pasted
        // in as it stands: 07E1 is 2017.
        return make(kModuleGeneral, 0x0025, "0000" + field(1));
    }
    if (kind == "farmend") {
        return make(kModuleGeneral, 0x008D, "0801", 0x71);
    }
    if (kind == "make" || kind == "store") {
        return kind == "make" ? make(kModuleBattle, 0x000C, "0301") : make(kModuleBattle, 0x0014, "02");
    }
    if (kind == "pets") {
        return make(kModuleBattle, 0x0069, "00000000");
    }
    if (kind == "info") {
        return make(kModuleGeneral, 0x0015, "00002711", 0x1C);
    }
    if (kind == "keepalive") {
        return make(kModuleGeneral, 0x0033, "");
    }
    if (kind == "chat") {
        return make(kModuleGeneral, 0x0010, "000D0002C4E3");
    }
    if (kind == "scene") {
        return make(kModuleGeneral, 0x0003, hex4(std::stoi(field(1))));
    }
    if (kind == "walk") {
        return make(kModuleGeneral, 0x0005, "000D0000020001022D00640032");
    }
    // A misspelt name in a script marks the test as failed and goes on with an empty packet, so
    // the message names the culprit instead of leaving only a puzzling count of violations.
    ADD_FAILURE() << "no packet named " << name;
    return {};
}

// One line of a script: a packet of the job `pause` ms after the job's previous packet, or (`job`
// false) a packet of something else `pause` ms after the job's previous packet, which moves the
// job's time on by nothing. "over" and "welcome" are no packets: the world reports the battle over
// there, or welcomes the character on a new connection. A job's first packet, and one after
// `player` pause (a click), may come at any time.
struct Line {
    int pause;
    std::string packet;
    bool job = true;
    bool player = false;
};

// What a replay leaves behind. It is kept apart from Session because this part can be copied out
// of play(), while a Session cannot be copied.
struct Played {
    // Detail texts of the reports of kind "violation", in the order they came.
    std::vector<std::string> violations;
    // Detail texts of the reports of any other kind.
    std::vector<std::string> pauses;
};

// A session's referee and what it reported.
struct Session : Played {
    // Has to be asked for: declaring the copy constructor, even as deleted, takes the implicit
    // default constructor away.
    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The callback holds `this`, which is why copying is deleted: a copied referee would go on
    // filling the vectors of the first session. The vectors sit in the base class, so they exist
    // before the referee is built and outlive it.
    Referee referee{[this](const std::string& kind, const std::string& detail) {
        (kind == "violation" ? violations : pauses).push_back(detail);
    }};
};

// Replays a script on a fresh session; `shorten` names a job line whose pause is cut by 50 ms.
Played play(const std::vector<Line>& script, bool vip = false, std::optional<std::size_t> shorten = {})
{
    Session session;
    Referee& referee = session.referee;
    referee.welcomed();
    // A made-up time; nothing here sleeps or reads a real clock, so a script with minutes of
    // pauses replays at once.
    SteadyTime job = SteadyTime() + 1h;
    std::size_t index = 0;
    for (std::size_t i = 0; i < script.size(); ++i) {
        const Line& line = script[i];
        // An empty `shorten` equals no index, so nothing is cut then. With shorten = 3, the fourth
        // line's 600 ms become 550 ms.
        const auto pause = std::chrono::milliseconds(line.pause - (shorten == i ? 50 : 0));
        const SteadyTime at = job + pause;
        // Later lines count from the job's last packet, so cutting one pause moves the whole rest
        // 50 ms earlier and leaves the other pauses between job packets as written. A chat 20 ms
        // after an attack does not shift the clock: a turn with pause 600 still comes 600 ms after
        // the attack.
        if (line.job) {
            job = at;
        }
        if (line.packet == "over") {
            referee.battleOver();
            continue;
        }
        if (line.packet == "welcome") {
            referee.welcomed();
            index = 0; // a new connection counts its packets afresh
            continue;
        }
        // The index goes up for real packets alone, so the numbers in a violation's text count
        // packets and not script lines.
        referee.packet(packetNamed(line.packet), Arrival::exact(at, index++), vip);
    }
    // Only the Played part is returned; the referee, whose callback points into this local object,
    // ends with it.
    return session;
}

// The packets whose pause a violation names, as "(packet N) → ... (packet M)".
std::pair<std::size_t, std::size_t> spanOf(const std::string& violation)
{
    // Static, so the pattern is compiled once for the many replays. "wild pause B.0002 (packet 2)
    // → heal1 (packet 3): 500.0 ms" yields {2, 3}.
    static const std::regex pattern(R"(\(packet (\d+)\) → \S+ \(packet (\d+)\))");
    std::smatch match;
    if (!std::regex_search(violation, match, pattern)) {
        // A text that does not match cannot pass unnoticed: with {0, 0}, one of the caller's two
        // checks, from < index and to >= index, fails for whatever index it compares.
        return {0, 0};
    }
    return {std::stoul(match[1].str()), std::stoul(match[2].str())};
}

// A solo battle won with the third attack, the client's refreshes after the report, and its
// closing step: as the wild battle cycle sends them from its battle start on.
std::vector<Line> soloBattle(const std::string& start, int pauseBefore = 600)
{
    // The last attack is followed by the report and two refresh requests within 5 ms. None of them
    // moves the job's clock, so the closing turn still comes 600 ms after that attack.
    return {{pauseBefore, start}, {600, "step"},       {600, "first"},     {600, "turn"},
            {600, "attack"},      {20, "chat", false}, {600, "turn"},      {600, "attack"},
            {2, "over", false},   {4, "pets", false},  {5, "info", false}, {600, "turn"}};
}

// A battle fought after a switch to another pet. It needs no "first" attack and ends on its second
// attack without a closing turn, so the pause before the next healing runs from that attack.
std::vector<Line> proxyBattle()
{
    return {{600, "start"}, {600, "step"},   {600, "switch"},    {600, "turn"},      {600, "attack"},
            {600, "turn"},  {600, "attack"}, {2, "over", false}, {3, "pets", false}, {3, "info", false}};
}

// The parameters are the pauses that differ between the temples: before the start, before the
// step, and between the first attack and its turn. The walk 300 ms after the second attack lies
// inside the 600 ms pause to the next turn and must not disturb it.
std::vector<Line> templeBattle(const std::string& into, int afterMove, int afterStart, int afterFirst)
{
    return {{afterMove, "start:" + into}, {afterStart, "step"}, {400, "switch"},      {400, "turn"}, {400, "attack"},
            {afterFirst, "turn"},         {200, "attack"},      {300, "walk", false}, {600, "turn"}, {200, "attack"},
            {2, "over", false},           {3, "pets", false},   {3, "info", false}};
}

std::vector<Line> joined(std::initializer_list<std::vector<Line>> parts)
{
    std::vector<Line> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

struct Script {
    const char* name;
    std::vector<Line> lines;
    // Handed to the referee with each packet of the script.
    bool vip = false;
};

std::vector<Script> jobScripts()
{
    // Healing and the move into the temple, used after a move to map 72. The scene entry belongs
    // to no pause of the job and must name the map the move led to, 20101.
    const std::vector<Line> heroRun = {
        {1000, "heal1"}, {0, "heal2"}, {800, "move:72:20101"}, {5, "scene:20101", false}};
    // Scripts of repeated cycles run into the next cycle, so that the pause between two cycles is
    // replayed too. Where a step is left out, its pause goes into the next one: without the moves
    // to and from the hospital, 1300 + 1000 gives the 2300 before the healing and 10000 + 600 the
    // 10600 before the start. A new pause rule needs a script here that keeps it exactly; a longer
    // pause would survive the 50 ms cut and fail the test.
    return {
        {"solo battles healed with coins", joined({{{0, "keepalive", false}, {600, "heal1"}},
                                                   soloBattle("start"),
                                                   {{1300, "heal1"}},
                                                   soloBattle("start"),
                                                   {{1300, "heal1"}, {300, "walk", false}, {600, "start"}}})},
        {"proxy battles healed with coins", joined({{{0, "heal1"}, {100, "heal2"}},
                                                    proxyBattle(),
                                                    {{1300, "heal1"}, {100, "heal2"}},
                                                    proxyBattle(),
                                                    {{1300, "heal1"}, {100, "heal2"}, {600, "start"}}})},
        {"battles of a VIP healed in place",
         joined({{{0, "heal"}}, soloBattle("start"), {{1300, "heal"}, {600, "start"}}}), true},
        {"battles healed in the hospital", joined({{{0, "move:13:57"}, {1000, "heal"}, {10000, "move:57:13"}},
                                                   soloBattle("start"),
                                                   {{1300, "move:13:57"},
                                                    {1000, "heal"},
                                                    {9000, "keepalive", false},
                                                    {10000, "move:57:13"},
                                                    {600, "start"}}})},
        {"battles healed in the hospital without moves",
         joined({{{0, "heal"}}, soloBattle("start", 10600), {{2300, "heal"}, {10600, "start"}}})},
        {"hero temple runs", joined({{{0, "move:13:72"}},
                                     heroRun,
                                     templeBattle("00F0", 1000, 400, 6000),
                                     {{2600, "move:20101:72"}},
                                     heroRun,
                                     templeBattle("00F0", 1000, 400, 6000)})},
        {"pantheon runs of a VIP, the first from the arena hall",
         joined({{{0, "heal"}, {800, "move:72:20901"}},
                 templeBattle("00EE", 1500, 600, 1000),
                 {{2600, "move:20901:72"}, {1000, "heal"}, {800, "move:72:20901"}},
                 templeBattle("00EE", 1500, 600, 1000)}),
         true},
        {"wild battles, then temple runs", joined({{{0, "heal1"}},
                                                   soloBattle("start"),
                                                   {{1700, "move:13:72"}},
                                                   heroRun,
                                                   templeBattle("00F0", 1000, 400, 6000),
                                                   {{600 + 1000 + 600, "heal1"}, {600, "start"}}})},
        {"credit farming",
         {{0, "move:13:16"},
          {2000, "farmstart:07E1"},
          {10000, "keepalive", false},
          {38000, "farmend"},
          {200, "farmstart:07E1"},
          {38000, "farmend"},
          {200, "farmstart:07E1"}}},
        {"pet actions after the requests of the welcome",
         {{0, "info", false},
          {1, "pets", false},
          {500, "make"},
          {100, "pets"},
          {3000, "store", true, true},
          {100, "pets"}}},
        {"keep-alive", {{0, "keepalive"}, {10000, "keepalive"}, {10000, "keepalive"}}},
    };
}

// First replays a script as written, which must break nothing, then once more for each line that
// can be shortened. The first half catches a referee that is too strict, the second one that is
// too lenient or blames the wrong pause.
TEST(RefereeTest, JobsAtTheirPausesBreakNothingAndEachPauseCut50MsIsTheOneBreach)
{
    for (const Script& script : jobScripts()) {
        SCOPED_TRACE(script.name);
        const Played exact = play(script.lines, script.vip);
        // The message after << is evaluated only when the check fails, so front() is not called on
        // an empty vector.
        EXPECT_TRUE(exact.violations.empty()) << exact.violations.front();
        // Keeps the check above from passing just because the referee measured nothing.
        EXPECT_FALSE(exact.pauses.empty());

        // Packet indices of the script's lines.
        std::vector<std::size_t> indexOf;
        std::size_t index = 0;
        for (const Line& line : script.lines) {
            // The index the line's packet gets in play(); for an "over" line, the index of the
            // packet after it.
            indexOf.push_back(index);
            index += line.packet != "over";
        }
        bool first = true;
        for (std::size_t i = 0; i < script.lines.size(); ++i) {
            const Line& line = script.lines[i];
            // exchange() yields true once, for the first job line. The && guards it, so a leading
            // line outside the job, such as the keep-alive before the first heal1, does not use it
            // up.
            const bool opening = line.job && std::exchange(first, false);
            // Left out are lines whose cut should break nothing: those outside the job, a player's
            // click and the job's first packet. A pause under 50 ms would turn negative and put
            // the packet before its predecessor.
            if (!line.job || line.player || line.pause < 50 || opening) {
                continue;
            }
            SCOPED_TRACE("line " + std::to_string(i) + " " + line.packet);
            const Played cut = play(script.lines, script.vip, i);
            // Has to stop the test on a mismatch, because violations[0] is read below. The message
            // lists the measured pauses to show which one was missed or reported twice.
            ASSERT_EQ(cut.violations.size(), 1u) << [&] {
                std::string all;
                for (const auto& pause : cut.pauses) {
                    all += pause + "\n";
                }
                return all;
            }();
            // The pause reported short spans the shortened one.
            const auto [from, to] = spanOf(cut.violations[0]);
            // The reported pause may run over more packets than the shortened line, so the test
            // asks only that it starts before that line's packet and ends at it or later.
            EXPECT_LT(from, indexOf[i]) << cut.violations[0];
            EXPECT_GE(to, indexOf[i]) << cut.violations[0];
        }
    }
}

// Pauses that belong to the character go on counting through a new sign-in; those of the
// connection, such as the keep-alive's, do not. The scripts cut a cycle with "welcome" and check
// both the violation's exact text and whether some pause was measured over the cut.
TEST(RefereeTest, TheCharactersPaceSpansAReconnectWhatBelongsToAConnectionStartsAfresh)
{
    struct Case {
        const char* name;
        std::vector<Line> lines;
        const char* breach; // the one violation, nullptr: none
        bool across;        // a measured pause spans the reconnect
    };
    // A battle cut after its step; the client signs in again 100 ms later.
    const std::vector<Line> battleCut = {{0, "heal1"}, {600, "start"}, {600, "step"}, {100, "welcome", false}};
    // The welcome is no job line, so its 100 ms do not move the job's clock: the pause of the next
    // job line counts from the farm start before the cut.
    const std::vector<Line> farmCut = {{0, "move:13:16"}, {2000, "farmstart:07E1"}, {100, "welcome", false}};
    // In the texts the packet numbers start again after the welcome, so a pause may run from
    // packet 2 to packet 0. In the third case the breach lies wholly before the cut and its text
    // has no "across a reconnect", yet `across` is true, because the next heal1 is measured from
    // the old connection's last packet.
    const Case cases[] = {
        {"the next cycle heals late enough", joined({battleCut, {{1300, "heal1"}, {600, "start"}}}), nullptr, true},
        {"the next cycle heals too soon", joined({battleCut, {{1200, "heal1"}, {600, "start"}}}),
         "wild pause B.0002 (packet 2) → heal1 (packet 0): 1200.0 ms, 1300 ms required across a reconnect", true},
        {"the heal cut with the connection came too soon",
         {{0, "heal1"},
          {600, "start"},
          {600, "step"},
          {500, "heal1"},
          {100, "welcome", false},
          {1300, "heal1"},
          {600, "start"}},
         "wild pause B.0002 (packet 2) → heal1 (packet 3): 500.0 ms, 1300 ms required",
         true},
        {"a farming cycle closed 38 s after its start", joined({farmCut, {{38000, "farmend"}}}), nullptr, true},
        {"a farming cycle closed too soon", joined({farmCut, {{30000, "farmend"}}}),
         "farm pause 3.0025 (packet 1) → 3.008D (packet 0): 30000.0 ms, 38000 ms required across a reconnect", true},
        {"a fresh farming cycle on the new connection",
         joined({farmCut, {{500, "farmstart:07E1"}, {38000, "farmend"}, {200, "farmstart:07E1"}}}), nullptr, false},
        {"the keep-alive's pace", {{0, "keepalive"}, {100, "welcome", false}, {1000, "keepalive"}}, nullptr, false},
        {"a pet command's list", {{0, "make"}, {10, "welcome", false}, {20, "pets"}}, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Played played = play(c.lines);
        if (c.breach) {
            ASSERT_EQ(played.violations.size(), 1u);
            EXPECT_EQ(played.violations[0], c.breach);
        } else {
            EXPECT_TRUE(played.violations.empty()) << played.violations.front();
        }
        // Looks through the measured pauses, not the violations, so a pause that was kept over the
        // reconnect counts as well.
        const bool across = std::any_of(played.pauses.begin(), played.pauses.end(), [](const std::string& pause) {
            return pause.find(" across a reconnect") != std::string::npos;
        });
        EXPECT_EQ(across, c.across);
    }
}

TEST(RefereeTest, PausesAreMeasuredFromTheEarliestToTheLatestArrival)
{
    struct Case {
        const char* name;
        std::chrono::microseconds second;   // when the second attack step arrived after the first
        std::chrono::microseconds earliest; // ... no sooner than this, after the first
        bool breach;
    };
    // With 600 ms required, 1.9 ms too few still pass and 2.1 ms too few do not. In the last case
    // the step is stamped at 1200 ms, the same time as the attack after it; counted from that
    // stamp the second pause would be 0, but counted from the earliest time, 0 ms, it is 1200.
    const Case cases[] = {
        {"on time", 600ms, 600ms, false},
        {"within the timestamp allowance", 598100us, 598100us, false},
        {"beyond it", 597900us, 597900us, true},
        {"read together with a later packet: stamped late, may have come early", 1200ms, 0ms, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        session.referee.welcomed();
        const SteadyTime t0 = SteadyTime() + 1h;
        session.referee.packet(packetNamed("start"), Arrival::exact(t0, 0), false);
        session.referee.packet(packetNamed("step"), Arrival{t0 + c.second, t0 + c.earliest, 1}, false);
        // Fixed at 1200 ms, so in the first three cases the step is at least 600 ms older and only
        // the pause before the step can be short.
        session.referee.packet(packetNamed("first"), Arrival::exact(t0 + 1200ms, 2), false);
        const auto& violations = session.violations;
        EXPECT_EQ(violations.size(), c.breach ? 1u : 0u) << (violations.empty() ? "" : violations[0]);
    }
}

TEST(RefereeTest, RefreshRequestsOncePerWelcomeBattleOverOrPetCommand)
{
    struct Case {
        const char* name;
        std::vector<std::string> events; // packets, "over" for a battle report, "welcome" for a new one
        std::size_t violations;
    };
    // A request is allowed once and the permission comes back with certain events. With "over",
    // pets, pets, info, info, the second of each pair is one too many, hence 2; a pet command
    // gives back the pet list alone.
    const Case cases[] = {
        {"after the welcome", {"info", "pets"}, 0},
        {"again after a battle", {"info", "pets", "over", "pets", "info"}, 0},
        {"pet list again after a pet command", {"info", "pets", "store", "pets"}, 0},
        {"character information twice", {"info", "pets", "info"}, 1},
        {"pet list twice", {"info", "pets", "pets"}, 1},
        {"a battle's report allows one each", {"info", "pets", "over", "pets", "pets", "info", "info"}, 2},
        {"a pet command allows no character information", {"info", "pets", "make", "pets", "info"}, 1},
        {"a new welcome starts afresh", {"info", "pets", "welcome", "info", "pets"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        Referee& referee = session.referee;
        referee.welcomed();
        SteadyTime at = SteadyTime() + 1h;
        std::size_t index = 0;
        for (const std::string& event : c.events) {
            // These steps are wide enough for the pauses in the scripts, as the cases with 0
            // violations show, so the counts are of repeated requests alone.
            at += 200ms;
            if (event == "over") {
                referee.battleOver();
            } else if (event == "welcome") {
                referee.welcomed();
            } else {
                referee.packet(packetNamed(event), Arrival::exact(at, index++), false);
            }
        }
        EXPECT_EQ(session.violations.size(), c.violations);
    }
}

// An entry is a permission for one map that is used up once. A refused call for another map does
// not use it up: after 72 is refused, 0x000D (13) is still let in.
TEST(RefereeTest, SceneEntriesAfterTheWelcomeAndAfterATempleEntryOnly)
{
    Session session;
    Referee& referee = session.referee;
    EXPECT_FALSE(referee.sceneEntry(0x000D)) << "before the welcome";
    referee.welcomed();
    EXPECT_FALSE(referee.sceneEntry(72)) << "not the after-login map";
    EXPECT_TRUE(referee.sceneEntry(0x000D));
    EXPECT_FALSE(referee.sceneEntry(0x000D)) << "once";
    referee.templeEntered(20101);
    EXPECT_FALSE(referee.sceneEntry(20901)) << "another temple";
    EXPECT_TRUE(referee.sceneEntry(20101));
    EXPECT_FALSE(referee.sceneEntry(20101)) << "once per entry";
    // One violation for each of the five calls that returned false.
    EXPECT_EQ(session.violations.size(), 5u);
}

} // namespace
} // namespace tavrel::sandbox
