// Sign-ins without the player: an account signed in with 下次自动登录 signs in by itself when the
// program starts again, renews an expired sign-in during a reconnect without showing a window, and
// one whose remembered sign-in the platform refuses waits for the player while the others play.
// Each run is a program of its own on one work directory, ended and started again as the player
// would.

#include "e2e/e2efixture.h"

#include "core/gbk.h"
#include "core/playeralerts.h"
#include "core/preferences.h"
#include "web/cookieprofile.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace tavrel::e2e {
namespace {

constexpr const char* kFirst = "10001";
constexpr const char* kSecond = "10004"; // an account the world hosts besides its own
constexpr const char* kPassword = "demo";

unsigned mode(const QString& path)
{
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777u;
}

class RememberedEndToEnd : public ProgramOnWorld {
protected:
    RememberedEndToEnd() : ProgramOnWorld(1) {}
    ~RememberedEndToEnd() override { run.reset(); }

    // A program on the runs' own work directory (the fixture's program never starts).
    void startRun(const std::function<void()>& beforeStart = {})
    {
        Config config = world.config();
        config.workDir = runDir.path().toStdString();
        // A new run of the program claims the event once more.
        world.state().programRestarted();
        run = std::make_unique<Program>(
            config, ProgramEnvironment{.exitProcess = [this] { ++ended; },
                                       .openAddress = [this](const std::string& address) { opened.push_back(address); },
                                       .signInProgram = kSignInProgram});
        // What the program raises to the player, whichever account it names.
        QObject::connect(&run->alerts(), &PlayerAlerts::raised, &run->app(),
                         [this](const std::string& title, const std::string&) { alerts.push_back(gbkToUtf8(title)); });
        QObject::connect(run.get(), &Program::accountAdded, &run->app(), [this](Account* account) {
            QObject::connect(
                &account->alerts(), &PlayerAlerts::raised, &run->app(),
                [this](const std::string& title, const std::string&) { alerts.push_back(gbkToUtf8(title)); });
        });
        if (beforeStart) {
            beforeStart();
        }
        run->start();
    }

    // Signs in through the shown sign-in window with 下次自动登录 ticked and waits until in the game.
    void signInRemembered(const char* number)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return run->app().loginWindow() != nullptr; }, kReplyTimeoutMs));
        ASSERT_NO_FATAL_FAILURE(
            sendSignInForm(run->loginWindow(), QString::fromLatin1(number), QString::fromLatin1(kPassword), true));
        ASSERT_TRUE(QTest::qWaitFor([&] { return inGameNow(number); }, kSignInTimeoutMs)) << number;
    }

    bool inGameNow(const std::string& number) const
    {
        Account* account = run->account(number);
        return account != nullptr && inGame(*account);
    }

    // Waits for `done`, failing the test if the sign-in window shows meanwhile.
    bool waitWithoutSignInWindow(const std::function<bool()>& done, int timeoutMs)
    {
        return QTest::qWaitFor(
            [&] {
                windowShown = windowShown || run->app().loginWindow() != nullptr;
                return done();
            },
            timeoutMs);
    }

    std::string runLogOf(const std::string& number)
    {
        MainWindow* window =
            run->windowOf(*run->account(number)) ? run->windowOf(*run->account(number))->window() : nullptr;
        return window == nullptr ? std::string()
                                 : test::control<QPlainTextEdit>(*window, "编辑框3")->toPlainText().toStdString();
    }

    QTemporaryDir runDir;
    std::unique_ptr<Program> run;
    std::vector<std::string> alerts;
    bool windowShown = false;
};

