#pragma once

#include <functional>

class QGroupBox;
class QPushButton;
class QWidget;

namespace tavrel {

struct BattleChoices;
class Character;
class Job;
class RollUpMenu;
class Scene;

// Page 4 "单刷": the battle options (monster, mode, healing, skill) and 按钮3. Builds its controls
// on the tab's page, whose children they stay, and binds them.
class BattlePage {
public:
    explicit BattlePage(QWidget* page);

    void bindChoices(BattleChoices& choices);
    void bindJob(Job& job, std::function<void()> clicked);
    void bindScene(const Scene& scene);
    // 分组框_4 shows unless the player is a VIP, who picks no healing mode.
    void bindVip(const Character& character);

private:
    QGroupBox* m_分组框_1;
    RollUpMenu* m_组件_列表_野怪;
    QGroupBox* m_分组框_2;
    RollUpMenu* m_组件_列表_模式;
    QGroupBox* m_分组框_4;
    RollUpMenu* m_组件_列表_回血;
    QGroupBox* m_分组框_3;
    RollUpMenu* m_组件_列表_技能;
    QPushButton* m_按钮3;
};

} // namespace tavrel
