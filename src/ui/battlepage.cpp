/*
 * Lays out four option groups and a job button at fixed places on a page, then ties them to the
 * program's state. Each bind method shows the current state at once and follows later changes.
 * bindChoices fills the monster menu and bindScene rewrites the texts of its entries, so
 * bindChoices has to come first.
 */
#include "ui/battlepage.h"

#include "automation/battlejob.h"
#include "core/gbk.h"
#include "protocol/character.h"
#include "protocol/scene.h"
#include "ui/bind.h"
#include "ui/controlfactory.h"
#include "ui/rollupmenu.h"

#include <QGroupBox>
#include <QPushButton>

#include <array>
#include <optional>
#include <string>
#include <utility>

namespace tavrel {

BattlePage::BattlePage(QWidget* page)
{
    m_分组框_1 = group(page, "分组框_1", {16, 8, 237, 147}, "选择战斗野怪");
    m_组件_列表_野怪 = menu(m_分组框_1, "组件_列表_野怪", {21, 21, 192, 119});
    m_分组框_2 = group(page, "分组框_2", {256, 8, 181, 147}, "选择战斗模式");
    m_组件_列表_模式 = menu(m_分组框_2, "组件_列表_模式", {43, 83, 95, 59});
    m_分组框_4 = group(page, "分组框_4", {440, 8, 133, 147}, "选择回血模式");
    m_组件_列表_回血 = menu(m_分组框_4, "组件_列表_回血", {19, 83, 95, 59});
    m_分组框_3 = group(page, "分组框_3", {576, 8, 213, 147}, "选择战斗宠物技能");
    m_组件_列表_技能 = menu(m_分组框_3, "组件_列表_技能", {21, 22, 176, 119});
    m_按钮3 = button(page, "按钮3", {313, 283, 176, 32});
    renderJobState(m_按钮3, JobState::Idle); // until the job is bound
}

void BattlePage::bindChoices(BattleChoices& choices)
{
    bindMenu(choices.monster, m_组件_列表_野怪);
    bindMenu(choices.mode, m_组件_列表_模式);
    bindMenu(choices.heal, m_组件_列表_回血);
    bindMenu(choices.skill, m_组件_列表_技能);
}

void BattlePage::bindJob(Job& job, std::function<void()> clicked)
{
    bindJobButton(m_按钮3, job, std::move(clicked));
    // The choices of a running job stay as they were started.
    const auto renderOptions = [boxes = std::array{m_分组框_1, m_分组框_2, m_分组框_3, m_分组框_4}](JobState state) {
        for (QGroupBox* box : boxes) {
            // Idle alone unlocks the groups, so they stay locked through Stopping as well.
            box->setEnabled(state == JobState::Idle);
        }
    };
    // stateChanged reports later changes only; without this call a job already running when bound
    // would leave the groups enabled.
    renderOptions(job.state());
    QObject::connect(&job, &Job::stateChanged, m_按钮3, renderOptions);
}

void BattlePage::bindScene(const Scene& scene)
{
    const auto render = [menu = m_组件_列表_野怪, &scene] {
        // The menu has fewer entries than the scene has places.
        for (int i = 0; i < menu->count(); ++i) {
            // Entry i shows place i of the scene. An empty place gives an empty text instead of
            // being skipped, so the later entries keep their index.
            const std::optional<WildMonster>& monster = scene.wildMonster(static_cast<std::size_t>(i));
            menu->setEntryText(
                i, monster ? toQString(gbk("序号：") + std::to_string(monster->id) + gbk(" | 宠物：") + monster->name)
                           : QString());
        }
    };
    render();
    // The connection ends when the scene or the menu goes, so the captured reference and pointer
    // are not used after that.
    QObject::connect(&scene, &Scene::wildMonstersChanged, m_组件_列表_野怪, render);
}

void BattlePage::bindVip(const Character& character)
{
    const Character* owner = &character;
    bindDerived(
        owner, &Character::vipChanged, static_cast<QWidget*>(m_分组框_4), [owner] { return !owner->isVip(); },
        renderVisible);
}

} // namespace tavrel
