#pragma once

#include <functional>

namespace tavrel {

struct ViewState;

// What the first visit of a page asks the server for; gets the picked index.
using FirstVisitHook = std::function<void(int index)>;

// A pick on jlscd1: the menu is disabled while the first-visit requests run and the page
// switches; indices outside the twelve pages switch nothing.
void navigate(ViewState& view, int index, const FirstVisitHook& firstVisit);
// Handles every pick of jlscd1 with `navigate`.
void connectNavigation(ViewState& view, FirstVisitHook firstVisit);

} // namespace tavrel
