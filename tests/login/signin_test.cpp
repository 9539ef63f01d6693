/*
 * Checks which browser addresses count as a finished sign-in and in what order the steps after a
 * landing run. The fixture gives SignIn callbacks that append words to one shared list, so a
 * single comparison shows both which steps ran and their order. A landing goes through remote
 * data, version check, main window and removal of the login window; a differing version stops it
 * halfway, and a second landing meanwhile adds nothing.
 */
#include "login/signin.h"
#include "support/virtualclock.h"

#include <QCoroTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrel {
namespace {

using namespace std::chrono_literals;

Config hosts()
{
    Config config;
    config.signInHost = "signin.example.com";
    config.gameWebHost = "game.example.com:8080";
    return config;
}

TEST(SignInAddresses, QueryAndLandingPagesAreFixed)
{
    EXPECT_EQ(signInAddress(hosts()),
              "http://signin.example.com/cgi-bin/login?link_target=blank&appid=37000201&hide_title_bar=1"
              "&s_url=http%3A%2F%2Fgame.example.com:8080/iframe.html&f_url=loginerroralert&target=parent"
              "&qtarget=parent&qlogin_jumpname=jump&qlogin_param=u1%3Dhttp%3A%2F%2Fgame.example.com:8080/iframe.html"
              "&css=");
    const auto pages = signInLandingPages(hosts());
    EXPECT_EQ(pages[0], "http://game.example.com:8080/iframe.html");
    EXPECT_EQ(pages[1], "http://game.example.com:8080/cgi-bin/login");
}

class SignInTest : public ::testing::Test {
protected:
    // The callbacks capture the fixture, so the returned SignIn must not outlive the test. With a
    // versionWait of 0 the version step finishes without suspending.
    SignIn makeSignIn(bool versionEqual = true, std::chrono::milliseconds versionWait = 0ms)
    {
        return SignIn(hosts(), view, clock,
                      {.startRemoteData = [this] { steps.push_back("remote data"); },
                       .versionCheck = [this, versionEqual, versionWait]() -> QCoro::Task<bool> {
                           // The view is read at the moment of the version check, which proves
                           // that the browser was hidden before this step and not merely by the
                           // end.
                           steps.push_back(view.browserVisible.get() ? "version (browser shown)"
                                                                     : "version (browser hidden)");
                           if (versionWait > 0ms) {
                               co_await QCoro::sleepFor(versionWait);
                           }
                           co_return versionEqual;
                       },
                       .createMainWindow = [this]() -> QCoro::Task<> {
                           steps.push_back("main window");
                           co_return;
                       },
                       .destroyLoginWindow = [this] { steps.push_back("login window destroyed"); }});
    }

    SignInView view;
    test::VirtualClock clock;
    std::vector<std::string> steps;
};

TEST_F(SignInTest, OnlyTheExactLandingAddressesLand)
{
    SignIn signIn = makeSignIn();
    // Near misses: a query, a fragment, another letter case, a trailing slash, another scheme,
    // another host, and no address at all.
    for (const std::string address :
         {"http://game.example.com:8080/iframe.html?x=1", "http://game.example.com:8080/iframe.html#top",
          "http://GAME.example.com:8080/iframe.html", "http://game.example.com:8080/iframe.html/",
          "https://game.example.com:8080/iframe.html", "http://signin.example.com/cgi-bin/login",
          "http://game.example.com:8080/cgi-bin/login?err=1", ""}) {
        QCoro::waitFor(signIn.onAddressReported(address));
    }
    EXPECT_TRUE(steps.empty());
    EXPECT_TRUE(view.browserVisible.get());

    // The same SignIn is used again, so the refused addresses must not have used up or blocked the
    // landing.
    QCoro::waitFor(signIn.onAddressReported("http://game.example.com:8080/cgi-bin/login"));
    EXPECT_EQ(steps, (std::vector<std::string>{"remote data", "version (browser hidden)", "main window",
                                               "login window destroyed"}));
}

TEST_F(SignInTest, ADifferentVersionStopsBeforeMainWindow)
{
    SignIn signIn = makeSignIn(false);
    QCoro::waitFor(signIn.onAddressReported("http://game.example.com:8080/iframe.html"));
    EXPECT_EQ(steps, (std::vector<std::string>{"remote data", "version (browser hidden)"}));
}

TEST_F(SignInTest, ALandingWhileOneIsHandledIsIgnored)
{
    SignIn signIn = makeSignIn(true, 100ms);
    // Not awaited: the landing runs up to the 100 ms pause in the version check and stays open
    // there, with two steps already recorded.
    signIn.addressReported("http://game.example.com:8080/iframe.html");
    EXPECT_TRUE(signIn.landing());
    QCoro::waitFor(signIn.onAddressReported("http://game.example.com:8080/cgi-bin/login"));
    EXPECT_EQ(steps, (std::vector<std::string>{"remote data", "version (browser hidden)"}));
    // Waiting 300 ms keeps the event loop running past the 100 ms pause, so the first landing can
    // finish its last two steps.
    QCoro::waitFor(QCoro::sleepFor(300ms));
    EXPECT_EQ(steps, (std::vector<std::string>{"remote data", "version (browser hidden)", "main window",
                                               "login window destroyed"}));
    EXPECT_FALSE(signIn.landing());
}

} // namespace
} // namespace tavrel
