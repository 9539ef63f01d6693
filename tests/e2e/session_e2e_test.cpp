// A session that survives, on the built-in world and the real clock: the world drops the
// connection in the middle of a battle, a farming cycle and a temple run, and once falls silent
// without closing it. Each time the program notices, reconnects on its first attempt with fresh
// credentials, enters again and goes on with the job's next cycle; nothing is written into the
// dead connection and the world sees no rule broken, the pace across the gap included. Last, a
// sign-in that expired while the connection was lost is renewed through the sign-in window.

#include "e2e/e2efixture.h"
#include "ui/mainwindow.h"
#include "ui/rollupmenu.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

namespace tavrel::e2e {
namespace {

constexpr const char* kAccount = "10001";
constexpr int kJobTimeoutMs = 90000;

class SessionEndToEnd : public ProgramOnWorld {
protected:
    SessionPhase phase() { return account().session().status().get().phase; }

    // Plays the fault; the loss must be noticed (within `noticeLimitMs`, a bound of the design,
    // not of the machine's speed: bench/ measures how soon) and the program back in the game on its
    // first attempt. Use with ASSERT_NO_FATAL_FAILURE.
    void loseAndComeBack(const std::function<void()>& fault, int noticeLimitMs = kReplyTimeoutMs)
    {
        const std::size_t logins = count("login", kAccount, "welcome");
        QElapsedTimer sinceFault;
        sinceFault.start();
        fault();
        ASSERT_TRUE(waitNotingStatus([&] { return phase() != SessionPhase::InGame; }, noticeLimitMs));
        RecordProperty("noticed_after_ms", static_cast<int>(sinceFault.elapsed()));
        EXPECT_FALSE(account().gate().isUp());
        EXPECT_FALSE(control<QPushButton>("reconnectButton")->isHidden()); // on 首页
        ASSERT_TRUE(waitNotingStatus([&] { return phase() == SessionPhase::InGame; }, kReplyTimeoutMs))
            << status().toStdString();
        EXPECT_EQ(account().session().status().get().attempt, 1);
        EXPECT_TRUE(account().gate().isUp());
        EXPECT_TRUE(control<QPushButton>("reconnectButton")->isHidden());
        EXPECT_TRUE(sawStatus(QStringLiteral("与服务器的连接已断开，"))) << status().toStdString();
        EXPECT_TRUE(runLog().contains(QStringLiteral("与服务器的连接已断开：")));
        EXPECT_TRUE(runLog().contains(QStringLiteral("已重新连接到服务器")));
        EXPECT_EQ(count("login", kAccount, "welcome"), logins + 1);
    }

    // Nothing reached the world from the dropped connection, and the program itself held back.
    void expectNothingWrittenWhileLost()
    {
        EXPECT_TRUE(details("after-drop", kAccount).empty()) << details("after-drop", kAccount).front();
    }

    // The game falls silent while the socket stays open and its kernel acknowledges everything; the
    // cycle under way and two more (about 10 s each) find it gone. Use with ASSERT_NO_FATAL_FAILURE.
    void silenceAndComeBack()
    {
        QElapsedTimer sinceSilence;
        sinceSilence.start();
        ASSERT_NO_FATAL_FAILURE(loseAndComeBack(
            [&] { world.state().silenceConnection(kAccount, sandbox::Silence::Application); }, 3 * kReplyTimeoutMs));
        RecordProperty("silence_to_reconnect_ms", static_cast<int>(sinceSilence.elapsed()));
        EXPECT_TRUE(runLog().contains(QStringLiteral("与服务器的连接已断开：服务器无响应")));
        EXPECT_TRUE(runLog().contains(QStringLiteral("未收到战斗结束")));
        // The battle starts the silent connection received: the cycles begun in the silence.
        EXPECT_EQ(count("unheard", kAccount, "1 95270000000B0001"), 2u);
    }

