/*
 * Lays out the credit farming page and ties its controls to the farming and to the job behind the
 * button. The constructor builds the controls at fixed rectangles and leaves the button idle and
 * the bar empty. After that, bindFarming feeds the menu, the totals and the progress bar, while
 * bindJob takes over the button; neither relies on the other having run.
 */
#include "ui/farmpage.h"

#include "core/job.h"
#include "core/text.h"
#include "rewards/creditfarming.h"
#include "ui/bind.h"
#include "ui/controlfactory.h"
#include "ui/theme.h"

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <string>
#include <utility>

namespace tavrel {

FarmPage::FarmPage(QWidget* page)
{
    QGroupBox* 分组框9 = group(page, "分组框9", {25, 19, 304, 136}, "推荐刷学分");
    m_组件_列表_学分 = menu(分组框9, "组件_列表_学分", {56, 23, 192, 89});
    QGroupBox* 分组框36 = group(page, "分组框36", {336, 19, 208, 136}, "累计奖励");
    QLabel* 标签9 = label(分组框36, "标签9", {11, 32, 61, 16}, "奇林贝：");
    m_totals[0] = label(分组框36, "累计_奇林贝", {72, 34, 112, 18});
    QLabel* 标签8 = label(分组框36, "标签8", {27, 54, 45, 16}, "学分：");
    m_totals[1] = label(分组框36, "累计_学分", {72, 53, 112, 18});
    QLabel* 标签32 = label(分组框36, "标签32", {19, 71, 53, 16}, "体能：");
    m_totals[2] = label(分组框36, "累计_体能", {72, 72, 112, 18});
    QLabel* 标签33 = label(分组框36, "标签33", {19, 90, 53, 16}, "智慧：");
    m_totals[3] = label(分组框36, "累计_智慧", {72, 91, 112, 18});
    QLabel* 标签34 = label(分组框36, "标签34", {27, 109, 45, 16}, "魅力：");
    m_totals[4] = label(分组框36, "累计_魅力", {72, 110, 112, 18});
    for (auto* caption : {标签9, 标签8, 标签32, 标签33, 标签34}) {
        caption->setFont(songTi(14));
    }
    for (auto* total : m_totals) {
        total->setFont(songTi(16, true));
    }
    m_按钮4 = button(page, "按钮4", {313, 283, 176, 32});
    m_进度条1 = make<QProgressBar>(page, "进度条1", {6, 336, 791, 11});
    m_进度条1->setTextVisible(false);
    m_进度条1->setRange(0, 100); // empty until the first game's seconds
    m_进度条1->setValue(0);
    renderJobState(m_按钮4, JobState::Idle); // until the job is bound
}

void FarmPage::bindFarming(CreditFarming& farming)
{
    bindMenu(farming.projectChoice(), m_组件_列表_学分);
    const CreditFarming* job = &farming;
    for (std::size_t i = 0; i < m_totals.size(); ++i) {
        // Until hasAwards() is true the label gets an empty text, not a zero. The closures keep
        // job as a bare pointer, so the farming has to live as long as they can be called.
        bindDerived(
            job, &CreditFarming::totalsChanged, m_totals[i],
            [job, i] { return job->hasAwards() ? text::textOfNumber(job->totals()[i]) : std::string(); }, renderText);
    }
    // Both figures render together: the bar keeps a position only inside its range. Before the
    // first game the bar stays as built (a range of zero would turn it into a busy indicator).
    bindDerived(
        job, &CreditFarming::cycleProgressChanged, m_进度条1,
        [job] { return std::pair(job->cycleSecondsInAll(), job->cycleSecondsPassed()); },
        [](QProgressBar* bar, std::pair<int, int> progress) {
            // Leaves range and value untouched, so a later return to zero seconds keeps the last
            // position.
            if (progress.first <= 0) {
                return;
            }
            const int maximum = progress.first;
            // The range goes first because QProgressBar ignores a value outside its current one:
            // going from 60 seconds to 90 with 75 passed, the 75 would be dropped. A passed time
            // of 95 is cut to 90.
            bar->setRange(0, maximum);
            bar->setValue(std::clamp(progress.second, 0, maximum));
        });
}

void FarmPage::bindJob(Job& job, std::function<void()> clicked)
{
    bindJobButton(m_按钮4, job, std::move(clicked));
}

} // namespace tavrel
