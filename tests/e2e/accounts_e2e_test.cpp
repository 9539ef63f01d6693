// Several accounts in one program, on the built-in world and the real clock. Each account is
// refereed on its own by the world: its pauses, its once-only requests, its connection. Three play
// at once (solo battles, temple runs of a VIP, credit farming), one of them through the sign-in
// window again and one without a window; one loses its connection and the others must not notice.
// "Stop all" and a sign-out stop jobs as their buttons would, and the history keeps every
// account's records. Ten accounts without windows battle side by side for a minute. Last, the bad
// turns: a window closed while its account reconnects, a sign-in that lands on an account whose
// sign-in had expired, and a sign-out while the connection is lost.

#include "core/gbk.h"
#include "e2e/e2efixture.h"
#include "support/control.h"
#include "ui/accountsoverview.h"
#include "ui/mainwindow.h"
#include "ui/rollupmenu.h"
#include "ui/statusbar.h"

#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace tavrel::e2e {
namespace {

constexpr const char* kSolo = "10001";   // solo battles, the first sign-in
constexpr const char* kVip = "20001";    // temple runs, through the sign-in window again
constexpr const char* kFarmer = "10002"; // credit farming, without a window
constexpr int kJobTimeoutMs = 120000;

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

class AccountsEndToEnd : public ProgramOnWorld {
protected:
    AccountsEndToEnd() = default;
    explicit AccountsEndToEnd(int extraAccounts) : ProgramOnWorld(extraAccounts) {}

    // Every stop of every job of the account, with its reason, from now on.
    void noteStops(Account& account)
    {
        const std::string number = account.number();
        for (const Job* job : account.jobs().jobs()) {
            QObject::connect(job, &Job::stopped, &stopContext,
                             [this, number](StopReason reason) { stops[number].push_back(reason); });
        }
    }
    // Every phase the account's connection goes through from now on.
    void notePhases(Account& account)
    {
        const std::string number = account.number();
        QObject::connect(
            account.session().status().notifier(), &Notifier::changed, &stopContext,
            [this, &account, number] { phases[number].push_back(account.session().status().get().phase); });
    }

    bool allIdle(const std::vector<std::string>& numbers)
    {
        return std::all_of(numbers.begin(), numbers.end(), [&](const std::string& number) {
            const auto& jobs = accountOf(number).jobs().jobs();
            return std::all_of(jobs.begin(), jobs.end(), [](const Job* job) { return job->state() == JobState::Idle; });
        });
    }

    // The world's measured pauses of the account that spanned one of its reconnects.
    std::size_t pausesAcrossAReconnect(const std::string& number)
    {
        std::size_t n = 0;
        for (const auto& detail : details("pause", number)) {
            n += detail.ends_with("across a reconnect");
        }
        return n;
    }

    // Each battle the account started was fought to its end on its connection: none cut, none
    // refused, none given up with its session.
    void expectWholeBattles(const std::string& number)
    {
        EXPECT_GE(count("battle", number, "start "), 1u) << number;
        EXPECT_EQ(count("battle", number, "won "), count("battle", number, "start ")) << number;
        EXPECT_EQ(count("battle", number, "abandoned"), 0u) << number;
        EXPECT_EQ(count("battle", number, "refused"), 0u) << number;
    }

    // The account kept its one connection: one welcome, no disconnect, no pause across a gap, its
    // connection never left the game.
    void expectUndisturbed(const std::string& number)
    {
        EXPECT_EQ(count("login", number, "welcome"), 1u) << number;
        EXPECT_EQ(count("disconnect", number, ""), 0u) << number;
        EXPECT_EQ(pausesAcrossAReconnect(number), 0u) << number;
        for (const SessionPhase phase : phases[number]) {
            EXPECT_EQ(phase, SessionPhase::InGame) << number;
        }
    }

