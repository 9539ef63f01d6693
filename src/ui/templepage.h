#pragma once

#include <functional>

class QPushButton;
class QWidget;

namespace tavrel {

class Job;
class MenuState;
class RollUpMenu;

// Page 5 "代刷": the temple 组件_高速_代刷, its warning and 按钮7. Builds its controls on the tab's
// page, whose children they stay, and binds them.
class TemplePage {
public:
    explicit TemplePage(QWidget* page);

    void bindChoice(MenuState& temples);
    void bindJob(Job& job, std::function<void()> clicked);

private:
    RollUpMenu* m_组件_高速_代刷;
    QPushButton* m_按钮7;
};

} // namespace tavrel