TEST_F(RememberedEndToEnd, ARememberedAccountSignsInByItselfAfterARestartAndRenewsWithoutAWindow)
{
    startRun();
    ASSERT_NO_FATAL_FAILURE(signInRemembered(kFirst));
    ASSERT_EQ(world.state().rememberMeIssued().size(), 1u);
    const auto profile = CookieProfile::of(runDir.path(), kFirst);
    ASSERT_TRUE(profile->exists());
    EXPECT_EQ(mode(profile->directory()), 0700u);
    EXPECT_EQ(mode(profile->filePath()), 0600u);
    EXPECT_EQ(Preferences(runDir.path()).signedInAccounts(), std::vector<std::string>{kFirst});

    // The program ends; started again, it is in the game without a click.
    run.reset();
    startRun();
    ASSERT_TRUE(waitWithoutSignInWindow([&] { return inGameNow(kFirst); }, kSignInTimeoutMs));
    EXPECT_FALSE(windowShown);
    EXPECT_EQ(count("signin", kFirst, "remember-me accepted"), 1u);
    AccountWindow* shown = run->windowOf(*run->account(kFirst));
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown->window()->isVisible(); }, kReplyTimeoutMs));

    // The platform's sign-in expires while the connection is lost: the reconnect renews it by
    // itself.
    world.state().expireSignIn(kFirst);
    world.state().expireGameKey(kFirst);
    const std::size_t welcomes = count("login", kFirst, "welcome");
    world.state().dropConnection(kFirst);
    ASSERT_TRUE(
        waitWithoutSignInWindow([&] { return count("login", kFirst, "welcome") > welcomes; }, kSignInTimeoutMs));
    EXPECT_FALSE(windowShown);
    EXPECT_EQ(count("signin", kFirst, "remember-me accepted"), 2u);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return runLogOf(kFirst).find("已自动重新登录") != std::string::npos; }, kReplyTimeoutMs));
    EXPECT_NE(runLogOf(kFirst).find("平台登录已失效，正在自动重新登录"), std::string::npos);
    EXPECT_EQ(runLogOf(kFirst).find("请在登录窗口重新登录"), std::string::npos) << "the player is not asked";
    EXPECT_FALSE(run->account(kFirst)->session().status().get().signInNeeded);
    EXPECT_TRUE(alerts.empty()) << alerts.front();
    expectCleanRun(kFirst);

    // No cookie value, key or password anywhere but in the account's own private profile.
    std::vector<std::string> secrets = world.state().secretsIssued();
    const auto remembered = world.state().rememberMeIssued();
    secrets.insert(secrets.end(), remembered.begin(), remembered.end());
    std::vector<std::pair<std::string, std::string>> places;
    places.emplace_back("the run log", runLogOf(kFirst));
    std::string statuses;
    for (const auto& text : statusSeen) {
        statuses += text.toStdString() + "\n";
    }
    places.emplace_back("the status bar", statuses);
    for (const auto& title : alerts) {
        places.emplace_back("a notification", title);
    }
    QDirIterator files(runDir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    bool profileSeen = false;
    while (files.hasNext()) {
        const QString path = files.next();
        if (path.startsWith(profile->directory() + "/")) {
            profileSeen = true;
            continue;
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        places.emplace_back(path.toStdString(), file.readAll().toStdString());
    }
    EXPECT_TRUE(profileSeen);
    for (const auto& [where, text] : places) {
        for (const auto& secret : secrets) {
            EXPECT_EQ(text.find(secret), std::string::npos) << where << " holds the secret " << secret;
        }
    }
}

TEST_F(RememberedEndToEnd, ARefusedRememberedSignInWaitsForThePlayerWhileTheOthersPlay)
{
    startRun();
    ASSERT_NO_FATAL_FAILURE(signInRemembered(kFirst));
    run->addAccount();
    ASSERT_NO_FATAL_FAILURE(signInRemembered(kSecond));
    EXPECT_EQ(Preferences(runDir.path()).signedInAccounts(), (std::vector<std::string>{kFirst, kSecond}));

    run.reset();
    world.state().refuseRememberMe(kSecond);
    std::vector<std::string> progress;
    startRun([&] {
        QObject::connect(run->overview().signInProgress.notifier(), &Notifier::changed, &run->app(),
                         [&] { progress.push_back(gbkToUtf8(run->overview().signInProgress.get())); });
    });
    ASSERT_TRUE(waitWithoutSignInWindow([&] { return inGameNow(kFirst) && !run->rememberedSignIn().busy(); },
                                        kSignInTimeoutMs));
    EXPECT_FALSE(windowShown) << "the player signs the refused account in when they choose";
    ASSERT_NE(run->overviewWindow(), nullptr);
    EXPECT_TRUE(run->overviewWindow()->isVisible());
    EXPECT_EQ(progress.front(), "登录中 1/2");
    EXPECT_NE(std::find(progress.begin(), progress.end(), "登录中 2/2"), progress.end());
    EXPECT_EQ(progress.back(), "");
    EXPECT_EQ(alerts, std::vector<std::string>{std::string("账号 ") + kSecond + "：需要登录"});
    EXPECT_EQ(run->account(kSecond), nullptr);
    const auto rows = run->overview().rows.get();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].account, kSecond);
    EXPECT_EQ(gbkToUtf8(rows[1].connection), "需要登录");
    EXPECT_FALSE(rows[1].signedIn);
    EXPECT_EQ(count("signin", "", "remember-me refused"), 1u);

    // 忘记此账号 for the refused one; the first account plays on.
    emit run->overview().events.forgetRequested(kSecond);
    EXPECT_FALSE(QFileInfo::exists(runDir.path() + "/accounts/" + kSecond));
    EXPECT_EQ(Preferences(runDir.path()).signedInAccounts(), std::vector<std::string>{kFirst});
    EXPECT_EQ(run->overview().rows.get().size(), 1u);
    EXPECT_TRUE(inGameNow(kFirst));
    expectCleanRun(kFirst);
}

