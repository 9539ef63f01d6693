#pragma once

#include <array>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace tavrel {

class CreditFarming;
class Job;
class RollUpMenu;

// Page 3 "刷学分": the project 组件_列表_学分, the totals of the awards, 按钮4 and 进度条1. Builds
// its controls on the tab's page, whose children they stay, and binds them.
class FarmPage {
public:
    explicit FarmPage(QWidget* page);

    void bindFarming(CreditFarming& farming);
    void bindJob(Job& job, std::function<void()> clicked);

private:
    RollUpMenu* m_组件_列表_学分;
    // 累计_奇林贝, 累计_学分, 累计_体能, 累计_智慧, 累计_魅力, in the order of the farming's totals.
    std::array<QLabel*, 5> m_totals{};
    QPushButton* m_按钮4;
    QProgressBar* m_进度条1;
};

} // namespace tavrel