    std::vector<QStringList> jobEventsOf(const std::string& number)
    {
        return rowsOf(historyFile(), QStringLiteral("SELECT job, action, reason FROM job_events WHERE account = '%1' "
                                                    "ORDER BY id")
                                         .arg(QString::fromStdString(number)));
    }
    std::size_t rowCount(const char* table, const std::string& number, const char* where = "1")
    {
        const auto rows = rowsOf(historyFile(), QStringLiteral("SELECT count(*) FROM %1 WHERE account = '%2' AND %3")
                                                    .arg(text(table), QString::fromStdString(number), text(where)));
        return rows.empty() ? 0 : rows[0].value(0).toULongLong();
    }

    void shoot(QWidget& widget, const char* name)
    {
        // No caret in the picture.
        if (QWidget* focused = QApplication::focusWidget()) {
            focused->clearFocus();
        }
        QTest::qWait(200);
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        const QString path = dir + QStringLiteral("/") + text(name);
        EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
    }

    QString statusOf(const std::string& number)
    {
        return test::control<StatusBar>(*windowOf(number), "状态条1")->partText(1);
    }

    QObject stopContext;
    std::map<std::string, std::vector<StopReason>> stops;
    std::map<std::string, std::vector<SessionPhase>> phases;
};

TEST_F(AccountsEndToEnd, ThreeAccountsPlayTheirOwnJobsAndNoneNoticesTheOthers)
{
    ASSERT_NO_FATAL_FAILURE(signInAndEnter(text(kSolo), QStringLiteral("demo")));
    ASSERT_NO_FATAL_FAILURE(startSoloBattles());

    // The same account a second time, once its event claim has renewed its key: refused with a
    // message, and nothing changes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("event", kSolo, "") >= 1; }, kReplyTimeoutMs));
    program.addAccount();
    ASSERT_NE(program.app().loginWindow(), nullptr);
    ASSERT_NO_FATAL_FAILURE(sendSignInForm(program.loginWindow(), text(kSolo), QStringLiteral("demo")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.empty(); }, kSignInTimeoutMs));
    EXPECT_EQ(messages, std::vector<std::string>{"账号 10001 已经登录，不能再次登录"});
    messages.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.app().loginWindow() == nullptr; }, kReplyTimeoutMs));
    EXPECT_EQ(program.accounts().size(), 1u);
    EXPECT_EQ(account().automation().battle().state(), JobState::Running);
    // Asking who signed in had the login CGI issue a new key; the account plays on with it.
    EXPECT_TRUE(world.state().gameKeyValid(kSolo, account().owners().session.gameKey()));

    // The VIP through the sign-in window again, its temple runs clicked in its own window.
    ASSERT_NO_FATAL_FAILURE(signInAnother(text(kVip), QStringLiteral("vip")));
    MainWindow* const vipWindow = windowOf(kVip);
    ASSERT_NE(vipWindow, window());
    EXPECT_TRUE(window()->isVisible());
    Account& vip = accountOf(kVip);
    ASSERT_NO_FATAL_FAILURE(pick(test::control<RollUpMenu>(*vipWindow, "jlscd1"), 5));
    ASSERT_NO_FATAL_FAILURE(pick(test::control<RollUpMenu>(*vipWindow, "组件_高速_代刷"), 0)); // 英雄神殿
    ASSERT_NO_FATAL_FAILURE(click(test::control<QPushButton>(*vipWindow, "按钮7")));
    ASSERT_EQ(vip.automation().temple().state(), JobState::Running);

    // The farmer without a window: no button to click, its job is started on its owner.
    ASSERT_NO_FATAL_FAILURE(addWithoutWindow(text(kFarmer), QStringLiteral("demo")));
    Account& farmer = accountOf(kFarmer);
    farmer.farming().projectChoice().setSelection(2); // 刷体能
    farmer.farming().click();
    ASSERT_EQ(farmer.farming().state(), JobState::Running);
    EXPECT_EQ(program.accounts().size(), 3u);
    for (Account* each : {&account(), &vip, &farmer}) {
        noteStops(*each);
        notePhases(*each);
    }

    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return count("battle", kSolo, "won ") >= 1 && count("battle", kVip, "won ") >= 1 &&
                   count("farm", kFarmer, "start ") >= 1;
        },
        kJobTimeoutMs));

    // The overview shows the three, each with its job running; pictures of it and of one window.
    program.showOverview();
    ASSERT_NE(program.overviewWindow(), nullptr);
    {
        const auto rows = program.overview().rows.get();
        ASSERT_EQ(rows.size(), 3u);
        const std::vector<std::pair<const char*, const char*>> wanted{
            {kSolo, "自定义单刷 运行中"}, {kVip, "高速代刷 运行中"}, {kFarmer, "刷学分奇林贝 运行中"}};
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].account, wanted[i].first);
            EXPECT_EQ(rows[i].job, gbk(wanted[i].second)) << rows[i].account;
            EXPECT_EQ(rows[i].connection, gbk("游戏中")) << rows[i].account;
            EXPECT_TRUE(rows[i].jobActive) << rows[i].account;
        }
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.overviewWindow()->isVisible(); }, kReplyTimeoutMs));
    ASSERT_NO_FATAL_FAILURE(shoot(*program.overviewWindow(), "overview-three.png"));
    ASSERT_NO_FATAL_FAILURE(shoot(*window(), "window-of-three.png"));

    // The solo account's connection dropped in the middle of a battle: it comes back on its first
    // attempt and battles on, while the others keep their connections and their pace.
    const std::size_t startsBefore = count("battle", kSolo, "start ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("battle", kSolo, "start ") > startsBefore; }, kJobTimeoutMs));
    QTest::qWait(900);
    world.state().dropConnection(kSolo);
    ASSERT_TRUE(QTest::qWaitFor([&] { return account().session().status().get().phase != SessionPhase::InGame; },
                                kReplyTimeoutMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return account().session().status().get().phase == SessionPhase::InGame; },
                                kReplyTimeoutMs));
    EXPECT_EQ(account().session().status().get().attempt, 1);
    const std::size_t wonAtReturn = count("battle", kSolo, "won ");
    const std::size_t runsAtReturn = count("battle", kVip, "won ");
    // Each plays on after the return: a battle won, a temple run won, a farming award paid.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return count("battle", kSolo, "won ") > wonAtReturn && count("battle", kVip, "won ") > runsAtReturn &&
                   count("claim", kFarmer, "") >= 1;
        },
        kJobTimeoutMs));
    EXPECT_EQ(count("login", kSolo, "welcome"), 2u);
    EXPECT_EQ(details("claim", kFarmer), std::vector<std::string>{"2017 paid"});
    for (const char* number : {kSolo, kVip, kFarmer}) {
        EXPECT_TRUE(stops[number].empty()) << number;
    }

    // Stop all, as the overview and the tray ask: each job finishes its step as its button would
    // let it, and nothing is cut.
    program.stopAllJobs();
    EXPECT_EQ(account().automation().battle().state(), JobState::Stopping);
    EXPECT_EQ(vip.automation().temple().state(), JobState::Stopping);
    EXPECT_NE(farmer.farming().state(), JobState::Running);
    EXPECT_FALSE(control<QPushButton>("按钮3")->isEnabled());
    EXPECT_FALSE(test::control<QPushButton>(*vipWindow, "按钮7")->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return allIdle({kSolo, kVip, kFarmer}); }, kJobTimeoutMs));
    for (const char* number : {kSolo, kVip, kFarmer}) {
        EXPECT_EQ(stops[number], std::vector<StopReason>{StopReason::Click}) << number;
    }
    EXPECT_EQ(status(), QStringLiteral("已经停止"));
    EXPECT_EQ(statusOf(kVip), QStringLiteral("已经停止"));
    EXPECT_EQ(farmer.output().lastStatus(), gbk("已经停止刷学分"));
    // The cut battle of the solo account is the only one not fought to its end.
    EXPECT_EQ(count("battle", kSolo, "won "), count("battle", kSolo, "start ") - 1);
    expectWholeBattles(kVip);
    expectUndisturbed(kVip);
    expectUndisturbed(kFarmer);
    EXPECT_GE(pausesAcrossAReconnect(kSolo), 1u) << "the pace across the gap is judged too";

    // Each account's records in the history, under its own number.
    ASSERT_TRUE(program.history()->flush(std::chrono::seconds(5)));
    const std::vector<QStringList> battleJob{{"battle", "start", "click"}, {"battle", "stop", "click"}};
    const std::vector<QStringList> templeJob{{"temple", "start", "click"}, {"temple", "stop", "click"}};
    const std::vector<QStringList> farmingJob{{"farming", "start", "click"}, {"farming", "stop", "click"}};
    EXPECT_EQ(jobEventsOf(kSolo), battleJob);
    EXPECT_EQ(jobEventsOf(kVip), templeJob);
    EXPECT_EQ(jobEventsOf(kFarmer), farmingJob);
    EXPECT_EQ(rowCount("battles", kSolo, "ended_by <> 'attack_limit'"), count("battle", kSolo, "won "));
    EXPECT_EQ(rowCount("battles", kSolo), static_cast<std::size_t>(account().automation().battle().battleCount()))
        << "the battle the loss cut is kept, unconfirmed";
    EXPECT_EQ(rowCount("temple_runs", kVip), count("battle", kVip, "won "));
    EXPECT_EQ(rowCount("awards", kFarmer), 1u);
    for (const char* number : {kVip, kFarmer}) {
        EXPECT_EQ(rowCount("battles", number), 0u) << number;
    }

    // A VIP heals in place: its window offers no healing choice; the solo account's still does.
    EXPECT_TRUE(vip.owners().character.isVip());
    EXPECT_TRUE(test::control<QGroupBox>(*vipWindow, "分组框_4")->isHidden()); // on a page not shown
    EXPECT_FALSE(account().owners().character.isVip());
    EXPECT_FALSE(test::control<QGroupBox>(*window(), "分组框_4")->isHidden());

    // The VIP signed out in the middle of a temple run: the run ends as a click would end it, the
    // session closes, the history stays; the solo account battles on without noticing.
    ASSERT_NO_FATAL_FAILURE(click(test::control<QPushButton>(*vipWindow, "按钮7")));
    ASSERT_NO_FATAL_FAILURE(startSoloBattles(*window()));
    const std::size_t vipStarts = count("battle", kVip, "start ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("battle", kVip, "start ") > vipStarts; }, kJobTimeoutMs));
    const std::size_t soloWelcomes = count("login", kSolo, "welcome");
    const std::size_t soloDisconnects = count("disconnect", kSolo, "");
    program.signOut(kVip);
    EXPECT_EQ(vip.automation().temple().state(), JobState::Stopping);
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.account(kVip) == nullptr; }, kJobTimeoutMs));
    EXPECT_EQ(stops[kVip], (std::vector<StopReason>{StopReason::Click, StopReason::Click}));
    EXPECT_EQ(count("disconnect", kVip, ""), 1u) << "its session ended";
    expectWholeBattles(kVip);
    EXPECT_EQ(program.accounts().size(), 2u);
    EXPECT_EQ(program.overview().rows.get().size(), 2u);
    const std::size_t soloWon = count("battle", kSolo, "won ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("battle", kSolo, "won ") > soloWon; }, kJobTimeoutMs));
    EXPECT_EQ(account().automation().battle().state(), JobState::Running);
    EXPECT_EQ(count("login", kSolo, "welcome"), soloWelcomes);
    EXPECT_EQ(count("disconnect", kSolo, ""), soloDisconnects);
    ASSERT_TRUE(program.history()->flush(std::chrono::seconds(5)));
    EXPECT_EQ(jobEventsOf(kVip), (std::vector<QStringList>{{"temple", "start", "click"},
                                                           {"temple", "stop", "click"},
                                                           {"temple", "start", "click"},
                                                           {"temple", "stop", "click"}}));
    EXPECT_EQ(rowCount("temple_runs", kVip), count("battle", kVip, "won "));

    ASSERT_NO_FATAL_FAILURE(click(control<QPushButton>("按钮3")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return allIdle({kSolo, kFarmer}); }, kJobTimeoutMs));
    expectUndisturbed(kFarmer);
    for (const char* number : {kSolo, kVip, kFarmer}) {
        expectCleanRun(number);
    }
}