TEST_F(RememberedEndToEnd, ARenewalThePlatformNoLongerRemembersShowsTheSignInWindow)
{
    startRun();
    ASSERT_NO_FATAL_FAILURE(signInRemembered(kFirst));
    world.state().refuseRememberMe(kFirst);
    world.state().expireSignIn(kFirst);
    world.state().expireGameKey(kFirst);
    const std::size_t welcomes = count("login", kFirst, "welcome");
    world.state().dropConnection(kFirst);

    // The hidden sign-in meets the password form: the player is asked, in the sign-in window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return run->app().loginWindow() != nullptr; }, kSignInTimeoutMs));
    EXPECT_TRUE(run->app().signInView().browserVisible.get());
    EXPECT_EQ(count("signin", "", "remember-me refused"), 1u);
    EXPECT_TRUE(run->account(kFirst)->session().status().get().signInNeeded);
    EXPECT_EQ(alerts, std::vector<std::string>{"需要重新登录"});
    EXPECT_NE(runLogOf(kFirst).find("账号 10001 无法自动登录：平台要求输入密码"), std::string::npos);

    ASSERT_NO_FATAL_FAILURE(
        sendSignInForm(run->loginWindow(), QString::fromLatin1(kFirst), QString::fromLatin1(kPassword), true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("login", kFirst, "welcome") > welcomes; }, kSignInTimeoutMs));
    EXPECT_FALSE(run->account(kFirst)->session().status().get().signInNeeded);
    EXPECT_EQ(world.state().rememberMeIssued().size(), 2u) << "remembered again";
    expectCleanRun(kFirst);
}

TEST_F(RememberedEndToEnd, WithoutAnAccountThatCanSignInByItselfTheSignInWindowOpensAsBefore)
{
    startRun();
    ASSERT_NO_FATAL_FAILURE(signInRemembered(kFirst));
    run.reset();

    // Turned off: the sign-in window at once, nothing tried.
    Preferences(runDir.path()).setSignInAtStart(false);
    startRun();
    EXPECT_NE(run->app().loginWindow(), nullptr);
    EXPECT_FALSE(run->rememberedSignIn().busy());
    run.reset();
    EXPECT_EQ(count("signin", kFirst, "remember-me accepted"), 0u);

    // On, but the platform refuses it: the account needs the player, and the window opens for them.
    Preferences(runDir.path()).setSignInAtStart(true);
    world.state().refuseRememberMe(kFirst);
    startRun();
    ASSERT_TRUE(QTest::qWaitFor([&] { return run->app().loginWindow() != nullptr; }, kSignInTimeoutMs));
    EXPECT_TRUE(run->app().signInView().browserVisible.get());
    EXPECT_EQ(alerts, std::vector<std::string>{std::string("账号 ") + kFirst + "：需要登录"});
    ASSERT_NO_FATAL_FAILURE(
        sendSignInForm(run->loginWindow(), QString::fromLatin1(kFirst), QString::fromLatin1(kPassword)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return inGameNow(kFirst); }, kSignInTimeoutMs));
    // Signed in without 下次自动登录: nothing lasting is kept.
    EXPECT_FALSE(CookieProfile::of(runDir.path(), kFirst)->exists());
    expectCleanRun(kFirst);
}

TEST_F(RememberedEndToEnd, AProfileThatCannotBeWrittenIsSaidAndTheSignInByHandStillWorks)
{
    // A file where the accounts' folder must be: no profile can be made (as root, too).
    QFile blocker(runDir.path() + "/accounts");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    startRun();
    ASSERT_NO_FATAL_FAILURE(signInRemembered(kFirst));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return runLogOf(kFirst).find("无法保存账号 10001 的登录资料") != std::string::npos; }, kReplyTimeoutMs));
    expectCleanRun(kFirst);
}

TEST_F(RememberedEndToEnd, TheProgramEndsCleanlyWhileAccountsSignInByThemselves)
{
    startRun();
    ASSERT_NO_FATAL_FAILURE(signInRemembered(kFirst));
    run->addAccount();
    ASSERT_NO_FATAL_FAILURE(signInRemembered(kSecond));
    run.reset();

    // Ended while the second account signs in and the first enters the game.
    startRun();
    ASSERT_TRUE(QTest::qWaitFor([&] { return run->rememberedSignIn().current() == kSecond; }, kSignInTimeoutMs));
    run.reset();
    QTest::qWait(1500);
    EXPECT_EQ(ended, 0);
    for (const auto& violation : world.timeline().violations()) {
        ADD_FAILURE() << "violation: " << violation.detail;
    }
}

} // namespace
} // namespace tavrel::e2e
