/*
 * Checks the order of events in a page switch: a menu pick or a direct navigate turns the menu
 * off, runs the first-visit hook, changes the page if the index names one, and turns the menu on
 * again. The fixture's hook records each index together with the menu state at that moment, so the
 * tests see the middle of a switch as well as its result.
 */
#include "core/navigation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrel {
namespace {

class NavigationTest : public ::testing::Test {
protected:
    std::vector<int> visits;
    std::vector<bool> enabledDuringVisit;
    // The hook reads navigation itself, which works because it runs during a later navigate, when
    // the member is fully built. The two vectors are declared first so that they exist before it.
    Navigation navigation{[this](int index) {
        visits.push_back(index);
        // The menu stays disabled while the first-visit requests run.
        enabledDuringVisit.push_back(navigation.menuEnabled().get());
    }};
};

TEST_F(NavigationTest, EveryEntryShowsItsPage)
{
    for (int i = 11; i >= 0; --i) {
        navigation.menu().pick(i);
        EXPECT_EQ(navigation.currentPage().get(), i);
        EXPECT_TRUE(navigation.menuEnabled().get());
    }
    EXPECT_EQ(visits.size(), 12u);
    EXPECT_EQ(enabledDuringVisit, std::vector<bool>(12, false));
}

TEST_F(NavigationTest, PickingTheSamePageAgainRunsTheFirstVisitHookAgain)
{
    navigation.menu().pick(1);
    navigation.menu().pick(1);
    EXPECT_EQ(visits, (std::vector<int>{1, 1}));
    EXPECT_EQ(navigation.currentPage().get(), 1);
}

TEST_F(NavigationTest, IndexOutsideThePagesKeepsThePageAndEnablesTheMenu)
{
    // showPage sets the page without running the hook, so 4 does not appear in visits below.
    navigation.showPage(4);
    for (int index : {-1, 12, 99}) {
        navigation.navigate(index);
        EXPECT_EQ(navigation.currentPage().get(), 4);
        EXPECT_TRUE(navigation.menuEnabled().get());
    }
    EXPECT_EQ(visits, (std::vector<int>{-1, 12, 99}));
}

TEST(Navigation, MenuIsDisabledFromStartToPageSwitch)
{
    std::vector<std::string> timeline;
    Navigation local([&](int) { timeline.push_back("first visit"); });
    QObject::connect(local.menuEnabled().notifier(), &Notifier::changed,
                     [&] { timeline.push_back(local.menuEnabled().get() ? "enabled" : "disabled"); });
    QObject::connect(local.currentPage().notifier(), &Notifier::changed,
                     [&] { timeline.push_back("page " + std::to_string(local.currentPage().get())); });
    local.navigate(3);
    EXPECT_EQ(timeline, (std::vector<std::string>{"disabled", "first visit", "page 3", "enabled"}));
    Navigation unhooked; // no hook wired yet
    unhooked.navigate(3);
    EXPECT_TRUE(unhooked.menuEnabled().get());
    EXPECT_EQ(unhooked.currentPage().get(), 3);
}

} // namespace
} // namespace tavrel