TEST_F(AccountsEndToEnd, AWindowClosedWhileItsAccountReconnectsHidesAndAnExpiredSignInGoesOnWithTheNewOne)
{
    constexpr const char* kSecond = "10002";
    ASSERT_NO_FATAL_FAILURE(signInAndEnter(text(kSolo), QStringLiteral("demo")));
    ASSERT_NO_FATAL_FAILURE(startSoloBattles());
    ASSERT_NO_FATAL_FAILURE(signInAnother(text(kSecond), QStringLiteral("demo")));
    MainWindow* const second = windowOf(kSecond);
    ASSERT_NO_FATAL_FAILURE(startSoloBattles(*second));
    Account& other = accountOf(kSecond);
    for (Account* each : {&account(), &other}) {
        noteStops(*each);
        notePhases(*each);
    }
    // The event claim renews the credentials once after the first welcome; it is done before the
    // sign-in expires below.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return count("battle", kSolo, "won ") >= 1 && count("battle", kSecond, "won ") >= 1 &&
                   count("event", kSecond, "") >= 1;
        },
        kJobTimeoutMs));

    // The second window closed by the player while its account reconnects: with two accounts it
    // only hides, the program goes on and the account comes back and battles on.
    world.state().dropConnection(kSecond);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return other.session().status().get().phase != SessionPhase::InGame; }, kReplyTimeoutMs));
    EXPECT_TRUE(second->close());
    QTest::qWait(100);
    EXPECT_FALSE(second->isVisible());
    EXPECT_EQ(windowOf(kSecond), second);
    EXPECT_TRUE(window()->isVisible());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return other.session().status().get().phase == SessionPhase::InGame; }, kReplyTimeoutMs));
    const std::size_t wonBack = count("battle", kSecond, "won ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("battle", kSecond, "won ") > wonBack; }, kJobTimeoutMs));
    EXPECT_EQ(ended, 0);

    // Its sign-in expires while its connection is lost: the attempts give up and the sign-in window
    // is offered; the sign-in lands on the account, which goes on with the new cookies, its job
    // and window as they were.
    world.state().expireSignIn(kSecond);
    world.state().dropConnection(kSecond);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return other.session().status().get().phase == SessionPhase::GivenUp; }, kJobTimeoutMs));
    EXPECT_EQ(other.session().status().get().reason, GiveUpReason::SignInExpired);
    ASSERT_NE(program.app().loginWindow(), nullptr);
    ASSERT_NO_FATAL_FAILURE(sendSignInForm(program.loginWindow(), text(kSecond), QStringLiteral("demo")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.session().status().get().phase == SessionPhase::InGame; },
                                kSignInTimeoutMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.app().loginWindow() == nullptr; }, kReplyTimeoutMs));
    EXPECT_EQ(program.accounts().size(), 2u);
    EXPECT_EQ(program.account(kSecond), &other);
    EXPECT_EQ(windowOf(kSecond), second);
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_EQ(count("login", kSecond, "welcome"), 3u);
    const std::size_t wonAgain = count("battle", kSecond, "won ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("battle", kSecond, "won ") > wonAgain; }, kJobTimeoutMs));
    EXPECT_TRUE(stops[kSecond].empty()) << "the job waited for the connection, it was never stopped";

    // Signed out while its connection is lost: the job stops at once, as a click would stop it then,
    // and the account never comes back.
    world.state().dropConnection(kSecond);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return other.session().status().get().phase != SessionPhase::InGame; }, kReplyTimeoutMs));
    const std::size_t cycles = static_cast<std::size_t>(other.automation().battle().battleCount());
    program.signOut(kSecond);
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.account(kSecond) == nullptr; }, kReplyTimeoutMs));
    EXPECT_EQ(stops[kSecond], std::vector<StopReason>{StopReason::Click});
    QTest::qWait(3000);
    EXPECT_EQ(count("login", kSecond, "welcome"), 3u);
    EXPECT_EQ(program.accounts().size(), 1u);

    // The first account noticed nothing of it all, and the history kept the second's whole story.
    EXPECT_EQ(account().automation().battle().state(), JobState::Running);
    program.stopAllJobs();
    ASSERT_TRUE(QTest::qWaitFor([&] { return allIdle({kSolo}); }, kJobTimeoutMs));
    expectWholeBattles(kSolo);
    expectUndisturbed(kSolo);
    ASSERT_TRUE(program.history()->flush(std::chrono::seconds(5)));
    const auto sessions =
        rowsOf(historyFile(), QStringLiteral("SELECT kind FROM session_events WHERE account = '10002' ORDER BY id"));
    const std::vector<QStringList> story{{"sign_in"}, {"welcome"},         {"connection_lost"}, {"reconnected"},
                                         {"welcome"}, {"connection_lost"}, {"given_up"},        {"reconnected"},
                                         {"welcome"}, {"connection_lost"}, {"program_end"}};
    EXPECT_EQ(sessions, story);
    // Every cycle it began is kept, those the losses cut too; none is confirmed that the world did
    // not see won.
    EXPECT_EQ(rowCount("battles", kSecond), cycles);
    EXPECT_LE(rowCount("battles", kSecond, "ended_by <> 'attack_limit'"), count("battle", kSecond, "won "));
    EXPECT_EQ(jobEventsOf(kSecond),
              (std::vector<QStringList>{{"battle", "start", "click"}, {"battle", "stop", "click"}}));
    expectCleanRun(kSolo);
    expectCleanRun(kSecond);
}

