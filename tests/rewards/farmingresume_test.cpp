// Credit farming across a lost connection, on the gate's clock.

#include "core/connectiongate.h"
#include "core/gbk.h"
#include "core/jobboard.h"
#include "rewards/creditfarming.h"
#include "rewards/fakeweb.h"
#include "support/fakeoutput.h"
#include "support/recordinglink.h"
#include "support/virtualclock.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tavrel {
namespace {

using namespace std::chrono_literals;
using Log = std::vector<std::string>;

const std::string kStart = "send 95270000000300250000271100000000000000040000080A";
const std::string kEnd = "send 952700000003008D0000271100000071000000020801";
const char* const kPaid =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><result><message><![CDATA[成功获得奖励]]></message>"
    "<money>30</money><exp>5</exp><power>2</power></result>";

// Packets, map moves and web reads land in link.timeline, so one list shows their order together
// with the pauses of the attached clock. Farming runs on gate.clock(), so closing the gate holds
// it back while the virtual clock goes on.
class FarmingResumeTest : public ::testing::Test {
protected:
    FarmingResumeTest()
    {
        config.gameWebHost = "game.test";
        session.setCredentials({"10001", "KEY", "&angel_uin=10001&angel_key=KEY"});
        link.attach(clock);
        web.timeline = &link.timeline;
        // Every claim is answered with this reply, so totals()[0] grows by 30 for each paid cycle.
        web.defaultReply = kPaid;
        farming.projectChoice().setSelection(1);
    }
    void click() { farming.click(); }

    Config config;
    Session session;
    test::VirtualClock clock;
    ConnectionGate gate{clock};
    test::RecordingLink link;
    PacketSender sender{session, link};
    test::FakeOutput output;
    test::FakeWeb web;
    JobBoard board;
    CreditFarming farming{config,
                          session,
                          gate.clock(),
                          board,
                          sender,
                          output,
                          web,
                          [this](const std::string& id) { link.timeline.push_back("move " + id); },
                          []() -> QCoro::Task<bool> { co_return true; }};
};

TEST_F(FarmingResumeTest, TheCutCycleIsAbandonedUnclaimedAndANewOneStartsAfterTheWelcome)
{
    click();
    // The move's pause takes 2,000 ms, the cycle 38,000 and its close 200, so the second cycle
    // starts at 40,200 ms.
    clock.advance(2000ms + 38000ms + 200ms); // one whole cycle, claimed
    ASSERT_EQ(farming.totals()[0], 30);
    clock.advance(10500ms); // 10.5 s into the second
    gate.close();
    link.timeline.clear();
    clock.advance(60000ms);
    EXPECT_TRUE(link.timeline.empty()) << "no claim, no cycle end, nothing at all";
    gate.open(); // the cut second and the closing 200 ms were owed long ago
    EXPECT_EQ(link.timeline, (Log{kStart, "pause 1000"}));
    EXPECT_EQ(farming.totals()[0], 30);
    EXPECT_EQ(farming.cycleSecondsPassed(), 1);
    clock.advance(38000ms + 200ms);
    EXPECT_EQ(farming.totals()[0], 60);
    // Two reads for two paid cycles: the cut one never asked.
    EXPECT_EQ(web.reads.size(), 2u);
}

TEST_F(FarmingResumeTest, ACycleClaimedAsTheConnectionWasLostIsClosedFirstOnTheNextConnection)
{
    web.holdReads = true;
    click();
    clock.advance(2000ms + 38000ms); // the claim is on its way
    ASSERT_EQ(web.heldReads(), 1u);
    gate.close();
    // Cleared before the release so that the next cycle's claim is answered at once;
    // releaseReads() resumes only the one already waiting.
    web.holdReads = false;
    web.releaseReads(); // paid; its cycle end finds no connection
    ASSERT_EQ(farming.totals()[0], 30);
    clock.advance(10000ms);
    link.timeline.clear();
    gate.open();
    clock.advance(200ms);
    // The game takes no claim while that cycle is open: it is closed before the next one starts.
    EXPECT_EQ(link.timeline, (Log{kEnd, "pause 200", kStart, "pause 1000"}));
    link.timeline.clear();
    clock.advance(38000ms + 200ms);
    // The timeline was cleared after the old cycle's close, so the one end counted here belongs to
    // the new cycle.
    EXPECT_EQ(std::count(link.timeline.begin(), link.timeline.end(), kEnd), 1) << "closed once";
}

TEST_F(FarmingResumeTest, ALossBeforeTheFirstCycleDelaysItUntilTheMovesPauseHasPassed)
{
    click();
    clock.advance(1500ms);
    gate.close();
    clock.advance(100ms);
    link.timeline.clear();
    gate.open();
    // The move's 2 s run to 2,000, then the closing 200 ms.
    EXPECT_EQ(link.timeline, (Log{"pause 600"}));
    // The gate opens at 1,500 + 100 = 1,600 ms and the first cycle is due at 2,000 + 200 = 2,200,
    // which leaves 600; one millisecond short of that nothing may be sent.
    clock.advance(599ms);
    EXPECT_EQ(link.timeline.size(), 1u);
    clock.advance(1ms);
    EXPECT_EQ(link.timeline.at(1), kStart);
}

TEST_F(FarmingResumeTest, AStopWhileTheConnectionIsDownEndsFarmingAtOnce)
{
    click();
    clock.advance(5000ms);
    gate.close();
    // The second click is the stop. It has to take effect without the clock moving, since the
    // state is checked right after it.
    click();
    EXPECT_EQ(farming.state(), JobState::Idle);
    EXPECT_EQ(output.statuses.back(), gbk("已经停止刷学分"));
    link.timeline.clear();
    gate.open();
    clock.runUntilIdle();
    EXPECT_TRUE(link.timeline.empty());
}

} // namespace
} // namespace tavrel
