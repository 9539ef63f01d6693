#pragma once

#include "core/observable.h"

#include <functional>

namespace tavrel {

// What the first visit of a page asks the server for; gets the picked index.
using FirstVisitHook = std::function<void(int index)>;

// Which of the main window's twelve pages shows, and the menu that picks it.
class Navigation {
public:
    static constexpr int kPageCount = 12;

    // Every pick of the menu goes to navigate() with `firstVisit`.
    explicit Navigation(FirstVisitHook firstVisit = {});

    // The pages' names, in page order.
    MenuState& menu() { return m_menu; }
    // Off while a pick is being handled.
    const Value<bool>& menuEnabled() const { return m_menuEnabled; }
    const Value<int>& currentPage() const { return m_currentPage; }

    // A pick: the menu is disabled while the first-visit requests run and the page switches;
    // indices outside the pages switch nothing.
    void navigate(int index);
    // Shows a page without a pick (development and benchmarks).
    void showPage(int index) { m_currentPage.set(index); }

private:
    MenuState m_menu;
    Value<bool> m_menuEnabled{true};
    Value<int> m_currentPage{0};
    FirstVisitHook m_firstVisit;
};

} // namespace tavrel