    // The history keeps the battles the world saw won as such, and the cycle the silence cut with
    // the two begun in it as unconfirmed: nothing more, nothing less.
    void expectHistoryOfTheSilence(const char* table)
    {
        ASSERT_TRUE(program.history()->flush(std::chrono::seconds(5)));
        const auto rows = rowsOf(historyFile(), QStringLiteral("SELECT ended_by = 'attack_limit', count(*) FROM %1 "
                                                               "GROUP BY 1 ORDER BY 1")
                                                    .arg(QString::fromUtf8(table)));
        std::map<QString, std::size_t> byEnd;
        for (const QStringList& row : rows) {
            byEnd[row.value(0)] = row.value(1).toULongLong();
        }
        EXPECT_EQ(byEnd[QStringLiteral("0")], count("battle", kAccount, "won ")) << "confirmed";
        EXPECT_EQ(byEnd[QStringLiteral("1")], 3u) << "unconfirmed";
    }

    void stop(int page, QPushButton* button, const Job& job)
    {
        ASSERT_NO_FATAL_FAILURE(openPage(page));
        ASSERT_NO_FATAL_FAILURE(click(button));
        ASSERT_TRUE(QTest::qWaitFor([&] { return job.state() == JobState::Idle; }, kJobTimeoutMs));
    }
};

TEST_F(SessionEndToEnd, ADropInTheMiddleOfABattle)
{
    ASSERT_NO_FATAL_FAILURE(signInAndEnter(QString::fromUtf8(kAccount), QStringLiteral("demo")));
    ASSERT_NO_FATAL_FAILURE(openPage(0));
    EXPECT_TRUE(control<QPushButton>("reconnectButton")->isHidden());
    ASSERT_NO_FATAL_FAILURE(startSoloBattles());
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("battle", kAccount, "start ") >= 1; }, kJobTimeoutMs));
    ASSERT_NO_FATAL_FAILURE(openPage(0));
    // Dropped between the battle's packets: the battle is cut in its middle.
    QTest::qWait(900);
    ASSERT_NO_FATAL_FAILURE(loseAndComeBack([&] { world.state().dropConnection(kAccount); }));
    // The job goes on with its next cycle: healed, started and won on the new connection.
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("battle", kAccount, "won ") >= 1; }, kJobTimeoutMs))
        << status().toStdString();
    EXPECT_EQ(account().automation().battle().battleCount(), 2);
    EXPECT_EQ(account().automation().battle().state(), JobState::Running);
    ASSERT_NO_FATAL_FAILURE(stop(4, control<QPushButton>("按钮3"), account().automation().battle()));
    EXPECT_EQ(count("battle", kAccount, "start "), 2u);
    expectNothingWrittenWhileLost();
    EXPECT_EQ(count("event", kAccount, ""), 1u) << "one event claim";
    expectCleanRun(kAccount);
}

TEST_F(SessionEndToEnd, ADropDuringAFarmingCycle)
{
    ASSERT_NO_FATAL_FAILURE(signInAndEnter(QString::fromUtf8(kAccount), QStringLiteral("demo")));
    ASSERT_NO_FATAL_FAILURE(openPage(3));
    ASSERT_NO_FATAL_FAILURE(pick(control<RollUpMenu>("组件_列表_学分"), 2)); // 刷体能
    ASSERT_NO_FATAL_FAILURE(click(control<QPushButton>("按钮4")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("farm", kAccount, "start ") >= 1; }, kJobTimeoutMs));
    QTest::qWait(3000);
    const QString totalBefore = control<QLabel>("累计_奇林贝")->text();
    ASSERT_NO_FATAL_FAILURE(loseAndComeBack([&] { world.state().dropConnection(kAccount); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("farm", kAccount, "start ") >= 2; }, kJobTimeoutMs));
    // The cut cycle was abandoned: nothing claimed, the totals as they were.
    EXPECT_EQ(count("claim", kAccount, ""), 0u);
    EXPECT_EQ(control<QLabel>("累计_奇林贝")->text(), totalBefore);
    EXPECT_EQ(account().farming().state(), JobState::Running);
    ASSERT_NO_FATAL_FAILURE(stop(3, control<QPushButton>("按钮4"), account().farming()));
    expectNothingWrittenWhileLost();
    expectCleanRun(kAccount);
}

