/*
 * Drives the queue that signs remembered accounts in one by one, with a fake window in place of
 * the real sign-in page. Tests save cookie profiles in a temporary work directory, enqueue
 * accounts, and then play the page's part by emitting the window's signals or calling landed. The
 * queue's answer is read from the window's recorded steps, the shared cookie jar, its progress
 * text and the two hooks. Moving to the next account needs a pass of the event loop, so settle
 * comes between an outcome and the checks on the next account.
 */
#include "app/rememberedsignin.h"
#include "core/gbk.h"
#include "support/fakeoutput.h"
#include "support/virtualclock.h"
#include "web/cookieprofile.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <ctime>

namespace tavrel {
namespace {

constexpr const char* kSignInPage = "http://signin.example/cgi-bin/login";
constexpr const char* kLanding = "http://game.example/iframe.html";

// LoginWindow as the queue drives it: what it was asked, and the page's answers the test gives.
class FakeWindow : public SignInWindow {
public:
    void start() override { steps.push_back("start"); }
    void startSilently(const std::vector<BrowserCookie>& cookies) override
    {
        std::string step = "silently";
        for (const BrowserCookie& cookie : cookies) {
            step += " " + cookie.name + "=" + cookie.value;
        }
        steps.push_back(step);
    }
    void navigate(const std::string& address) override { steps.push_back("navigate " + address); }
    void finish() override { steps.push_back("finish"); }
    // Answers at once with a null value, so a script run in the page never leaves the queue
    // waiting.
    void runJavaScript(const QString&, ScriptDone done) override { done(QJsonValue()); }

    // The page answers: the sign-in form (the platform wants the password), or the game page.
    void showForm()
    {
        // The address is reported before the load, so the queue already knows which page it is
        // when it hears that loading succeeded.
        emit addressReached(kSignInPage);
        emit pageLoaded(true);
    }
    void land() { emit addressReached(kLanding); }

    std::vector<std::string> steps;
};

class RememberedSignInTest : public ::testing::Test {
protected:
    RememberedSignInTest()
        : queue(work.path(), kSignInPage, window, jar, clock, output,
                RememberedSignIn::Hooks{.needsPlayer =
                                            [this](const std::string& account, const std::string& why) {
                                                // The reason is turned from GBK to UTF-8 here, so
                                                // tests can compare it with plain literals.
                                                needing.push_back(account + " " + gbkToUtf8(why));
                                            },
                                        .finished = [this] { ++finished; }},
                std::chrono::seconds(30))
    {
    }

    void remember(const std::string& account, const std::string& value)
    {
        CookieJar kept;
        BrowserCookie cookie;
        cookie.domain = "signin.example";
        cookie.path = "/";
        cookie.name = "remember";
        cookie.value = value;
        // Counted from the real time, not the virtual clock: the cookie is an hour from expiring
        // when the profile is read back.
        cookie.expiry = static_cast<std::int64_t>(std::time(nullptr)) + 3600;
        kept.setCookie(cookie);
        // A failed ASSERT only leaves this helper, not the test that called it, which is why
        // callers wrap it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(CookieProfile::of(work.path(), account)->save(kept), "");
    }

    // The queue moves on at the event loop's next pass.
    static void settle() { QCoreApplication::processEvents(); }

