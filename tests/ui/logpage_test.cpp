// Page 11: the run log 编辑框3 as it always was, and, once the program has a run history, the
// switch between it (纪录) and the statistics (统计) in the page's row of small buttons.
#include "core/goalsview.h"
#include "core/navigation.h"
#include "history/history.h"
#include "support/control.h"
#include "ui/statisticsview.h"
#include "ui/tabcontrol.h"
#include "windowfixture.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace tavrel {
namespace {

TEST(LogPage, SwitchesBetweenTheRunLogAndTheStatistics)
{
    QTemporaryDir dir;
    history::History history(history::History::pathIn(dir.path()));
    test::BuiltWindows windows;
    MainWindow* w = windows.main;
    auto* showLogButton = test::control<QPushButton>(*w, "showLogButton");
    auto* showStatisticsButton = test::control<QPushButton>(*w, "showStatisticsButton");
    auto* log = test::control<QPlainTextEdit>(*w, "编辑框3");
    auto* buttonRow = test::control<QWidget>(*w, "logButtonRow");
    windows.navigation().showPage(11);
    w->show();
    // Without a history there is nothing to switch to.
    EXPECT_FALSE(showLogButton->isVisible());
    EXPECT_FALSE(showStatisticsButton->isVisible());
    EXPECT_TRUE(test::control<QPushButton>(*w, "openLogFolderButton")->isVisible());

    w->setStatisticsView(std::make_unique<StatisticsView>(history));
    auto* statistics = test::control<StatisticsView>(*w, "statisticsView");
    ASSERT_TRUE(showStatisticsButton->isVisible());
    EXPECT_TRUE(showLogButton->isChecked());
    EXPECT_TRUE(log->isVisible());
    EXPECT_FALSE(statistics->isVisible());
    EXPECT_EQ(statistics->geometry(), log->geometry());
    const QRect logPlace = buttonRow->geometry();

    QTest::mouseClick(showStatisticsButton, Qt::LeftButton);
    EXPECT_FALSE(log->isVisible());
    EXPECT_TRUE(statistics->isVisible());
    EXPECT_FALSE(showLogButton->isChecked());
    // The row moves up beside the statistics' tabs, clear of the tabs and of the charts.
    QApplication::processEvents();
    const QRect row = buttonRow->geometry();
    const QTabBar* tabBar = statistics->tabs()->tabBar();
    const QRect lastTab = tabBar->tabRect(tabBar->count() - 1);
    QWidget* page = test::control<TabControl>(*w, "高级选择夹1")->widget(11);
    const QRect tabs(tabBar->mapTo(page, lastTab.topLeft()), lastTab.size());
    EXPECT_TRUE(buttonRow->isVisible());
    EXPECT_LT(row.top(), tabs.bottom());
    EXPECT_GT(row.bottom(), tabs.top());
    EXPECT_GT(row.left(), tabs.right());
    EXPECT_LE(row.right(), statistics->geometry().right());

    QTest::mouseClick(showLogButton, Qt::LeftButton);
    EXPECT_TRUE(log->isVisible());
    EXPECT_FALSE(statistics->isVisible());
    EXPECT_EQ(buttonRow->geometry(), logPlace);
}

TEST(LogPage, TheWindowOwnsItsOneStatisticsView)
{
    QTemporaryDir dir;
    history::History history(history::History::pathIn(dir.path()));
    QPointer<StatisticsView> first;
    QPointer<StatisticsView> second;
    {
        Navigation navigation;
        GoalsView goals;
        MainWindow window(navigation, goals);
        window.setStatisticsView(std::make_unique<StatisticsView>(history));
        first = test::control<StatisticsView>(window, "statisticsView");
        // A later view takes the place of the earlier one.
        window.setStatisticsView(std::make_unique<StatisticsView>(history));
        second = test::control<StatisticsView>(window, "statisticsView");
        EXPECT_TRUE(first.isNull());
        EXPECT_FALSE(second.isNull());
    }
    // It goes with the window.
    EXPECT_TRUE(second.isNull());
}

} // namespace
} // namespace tavrel
