#include "automation/fixture.h"
#include "rewards/creditfarming.h"
#include "rewards/fakeweb.h"

#include <array>
#include <functional>

namespace tavrel::test {
namespace {

// The three long jobs on one program state: battles (按钮3), farming (按钮4) and temple runs (按钮7).
class JobExclusionTest : public AutomationTest {
protected:
    JobExclusionTest()
    {
        PetSlot& lead = state.petSlots[0];
        lead.name = gbk("小火龙");
        lead.skills[0] = PetSkill{0x0063, 30, gbk("火花")};
        state.petSlots[1].name = gbk("炎魔");
        state.wildMonsterIds[0] = 0x00A1;
        state.wildMonsterNames[0] = gbk("树精");
        view.组件_列表_野怪.setEntry(0, gbk("树精"));
        state.currentMapHex = "0014";
        state.currentMapId = "20";
        view.组件_列表_模式.pick(0);
        view.组件_列表_野怪.pick(0);
        view.组件_列表_技能.pick(0);
        view.组件_列表_回血.pick(0);
        view.组件_高速_代刷.pick(0);
        view.组件_列表_学分.setSelection(0);
        web.defaultReply = "<![CDATA[成功获得奖励]]>";
    }

    struct Job {
        const char* name;
        std::function<void()> click;
        Value<JobRun>& button;
    };
    std::array<Job, 3> jobs()
    {
        return {{{"battles", [this] { emit view.events.battleButtonClicked(); }, view.按钮3},
                 {"farming", [this] { spawn(farming.farmButtonClicked()); }, view.按钮4},
                 {"temple runs", [this] { emit view.events.templeButtonClicked(); }, view.按钮7}}};
    }

    static QCoro::Task<> noLogin() { co_return; }

    FakeWeb web;
    CreditFarming farming{state, clock, sender, output, web, automation.moveToMapFunction(), [] { return noLogin(); }};
};

TEST_F(JobExclusionTest, AStartWhileAnotherJobRunsOrStopsIsRefusedAndChangesNothing)
{
    for (const Job& active : jobs()) {
        SCOPED_TRACE(active.name);
        active.click();
        clock.advance(3000ms);
        ASSERT_EQ(active.button.get(), JobRun::Running);
        for (const bool stopRequested : {false, true}) {
            SCOPED_TRACE(stopRequested ? "stop requested" : "running");
            if (stopRequested) {
                active.click(); // its own button still asks it to stop
                if (active.button.get() == JobRun::Idle) {
                    continue; // farming has no stopping state: its button is free at once
                }
                EXPECT_EQ(active.button.get(), JobRun::Stopping);
            }
            for (const Job& other : jobs()) {
                if (&other.button == &active.button) {
                    continue;
                }
                output.messages.clear();
                const std::size_t sent = link.timeline.size();
                other.click();
                EXPECT_EQ(messageTexts(), std::vector<std::string>{gbk("您好像还有什么事情在做")}) << other.name;
                EXPECT_EQ(other.button.get(), JobRun::Idle) << other.name;
                EXPECT_EQ(link.timeline.size(), sent) << other.name; // no travel, no packet
            }
        }
        clock.runUntilIdle();
        EXPECT_EQ(active.button.get(), JobRun::Idle);
    }
    // Each job ran alone: one battle, one temple run, one farming start without a claim.
    EXPECT_EQ(state.battleCount, 1);
    EXPECT_EQ(state.templeRunCount, 1);
    EXPECT_TRUE(web.reads.empty());
}

} // namespace
} // namespace tavrel::test
