/*
 * Checks the sandbox's award and summer event endpoints through real HTTP requests to a server
 * running on its own thread. A test prepares the world directly, with a map, a farm start and a
 * game key, then claims by URL and inspects both the reply and the timeline the world keeps. Time
 * is the steady clock plus an adjustable shift, so a 38-second cycle passes without waiting.
 */
#include "sandbox/award.h"
#include "sandbox/worldstate.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tavrel::sandbox {
namespace {

// The award endpoints on an in-process server; the world's clock is moved by `seconds`.
class AwardRoutesTest : public ::testing::Test {
protected:
    AwardRoutesTest()
    {
        registerAwardRoutes(server, world, [this] { return std::chrono::steady_clock::now() + shift(); });
        // Binding comes before the thread starts, so the port is known here and no test can ask
        // for a page with port still 0.
        port = server.bind_to_any_port("127.0.0.1");
        listener = std::thread([this] { server.listen_after_bind(); });
        key = world.issueGameKey("10001");
        vipKey = world.issueGameKey("20001");
    }
    ~AwardRoutesTest() override
    {
        // listen_after_bind() returns only once the server is stopped, so joining first would
        // hang. The join itself is needed because destroying a joinable std::thread terminates the
        // program.
        server.stop();
        listener.join();
    }

    std::chrono::seconds shift() const { return std::chrono::seconds(seconds.load()); }
    std::string get(const std::string& path)
    {
        httplib::Client client("127.0.0.1", port);
        auto result = client.Get(path.c_str());
        // A failed request becomes a body of its own, which then shows up in the assertion output.
        // It contains no CDATA, so it cannot pass for a refusal either.
        return result ? result->body : std::string("<no answer>");
    }
    std::string claim(int gameId, const std::string& account, const std::string& withKey)
    {
        return get("/cgi-bin/hurdle_game_award?id=" + std::to_string(gameId) +
                   "&score=10000&type=2&angel_uin=" + account + "&angel_key=" + withKey);
    }
    static bool paid(const std::string& body) { return body.find("<![CDATA[成功获得奖励]]>") != std::string::npos; }
    static bool hasAmounts(const std::string& body) { return body.find("<money>") != std::string::npos; }

    WorldState world;
    httplib::Server server;
    std::thread listener;
    int port = 0;
    // Atomic because the test thread sets it while the server's thread reads it through shift().
    std::atomic<int> seconds{0};
    std::string key;
    std::string vipKey;
};

TEST_F(AwardRoutesTest, PaysAfterTheFullCycleOncePerStart)
{
    struct Case {
        int gameId;
        int map;
        const char* attribute;
    };
    for (const Case& c : {Case{2054, 50, "<intellect>2</intellect>"}, Case{2058, 99, "<charm>2</charm>"},
                          Case{2017, 16, "<power>2</power>"}}) {
        SCOPED_TRACE(c.gameId);
        world.setCharacterMap("10001", c.map);
        world.recordFarmStart("10001", c.gameId);
        // Exactly the full cycle: 38 seconds pay, while the refusal test below shows that 37 do
        // not.
        seconds = 38;
        const std::string body = claim(c.gameId, "10001", key);
        EXPECT_TRUE(paid(body)) << body;
        EXPECT_NE(body.find("<money>30</money>"), std::string::npos);
        EXPECT_NE(body.find("<exp>5</exp>"), std::string::npos);
        EXPECT_NE(body.find(c.attribute), std::string::npos);
        // The same start pays once.
        const std::string again = claim(c.gameId, "10001", key);
        EXPECT_FALSE(paid(again));
        EXPECT_FALSE(hasAmounts(again));
        world.recordFarmEnd("10001");
        seconds = 0;
    }
    const auto claims = world.timeline().entriesOf("claim");
    // Three games with two claims each, in the order they were made: entry 0 is the paid claim for
    // 2054 and entry 1 its refused repeat.
    ASSERT_EQ(claims.size(), 6u);
    EXPECT_EQ(claims[0].account, "10001");
    EXPECT_EQ(claims[0].detail, "2054 paid");
    EXPECT_EQ(claims[1].detail, "2054 refused: paid");
    for (const auto& entry : claims) {
        EXPECT_EQ(entry.detail.find(key), std::string::npos); // the key stays out of the record
    }
}

TEST_F(AwardRoutesTest, RefusesWithoutAmounts)
{
    world.setCharacterMap("10001", 50);
    world.recordFarmStart("10001", 2054);
    struct Case {
        const char* name;
        int seconds;
        int gameId;
        std::string account;
        std::string key;
        const char* reason;
    };
    // Each row spoils one thing about an otherwise payable claim. 2058 is a real game that was not
    // started, whereas 1234 is not a game at all, and the two must give different reasons. The
    // foreign key is genuine but belongs to 20001.
    const Case cases[] = {
        {"too early", 37, 2054, "10001", key, "early"},
        {"bad key", 60, 2054, "10001", "WRONG", "key"},
        {"another account's key", 60, 2054, "10001", vipKey, "key"},
        {"no start for this game", 60, 2058, "10001", key, "not started"},
        {"unknown game", 60, 1234, "10001", key, "game"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seconds = c.seconds;
        const std::string body = claim(c.gameId, c.account, c.key);
        // A refusal must still carry a message. The two checks after it would also hold for a
        // request that got no answer.
        EXPECT_NE(body.find("<![CDATA["), std::string::npos) << body;
        EXPECT_FALSE(paid(body));
        EXPECT_FALSE(hasAmounts(body));
        // The newest claim entry is the one just made, so its detail must name this row's reason.
        EXPECT_NE(world.timeline().entriesOf("claim").back().detail.find(c.reason), std::string::npos);
    }
    // Still payable once the time has come with the right key.
    seconds = 38;
    // Five refusals must not have used up the start, even though some of them came later on the
    // shifted clock than this claim does.
    EXPECT_TRUE(paid(claim(2054, "10001", key)));
}

TEST_F(AwardRoutesTest, SummerEventAnswersByVipFlag)
{
    const std::string refusal = "<![CDATA[你还不是vip，赶快去充值vip吧！]]>";
    const std::string ordinary = get("/cgi-bin/vip_summer?cmd=2&angel_uin=10001&angel_key=" + key);
    EXPECT_NE(ordinary.find(refusal), std::string::npos) << ordinary;

    const std::string vip = get("/cgi-bin/vip_summer?cmd=2&angel_uin=20001&angel_key=" + vipKey);
    EXPECT_NE(vip.find("<![CDATA["), std::string::npos);
    EXPECT_EQ(vip.find(refusal), std::string::npos) << vip;
    const std::string again = get("/cgi-bin/vip_summer?cmd=2&angel_uin=20001&angel_key=" + vipKey);
    EXPECT_EQ(again.find(refusal), std::string::npos);
    EXPECT_NE(again, vip); // the second claim is told it was already taken
    // The program claims once a run: the second claim is a breach; the first ones were not.
    const auto violations = world.timeline().violations();
    // Four requests will be made in this test, and only the repeat within one run counts as a
    // breach. The refused claim of 10001 leaves no violation.
    ASSERT_EQ(violations.size(), 1u);
    EXPECT_EQ(violations[0].account, "20001");
    EXPECT_EQ(violations[0].detail, "event claimed again");

    // A program started again claims once more.
    world.programRestarted();
    get("/cgi-bin/vip_summer?cmd=2&angel_uin=20001&angel_key=" + vipKey);
    EXPECT_EQ(world.timeline().violations().size(), 1u);
}

} // namespace
} // namespace tavrel::sandbox
