// Several accounts in one program, on the built-in world: the windows are views of the accounts, so
// closing one hides it while its account plays on, and the accounts overview leads back to every
// account and ends the program. And one program per work directory.

#include "app/program.h"
#include "login/signin.h"
#include "sandbox/websites.h"
#include "sandbox/world.h"
#include "support/control.h"
#include "ui/accountsoverview.h"
#include "ui/mainwindow.h"
#include "web/curlwebclient.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tavrel {
namespace {

constexpr int kTimeoutMs = 60000;

bool inGame(Account* account)
{
    return account != nullptr && !account->owners().pets.pets()[1].name.empty();
}

QMessageBox* shownMessageBox()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

// A program on the built-in world, signed in through its sign-in flow (the browser's part posted on
// the sign-in's own cookies, the landing reported as the browser reports it).
class SeveralAccounts : public ::testing::Test {
protected:
    SeveralAccounts() : config(configIn(world, workDir)), program(config, environment()) {}

    static Config configIn(sandbox::World& world, const QTemporaryDir& dir)
    {
        Config config = world.config();
        config.workDir = dir.path().toStdString();
        return config;
    }
    ProgramEnvironment environment()
    {
        return ProgramEnvironment{.exitProcess = [this] { ++ended; }, .openAddress = [](const std::string&) {}};
    }
    void signIn(const std::string& number)
    {
        QCoro::waitFor(program.web().httpRequest(sandbox::signInFormPost(config, number, "demo")));
        program.signIn().addressReported(signInLandingPages(config)[0]);
    }
    void signInAndEnter(const std::string& number)
    {
        signIn(number);
        ASSERT_TRUE(QTest::qWaitFor([&] { return inGame(program.account(number)); }, kTimeoutMs));
    }

    sandbox::World world;
    QTemporaryDir workDir;
    Config config;
    int ended = 0;
    Program program;
};

TEST_F(SeveralAccounts, AClosedWindowHidesWhileItsAccountPlaysOnAndTheOverviewLeadsBackAndEnds)
{
    // 10001 through the sign-in, with its window; 10002 added without one.
    ASSERT_NO_FATAL_FAILURE(signInAndEnter("10001"));
    Account& first = *program.account("10001");
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.windowOf(first)->window()->isVisible(); }, kTimeoutMs));
    auto jar = std::make_shared<CookieJar>();
    CurlWebClient web(jar);
    QCoro::waitFor(web.httpRequest(sandbox::signInFormPost(config, "10002", "demo")));
    Account* second = QCoro::waitFor(program.addAccountWithoutWindow(jar));
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return inGame(second); }, kTimeoutMs));
    EXPECT_EQ(program.windowOf(*second), nullptr);
    EXPECT_NE(&first.cookies(), &second->cookies()) << "each account has its own cookies";

    // The overview from the main window: a row per account.
    MainWindow& firstWindow = *program.windowOf(first)->window();
    test::control<QPushButton>(firstWindow, "accountsOverviewButton")->click();
    AccountsOverview* overview = program.overviewWindow();
    ASSERT_NE(overview, nullptr);
    EXPECT_TRUE(overview->isVisible());
    ASSERT_EQ(program.overview().rows.get().size(), 2u);
    EXPECT_EQ(program.overview().rows.get()[1].account, "10002");
    // Closing it while a main window is shown changes nothing else.
    overview->close();
    EXPECT_EQ(ended, 0);

    // With two accounts, closing a window only hides it; without a tray the overview comes back.
    firstWindow.close();
    EXPECT_FALSE(firstWindow.isVisible());
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(program.account("10001"), &first);
    EXPECT_TRUE(overview->isVisible());

    // The second account's window, made on demand from its row. The player's 选择框2 since the
    // start stays: the settings file was read for the first window only.
    const bool clicked = !program.app().settings().showScenePlayers();
    program.app().settings().setShowScenePlayers(clicked);
    overview->table()->selectRow(1);
    test::control<QPushButton>(*overview, "按钮_打开窗口")->click();
    ASSERT_NE(program.windowOf(*second), nullptr);
    MainWindow& secondWindow = *program.windowOf(*second)->window();
    EXPECT_TRUE(secondWindow.isVisible());
    EXPECT_NE(&secondWindow, &firstWindow);
    EXPECT_EQ(program.app().settings().showScenePlayers(), clicked);

    // The first account played on while hidden: its window shows again as it was.
    overview->table()->selectRow(0);
    test::control<QPushButton>(*overview, "按钮_打开窗口")->click();
    EXPECT_TRUE(firstWindow.isVisible());
    EXPECT_TRUE(inGame(&first));

    // Once no main window is shown, the overview is the program: closing it ends the program.
    firstWindow.close();
    secondWindow.close();
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(overview->isVisible());
    overview->close();
    EXPECT_EQ(ended, 1);
}

