/*
 * Turns a menu pick into a page switch, with the first-visit hook run before the page value
 * changes.
 */
#include "core/navigation.h"

namespace tavrel {

Navigation::Navigation(FirstVisitHook firstVisit)
    : m_menu(MenuState::entriesOf({"首页", "人物信息", "宠物信息", "刷学分奇林贝", "自定义单刷", "高速代刷",
                                   "竞技场神殿", "一键操作", "每周任务", "定时", "设置", "运行纪录"},
                                  false),
             0),
      m_firstVisit(std::move(firstVisit))
{
    QObject::connect(&m_menu, &MenuState::picked, &m_menu, [this](int index) { navigate(index); });
}

void Navigation::navigate(int index)
{
    m_menuEnabled.set(false);
    // Called on each pick and before the range check; nothing here remembers earlier visits.
    if (m_firstVisit) {
        m_firstVisit(index);
    }
    if (index >= 0 && index < kPageCount) {
        m_currentPage.set(index);
    }
    m_menuEnabled.set(true);
}

} // namespace tavrel