TEST_F(SessionEndToEnd, ADropDuringATempleRun)
{
    ASSERT_NO_FATAL_FAILURE(signInAndEnter(QString::fromUtf8(kAccount), QStringLiteral("demo")));
    ASSERT_NO_FATAL_FAILURE(openPage(5));
    ASSERT_NO_FATAL_FAILURE(pick(control<RollUpMenu>("组件_高速_代刷"), 0)); // 英雄神殿
    ASSERT_NO_FATAL_FAILURE(click(control<QPushButton>("按钮7")));
    // In the temple, waiting after the first attack.
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("battle", kAccount, "switch to slot 2") >= 1; }, kJobTimeoutMs));
    QTest::qWait(1500);
    ASSERT_NO_FATAL_FAILURE(
        loseAndComeBack([&] { world.state().dropConnection(kAccount, sandbox::CloseMode::Reset); }));
    // A new run: through the arena hall into the temple again, and its battle won.
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("battle", kAccount, "won ") >= 1; }, kJobTimeoutMs))
        << status().toStdString();
    EXPECT_EQ(count("map", kAccount, "temple 20101"), 2u);
    EXPECT_EQ(account().automation().temple().runCount(), 2);
    ASSERT_NO_FATAL_FAILURE(stop(5, control<QPushButton>("按钮7"), account().automation().temple()));
    expectNothingWrittenWhileLost();
    expectCleanRun(kAccount);
}

TEST_F(SessionEndToEnd, AServerSilentInTheMiddleOfABattleIsFoundWithinTwoCyclesAndTheBattlesGoOn)
{
    ASSERT_NO_FATAL_FAILURE(signInAndEnter(QString::fromUtf8(kAccount), QStringLiteral("demo")));
    ASSERT_NO_FATAL_FAILURE(startSoloBattles());
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("battle", kAccount, "start ") >= 1; }, kJobTimeoutMs));
    ASSERT_NO_FATAL_FAILURE(openPage(0));
    QTest::qWait(900); // between the battle's packets
    ASSERT_NO_FATAL_FAILURE(silenceAndComeBack());
    // The job goes on with a fresh cycle on the new connection.
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("battle", kAccount, "won ") >= 1; }, kJobTimeoutMs))
        << status().toStdString();
    ASSERT_NO_FATAL_FAILURE(stop(4, control<QPushButton>("按钮3"), account().automation().battle()));
    expectHistoryOfTheSilence("battles");
    expectCleanRun(kAccount);
}

TEST_F(SessionEndToEnd, AServerSilentDuringATempleRunIsFoundWithinTwoRunsAndTheRunsGoOn)
{
    ASSERT_NO_FATAL_FAILURE(signInAndEnter(QString::fromUtf8(kAccount), QStringLiteral("demo")));
    ASSERT_NO_FATAL_FAILURE(openPage(5));
    ASSERT_NO_FATAL_FAILURE(pick(control<RollUpMenu>("组件_高速_代刷"), 1)); // 万神殿
    ASSERT_NO_FATAL_FAILURE(click(control<QPushButton>("按钮7")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("battle", kAccount, "switch to slot 2") >= 1; }, kJobTimeoutMs));
    ASSERT_NO_FATAL_FAILURE(openPage(0));
    ASSERT_NO_FATAL_FAILURE(silenceAndComeBack());
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("battle", kAccount, "won ") >= 1; }, kJobTimeoutMs))
        << status().toStdString();
    ASSERT_NO_FATAL_FAILURE(stop(5, control<QPushButton>("按钮7"), account().automation().temple()));
    expectHistoryOfTheSilence("temple_runs");
    expectCleanRun(kAccount);
}

