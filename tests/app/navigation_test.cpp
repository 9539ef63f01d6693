/*
 * Checks how a menu pick turns into a page switch. The fixture connects a ViewState to a hook that
 * logs the index it gets and whether the menu was enabled at that moment. Tests then pick entries
 * or call navigate directly and compare the page, the menu state and the logged visits. The order
 * under test is: menu off, hook, page set, menu on.
 */
#include "app/navigation.h"
#include "core/programstate.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavrel {
namespace {

class Navigation : public ::testing::Test {
protected:
    Navigation()
    {
        connectNavigation(view, [this](int index) {
            visits.push_back(index);
            // The menu stays disabled while the first-visit requests run.
            enabledDuringVisit.push_back(view.jlscd1Enabled.get());
        });
    }

    ViewState view;
    std::vector<int> visits;
    std::vector<bool> enabledDuringVisit;
};

TEST_F(Navigation, EveryEntryShowsItsPage)
{
    // Counting down makes each later pick leave the page set by the one before, so a stale
    // currentPage cannot pass.
    for (int i = 11; i >= 0; --i) {
        view.jlscd1.pick(i);
        EXPECT_EQ(view.currentPage.get(), i);
        EXPECT_TRUE(view.jlscd1Enabled.get());
    }
    EXPECT_EQ(visits.size(), 12u);
    EXPECT_EQ(enabledDuringVisit, std::vector<bool>(12, false));
}

TEST_F(Navigation, PickingTheSamePageAgainRunsTheFirstVisitHookAgain)
{
    view.jlscd1.pick(1);
    view.jlscd1.pick(1);
    EXPECT_EQ(visits, (std::vector<int>{1, 1}));
    EXPECT_EQ(view.currentPage.get(), 1);
}

TEST_F(Navigation, IndexOutsideThePagesKeepsThePageAndEnablesTheMenu)
{
    view.currentPage.set(4);
    // -1 and 12 lie just outside the pages 0 to 11. The hook still gets the raw index, so a hook
    // has to cope with values that name no page.
    for (int index : {-1, 12, 99}) {
        navigate(view, index, [&](int i) { visits.push_back(i); });
        EXPECT_EQ(view.currentPage.get(), 4);
        EXPECT_TRUE(view.jlscd1Enabled.get());
    }
    EXPECT_EQ(visits, (std::vector<int>{-1, 12, 99}));
}

TEST_F(Navigation, MenuIsDisabledFromStartToPageSwitch)
{
    ViewState local;
    std::vector<std::string> timeline;
    QObject::connect(local.jlscd1Enabled.notifier(), &Notifier::changed,
                     [&] { timeline.push_back(local.jlscd1Enabled.get() ? "enabled" : "disabled"); });
    QObject::connect(local.currentPage.notifier(), &Notifier::changed,
                     [&] { timeline.push_back("page " + std::to_string(local.currentPage.get())); });
    navigate(local, 3, [&](int) { timeline.push_back("first visit"); });
    EXPECT_EQ(timeline, (std::vector<std::string>{"disabled", "first visit", "page 3", "enabled"}));
    navigate(local, 3, {}); // no hook wired yet
    EXPECT_TRUE(local.jlscd1Enabled.get());
}

} // namespace
} // namespace tavrel
