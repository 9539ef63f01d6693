// Faults the world plays on demand while it runs, each met by a scripted client: dropped and
// silent zone connections, refused logins, a failing login CGI and an expired sign-in, and the
// referee's pace across the reconnect that follows.

#include "sandbox/gamedata.h"
#include "sandbox/rawclient.h"
#include "sandbox/world.h"
#include "sandbox/zoneworldfixture.h"

#include "protocol/codec.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace tavrel::sandbox {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Whether `condition` holds within the time, checked every 20 ms.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds within = 2s)
{
    const auto deadline = Clock::now() + within;
    while (!condition()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class FaultsTest : public ZoneWorldTest {
protected:
    // Whether an entry of this kind holds `part` in its detail.
    bool recorded(const std::string& kind, const std::string& part)
    {
        const auto details = detailsOf(kind);
        return std::any_of(details.begin(), details.end(), [&](const std::string& d) { return contains(d, part); });
    }
};

TEST_F(FaultsTest, ADropEndsTheAccountsConnectionNowAtItsTimeOrAfterItsPackets)
{
    struct Case {
        const char* name;
        std::function<void(WorldState&)> plan;
        // What the client does before the drop; answered, then its last packet is not.
        int answeredKeepAlives;
        bool lastUnanswered;
        CloseMode close;
        const char* fault;
    };
    const Case cases[] = {
        {"now, with FIN", [](WorldState& w) { w.dropConnection("10001"); }, 0, false, CloseMode::Fin,
         "dropped (FIN) at once"},
        {"now, with RST", [](WorldState& w) { w.dropConnection("10001", CloseMode::Reset); }, 0, false,
         CloseMode::Reset, "dropped (RST) at once"},
        {"at a time", [](WorldState& w) { w.dropConnectionAt("10001", Clock::now() + 400ms); }, 2, false,
         CloseMode::Fin, "dropped (FIN) at its time"},
        {"after 3 packets", [](WorldState& w) { w.dropConnectionAfter("10001", 3, CloseMode::Reset); }, 2, true,
         CloseMode::Reset, "dropped (RST) after 3 packets"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = signedIn();
        auto bystander = signedIn(20001);
        const auto planned = Clock::now();
        c.plan(world);
        for (int i = 0; i < c.answeredKeepAlives; ++i) {
            fence(*client);
        }
        if (c.lastUnanswered) {
            client->send(kModuleBattle, 0x0069, kAccount, "00000000");
        }
        const auto ending = client->ending(2s);
        ASSERT_TRUE(ending.has_value());
        EXPECT_EQ(*ending, c.close == CloseMode::Reset ? ECONNRESET : 0);
        // The packet the drop came with was handled, never answered.
        while (const auto packet = client->next(0ms)) {
            EXPECT_NE(packet->name(), "B.0069");
        }
        if (contains(c.name, "time")) {
            EXPECT_GE(Clock::now() - planned, 400ms);
        }
        EXPECT_TRUE(eventually([&] { return recorded("fault", c.fault); })) << lastOf(detailsOf("fault"));
        // Another account's connection goes on.
        fence(*bystander, 20001);
        EXPECT_TRUE(violations().empty()) << lastOf(violations());
    }
}

TEST_F(FaultsTest, WhatTheClientWritesAfterADropIsRecordedWhenTheWorldCanSeeIt)
{
    for (const CloseMode close : {CloseMode::Fin, CloseMode::Reset}) {
        SCOPED_TRACE(close == CloseMode::Fin ? "FIN" : "RST");
        auto client = signedIn();
        const std::size_t before = detailsOf("after-drop").size();
        world.dropConnection("10001", close);
        ASSERT_TRUE(client->closedByServer());
        client->send(kModuleGeneral, 0x0033, kAccount, "");
        if (close == CloseMode::Fin) {
            // The end of the stream leaves the world's side open for reading a while.
            ASSERT_TRUE(eventually([&] { return detailsOf("after-drop").size() > before; }));
            const std::string detail = detailsOf("after-drop").back();
            EXPECT_TRUE(contains(detail, "95270000000300330000271100000000")) << detail;
        } else {
            // A reset leaves the world no socket: the write meets the client's own kernel's reset.
            std::this_thread::sleep_for(200ms);
            EXPECT_EQ(detailsOf("after-drop").size(), before);
        }
    }
}

TEST_F(FaultsTest, ASilentConnectionAnswersNothingAndOnlyABlackHoleFailsTheClientsKeepAliveProbes)
{
    struct Case {
        const char* name;
        Silence silence;
        const char* fault;
        bool probesFail;
    };
    const Case cases[] = {
        {"the application only: the kernel answers the probes", Silence::Application, "silent (application)", false},
        {"a black hole: nothing answers", Silence::BlackHole, "silent (black hole)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = signedIn();
        // Probes after 1 s of quiet, 1 s apart; the connection fails after 2 unanswered.
        client->keepAlive(1, 1, 2);
        world.silenceConnection("10001", c.silence);
        ASSERT_TRUE(eventually([&] { return recorded("fault", c.fault); }));
        if (recorded("fault", "refused the filter")) {
            GTEST_SKIP() << "this kernel grants the socket filter to privileged processes only: "
                         << lastOf(detailsOf("fault"));
        }
        if (!c.probesFail) {
            // Heard by nobody: recorded, never answered.
            client->send(kModuleGeneral, 0x0033, kAccount, "");
            EXPECT_FALSE(client->next(300ms));
            EXPECT_TRUE(eventually([&] { return recorded("unheard", "95270000000300330000271100000000"); }));
        }
        const auto ending = client->ending(6s);
        if (c.probesFail) {
            ASSERT_TRUE(ending.has_value());
            EXPECT_EQ(*ending, ETIMEDOUT);
        } else {
            EXPECT_FALSE(ending.has_value());
        }

        // The client signs in again: the new connection is heard, the silent one is ended by the
        // welcome.
        const std::size_t logins = detailsOf("login").size();
        auto again = signedIn();
        fence(*again);
        const auto answers = detailsOf("login");
        ASSERT_EQ(answers.size(), logins + 2);
        EXPECT_TRUE(contains(answers[logins], "replaced")) << answers[logins];
        EXPECT_TRUE(violations().empty()) << lastOf(violations());
    }
}

TEST_F(FaultsTest, ABlackHoleLiftedInTimeDeliversWhatTheClientSentMeanwhile)
{
    auto client = signedIn();
    world.silenceConnection("10001", Silence::BlackHole);
    ASSERT_TRUE(eventually([&] { return recorded("fault", " silent ("); }));
    if (recorded("fault", "refused the filter")) {
        GTEST_SKIP() << "this kernel grants the socket filter to privileged processes only";
    }
    client->send(kModuleGeneral, 0x0033, kAccount, "");
    EXPECT_FALSE(client->next(500ms));
    EXPECT_FALSE(recorded("unheard", "0033")) << "dropped before the world's socket";
    world.silenceConnection("10001", Silence::None);
    // The client's kernel sends it again, and this time it is acknowledged and answered.
    client->expect("3.0033", 5s);
    EXPECT_TRUE(recorded("fault", "speaks again"));
    EXPECT_TRUE(violations().empty()) << lastOf(violations());
}

TEST_F(FaultsTest, FaultsForAnAccountWithoutAConnectionSayTheyFoundNone)
{
    world.dropConnection("10002");
    world.silenceConnection("10002", Silence::Application);
    EXPECT_TRUE(eventually([&] { return recorded("fault", "no connection to drop at once"); }));
    EXPECT_TRUE(eventually([&] { return recorded("fault", "no connection to silence"); }));
    // A later login of the account is not concerned.
    auto client = signedIn(10002);
    fence(*client, 10002);
}

// A client reconnects once two battle cycles in a row have heard nothing, so a third cycle begun in
// one silence is flagged as its battle starts, once; the cycle under way when the silence began is
// not one of them, and what is no battle cycle is never flagged.
TEST_F(FaultsTest, AThirdBattleCycleBegunInASilenceIsABreachReportedOnce)
{
    // A packet of a cycle: a move (3.0004) to `to` from where the client stands, or another packet.
    struct Sent {
        std::uint32_t module;
        std::uint16_t command;
        const char* payload;
        int to = 0;
    };
    const Sent heal1{kModuleBattle, 0x000F, "000000060102000000000001"};
    const Sent heal2{kModuleBattle, 0x000F, "000000060202000000000001"};
    const Sent freeHeal{kModuleBattle, 0x0018, "00000000"};
    const Sent to57{kModuleGeneral, 0x0004, "", gamedata::kHospitalMap};
    const Sent back{kModuleGeneral, 0x0004, "", gamedata::kStartMap};
    const Sent to72{kModuleGeneral, 0x0004, "", gamedata::kArenaHallMap};
    const Sent toTemple{kModuleGeneral, 0x0004, "", 20101};
    const Sent start{kModuleBattle, 0x0001, "010000000C00000000"};
    const Sent templeStart{kModuleBattle, 0x0001, "01000000F000000000"};
    const Sent step{kModuleBattle, 0x0002, "00000000"};
    const Sent first{kModuleBattle, 0x0003, "010100000063"};
    const Sent toSlot2{kModuleBattle, 0x0003, "020100000002"};
    const Sent attack{kModuleBattle, 0x0003, "01020000012E"};
    const Sent turn{kModuleBattle, 0x0006, "00000000"};
    const Sent keepAlive{kModuleGeneral, 0x0033, ""};
    struct Case {
        const char* name;
        std::vector<Sent> cycle; // one whole cycle, its battle start after `opening` packets
        std::size_t opening;
        std::size_t heard; // packets of the cycle under way that came before the silence
        bool lift;         // the silence is lifted after two cycles and falls again
        bool breach;
    };
    const std::vector<Sent> coins = {heal1, start, step, first, turn};
    const Case cases[] = {
        {"wild, silent from the middle of a battle", coins, 1, 3, false, true},
        {"wild through the hospital, silent after the move there",
         {to57, freeHeal, back, start, step, first, turn},
         3,
         1,
         false,
         true},
        {"temple runs, silent after the move to the arena hall",
         {to72, heal1, heal2, toTemple, templeStart, step, toSlot2, turn, attack, turn, attack, turn},
         4,
         1,
         false,
         true},
        {"a silence lifted after two cycles: the next one counts afresh", coins, 1, 1, true, true},
        {"keep-alives only", {keepAlive, keepAlive, keepAlive}, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = violations().size();
        auto client = signedIn();
        int map = world.characterMap("10001").value_or(gamedata::kStartMap);
        std::size_t unheard = detailsOf("unheard").size();
        const auto send = [&](const Sent& s) {
            if (s.to != 0) {
                client->send(kModuleGeneral, 0x0004, kAccount, hex4(map) + hex4(s.to) + "000000000001");
                map = s.to;
            } else {
                client->send(s.module, s.command, kAccount, s.payload);
            }
        };
        // Packets [from, to) of the cycle into the silence, waited for until the world framed each.
        const auto play = [&](std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i) {
                send(c.cycle[i]);
                ++unheard;
            }
            ASSERT_TRUE(eventually([&] { return detailsOf("unheard").size() >= unheard; }));
            EXPECT_EQ(detailsOf("unheard").size(), unheard);
        };
        const auto silence = [&](Silence how, const std::string& fault) {
            const auto taken = [&] {
                const auto faults = detailsOf("fault");
                return std::count_if(faults.begin(), faults.end(), [&](const auto& d) { return contains(d, fault); });
            };
            const auto already = taken();
            world.silenceConnection("10001", how);
            ASSERT_TRUE(eventually([&] { return taken() > already; }));
        };

        for (std::size_t i = 0; i < c.heard; ++i) {
            send(c.cycle[i]);
        }
        fence(*client);
        silence(Silence::Application, "silent (application)");
        play(c.heard, c.cycle.size());
        play(0, c.cycle.size());
        play(0, c.cycle.size());
        if (c.lift) {
            silence(Silence::None, "speaks again");
            silence(Silence::Application, "silent (application)");
            play(0, c.cycle.size());
            play(0, c.cycle.size());
        }
        play(0, c.opening);
        ASSERT_EQ(violations().size(), before) << lastOf(violations());

        play(c.opening, c.cycle.size());
        const auto flagged = world.timeline().violations();
        ASSERT_EQ(flagged.size(), before + (c.breach ? 1 : 0)) << lastOf(violations());
        if (c.breach) {
            EXPECT_EQ(flagged.back().account, "10001");
            EXPECT_TRUE(contains(flagged.back().detail, "battle packets into a silent connection for a third cycle"))
                << flagged.back().detail;
        }
        play(0, c.cycle.size());
        EXPECT_EQ(violations().size(), flagged.size()) << "once per connection";
    }
}

// A battle cut by a lost connection: the character's next cycle keeps its pause after the old
// connection's last battle packet, and the cut battle does not go on.
TEST_F(FaultsTest, AReconnectInTheMiddleOfABattleKeepsTheCharactersPace)
{
    restart([](ZoneOptions& o) { o.checkPauses = true; });
    setScenario([](Scenario& s) { s.attacksToWin = 2; });
    const std::string heal = "000000060102000000000001";
    const std::string start = "010000000C00000000";
    struct Case {
        const char* name;
        std::chrono::milliseconds resume; // after the cut battle's last packet
        bool continueOldBattle;           // the client goes on with the cut battle instead
        const char* breach;
    };
    const Case cases[] = {
        {"resumed correctly late", 1400ms, false, nullptr},
        {"resumed too early", 900ms, false, "wild pause B.0002 (packet 5) → heal1 (packet 4)"},
        {"the cut battle goes on", 1400ms, true, "B.0003 outside a battle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = violations().size();
        auto client = signedIn();
        client->send(kModuleGeneral, 0x0015, kAccount, "00002711", 0x1C);
        client->expect("3.0015");
        client->send(kModuleBattle, 0x000F, kAccount, heal);
        std::this_thread::sleep_for(600ms);
        client->send(kModuleBattle, 0x0001, kAccount, start);
        client->expect("B.0001");
        std::this_thread::sleep_for(600ms);
        // The step arrives, then the connection is lost.
        world.dropConnectionAfter("10001", 1);
        client->send(kModuleBattle, 0x0002, kAccount, "00000000");
        const auto cut = Clock::now();
        ASSERT_TRUE(client->closedByServer());

        auto again = signedIn();
        // A new connection asks for the character and the pets again.
        again->send(kModuleGeneral, 0x0015, kAccount, "00002711", 0x1C);
        again->expect("3.0015");
        again->send(kModuleBattle, 0x0069, kAccount, "00000000");
        again->expect("B.0069");
        std::this_thread::sleep_until(cut + c.resume);
        if (c.continueOldBattle) {
            again->send(kModuleBattle, 0x0003, kAccount, "010100000063");
            fence(*again);
        } else {
            again->send(kModuleBattle, 0x000F, kAccount, heal);
            std::this_thread::sleep_for(600ms);
            again->send(kModuleBattle, 0x0001, kAccount, start);
            EXPECT_EQ(again->expect("B.0001").payload[0], 1) << "a fresh battle starts";
        }
        const auto now = violations();
        ASSERT_EQ(now.size() - before, c.breach ? 1u : 0u) << lastOf(now);
        if (c.breach) {
            EXPECT_TRUE(contains(now.back(), c.breach)) << now.back();
        }
        // The next case's cycle waits its pause after this one's last battle packet.
        std::this_thread::sleep_for(1500ms);
    }
    EXPECT_TRUE(recorded("battle", "abandoned with its session"));
}

// The web side's faults, against a whole world.
class WebFaultsTest : public ::testing::Test {
protected:
    WebFaultsTest()
    {
        ZoneOptions quiet;
        quiet.sceneChatter = false;
        m_world = std::make_unique<World>(Scenario{}, quiet);
    }

    // Signs in on the sign-in form; the cookies it sets, as a Cookie header.
    std::string signIn(const std::string& account, const std::string& password)
    {
        httplib::Client http("http://" + m_world->config().signInHost);
        auto result =
            http.Post("/cgi-bin/login", "u=" + account + "&p=" + password, "application/x-www-form-urlencoded");
        std::string cookies;
        if (result) {
            for (const auto& [name, value] : result->headers) {
                if (name == "Set-Cookie") {
                    cookies += (cookies.empty() ? "" : "; ") + value.substr(0, value.find(';'));
                }
            }
        }
        return cookies;
    }
    // The login CGI's reply to a call with these cookies.
    std::string loginCgi(const std::string& cookies)
    {
        httplib::Client http("http://" + m_world->config().loginCgiHost);
        auto result = http.Get("/fcgi-bin/login2?platfrom_src=2", {{"Cookie", cookies}});
        return result ? result->body : std::string();
    }
    static bool hasKeys(const std::string& reply)
    {
        return contains(reply, "&angel_uin=") && contains(reply, "&angel_key=") && contains(reply, "&skey=");
    }
    std::vector<std::string> faults()
    {
        std::vector<std::string> details;
        for (const auto& entry : m_world->timeline().entriesOf("fault")) {
            details.push_back(entry.detail);
        }
        return details;
    }

    std::unique_ptr<World> m_world;
};

TEST_F(WebFaultsTest, TheLoginCgiFailsForItsPlannedCallsOrUntilLifted)
{
    ASSERT_TRUE(m_world->running());
    const std::string cookies = signIn("10001", "demo");
    ASSERT_TRUE(hasKeys(loginCgi(cookies)));

    m_world->state().updateScenario([](Scenario& s) { s.loginCgiFailures = 2; });
    EXPECT_FALSE(hasKeys(loginCgi(cookies)));
    EXPECT_FALSE(hasKeys(loginCgi(cookies)));
    EXPECT_TRUE(hasKeys(loginCgi(cookies)));
    EXPECT_EQ(faults(), (std::vector<std::string>{"login CGI answered without the keys (1 more)",
                                                  "login CGI answered without the keys (0 more)"}));

    m_world->state().updateScenario([](Scenario& s) { s.loginCgiFailures = kUntilLifted; });
    for (int call = 0; call < 3; ++call) {
        EXPECT_FALSE(hasKeys(loginCgi(cookies))) << call;
    }
    EXPECT_EQ(faults().back(), "login CGI answered without the keys (until lifted)");
    m_world->state().updateScenario([](Scenario& s) { s.loginCgiFailures = 0; });
    EXPECT_TRUE(hasKeys(loginCgi(cookies)));
    EXPECT_TRUE(m_world->timeline().violations().empty());
}

TEST_F(WebFaultsTest, AnExpiredSignInIsRefusedUntilThePlayerSignsInAgain)
{
    ASSERT_TRUE(m_world->running());
    const std::string first = signIn("10001", "demo");
    const std::string other = signIn("10002", "demo");
    const std::string reply = loginCgi(first);
    ASSERT_TRUE(hasKeys(reply));
    const std::string key = reply.substr(reply.find("&angel_key=") + 11, 64);

    m_world->state().expireSignIn("10001");
    EXPECT_FALSE(hasKeys(loginCgi(first)));
    EXPECT_TRUE(hasKeys(loginCgi(other))) << "another account's sign-in holds";
    EXPECT_EQ(faults(), (std::vector<std::string>{"sign-in expired (cookies refused: 1)"}));
    // The game key already issued is not the sign-in's: it still opens the zone, until it expires
    // on its own.
    EXPECT_TRUE(m_world->state().gameKeyValid("10001", key));
    m_world->state().expireGameKey("10001");
    EXPECT_FALSE(m_world->state().gameKeyValid("10001", key));
    EXPECT_EQ(faults().back(), "game key expired");

    const std::string renewed = signIn("10001", "demo");
    ASSERT_FALSE(renewed.empty());
    EXPECT_NE(renewed, first);
    EXPECT_TRUE(hasKeys(loginCgi(renewed)));
    EXPECT_FALSE(hasKeys(loginCgi(first))) << "the old cookie stays expired";
}

} // namespace
} // namespace tavrel::sandbox
