/*
 * Drives the accounts overview through its AccountsView alone, with no accounts behind it. Rows
 * and sign-in progress go in through the view's values and are read back from the table model and
 * the controls. Presses come out as signals of view.events, which the tests collect as texts or
 * account names and compare in order at the end. The controls are looked up by object name, so
 * renaming one in the window breaks the lookup here.
 */
#include "core/gbk.h"
#include "ui/accountsoverview.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrel {
namespace {

// Gives rows that differ only in account and jobActive, so a test can change one field and know
// that nothing else moved. The signedIn flag keeps its default.
AccountRow row(const char* account, bool jobActive = false)
{
    return {.account = account,
            .character = gbk("小林"),
            .leadPet = gbk("小焰龙 41级"),
            .map = gbk("王国城堡"),
            .job = gbk("自定义单刷 运行中"),
            .cycles = 3,
            .expPerHour = "1200",
            .connection = gbk("游戏中"),
            .lastLine = gbk("和 绒绒兔 进行战斗"),
            .jobActive = jobActive};
}

TEST(AccountsOverview, ShowsARowPerAccountAndUpdatesOnlyTheRowsThatChanged)
{
    AccountsView view;
    view.rows.set({row("10001", true), row("10002")});
    AccountsOverview overview(view);
    QAbstractItemModel* model = overview.table()->model();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->index(0, AccountsModel::Account).data().toString(), QStringLiteral("10001"));
    EXPECT_EQ(model->index(1, AccountsModel::Connection).data().toString(), QStringLiteral("游戏中"));
    EXPECT_EQ(model->headerData(AccountsModel::LeadPet, Qt::Horizontal).toString(), QStringLiteral("首位宠物"));

    // The spies start after the first rows are in, so they count only what the later sets cause.
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    std::vector<AccountRow> next = view.rows.get();
    next[1].connection = gbk("已断开，3 秒后重试");
    view.rows.set(next);
    // Both rows are set again but only the second differs, so one dataChanged for row 1 shows that
    // the rows are compared and not simply redrawn.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 1);
    EXPECT_EQ(model->index(1, AccountsModel::Connection).data().toString(), QStringLiteral("已断开，3 秒后重试"));
    next.push_back(row("10003"));
    view.rows.set(next);
    // A new number of rows resets the model. The total of one also shows that the earlier change
    // of a single field did without a reset.
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(model->rowCount(), 3);
}

