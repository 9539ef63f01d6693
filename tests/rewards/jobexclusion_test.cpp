/*
 * Checks that three long jobs sharing one job board exclude each other. For each job in turn the
 * test starts it, then clicks the other two both while it runs and after it was asked to stop;
 * each such click must give one message, leave the clicked job idle and add nothing to the link's
 * timeline. The clock is then run until idle, so the active job is over before the next one
 * starts.
 */
#include "automation/fixture.h"
#include "rewards/creditfarming.h"
#include "rewards/fakeweb.h"

#include <array>
#include <functional>

namespace tavrel::test {
namespace {

// The three long jobs on one board: battles (按钮3), farming (按钮4) and temple runs (按钮7).
class JobExclusionTest : public AutomationTest {
protected:
    JobExclusionTest()
    {
        PetSlot& lead = pets[0];
        lead.name = gbk("小火龙");
        lead.skills[0] = PetSkill{0x0063, 30, gbk("火花")};
        pets[1].name = gbk("炎魔");
        listPets();
        monstersReported({{0x00A1, gbk("树精")}});
        position.moveTo(20, {});
        choices.mode.pick(0);
        choices.monster.pick(0);
        choices.skill.pick(0);
        choices.heal.pick(0);
        temples.pick(0);
        farming.projectChoice().setSelection(0);
        web.defaultReply = "<![CDATA[成功获得奖励]]>";
    }

    struct LongJobClick {
        const char* name;
        std::function<void()> click;
        Job& job;
    };
    std::array<LongJobClick, 3> jobs()
    {
        return {{{"battles", [this] { automation.battle().click(); }, automation.battle()},
                 {"farming", [this] { farming.click(); }, farming},
                 {"temple runs", [this] { automation.temple().click(); }, automation.temple()}}};
    }

    static QCoro::Task<bool> noLogin() { co_return true; }

    FakeWeb web;
    Config config;
    CreditFarming farming{
        config, session, clock, board, sender, output, web, automation.moveToMapFunction(), [] { return noLogin(); }};
};

TEST_F(JobExclusionTest, AStartWhileAnotherJobRunsOrStopsIsRefusedAndChangesNothing)
{
    for (const LongJobClick& active : jobs()) {
        SCOPED_TRACE(active.name);
        active.click();
        clock.advance(3000ms);
        ASSERT_EQ(active.job.state(), JobState::Running);
        // The stop click moves the job to Stopping, so the running state has to be tried first.
        for (const bool stopRequested : {false, true}) {
            SCOPED_TRACE(stopRequested ? "stop requested" : "running");
            if (stopRequested) {
                active.click(); // its own button still asks it to stop
                EXPECT_EQ(active.job.state(), JobState::Stopping);
            }
            for (const LongJobClick& another : jobs()) {
                // jobs() builds a new array on each call, so entries are told apart by the address
                // of the Job they refer to, not by their own.
                if (&another.job == &active.job) {
                    continue;
                }
                // Dropped so that the one message expected below can only come from this click.
                output.messages.clear();
                const std::size_t sent = link.timeline.size();
                another.click();
                EXPECT_EQ(messageTexts(), std::vector<std::string>{gbk("您好像还有什么事情在做")}) << another.name;
                EXPECT_EQ(another.job.state(), JobState::Idle) << another.name;
                EXPECT_EQ(link.timeline.size(), sent) << another.name; // no travel, no packet
            }
        }
        clock.runUntilIdle();
        EXPECT_EQ(active.job.state(), JobState::Idle);
    }
    // Each job ran alone: one battle, one temple run, one farming start without a claim.
    EXPECT_EQ(automation.battle().battleCount(), 1);
    EXPECT_EQ(automation.temple().runCount(), 1);
    // Farming was stopped 3 s after its start, before its first claim was due.
    EXPECT_TRUE(web.reads.empty());
}

} // namespace
} // namespace tavrel::test
