/*
 * Runs the credit farming job on a virtual clock and compares what it does, step by step, with the
 * expected order. Moves, pauses, packets, page reads and logins all go into the recording link's
 * single timeline, so a test can check their order across different collaborators. A cycle is a
 * move, a 2000 ms pause, the start packet, 38 one-second pauses, the award claim, the end packet
 * and a 200 ms pause before the next start. The first click starts the job and a second asks it to
 * stop, which it notices only at the end of a one-second pause.
 */
#include "rewards/creditfarming.h"

#include "core/gbk.h"
#include "rewards/fakeweb.h"
#include "support/fakejob.h"
#include "support/fakeoutput.h"
#include "support/recordinglink.h"
#include "support/virtualclock.h"
#include "web/curlwebclient.h"
#include "web/httptestserver.h"

#include <QTest>

#include <gtest/gtest.h>

#include <climits>
#include <variant>

namespace tavrel {
namespace {

using test::FakeJob;
using test::FakeOutput;
using test::FakeWeb;
using test::RecordingLink;
using test::VirtualClock;
using ms = Milliseconds;

// Account 10001 is 00002711 in the packet header.
const std::string kStart = "952700000003002500002711000000000000000400000";
// Entries in the timeline carry a "send " prefix, while link.sends() lists the bare packets; that
// is why some tests cut off five characters with substr(5).
const std::string kEnd = "send 952700000003008D0000271100000071000000020801";

// Drops the last digit of kStart and appends the game number as four hex digits. Game 2017 is
// 07E1, so the packet ends in 000007E1, which fills the four payload bytes its length field
// announces.
std::string startOf(const std::string& gameHex)
{
    return "send " + kStart.substr(0, kStart.size() - 1) + gameHex;
}

// The success message is what marks a reply as paid. The job adds the amounts to its totals in the
// order money, exp, power, intellect, charm.
const char* const kPaid =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><result><message><![CDATA[成功获得奖励]]></message>"
    "<money>30</money><exp>5</exp><power>2</power></result>";

class CreditFarmingTest : public ::testing::Test {
protected:
    CreditFarmingTest()
    {
        config.gameWebHost = "game.test";
        session.setCredentials({"10001", "KEY", "&angel_uin=10001&angel_key=KEY"});
        link.attach(clock);
        // Page reads are written to the link's timeline as well, which is what lets a test see a
        // claim between two packets.
        web.timeline = &link.timeline;
        board.add(other);
    }

    // Finishes without suspending, so a login takes no virtual time and leaves only its timeline
    // entry and the counter behind.
    QCoro::Task<bool> fakeLogin()
    {
        ++logins;
        link.timeline.push_back("loginCgi");
        co_return true;
    }
    void choose(int entry) { farming.projectChoice().setSelection(entry); }
    void click() { farming.click(); }
    std::vector<std::string> statuses() const { return output.statuses; }

