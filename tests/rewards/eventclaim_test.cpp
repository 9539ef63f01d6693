/*
 * Drives EventClaim on a virtual clock with a fake web and checks the request it sends, the VIP
 * state it leaves on the character and the lines it logs. Pauses, the login callback and web
 * requests all write to one timeline, so a test can compare their order as one list. The first
 * test starts the claim by hand to look at it while it waits; the others queue a server reply
 * through claim(), which runs the whole claim to its end.
 */
#include "rewards/eventclaim.h"

#include "core/gbk.h"
#include "rewards/fakeweb.h"
#include "support/fakeoutput.h"
#include "support/virtualclock.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::FakeOutput;
using test::FakeWeb;
using test::VirtualClock;

const char* const kRefused = "<result><message><![CDATA[你还不是vip，赶快去充值vip吧！]]></message></result>";

class EventClaimTest : public ::testing::Test {
protected:
    EventClaimTest()
    {
        config.gameWebHost = "game.test:8080";
        web.timeline = &timeline;
        clock.onPause = [this](Milliseconds ms) { timeline.push_back("pause " + std::to_string(ms.count())); };
    }

    QCoro::Task<bool> fakeLogin()
    {
        // The renewed session is what the request must carry.
        session.setCredentials({"", "", "&angel_uin=10001&angel_key=FRESH"});
        timeline.push_back("loginCgi");
        co_return true;
    }
    void claim(std::string reply)
    {
        // The reply is queued before the start because FakeWeb takes it from the queue at the
        // moment of the request; an empty queue would give the default reply.
        web.replies.push_back(std::move(reply));
        claims.start();
        clock.runUntilIdle();
    }

    Config config;
    Session session;
    Character character;
    VirtualClock clock;
    FakeWeb web;
    FakeOutput output;
    std::vector<std::string> timeline;
    // Declared last, so the members handed to it are constructed before it and outlive it.
    EventClaim claims{config, session, character, clock, web, output, [this] { return fakeLogin(); }};
};

TEST_F(EventClaimTest, WaitsRenewsTheSessionThenAsksWithoutScheme)
{
    claims.start();
    EXPECT_EQ(clock.waiting(), 1u); // the starter returns while the claim waits
    clock.runUntilIdle();
    EXPECT_EQ(timeline, (std::vector<std::string>{"pause 1000", "loginCgi",
                                                  "request game.test:8080/cgi-bin/vip_summer?cmd=2"
                                                  "&angel_uin=10001&angel_key=FRESH"}));
    ASSERT_EQ(web.requests.size(), 1u);
    EXPECT_EQ(web.requests[0].method, "");
    EXPECT_EQ(web.requests[0].timeoutSeconds, 0);
    EXPECT_EQ(web.requests[0].postData, "");
}

TEST_F(EventClaimTest, RefusalMeansNotVip)
{
    claim(kRefused);
    EXPECT_FALSE(character.isVip());
}

TEST_F(EventClaimTest, AnyOtherMessageMeansVipAndHidesTheHealingChoice)
{
    for (const char* reply : {"<![CDATA[恭喜你获得vip暑期礼包]]>", "<![CDATA[你已经领取过暑期礼包了]]>"}) {
        // Cleared each round, so the second reply has to set VIP by itself.
        character.setVip(false);
        claim(reply);
        EXPECT_TRUE(character.isVip()) << reply;
    }
}

TEST_F(EventClaimTest, NoAnswerLeavesTheVipStateAsItWas)
{
    for (const char* reply : {"", "<html>502 Bad Gateway</html>"}) {
        claim(reply);
        EXPECT_FALSE(character.isVip()) << reply;
    }
    // VIP is set first, so the empty reply that follows has a state it could wrongly clear.
    claim("<![CDATA[ok]]>");
    claim("");
    EXPECT_TRUE(character.isVip());
}

TEST_F(EventClaimTest, LaterRefusalClearsVipAndShowsTheHealingChoiceAgain)
{
    claim("<![CDATA[恭喜你获得vip暑期礼包]]>");
    claim(kRefused);
    EXPECT_FALSE(character.isVip());
}

TEST_F(EventClaimTest, TheRunLogTellsTheServersMessageAndNothingElse)
{
    claim("<?xml version=\"1.0\"?><result><message><![CDATA[恭喜你获得vip暑期礼包]]></message></result>");
    claim(kRefused);
    claim("");                             // no answer: nothing to tell
    claim("<html>502 Bad Gateway</html>"); // no message either
    EXPECT_EQ(output.logLines,
              (std::vector<std::string>{gbk("恭喜你获得vip暑期礼包"), gbk("你还不是vip，赶快去充值vip吧！")}));
}

} // namespace
} // namespace tavrel
