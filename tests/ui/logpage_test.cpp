// Page 11: the run log 编辑框3 as it always was, and, once the program has a run history, the
// switch between it (纪录) and the statistics (统计) in the page's row of small buttons.
#include "history/history.h"
#include "ui/statisticsview.h"
#include "windowfixture.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace tavrel {
namespace {

TEST(LogPage, SwitchesBetweenTheRunLogAndTheStatistics)
{
    QTemporaryDir dir;
    history::History history(history::History::pathIn(dir.path()));
    test::BuiltWindows windows;
    MainWindow* w = windows.main;
    windows.app->navigation().showPage(11);
    w->show();
    // Without a history there is nothing to switch to.
    EXPECT_FALSE(w->showLogButton->isVisible());
    EXPECT_FALSE(w->showStatisticsButton->isVisible());
    EXPECT_TRUE(w->openLogFolderButton->isVisible());

    w->setStatisticsView(new StatisticsView(history));
    StatisticsView* statistics = w->statisticsView;
    ASSERT_TRUE(w->showStatisticsButton->isVisible());
    EXPECT_TRUE(w->showLogButton->isChecked());
    EXPECT_TRUE(w->编辑框3->isVisible());
    EXPECT_FALSE(statistics->isVisible());
    EXPECT_EQ(statistics->geometry(), w->编辑框3->geometry());
    const QRect logPlace = w->logButtonRow->geometry();

    QTest::mouseClick(w->showStatisticsButton, Qt::LeftButton);
    EXPECT_FALSE(w->编辑框3->isVisible());
    EXPECT_TRUE(statistics->isVisible());
    EXPECT_FALSE(w->showLogButton->isChecked());
    // The row moves up beside the statistics' tabs, clear of the tabs and of the charts.
    QApplication::processEvents();
    const QRect row = w->logButtonRow->geometry();
    const QTabBar* tabBar = statistics->tabs()->tabBar();
    const QRect lastTab = tabBar->tabRect(tabBar->count() - 1);
    const QRect tabs(tabBar->mapTo(w->page(11), lastTab.topLeft()), lastTab.size());
    EXPECT_TRUE(w->logButtonRow->isVisible());
    EXPECT_LT(row.top(), tabs.bottom());
    EXPECT_GT(row.bottom(), tabs.top());
    EXPECT_GT(row.left(), tabs.right());
    EXPECT_LE(row.right(), statistics->geometry().right());

    QTest::mouseClick(w->showLogButton, Qt::LeftButton);
    EXPECT_TRUE(w->编辑框3->isVisible());
    EXPECT_FALSE(statistics->isVisible());
    EXPECT_EQ(w->logButtonRow->geometry(), logPlace);
}

} // namespace
} // namespace tavrel