TEST_F(SeveralAccounts, ANewSignInCarriesNoCookieOfTheAccountSignedInBefore)
{
    ASSERT_NO_FATAL_FAILURE(signInAndEnter("10001"));
    // A cookie the platform gave the first account's browser only.
    program.signInCookies().setCookie({.domain = "127.0.0.1", .path = "/", .name = "firstOnly", .value = "1"});

    program.addAccount();
    ASSERT_NO_FATAL_FAILURE(signInAndEnter("10002"));
    for (const std::string& key : program.account("10002")->cookies().cookieKeys()) {
        EXPECT_EQ(key.find("firstOnly"), std::string::npos) << key;
    }
    EXPECT_FALSE(program.account("10002")->cookies().cookieKeys().empty());
}

TEST_F(SeveralAccounts, AnAccountSignedInWithoutAWindowFirstStillGetsTheNameTables)
{
    auto jar = std::make_shared<CookieJar>();
    CurlWebClient web(jar);
    QCoro::waitFor(web.httpRequest(sandbox::signInFormPost(config, "10002", "demo")));
    Account* account = QCoro::waitFor(program.addAccountWithoutWindow(jar));
    ASSERT_NE(account, nullptr);
    const NameTables& names = program.names();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !names.mapNames().empty() && !names.petNames().empty() && !names.skillNames().empty(); },
        kTimeoutMs));
}

TEST_F(SeveralAccounts, WhenTheTraysWindowGoesTheTrayShowsAnotherAccountsWindow)
{
    ASSERT_NO_FATAL_FAILURE(signInAndEnter("10001"));
    program.addAccount();
    ASSERT_NO_FATAL_FAILURE(signInAndEnter("10002"));
    Account& first = *program.account("10001");
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.windowOf(*program.account("10002")) != nullptr; }, kTimeoutMs));
    MainWindow& firstWindow = *program.windowOf(first)->window();

    // The tray's window was the last one shown: 10002's. It signs out and its window goes.
    program.signOut("10002");
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.account("10002") == nullptr; }, kTimeoutMs));
    firstWindow.hide();
    program.app().tray().showWindowAction()->trigger();
    EXPECT_TRUE(firstWindow.isVisible());
}

TEST(WorkDirectory, ASecondProgramOnTheSameWorkDirectoryIsRefusedUntilTheFirstHasGone)
{
    QTemporaryDir tmp;
    Config config;
    config.workDir = (tmp.path() + QStringLiteral("/Tavrel")).toStdString();
    const auto environment = [](int& ends) {
        return ProgramEnvironment{.exitProcess = [&ends] { ++ends; },
                                  .openAddress = [](const std::string&) {},
                                  .signInProgram = QStringLiteral("/nonexistent/tavrel-signin")};
    };
    int firstEnds = 0;
    int secondEnds = 0;
    auto first = std::make_unique<Program>(config, environment(firstEnds));
    ASSERT_NE(first->history(), nullptr);

    auto second = std::make_unique<Program>(config, environment(secondEnds));
    EXPECT_EQ(second->history(), nullptr) << "the history has one writer";
    second->start();
    QMessageBox* box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (box = shownMessageBox()) != nullptr; }, 5000));
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("另一个 Tavrel 正在使用这个工作目录：")))
        << box->text().toStdString();
    EXPECT_EQ(secondEnds, 0) << "ends once the player has read it";
    box->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return secondEnds == 1; }, 5000));
    EXPECT_EQ(firstEnds, 0);
    second.reset();

    // Once the first has gone, the directory is free again.
    first.reset();
    int thirdEnds = 0;
    Program third(config, environment(thirdEnds));
    EXPECT_NE(third.history(), nullptr);
}

TEST_F(SeveralAccounts, ASignInOfAnAccountInTheGameIsRefusedAndOfOneWhoseConnectionIsLostTakesItsPlace)
{
    ASSERT_NO_FATAL_FAILURE(signInAndEnter("10001"));
    Account& account = *program.account("10001");
    const auto phase = [&] { return account.session().status().get().phase; };
    ASSERT_TRUE(QTest::qWaitFor([&] { return phase() == SessionPhase::InGame; }, kTimeoutMs));

    // In the game: refused, with a message; the account plays on as it was.
    program.addAccount();
    signIn("10001");
    QMessageBox* box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (box = shownMessageBox()) != nullptr; }, kTimeoutMs));
    EXPECT_EQ(box->text(), QStringLiteral("账号 10001 已经登录，不能再次登录"));
    box->accept();
    EXPECT_EQ(program.accounts().size(), 1u);
    EXPECT_EQ(phase(), SessionPhase::InGame);

    // Its connection lost and given up (the server refuses logins as too frequent): a new sign-in
    // of the account is what the player does to get it back, and it goes on at once.
    world.state().updateScenario([](sandbox::Scenario& s) { s.loginRefusals["10001"].tooFrequent = 1; });
    world.state().dropConnection("10001");
    ASSERT_TRUE(QTest::qWaitFor([&] { return phase() == SessionPhase::GivenUp; }, kTimeoutMs));
    program.addAccount();
    signIn("10001");
    ASSERT_TRUE(QTest::qWaitFor([&] { return phase() == SessionPhase::InGame; }, kTimeoutMs));
    EXPECT_EQ(program.accounts().size(), 1u);
    EXPECT_EQ(shownMessageBox(), nullptr);
}

} // namespace
} // namespace tavrel