    Config config;
    Session session;
    VirtualClock clock;
    RecordingLink link;
    PacketSender sender{session, link};
    FakeOutput output;
    FakeWeb web;
    int logins = 0;
    JobBoard board;
    FakeJob other; // another long job of the board
    // Last member, because its initialiser takes references to nearly all the others; they must be
    // constructed before it and outlive it.
    CreditFarming farming{config,
                          session,
                          clock,
                          board,
                          sender,
                          output,
                          web,
                          [this](const std::string& id) { link.timeline.push_back("move " + id); },
                          [this] { return fakeLogin(); }};
};

TEST_F(CreditFarmingTest, WholeCycleThenTheNextStart)
{
    web.defaultReply = kPaid;
    choose(2);
    click();
    EXPECT_EQ(farming.state(), JobState::Running);
    EXPECT_EQ(farming.gameId(), "2017");
    EXPECT_EQ(farming.cycleSeconds(), 38);
    // Covers one cycle to the very moment the second one starts: 2000 + 38000 + 200 = 40200 ms.
    clock.advance(ms(2000 + 38 * 1000 + 200));

    std::vector<std::string> expected{"move 16", "pause 2000", startOf("07E1")};
    for (int i = 0; i < 38; ++i) {
        expected.push_back("pause 1000");
    }
    expected.push_back("read http://game.test/cgi-bin/hurdle_game_award?id=2017&score=10000&type=2"
                       "&angel_uin=10001&angel_key=KEY");
    // A pause is recorded when it begins, so the final "pause 1000" is still running. It is the
    // one pause waiting on the clock, and the new cycle already counts it as its first second.
    expected.insert(expected.end(), {kEnd, "pause 200", startOf("07E1"), "pause 1000"});
    EXPECT_EQ(link.timeline, expected);
    EXPECT_EQ(farming.cycleSecondsInAll(), 38);
    EXPECT_EQ(farming.cycleSecondsPassed(), 1); // the next cycle's first second
    EXPECT_EQ(clock.waiting(), 1u);
}

TEST_F(CreditFarmingTest, EachProjectTravelsAndAnnouncesItsGame)
{
    struct Case {
        int entry;
        std::string map, gameId, gameHex;
    };
    for (const Case& c :
         {Case{0, "50", "2054", "0806"}, Case{1, "99", "2058", "080A"}, Case{2, "16", "2017", "07E1"}}) {
        SCOPED_TRACE(c.entry);
        // Every project gets its own clock, link, web and board, so each timeline starts empty and
        // index 0 is its move. The web gives no award, so a login follows each claim, but that
        // entry goes to the fixture's link and not to rec.
        VirtualClock clk;
        RecordingLink rec;
        rec.attach(clk);
        PacketSender out{session, rec};
        FakeWeb net;
        JobBoard jobs;
        CreditFarming job{config,
                          session,
                          clk,
                          jobs,
                          out,
                          output,
                          net,
                          [&rec](const std::string& id) { rec.timeline.push_back("move " + id); },
                          [this] { return fakeLogin(); }};
        job.projectChoice().setSelection(c.entry);
        job.click();
        clk.advance(ms(2000 + 38 * 1000));
        ASSERT_GE(rec.timeline.size(), 3u);
        EXPECT_EQ(rec.timeline[0], "move " + c.map);
        EXPECT_EQ(rec.timeline[2], startOf(c.gameHex));
        ASSERT_EQ(net.reads.size(), 1u);
        EXPECT_NE(net.reads[0].find("?id=" + c.gameId + "&score=10000&type=2&angel_uin="), std::string::npos);
    }
}

TEST_F(CreditFarmingTest, StopInTheEleventhSecondClaimsNothing)
{
    web.defaultReply = kPaid;
    choose(0);
    click();
    // Ten whole seconds and 400 ms of the eleventh. The click only marks the job as stopping; the
    // 600 ms below complete that second, and only then does the job end, with 11 seconds passed.
    clock.advance(ms(2000 + 10 * 1000 + 400));
    click(); // the stop request
    EXPECT_EQ(farming.state(), JobState::Stopping);
    EXPECT_TRUE(statuses().empty());
    clock.advance(ms(600));
    EXPECT_EQ(farming.state(), JobState::Idle);

    EXPECT_EQ(statuses(), std::vector<std::string>{gbk("已经停止刷学分")});
    EXPECT_EQ(farming.cycleSecondsPassed(), 11);
    EXPECT_TRUE(web.reads.empty());
    EXPECT_EQ(link.sends().size(), 1u); // the cycle start only, no cycle end
    EXPECT_EQ(farming.totals(), (std::array<std::int32_t, 5>{}));
    // Nothing may be left on the clock, or the stopped job could wake up again.
    EXPECT_EQ(clock.waiting(), 0u);
}

TEST_F(CreditFarmingTest, PaidAwardAddsToTheTotals)
{
    web.defaultReply = kPaid;
    choose(2);
    click();
    clock.advance(ms(2000 + 38 * 1000));

    EXPECT_EQ(statuses(), std::vector<std::string>{gbk("游戏结束：成功获得奖励 获得奇林贝[ 30 ]  获得学分[ 5 ] ")});
    EXPECT_EQ(farming.totals(), (std::array<std::int32_t, 5>{30, 5, 2, 0, 0}));
    // Asked a second time on purpose: reading the totals must not add the last award again.
    EXPECT_EQ(farming.totals(), (std::array<std::int32_t, 5>{30, 5, 2, 0, 0}));
    EXPECT_EQ(logins, 0);
}

TEST_F(CreditFarmingTest, EmptyReplyRenewsTheSessionAndGoesOn)
{
    choose(1);
    click();
    clock.advance(ms(2000 + 38 * 1000 + 200));

    // Without tags in the reply the amounts stay blank between the brackets and are not shown as
    // 0.
    EXPECT_EQ(statuses(), std::vector<std::string>{gbk("游戏结束： 获得奇林贝[  ]  获得学分[  ] ")});
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(farming.totals(), (std::array<std::int32_t, 5>{}));
    // The session renewal comes between the claim and the cycle end; the job carries on.
    const auto& t = link.timeline;
    const auto login = std::find(t.begin(), t.end(), "loginCgi");
    ASSERT_NE(login, t.end());
    // rfind with position 0 tests for a prefix, so the entry just before the login must be the
    // claim.
    EXPECT_EQ((login - 1)->rfind("read ", 0), 0u);
    EXPECT_EQ(*(login + 1), kEnd);
    EXPECT_EQ(t.back(), "pause 1000");
    // Start, end and the next cycle's start: an unpaid claim does not end the job.
    EXPECT_EQ(link.sends().size(), 3u);
}

TEST_F(CreditFarmingTest, RefusalIsShownAsItCame)
{
    web.defaultReply = "<result><message><![CDATA[游戏时间太短]]></message></result>";
    choose(0);
    click();
    clock.advance(ms(2000 + 38 * 1000));
    EXPECT_EQ(statuses(), std::vector<std::string>{gbk("游戏结束：游戏时间太短 获得奇林贝[  ]  获得学分[  ] ")});
    // A refusal leads to a login as well, just as an empty reply does.
    EXPECT_EQ(logins, 1);
}

TEST_F(CreditFarmingTest, TotalsSurviveStopRestartAndProjectChange)
{
    // The replies are used up in order. The stopped second cycle never claims, so the second reply
    // is left for the new project: 30 + 20 = 50 money, 5 + 4 = 9 credits, then 3 intellect from
    // the first and 7 charm from the second.
    web.replies = {"<![CDATA[成功获得奖励]]><money>30</money><exp>5</exp><intellect>3</intellect>",
                   "<![CDATA[成功获得奖励]]><money>20</money><exp>4</exp><charm>7</charm>"};
    choose(0);
    click();
    clock.advance(ms(2000 + 38 * 1000 + 200 + 1000)); // one paid cycle, one second of the next
    click();                                          // stop
    clock.advance(ms(1000));
    EXPECT_EQ(farming.state(), JobState::Idle);

    choose(1);
    click();
    clock.advance(ms(2000 + 38 * 1000));
    EXPECT_EQ(farming.totals(), (std::array<std::int32_t, 5>{50, 9, 0, 3, 7}));
    EXPECT_EQ(farming.totals(), (std::array<std::int32_t, 5>{50, 9, 0, 3, 7}));
    EXPECT_EQ(web.reads.size(), 2u);
    EXPECT_NE(web.reads[1].find("?id=2058&"), std::string::npos);
}

TEST_F(CreditFarmingTest, TotalsWrapAsThirtyTwoBitCounters)
{
    farming.setTotals({INT32_MAX, INT32_MIN, 0, 0, 0});
    // INT32_MAX + 1 becomes INT32_MIN and INT32_MIN - 1 becomes INT32_MAX. Numbers are read
    // leniently: "abc" counts as 0, and " 12x" gives 12 because the leading blank is skipped and
    // reading stops at the x.
    web.defaultReply = "<![CDATA[成功获得奖励]]><money>1</money><exp>-1</exp><power>abc</power><charm> 12x</charm>";
    choose(2);
    click();
    clock.advance(ms(2000 + 38 * 1000));
    EXPECT_EQ(farming.totals(), (std::array<std::int32_t, 5>{INT32_MIN, INT32_MAX, 0, 0, 12}));
}

TEST_F(CreditFarmingTest, StartChecks)
{
    struct Case {
        const char* name;
        JobState another;
        int entry;
        bool farmingRuns;    // started before the click
        const char* message; // empty: none
        JobState farmAfter;
        bool travels;
    };
    const char* const busy = "您好像还有什么事情在做";
    const JobState idle = JobState::Idle;
    const JobState running = JobState::Running;
    // The rows fix the order of the checks. Another job that is not idle is reported first, even
    // when nothing is chosen; the blank entry 3 comes next and blocks a stop as well as a start;
    // only then does the click stop a running farm or start an idle one.
    const Case cases[] = {
        {"another job runs", running, 0, false, busy, idle, false},
        {"another job runs, farming too", running, 0, true, busy, running, false},
        {"another job stopping", JobState::Stopping, 1, false, busy, idle, false},
        {"another job runs, nothing chosen", running, 3, false, busy, idle, false},
        {"nothing chosen", idle, 3, false, "请选择刷学分的项目哟", idle, false},
        {"nothing chosen cannot stop", idle, 3, true, "请选择刷学分的项目哟", running, false},
        {"stop request", idle, 0, true, "", JobState::Stopping, false},
        {"start", idle, 2, false, "", running, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.farmingRuns) {
            choose(0);
            click();
            ASSERT_EQ(farming.state(), running);
        }
        // Wipes what the preparing click left behind, so the message and the move checked below
        // can only come from the click under test.
        output.messages.clear();
        link.timeline.clear();
        // Set only now, because a busy board would already have refused the preparing start.
        other.set(c.another);
        choose(c.entry);
        click();
        if (*c.message) {
            ASSERT_EQ(output.messages.size(), 1u);
            EXPECT_EQ(output.messages[0].text, gbk(c.message));
            EXPECT_EQ(output.messages[0].caption, "");
        } else {
            EXPECT_TRUE(output.messages.empty());
        }
        EXPECT_EQ(farming.state(), c.farmAfter);
        EXPECT_EQ(!link.timeline.empty() && link.timeline[0].rfind("move ", 0) == 0, c.travels);
        // Ended before the clock is run out, since a job still farming would keep putting new
        // pauses on it. Each row thus begins with an idle job and no pause left over.
        farming.end(StopReason::Click);
        other.set(idle);
        clock.runUntilIdle();
    }
}

TEST(FarmingStartCheck, EachProjectGivesItsGameAndTheBlankEntryIsRefused)
{
    // The three projects take indices 0 to 2 and the blank entry is index 3, which is also the
    // initial selection.
    MenuState choice(MenuState::entriesOf({"刷智慧 [宠物道具店]", "刷魅力 [皇家舞会]", "刷体能 [夹娃娃机]"}, true), 3);
    using Checked = std::variant<Refusal, FarmingStart>;
    const Checked expected[] = {
        FarmingStart{gbk("刷智慧 [宠物道具店]"), "50", "2054", 38},
        FarmingStart{gbk("刷魅力 [皇家舞会]"), "99", "2058", 38},
        FarmingStart{gbk("刷体能 [夹娃娃机]"), "16", "2017", 38},
        Refusal{gbk("请选择刷学分的项目哟")},
    };
    for (int entry = 0; entry < 4; ++entry) {
        SCOPED_TRACE(entry);
        choice.setSelection(entry);
        // Comparing variants also compares which alternative they hold, so a refusal can never
        // equal a start.
        EXPECT_EQ(checkFarmingStart(choice), expected[entry]);
    }
}

TEST_F(CreditFarmingTest, ARestartWhileTheStopIsUnseenIsRefused)
{
    web.defaultReply = kPaid;
    std::vector<StopReason> stops;
    QObject::connect(&farming, &Job::stopped, [&](StopReason why) { stops.push_back(why); });
    choose(0);
    click();
    // Stops 300 ms into the sixth second; the 700 ms further down bring the job to the point where
    // it notices.
    clock.advance(ms(2000 + 5000 + 300));
    click(); // stop
    choose(1);
    click(); // the disabled button: no second chain beside the first
    // The refused click is silent, and the stop is still reported just once. The new choice is not
    // lost, though: the later start farms 2058.
    EXPECT_TRUE(output.messages.empty());
    EXPECT_EQ(farming.state(), JobState::Stopping);
    clock.advance(ms(700));
    EXPECT_EQ(farming.state(), JobState::Idle);
    EXPECT_EQ(stops, std::vector<StopReason>{StopReason::Click});
    EXPECT_EQ(statuses(), std::vector<std::string>{gbk("已经停止刷学分")});

    click(); // now a start goes through
    clock.advance(ms(2000 + 38 * 1000 + 200));
    ASSERT_EQ(web.reads.size(), 1u);
    EXPECT_NE(web.reads[0].find("?id=2058&"), std::string::npos);
    // The stopped cycle of 2054 sent a start but no end. The new run sent its start, its end and
    // the next start, and counts as one finished cycle.
    EXPECT_EQ(link.sends(), (std::vector<std::string>{startOf("0806").substr(5), startOf("080A").substr(5),
                                                      kEnd.substr(5), startOf("080A").substr(5)}));
    EXPECT_EQ(farming.cyclesSinceStart(), 1);
}

TEST_F(CreditFarmingTest, AStopDuringTheClaimClosesTheCycleAndTheNextEndsAfterItsFirstSecond)
{
    web.defaultReply = kPaid;
    web.holdReads = true;
    choose(0);
    click();
    clock.advance(ms(2000 + 38 * 1000)); // the claim is on its way
    ASSERT_EQ(web.heldReads(), 1u);
    click(); // stop
    choose(1);
    click(); // and start again: refused while the stop is unseen
    EXPECT_EQ(farming.state(), JobState::Stopping);
    // Cleared before the release so that later reads are answered normally again.
    web.holdReads = false;
    web.releaseReads(); // the award arrives
    clock.advance(ms(200 + 1000));

    const std::string first = startOf("0806").substr(5);
    const std::string end = kEnd.substr(5);
    // The award is still counted and the cycle closed, then one more cycle starts before its first
    // second reveals the stop. That start is again for 2054: the job keeps its project even though
    // another entry has been chosen meanwhile.
    EXPECT_EQ(link.sends(), (std::vector<std::string>{first, end, first}));
    EXPECT_EQ(farming.totals()[0], 30);
    EXPECT_EQ(statuses().back(), gbk("已经停止刷学分"));
    EXPECT_EQ(farming.state(), JobState::Idle);
    EXPECT_EQ(clock.waiting(), 0u);
}

TEST_F(CreditFarmingTest, AStalledClaimGivesUpAtTheReadDeadlineAndTheCycleGoesOn)
{
    // The award route takes the request and never answers.
    test::HttpTestServer site([](httplib::Server& s, test::HttpTestServer& self) {
        s.Get("/cgi-bin/hurdle_game_award", [&self](const httplib::Request&, httplib::Response& r) {
            self.hold();
            r.set_content("late", "text/xml");
        });
    });
    config.gameWebHost = site.hostAndPort();
    // The 300 ms deadline runs in real time, unlike the job's pauses, so the claim has to be
    // waited for with qWaitFor and not by advancing the clock.
    CurlWebClient curl(std::make_shared<CookieJar>(), ms(300));
    CreditFarming job{config,
                      session,
                      clock,
                      board,
                      sender,
                      output,
                      curl,
                      [this](const std::string& id) { link.timeline.push_back("move " + id); },
                      [this] { return fakeLogin(); }};
    job.projectChoice().setSelection(0);
    job.click();
    clock.advance(ms(2000 + 38 * 1000)); // the claim is asked for

    ASSERT_TRUE(QTest::qWaitFor([&] { return link.sends().size() == 2; }, 10000)); // the cycle end
    EXPECT_EQ(statuses(), std::vector<std::string>{gbk("游戏结束： 获得奇林贝[  ]  获得学分[  ] ")});
    EXPECT_EQ(logins, 1);
    clock.advance(ms(200)); // the next cycle starts
    job.click();            // and the player stops it
    clock.advance(ms(1000));

    std::vector<std::string> expected{"move 50", "pause 2000", startOf("0806")};
    for (int i = 0; i < 38; ++i) {
        expected.push_back("pause 1000");
    }
    // There is no read entry here, because the real web client does not write to the timeline; the
    // login directly follows the 38 pauses.
    expected.insert(expected.end(), {"loginCgi", kEnd, "pause 200", startOf("0806"), "pause 1000"});
    EXPECT_EQ(link.timeline, expected);
    EXPECT_EQ(statuses().back(), gbk("已经停止刷学分"));
    EXPECT_EQ(clock.waiting(), 0u);
}

TEST_F(CreditFarmingTest, AStopDuringTheStartPauseEndsAfterTheFirstSecond)
{
    choose(0);
    click();
    clock.advance(ms(500));
    click(); // stop while travelling
    click(); // a start again is refused
    // Long enough for a whole cycle, had the stop been lost. The 2000 ms pause is not cut short:
    // the start packet still goes out, and the job ends after the second that follows it.
    clock.advance(ms(2000 + 38 * 1000 + 200));
    EXPECT_TRUE(web.reads.empty());
    EXPECT_EQ(link.sends().size(), 1u); // the cycle start only
    EXPECT_EQ(statuses(), std::vector<std::string>{gbk("已经停止刷学分")});
}

} // namespace
} // namespace tavrel
