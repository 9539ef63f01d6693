/*
 * Handles menu picks by running the first-visit hook and then switching the page, with the menu
 * disabled around both.
 */
#include "app/navigation.h"

#include "core/programstate.h"

namespace tavrel {

namespace {

constexpr int kPageCount = 12;

} // namespace

void navigate(ViewState& view, int index, const FirstVisitHook& firstVisit)
{
    view.jlscd1Enabled.set(false);
    if (firstVisit) {
        firstVisit(index);
    }
    // Indices 0 to 11 switch; for -1 or 12 the hook has run, but the page stays.
    if (index >= 0 && index < kPageCount) {
        view.currentPage.set(index);
    }
    view.jlscd1Enabled.set(true);
}

void connectNavigation(ViewState& view, FirstVisitHook firstVisit)
{
    QObject::connect(&view.jlscd1, &MenuState::picked, &view.jlscd1,
                     [&view, firstVisit = std::move(firstVisit)](int index) { navigate(view, index, firstVisit); });
}

} // namespace tavrel