    QTemporaryDir work;
    FakeWindow window;
    CookieJar jar;
    test::VirtualClock clock;
    test::FakeOutput output;
    std::vector<std::string> needing;
    int finished = 0;
    // Declared last because it is constructed with the window, jar, clock and output above, and
    // its hooks write to needing and finished. It is also the first to be destroyed.
    RememberedSignIn queue;
};

TEST_F(RememberedSignInTest, AccountsSignInOneAfterAnotherEachWithOnlyItsOwnCookies)
{
    ASSERT_NO_FATAL_FAILURE(remember("10001", "one"));
    ASSERT_NO_FATAL_FAILURE(remember("10002", "two"));
    queue.enqueue(std::vector<std::string>{"10001", "10002"});
    // A repeated account does not lengthen the queue: the progress still reads 1/2, not 1/3.
    queue.enqueue("10001"); // already under way
    EXPECT_EQ(gbkToUtf8(queue.progress().get()), "登录中 1/2");
    EXPECT_EQ(queue.current(), "10001");
    EXPECT_EQ(window.steps,
              (std::vector<std::string>{"silently remember=one", std::string("navigate ") + kSignInPage}));
    // The jar is shared by all sign-ins, so it must hold the current account's cookies and nothing
    // else; otherwise one account could be signed in as another.
    ASSERT_EQ(jar.cookies().size(), 1u);
    EXPECT_EQ(jar.cookies()[0].value, "one");

    window.land();
    // Reaching the game page is not enough to finish an account; the queue is told separately that
    // the landing was dealt with.
    queue.landed();
    settle();
    EXPECT_EQ(queue.current(), "10002");
    EXPECT_EQ(gbkToUtf8(queue.progress().get()), "登录中 2/2");
    ASSERT_EQ(jar.cookies().size(), 1u);
    EXPECT_EQ(jar.cookies()[0].value, "two") << "the first account's cookies are gone";

    window.land();
    queue.landed();
    settle();
    EXPECT_FALSE(queue.busy());
    EXPECT_EQ(queue.progress().get(), "");
    EXPECT_EQ(window.steps.back(), "finish");
    EXPECT_TRUE(jar.cookies().empty()) << "a sign-in by the player starts afresh";
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(needing.empty());
}

TEST_F(RememberedSignInTest, WhatTheSignInMeetsInsteadOfALanding)
{
    struct Case {
        const char* name;
        std::function<void()> meet;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"the form asks for the password", [this] { window.showForm(); }, "平台要求输入密码（自动登录已失效）"},
        {"the page does not load", [this] { emit window.pageLoaded(false); }, "登录页面无法打开"},
        {"the page never lands", [this] { clock.advance(std::chrono::seconds(30)); }, "登录页面没有响应"},
        {"the window goes", [this] { emit window.closed(); }, "登录窗口意外关闭"},
        {"nobody could be asked who signed in", [this] { queue.landedWithoutAccount(); }, "无法确认登录的账号"},
    };
    ASSERT_NO_FATAL_FAILURE(remember("10001", "one"));
    ASSERT_NO_FATAL_FAILURE(remember("10002", "two"));
    // Each case fails the first account in another way and then lets the second succeed, so one
    // queue serves for the whole table and has to be idle again after every round.
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        needing.clear();
        queue.enqueue("10001");
        queue.enqueue("10002");
        each.meet();
        // Checked before settle: the player is asked for as soon as the failure is met, and only
        // the step to the next account waits for the event loop.
        EXPECT_EQ(needing, std::vector<std::string>{std::string("10001 ") + each.why});
        settle();
        EXPECT_EQ(queue.current(), "10002") << "the others go on";
        window.land();
        queue.landed();
        settle();
        EXPECT_FALSE(queue.busy());
    }
    // The finished hook runs once per emptied queue, not once per account: five cases with two
    // accounts each give five.
    EXPECT_EQ(finished, static_cast<int>(cases.size()));
}

TEST_F(RememberedSignInTest, AnAccountWithoutAUsableProfileNeedsThePlayerAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(remember("10002", "two"));
    QDir().mkpath(work.path() + "/accounts/10003/browser");
    QFile damaged(work.path() + "/accounts/10003/browser/cookies.json");
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // An opening brace alone is broken JSON. Closing the file afterwards makes sure the byte is on
    // disk before the queue looks for the profile.
    damaged.write("{");
    damaged.close();

    queue.enqueue("10001"); // never remembered
    EXPECT_EQ(needing, std::vector<std::string>{"10001 没有保存的自动登录"});
    EXPECT_EQ(window.steps, std::vector<std::string>{}) << "no window for nothing";
    // The queue counts as finished even though no window was opened, since its only account
    // dropped out at once.
    EXPECT_EQ(finished, 1);

    // A damaged profile gives the player the same reason as a missing one; the difference shows
    // only in the log. The account after it is started without a call to settle.
    queue.enqueue("10003");
    queue.enqueue("10002");
    EXPECT_EQ(needing.back(), "10003 没有保存的自动登录");
    ASSERT_FALSE(output.logLines.empty());
    EXPECT_NE(gbkToUtf8(output.logLines.back()).find("已损坏"), std::string::npos);
    EXPECT_EQ(queue.current(), "10002");
}

} // namespace
} // namespace tavrel
