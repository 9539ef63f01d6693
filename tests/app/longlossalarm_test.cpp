// A lost connection is told once it has lasted the set minutes, not when it comes back or was given
// up before, on a virtual clock.
#include "app/longlossalarm.h"
#include "support/virtualclock.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

using namespace std::chrono_literals;
using Phase = SessionPhase;

TEST(LongLossAlarm, TellsOnceTheLossHasLastedTheSetMinutes)
{
    test::VirtualClock clock;
    int minutes = 5;
    std::vector<std::pair<Milliseconds, int>> told;
    LongLossAlarm alarm(
        clock, [&] { return minutes; }, [&](int lasted) { told.emplace_back(clock.elapsed(), lasted); });

    // Back within the minutes: nothing.
    alarm.phaseChanged(Phase::InGame, Phase::Lost);
    clock.advance(4min);
    alarm.phaseChanged(Phase::Lost, Phase::Connecting);
    alarm.phaseChanged(Phase::Connecting, Phase::Entering);
    alarm.phaseChanged(Phase::Entering, Phase::InGame);
    clock.advance(10min);
    EXPECT_TRUE(told.empty());

    // Lost through several attempts: told once, at the minutes after the game was left.
    alarm.phaseChanged(Phase::InGame, Phase::Lost);
    clock.advance(2min);
    alarm.phaseChanged(Phase::Lost, Phase::Connecting);
    alarm.phaseChanged(Phase::Connecting, Phase::Lost);
    clock.advance(3min);
    EXPECT_EQ(told, (std::vector<std::pair<Milliseconds, int>>{{19min, 5}}));
    clock.advance(30min);
    EXPECT_EQ(told.size(), 1u);

    // Given up before: that was told already. The setting is read as the loss begins.
    alarm.phaseChanged(Phase::Lost, Phase::InGame);
    minutes = 1;
    alarm.phaseChanged(Phase::InGame, Phase::Lost);
    alarm.phaseChanged(Phase::Lost, Phase::GivenUp);
    clock.advance(2min);
    EXPECT_EQ(told.size(), 1u);
    alarm.phaseChanged(Phase::GivenUp, Phase::InGame);
    alarm.phaseChanged(Phase::InGame, Phase::Lost);
    clock.advance(1min);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1].second, 1);
}

} // namespace
} // namespace tavrel