TEST(AccountsOverview, TheButtonsAskForTheSelectedAccountAndStopOnlyWhatRuns)
{
    AccountsView view;
    view.rows.set({row("10001", true), row("10002")});
    AccountsOverview overview(view);
    std::vector<std::string> asked;
    QObject::connect(&view.events, &AccountsEvents::openWindowRequested,
                     [&](const std::string& a) { asked.push_back("open " + a); });
    QObject::connect(&view.events, &AccountsEvents::stopJobRequested,
                     [&](const std::string& a) { asked.push_back("stop " + a); });
    QObject::connect(&view.events, &AccountsEvents::signOutRequested,
                     [&](const std::string& a) { asked.push_back("sign out " + a); });
    QObject::connect(&view.events, &AccountsEvents::stopAllRequested, [&] { asked.push_back("stop all"); });
    QObject::connect(&view.events, &AccountsEvents::addAccountRequested, [&] { asked.push_back("add"); });
    QObject::connect(&view.events, &AccountsEvents::endProgramRequested, [&] { asked.push_back("end"); });
    QObject::connect(&view.events, &AccountsEvents::overviewClosed, [&] { asked.push_back("closed"); });
    auto* open = overview.findChild<QPushButton*>(QStringLiteral("按钮_打开窗口"));
    auto* stop = overview.findChild<QPushButton*>(QStringLiteral("按钮_停止任务"));
    auto* signOut = overview.findChild<QPushButton*>(QStringLiteral("按钮_退出账号"));
    ASSERT_TRUE(open && stop && signOut);
    EXPECT_FALSE(open->isEnabled()) << "nothing selected";

    // Row 1 is 10002, whose jobActive is false: opening and signing out are offered, stopping is
    // not.
    overview.table()->selectRow(1);
    EXPECT_TRUE(open->isEnabled());
    EXPECT_FALSE(stop->isEnabled()) << "no job of 10002 runs";
    open->click();
    signOut->click();
    overview.table()->selectRow(0);
    // Asserted before the click because a click on a disabled button does nothing, and the failure
    // would only show up in the list at the end.
    ASSERT_TRUE(stop->isEnabled());
    stop->click();
    overview.findChild<QPushButton*>(QStringLiteral("按钮_全部停止"))->click();
    overview.findChild<QPushButton*>(QStringLiteral("按钮_添加账号"))->click();
    // Emitted directly, so no cell position is needed. Row 0 is still selected, yet the expected
    // text is \"open 10002\": the row double-clicked counts, not the selection.
    emit overview.table()->doubleClicked(overview.table()->model()->index(1, 0));
    overview.findChild<QPushButton*>(QStringLiteral("按钮_退出程序"))->click();
    overview.show();
    overview.close();
    // One \"closed\" after \"end\" means that the button asking for the end of the program does
    // not report a close of its own.
    EXPECT_EQ(asked, (std::vector<std::string>{"open 10002", "sign out 10002", "stop 10001", "stop all", "add",
                                               "open 10002", "end", "closed"}));
}

TEST(AccountsOverview, AnAccountWaitingForItsSignInCanOnlyBeForgottenAndTheProgressShows)
{
    AccountsView view;
    AccountRow waiting;
    waiting.account = "10002";
    waiting.connection = gbk("需要登录");
    waiting.signedIn = false;
    view.rows.set({row("10001"), waiting});
    AccountsOverview overview(view);
    std::vector<std::string> forgotten;
    QObject::connect(&view.events, &AccountsEvents::forgetRequested,
                     [&](const std::string& a) { forgotten.push_back(a); });
    auto* open = overview.findChild<QPushButton*>(QStringLiteral("按钮_打开窗口"));
    auto* signOut = overview.findChild<QPushButton*>(QStringLiteral("按钮_退出账号"));
    auto* forget = overview.findChild<QPushButton*>(QStringLiteral("按钮_忘记此账号"));
    auto* progress = overview.findChild<QLabel*>(QStringLiteral("标签_登录进度"));
    ASSERT_TRUE(open && signOut && forget && progress);
    EXPECT_FALSE(forget->isEnabled()) << "nothing selected";
    // A row that is not signed in leaves the cycles cell blank and does not show a number.
    EXPECT_EQ(overview.table()->model()->index(1, AccountsModel::Cycles).data().toString(), QString());

    overview.table()->selectRow(1);
    EXPECT_FALSE(open->isEnabled());
    EXPECT_FALSE(signOut->isEnabled());
    ASSERT_TRUE(forget->isEnabled());
    forget->click();
    overview.table()->selectRow(0);
    EXPECT_TRUE(open->isEnabled());
    // Forgetting is offered for a signed-in account too. A disabled button would ignore this click
    // and 10001 would be absent from the list.
    forget->click();
    EXPECT_EQ(forgotten, (std::vector<std::string>{"10002", "10001"}));

    // isVisible is true only when the parents are shown as well, so the window has to be up before
    // the label can be judged.
    overview.show();
    EXPECT_FALSE(progress->isVisible());
    view.signInProgress.set(gbk("登录中 2/3"));
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->text(), QStringLiteral("登录中 2/3"));
    // An empty text hides the label again, so there is no separate flag for a sign-in under way.
    view.signInProgress.set({});
    EXPECT_FALSE(progress->isVisible());
}

} // namespace
} // namespace tavrel
