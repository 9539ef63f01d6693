// The lead pet's experience measured from a scripted series of pet lists, and what it takes to
// reach a level.
#include "automation/etaestimator.h"
#include "protocol/leveltable.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

TimePoint at(Milliseconds ms)
{
    return TimePoint(ms);
}

LeadPet pet(const char* name, int level, std::int64_t exp)
{
    return LeadPet{static_cast<std::uint16_t>(name[0]), name, level, exp, nextLevelExp(level)};
}

TEST(ExperienceGained, CountsAcrossLevelUpsAndOnlyWhatCanBeKnown)
{
    struct Case {
        const char* name;
        LeadPet before;
        LeadPet after;
        std::optional<std::int64_t> gained;
    };
    const std::vector<Case> cases{
        {"within a level", pet("a", 10, 100), pet("a", 10, 350), 250},
        {"nothing", pet("a", 10, 100), pet("a", 10, 100), 0},
        // 864 is the threshold of level 10, 954 that of level 11.
        {"one level up", pet("a", 10, 800), pet("a", 11, 30), 64 + 30},
        {"two levels up", pet("a", 10, 800), pet("a", 12, 30), 64 + 954 + 30},
        {"into a level without a threshold", pet("a", 62, 94000), pet("a", 63, 50), 248 + 50},
        {"within a level without a threshold", pet("a", 63, 50), pet("a", 63, 500), 450},
        {"out of a level without a threshold", pet("a", 63, 500), pet("a", 64, 10), std::nullopt},
        {"over a level without a threshold", pet("a", 62, 94000), pet("a", 64, 10), std::nullopt},
        {"experience going back", pet("a", 10, 300), pet("a", 10, 200), std::nullopt},
        {"level going back", pet("a", 11, 300), pet("a", 10, 200), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(experienceGained(c.before, c.after), c.gained);
    }
}

TEST(ExperienceToLevel, SumsTheThresholdsOnTheWayOrIsNotReachable)
{
    EXPECT_EQ(experienceToLevel(pet("a", 10, 300), 10), 0);
    EXPECT_EQ(experienceToLevel(pet("a", 12, 0), 10), 0);
    EXPECT_EQ(experienceToLevel(pet("a", 10, 300), 11), 564);
    EXPECT_EQ(experienceToLevel(pet("a", 10, 300), 12), 564 + 954);
    EXPECT_EQ(experienceToLevel(pet("a", 62, 94000), 63), 248);
    EXPECT_EQ(experienceToLevel(pet("a", 62, 94000), 64), std::nullopt); // 63 has no threshold
    EXPECT_EQ(experienceToLevel(pet("a", 63, 0), 64), std::nullopt);
    EXPECT_EQ(experienceToLevel(pet("a", 99, 0), 100), 256708);
}

TEST(LevelEta, FiguresFollowThePetListsOfEachBattle)
{
    LevelEta eta;
    eta.start(at(0ms), pet("fire", 10, 100));
    LevelEstimate estimate = eta.estimate(12);
    EXPECT_FALSE(estimate.expPerBattle);
    EXPECT_FALSE(estimate.expPerHour);
    EXPECT_FALSE(estimate.battlesLeft);
    EXPECT_EQ(estimate.expLeft, 764 + 954);

    // Battle 1: +200 in 10 s. The list arrives before the battle's cycle ends.
    eta.petList(at(8s), pet("fire", 10, 300));
    eta.petList(at(9s), pet("fire", 10, 300)); // the same list seen again adds nothing
    eta.battleFinished(at(10s), 1);
    estimate = eta.estimate(12);
    EXPECT_EQ(estimate.expPerBattle, 200.0);
    EXPECT_EQ(estimate.expPerHour, 200.0 * 360);
    EXPECT_EQ(estimate.expLeft, 564 + 954);
    EXPECT_EQ(estimate.battlesLeft, 8); // 1518 / 200, rounded up
    EXPECT_EQ(estimate.timeLeft, Milliseconds(75900));

    // Battle 2 levels the pet up: the rest of level 10 and 100 of level 11.
    eta.petList(at(18s), pet("fire", 11, 100));
    eta.battleFinished(at(20s), 2);
    estimate = eta.estimate(12);
    EXPECT_EQ(estimate.expPerBattle, 864.0 / 2);
    EXPECT_EQ(estimate.expPerHour, 864.0 * 180);
    EXPECT_EQ(estimate.battlesLeft, 2); // 854 / 432
    EXPECT_FALSE(estimate.reached);

    // Battle 3 brings no list (the battle-over report was lost): the average drops.
    eta.battleFinished(at(30s), 3);
    EXPECT_EQ(eta.estimate(12).expPerBattle, 864.0 / 3);

    eta.petList(at(38s), pet("fire", 12, 5));
    eta.battleFinished(at(40s), 4);
    estimate = eta.estimate(12);
    EXPECT_TRUE(estimate.reached);
    EXPECT_EQ(estimate.expLeft, 0);
    EXPECT_EQ(estimate.battlesLeft, 0);
}

TEST(LevelEta, ALevelWithoutThresholdIsNotReachableAndRestartsTheMeasurement)
{
    LevelEta eta;
    eta.start(at(0ms), pet("fire", 62, 94000));
    eta.petList(at(8s), pet("fire", 62, 94200));
    eta.battleFinished(at(10s), 1);
    EXPECT_EQ(eta.estimate(63).battlesLeft, 1);
    // Level 63 has no threshold: 65 cannot be reached however fast the pet gains.
    EXPECT_FALSE(eta.estimate(65).expLeft);
    EXPECT_FALSE(eta.estimate(65).battlesLeft);
    EXPECT_FALSE(eta.estimate(65).timeLeft);
    EXPECT_EQ(eta.estimate(65).expPerBattle, 200.0);

    // Into 63 the gain is known; out of it it is not, and the measurement starts again there.
    eta.petList(at(18s), pet("fire", 63, 152));
    eta.battleFinished(at(20s), 2);
    EXPECT_EQ(eta.estimate(65).expPerBattle, 200.0);
    eta.petList(at(28s), pet("fire", 64, 40));
    EXPECT_FALSE(eta.estimate(65).expPerBattle);
    eta.battleFinished(at(30s), 3);
    EXPECT_EQ(eta.estimate(65).expPerBattle, 0.0);
    eta.petList(at(38s), pet("fire", 64, 340));
    eta.battleFinished(at(40s), 4);
    const LevelEstimate estimate = eta.estimate(65);
    EXPECT_EQ(estimate.expPerBattle, 150.0);     // 300 over the two battles since the restart
    EXPECT_EQ(estimate.expPerHour, 300.0 * 300); // in 12 s
    EXPECT_EQ(estimate.expLeft, nextLevelExp(64) - 340);
}

TEST(LevelEta, APetSwappedIntoSlotOneIsMeasuredOnItsOwn)
{
    LevelEta eta;
    eta.start(at(0ms), pet("fire", 10, 100));
    eta.petList(at(8s), pet("fire", 10, 400));
    eta.battleFinished(at(10s), 1);
    EXPECT_EQ(eta.estimate(20).expPerBattle, 300.0);

    // 首选 makes another pet the first one; its list arrives during battle 2.
    eta.petList(at(12s), pet("water", 30, 1000));
    EXPECT_EQ(eta.lead().name, "water");
    EXPECT_FALSE(eta.estimate(31).expPerBattle);
    eta.petList(at(18s), pet("water", 30, 1100));
    eta.battleFinished(at(20s), 2);
    eta.petList(at(28s), pet("water", 30, 1300));
    eta.battleFinished(at(30s), 3);
    const LevelEstimate estimate = eta.estimate(31);
    EXPECT_EQ(estimate.expPerBattle, 150.0);     // 300 over battles 2 and 3
    EXPECT_EQ(estimate.expPerHour, 300.0 * 200); // in the 18 s since the swap
    EXPECT_EQ(estimate.expLeft, nextLevelExp(30) - 1300);

    // Swapping back measures the first pet afresh, from its new list.
    eta.petList(at(32s), pet("fire", 10, 400));
    EXPECT_FALSE(eta.estimate(20).expPerBattle);
}

TEST(FarmingRate, AwardsAndTotalsPerHour)
{
    FarmingRate rate;
    rate.start(at(0ms), {1000, 50, 0, 0, 0});
    EXPECT_FALSE(rate.awardsPerHour());
    EXPECT_FALSE(rate.totalsPerHour());
    rate.cycleFinished(at(40s), 1, {1030, 55, 2, 0, 0});
    rate.cycleFinished(at(80s), 2, {1060, 60, 4, 0, 1});
    EXPECT_EQ(rate.awardsPerHour(), 90.0);
    EXPECT_EQ(rate.totalsPerHour(), (std::array<double, 5>{60 * 45.0, 10 * 45.0, 4 * 45.0, 0, 45.0}));

    // The totals are 32-bit counters: across their wrap the gain is still the difference.
    rate.start(at(0ms), {2147483647, 0, 0, 0, 0});
    rate.cycleFinished(at(3600s), 1, {-2147483647, 0, 0, 0, 0});
    EXPECT_EQ(rate.totalsPerHour()->at(0), 2.0);
}

} // namespace
} // namespace tavrel