class TenAccountsEndToEnd : public AccountsEndToEnd {
protected:
    TenAccountsEndToEnd() : AccountsEndToEnd(10) {}
};

TEST_F(TenAccountsEndToEnd, TenAccountsWithoutWindowsBattleForAMinute)
{
    // The first sign-in, through the window, fetches the name tables; that account stays idle.
    ASSERT_NO_FATAL_FAILURE(signInAndEnter(text(kSolo), QStringLiteral("demo")));
    std::vector<std::string> numbers;
    for (int number = sandbox::kFirstExtraAccount; number < sandbox::kFirstExtraAccount + 10; ++number) {
        numbers.push_back(std::to_string(number));
        ASSERT_NO_FATAL_FAILURE(addWithoutWindow(QString::number(number), QStringLiteral("demo")));
    }
    for (const std::string& number : numbers) {
        Account& each = accountOf(number);
        EXPECT_EQ(program.windowOf(each), nullptr);
        noteStops(each);
        notePhases(each);
        BattleChoices& choices = each.automation().battle().choices();
        choices.monster.pick(0);
        choices.mode.pick(0); // 单刷
        choices.skill.pick(0);
        choices.heal.pick(0); // 奇林贝回血
        each.automation().battle().click();
        ASSERT_EQ(each.automation().battle().state(), JobState::Running) << number;
    }
    QTest::qWait(60000);
    program.stopAllJobs();
    ASSERT_TRUE(QTest::qWaitFor([&] { return allIdle(numbers); }, kJobTimeoutMs));

    // Each fought its own battles, whole and on its one connection. Their pace is the same
    // required pauses for each, so none falls more than a cycle or two behind another.
    std::size_t fewest = std::numeric_limits<std::size_t>::max();
    std::size_t most = 0;
    for (const std::string& number : numbers) {
        expectWholeBattles(number);
        expectUndisturbed(number);
        EXPECT_EQ(count("heal", number, "coins, slot 1"), count("battle", number, "start ")) << number;
        EXPECT_EQ(stops[number], std::vector<StopReason>{StopReason::Click}) << number;
        fewest = std::min(fewest, count("battle", number, "won "));
        most = std::max(most, count("battle", number, "won "));
    }
    RecordProperty("fewest_battles", static_cast<int>(fewest));
    RecordProperty("most_battles", static_cast<int>(most));
    EXPECT_LE(most - fewest, 2u) << fewest << " to " << most << " battles";
    EXPECT_EQ(count("battle", kSolo, "start "), 0u);
    EXPECT_EQ(program.accounts().size(), 11u);
    expectCleanRun(kSolo);
}

} // namespace
} // namespace tavrel::e2e