TEST_F(SessionEndToEnd, ALossBeforeTheFirstWelcomeIsRetried)
{
    // The login packet is the first from the account: the connection goes with it, unanswered.
    world.state().dropConnectionAfter(kAccount, 1);
    ASSERT_NO_FATAL_FAILURE(signInAndEnter(QString::fromUtf8(kAccount), QStringLiteral("demo")));
    ASSERT_TRUE(waitNotingStatus([&] { return phase() == SessionPhase::InGame; }, kReplyTimeoutMs));
    EXPECT_EQ(account().session().status().get().attempt, 1);
    EXPECT_TRUE(runLog().contains(QStringLiteral("与服务器的连接已断开：")));
    EXPECT_TRUE(account().gate().isUp());
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("event", kAccount, "") >= 1; }, kReplyTimeoutMs));
    EXPECT_EQ(count("event", kAccount, ""), 1u) << "the first welcome's claim, once";
    expectCleanRun(kAccount);
}

TEST_F(SessionEndToEnd, ASignInExpiredAtTheFirstEventClaimIsRenewedThroughTheSignInWindow)
{
    ASSERT_NO_FATAL_FAILURE(signIn(QString::fromUtf8(kAccount), QStringLiteral("demo")));
    // The claim renews the credentials a second after the welcome: by then the sign-in is gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("login", kAccount, "welcome") >= 1; }, kSignInTimeoutMs));
    world.state().expireSignIn(kAccount);
    world.state().expireGameKey(kAccount);
    // Three keyless answers, 2 and 4 s apart, then the sign-in window; the program goes on.
    ASSERT_TRUE(waitNotingStatus([&] { return account().session().status().get().signInNeeded; }, kReplyTimeoutMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.app().loginWindow() != nullptr; }, kReplyTimeoutMs));
    EXPECT_TRUE(program.app().signInView().browserVisible.get());
    EXPECT_TRUE(sawStatus(QStringLiteral("平台登录已失效，请在登录窗口重新登录")));
    EXPECT_EQ(phase(), SessionPhase::InGame);
    MainWindow* const first = window();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(count("event", kAccount, ""), 0u) << "no claim with the dead key";

    ASSERT_NO_FATAL_FAILURE(sendSignInForm(program.loginWindow(), QString::fromUtf8(kAccount), QStringLiteral("demo")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.app().loginWindow() == nullptr; }, kSignInTimeoutMs));
    // The claim goes on with the new key, once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("event", kAccount, "") >= 1; }, kReplyTimeoutMs));
    EXPECT_EQ(count("event", kAccount, "refused: key"), 0u);
    EXPECT_EQ(count("login-cgi", kAccount, "key issued"), 2u) << "one renewal after the sign-in, shared";
    EXPECT_EQ(window(), first);
    EXPECT_FALSE(account().session().status().get().signInNeeded);
    EXPECT_EQ(count("login", kAccount, "welcome"), 1u) << "the connection was never lost";
    expectCleanRun(kAccount);
}

TEST_F(SessionEndToEnd, ASignInExpiredDuringFarmingIsRenewedThroughTheSignInWindow)
{
    ASSERT_NO_FATAL_FAILURE(signInAndEnter(QString::fromUtf8(kAccount), QStringLiteral("demo")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("event", kAccount, "") >= 1; }, kReplyTimeoutMs));
    ASSERT_NO_FATAL_FAILURE(openPage(3));
    ASSERT_NO_FATAL_FAILURE(pick(control<RollUpMenu>("组件_列表_学分"), 2)); // 刷体能
    ASSERT_NO_FATAL_FAILURE(click(control<QPushButton>("按钮4")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("farm", kAccount, "start ") >= 1; }, kJobTimeoutMs));
    world.state().expireSignIn(kAccount);
    world.state().expireGameKey(kAccount);
    // The claim after the cycle's 38 s is refused; the renewals find the sign-in expired.
    ASSERT_TRUE(waitNotingStatus([&] { return account().session().status().get().signInNeeded; }, kJobTimeoutMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.app().loginWindow() != nullptr; }, kReplyTimeoutMs));
    EXPECT_EQ(account().farming().state(), JobState::Running) << "farming goes on meanwhile";
    MainWindow* const first = window();

    ASSERT_NO_FATAL_FAILURE(sendSignInForm(program.loginWindow(), QString::fromUtf8(kAccount), QStringLiteral("demo")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.app().loginWindow() == nullptr; }, kSignInTimeoutMs));
    EXPECT_EQ(window(), first);
    EXPECT_FALSE(account().session().status().get().signInNeeded);
    // Fresh keys at once, for the next claim.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return world.state().gameKeyValid(kAccount, account().owners().session.gameKey()); }, kReplyTimeoutMs));
    ASSERT_NO_FATAL_FAILURE(stop(3, control<QPushButton>("按钮4"), account().farming()));
    expectCleanRun(kAccount);
}

