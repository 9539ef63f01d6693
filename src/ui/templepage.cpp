/*
 * Lays out one page of controls with fixed positions and later ties them to the state they show.
 * The constructor must run first, since bindChoice and bindJob hand on the pointers it stores.
 */
#include "ui/templepage.h"

#include "core/job.h"
#include "ui/bind.h"
#include "ui/controlfactory.h"
#include "ui/transparentlabel.h"

#include <QGroupBox>
#include <QPushButton>

#include <utility>

namespace tavrel {

TemplePage::TemplePage(QWidget* page)
{
    QGroupBox* 分组框_5 = group(page, "分组框_5", {192, 16, 181, 107}, "选择代刷对象");
    m_组件_高速_代刷 = menu(分组框_5, "组件_高速_代刷", {43, 35, 95, 59});
    auto* 透明标签1 = make<TransparentLabel>(page, "透明标签1", {432, 32, 296, 72});
    透明标签1->setText(QStringLiteral("警告：必须过万神殿，没过的话就刷英雄神殿\n"
                                      "第一只宠物必须大于40级\n"
                                      "第二只宠物必须大于90级\n"
                                      "带刷方式：\n"
                                      "背包一放升级宠物\n"
                                      "背包二宠物必须带有[火焰喷发][烈焰冲锋]技能"));
    // Kept as a member because bindJob needs the button later; the warning label above is never
    // touched again, so a local is enough.
    m_按钮7 = button(page, "按钮7", {313, 283, 176, 32});
    renderJobState(m_按钮7, JobState::Idle); // until the job is bound
}

void TemplePage::bindChoice(MenuState& temples)
{
    bindMenu(temples, m_组件_高速_代刷);
}

void TemplePage::bindJob(Job& job, std::function<void()> clicked)
{
    bindJobButton(m_按钮7, job, std::move(clicked));
}

} // namespace tavrel