TEST_F(SessionEndToEnd, ASilentPeerIsFoundByTheKeepAliveProbes)
{
    ASSERT_NO_FATAL_FAILURE(signInAndEnter(QString::fromUtf8(kAccount), QStringLiteral("demo")));
    world.state().silenceConnection(kAccount, sandbox::Silence::BlackHole);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& detail : details("fault", kAccount)) {
                if (detail.find(" silent (") != std::string::npos) {
                    return true;
                }
            }
            return false;
        },
        kReplyTimeoutMs));
    for (const auto& detail : details("fault", kAccount)) {
        if (detail.find("refused the filter") != std::string::npos) {
            GTEST_SKIP() << "this kernel grants the socket filter to privileged processes only";
        }
    }
    // Keep-alive packets go unacknowledged, and so do the probes: the system gives the connection
    // up within the 45 s its settings allow.
    ASSERT_NO_FATAL_FAILURE(loseAndComeBack([] {}, 45000));
    expectCleanRun(kAccount);
}

TEST_F(SessionEndToEnd, AnExpiredSignInIsRenewedThroughTheSignInWindowAndTheSameMainWindowGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(signInAndEnter(QString::fromUtf8(kAccount), QStringLiteral("demo")));
    MainWindow* const first = window();
    ASSERT_NO_FATAL_FAILURE(openPage(4));
    ASSERT_NO_FATAL_FAILURE(pick(control<RollUpMenu>("组件_列表_模式"), 1)); // a job's choice, to be kept
    // The event claim asks the login CGI once after the welcome; an expired sign-in there would
    // end the program, as it always has.
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("event", kAccount, "") >= 1; }, kReplyTimeoutMs));
    world.state().expireSignIn(kAccount);
    world.state().dropConnection(kAccount);
    // Three keyless answers of the login CGI, 2 + 4 + 8 s apart.
    ASSERT_TRUE(waitNotingStatus([&] { return phase() == SessionPhase::GivenUp; }, kReplyTimeoutMs))
        << status().toStdString();
    EXPECT_EQ(account().session().status().get().reason, GiveUpReason::SignInExpired);
    EXPECT_EQ(status(), QStringLiteral("平台登录已失效，已停止重新连接；请在登录窗口重新登录"));
    ASSERT_NE(program.app().loginWindow(), nullptr);
    EXPECT_TRUE(program.app().signInView().browserVisible.get());

    ASSERT_NO_FATAL_FAILURE(sendSignInForm(program.loginWindow(), QString::fromUtf8(kAccount), QStringLiteral("demo")));
    ASSERT_TRUE(waitNotingStatus([&] { return phase() == SessionPhase::InGame; }, kSignInTimeoutMs))
        << status().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.app().loginWindow() == nullptr; }, kReplyTimeoutMs));
    EXPECT_EQ(window(), first);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(account().automation().battle().choices().mode.selection(), 1);
    EXPECT_EQ(count("login", kAccount, "welcome"), 2u);
    expectCleanRun(kAccount);
}

} // namespace
} // namespace tavrel::e2e
