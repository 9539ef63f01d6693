// The sign-in flow's pieces against the built-in world's web sites, over the real web client.

#include "core/gbk.h"
#include "core/text.h"
#include "login/logincgi.h"
#include "login/remotedata.h"
#include "login/signin.h"
#include "login/versioncheck.h"
#include "protocol/codec.h"
#include "sandbox/gamedata.h"
#include "sandbox/websites.h"
#include "sandbox/world.h"
#include "support/fakeoutput.h"
#include "support/virtualclock.h"
#include "web/curlwebclient.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

namespace tavrel {
namespace {

// Connects the parts of the sign-in flow to one running world. loginCgi, versionCheck and
// remoteData share a single web client and therefore one cookie jar, so cookies won by signIn() go
// along with the login CGI request that follows. loginCgi and versionCheck also share the ended
// counter, so a test that uses both has to count their ends together.
class WorldWebTest : public ::testing::Test {
protected:
    explicit WorldWebTest(const sandbox::Scenario& scenario = {}, int extraAccounts = 0)
        : world(scenario, {}, extraAccounts), web(std::make_shared<CookieJar>()),
          loginCgi(config, session, clock, web, output, [this] { ++ended; }),
          versionCheck(
              config, "4.3", view, clock, web, output,
              [this](const std::string& address) { opened.push_back(address); }, [this] { ++ended; }),
          remoteData(config, names, clock, web, [this](const std::string& text) { clipboard.push_back(text); })
    {
        // The parts are constructed before config has its values, so none of them may be put to
        // work until this body has run.
        config = world.config();
        // The temporary folder is removed with the fixture, so files written there by one test are
        // not found by the next.
        config.workDir = dir.path().toStdString();
    }

    // Signs in on the world's sign-in form the way the browser would post it.
    std::string signIn(const std::string& account, const std::string& password, bool remember = false)
    {
        // The result is the page reached after any redirect, in GBK. What matters to later calls
        // is the side effect: the cookies stay in the jar of web.
        return QCoro::waitFor(web.httpRequest(sandbox::signInFormPost(config, account, password, remember)));
    }

    // The sign-in form as the browser first shows it.
    std::string signInPage()
    {
        // Sent through the shared client, so cookies already in the jar go along. With a valid
        // remember-me cookie the answer is the game page instead of the form.
        HttpRequest request;
        request.url = "http://" + config.signInHost + "/cgi-bin/login";
        return QCoro::waitFor(web.httpRequest(request));
    }
    static bool shows(const std::string& page, const std::string& utf8)
    {
        // The pages are GBK while the test texts are UTF-8, so the text has to be converted before
        // a byte search can find it.
        return page.find(gbk(utf8)) != std::string::npos;
    }

    size_t fetchesOf(const std::string& blogId)
    {
        size_t count = 0;
        for (const auto& entry : world.timeline().entriesOf("http")) {
            // The comparison adds 0 or 1. It matches anywhere in the entry, so the id asked for
            // must not be the beginning of another post's id.
            count += entry.detail.find("blogid=" + blogId) != std::string::npos;
        }
        return count;
    }

    // The order of these members matters. The world is built first and destroyed last, so it is
    // there as long as the web client, and the three parts at the end go before the objects they
    // were given.
    sandbox::World world;
    QTemporaryDir dir;
    Config config;
    SignInView view;
    Session session;
    NameTables names;
    test::FakeOutput output;
    test::VirtualClock clock;
    CurlWebClient web;
    int ended = 0;
    std::vector<std::string> opened;
    std::vector<std::string> clipboard;
    LoginCgi loginCgi;
    VersionCheck versionCheck;
    RemoteData remoteData;
};

TEST_F(WorldWebTest, SignInCookiesReachTheLoginCgi)
{
    ASSERT_TRUE(world.running());
    // The form answers with the redirect to the landing page, which the client follows.
    EXPECT_NE(signIn("10001", "demo").find(gbk("欢迎回来")), std::string::npos);
    QCoro::waitFor(loginCgi.loginCgi());
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(session.accountNumber(), "10001");
    EXPECT_EQ(session.gameKey().size(), 64u);
    // Asks the world itself, so the key is not just 64 characters long but the one that was issued
    // to this account.
    EXPECT_TRUE(world.state().gameKeyValid("10001", session.gameKey()));
    EXPECT_EQ(session.accountQuery(), "&angel_uin=10001&angel_key=" + session.gameKey());
}

TEST_F(WorldWebTest, WithoutSignInTheLoginCgiRefusesAndTheProgramEnds)
{
    // The failed sign-in leaves no accepted account in the jar, which is the state the login CGI
    // has to refuse.
    EXPECT_NE(signIn("10001", "wrong").find(gbk("帐号或密码不正确")), std::string::npos);
    QCoro::waitFor(loginCgi.loginCgi());
    EXPECT_EQ(session.accountNumber(), "");
    ASSERT_EQ(output.messages.size(), 1u);
    EXPECT_EQ(output.messages[0].text, gbk("当前时间奇林还未开启或您的网络不稳定,"));
    EXPECT_EQ(ended, 1);
}

TEST_F(WorldWebTest, TheSignInPageNamesTheDemoAccountsUnderTheForm)
{
    const std::string page = signInPage();
    const std::string wrong = signIn("10001", "wrong");
    for (const std::string& shown : {page, wrong}) {
        // Cuts away the page up to the form, so an account named inside the form would not satisfy
        // the checks below. If the page had no "</form>", substr would throw and fail the test.
        const std::string note = shown.substr(shown.find("</form>"));
        EXPECT_TRUE(shows(note, "10001 / demo（小林）")) << note;
        EXPECT_TRUE(shows(note, "10002 / demo（阿桉）"));
        EXPECT_TRUE(shows(note, "20001 / vip（金卡玩家，VIP）"));
        // No page shows the password of the scans for secrets; this world has no extra accounts.
        EXPECT_FALSE(shows(shown, "10003") || shows(shown, "Qk7-pass-Vw39") || shows(shown, "另有"));
    }
}

TEST_F(WorldWebTest, ThePublishedVersionPasses)
{
    // Passes because the default scenario publishes 4.3, the same version the fixture gives to
    // versionCheck.
    EXPECT_TRUE(QCoro::waitFor(versionCheck.versionCheck()));
    EXPECT_EQ(view.latestVersionLine.get(), gbk("最新版本：4.3"));
    EXPECT_EQ(ended, 0);
}

TEST_F(WorldWebTest, TheNameTablesServeEveryLookup)
{
    QCoro::waitFor(remoteData.remoteDataWorker());
    for (const auto& map : sandbox::gamedata::maps()) {
        // The equals sign in front keeps the number whole: "=12-" is not found inside "=112-",
        // whereas "12-" would be.
        EXPECT_EQ(codec::textBetweenFrom(names.mapNames(), "=" + std::to_string(map.id) + "-", "-"), gbk(map.name))
            << map.id;
    }
    for (const auto& species : sandbox::gamedata::species()) {
        // Nothing marks the end of the number here, so "[1" also matches the start of "[12". The
        // first match wins, which means that a number has to stand in the table before longer ones
        // that begin with it.
        EXPECT_EQ(codec::textBetweenFrom(names.petNames(), "[" + std::to_string(species.number), "]"),
                  gbk(species.name))
            << species.number;
    }
    for (const auto& skill : sandbox::gamedata::skills()) {
        // Skills are listed under four hex digits, so id 26 is looked up as "001A-" and its name
        // ends at the next equals sign.
        const std::string hex = codec::hexField(std::to_string(skill.id), 4);
        EXPECT_EQ(codec::textBetweenFrom(names.skillNames(), hex + "-", "="), gbk(skill.name)) << hex;
    }
    // The whole skill table was put on the clipboard, and exactly once.
    EXPECT_EQ(clipboard, std::vector<std::string>{names.skillNames()});
    EXPECT_EQ(fetchesOf(sandbox::WebSites::kPetPostId), 1u);

    // The cache serves the next run.
    const std::string petNames = names.petNames();
    // Emptied so that the second run has to supply the names again; otherwise the comparison would
    // pass on the old value.
    names.setPetNames("");
    QCoro::waitFor(remoteData.remoteDataWorker());
    EXPECT_EQ(names.petNames(), petNames);
    // The pet count stays at 1 while the map count goes to 2: the pet names came from the cache,
    // and the map names were fetched anew.
    EXPECT_EQ(fetchesOf(sandbox::WebSites::kPetPostId), 1u);
    EXPECT_EQ(fetchesOf(sandbox::WebSites::kMapPostId), 2u);
}

// A free function, since the derived fixture needs the scenario while calling its base
// constructor, before any member of its own exists.
sandbox::Scenario newerVersion()
{
    sandbox::Scenario scenario;
    scenario.publishedVersion = "4.4";
    scenario.hugeHeaders = true;
    return scenario;
}

class WorldWebNewerVersionTest : public WorldWebTest {
protected:
    WorldWebNewerVersionTest() : WorldWebTest(newerVersion()) {}
};

TEST_F(WorldWebNewerVersionTest, ANewerVersionOpensItsDownloadPage)
{
    // 4.4 differs from the fixture's 4.3, so the check reports false, opens the download and ends
    // the program.
    EXPECT_FALSE(QCoro::waitFor(versionCheck.versionCheck()));
    // The post writes a blank before "target="; the browser gets the address without it.
    EXPECT_EQ(versionCheck.downloadAddress(), "http://" + config.gameWebHost + "/download/tavrel-4.4.zip ");
    EXPECT_EQ(opened, std::vector<std::string>{"http://" + config.gameWebHost + "/download/tavrel-4.4.zip"});
    EXPECT_EQ(ended, 1);
    // Replies whose headers do not fit still deliver their bodies.
    std::string headers;
    HttpRequest request;
    request.url = blogPostAddress(config, config.versionPost);
    // Asking for the headers brings in the second setting of the scenario. When they do not fit,
    // the string comes back as 1024 blanks instead of a cut-off part.
    request.receivedHeaders = &headers;
    EXPECT_NE(QCoro::waitFor(web.httpRequest(request)).find(gbk("版本[Vre：4.4]")), std::string::npos);
    EXPECT_EQ(headers, std::string(1024, ' '));
}

class WorldWebManyAccountsTest : public WorldWebTest {
protected:
    // Fifty extra accounts are numbered from 10004, so the last is 10004 + 50 - 1 = 10053, the one
    // the test signs in with to reach the end of the range.
    WorldWebManyAccountsTest() : WorldWebTest({}, 50) {}
};

TEST_F(WorldWebManyAccountsTest, AnExtraAccountIsNamedSignsInAndGetsItsKeys)
{
    EXPECT_TRUE(shows(signInPage(), "另有 10004 至 10053，密码均为 demo。"));
    EXPECT_NE(signIn("10053", "demo").find(gbk("欢迎回来")), std::string::npos);
    QCoro::waitFor(loginCgi.loginCgi());
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(session.accountNumber(), "10053");
    EXPECT_TRUE(world.state().gameKeyValid("10053", session.gameKey()));
    // The same key is refused for another account, so validity depends on the pair and not on the
    // key alone.
    EXPECT_FALSE(world.state().gameKeyValid("10001", session.gameKey()));
}

// Two independent disturbances share one world: the stall concerns the login CGI, the dropped
// marker only the version post. The test can therefore try them one after the other.
sandbox::Scenario hangingLoginCgi()
{
    sandbox::Scenario scenario;
    scenario.stalls.loginCgi = true;
    scenario.dropVersionMarker = true;
    return scenario;
}

class WorldWebHangingTest : public WorldWebTest {
protected:
    WorldWebHangingTest() : WorldWebTest(hangingLoginCgi()) {}
};

TEST_F(WorldWebHangingTest, AHangingLoginCgiTimesOutAndAMissingMarkerEnds)
{
    HttpRequest request;
    request.url = "http://" + config.loginCgiHost + "/fcgi-bin/login2?platfrom_src=2";
    // One second keeps the test short. The request goes straight to the web client because the
    // limit is set on the request, and a timeout shows up as an empty body.
    request.timeoutSeconds = 1;
    EXPECT_EQ(QCoro::waitFor(web.httpRequest(request)), "");

    // Without the marker no version can be read, so the label is empty and the check ends the
    // program just as for a different version.
    EXPECT_FALSE(QCoro::waitFor(versionCheck.versionCheck()));
    EXPECT_EQ(view.latestVersionLine.get(), "");
    EXPECT_EQ(ended, 1);
}

sandbox::Scenario shortRememberMe()
{
    sandbox::Scenario scenario;
    // Two seconds is a compromise: the steps that expect the cookie to be accepted must finish
    // within it, and the test must wait it out at the end.
    scenario.rememberMeLifetime = std::chrono::seconds(2);
    return scenario;
}

class WorldWebRememberMeTest : public WorldWebTest {
protected:
    WorldWebRememberMeTest() : WorldWebTest(shortRememberMe()) {}

    // What a browser keeps when it is closed: the cookies with a lifetime, not the session's.
    void closeBrowser()
    {
        for (const std::string& key : web.cookies().cookieKeys()) {
            // A key consists of three parts separated by blanks, the last being the cookie's name.
            // For "a b remember" first is 1 and second is 3, which gives "a", "b" and "remember".
            const auto first = key.find(' ');
            const auto second = key.find(' ', first + 1);
            const std::string name = key.substr(second + 1);
            if (name != "remember") {
                web.cookies().removeCookie(key.substr(0, first), key.substr(first + 1, second - first - 1), name);
            }
        }
    }
    bool remembered()
    {
        for (const std::string& key : web.cookies().cookieKeys()) {
            // The leading blank makes sure that the whole name matches, not just the end of a
            // longer one.
            if (key.ends_with(" remember")) {
                return true;
            }
        }
        return false;
    }
    size_t timelineSays(const std::string& detail)
    {
        size_t count = 0;
        for (const auto& entry : world.timeline().entriesOf("signin")) {
            // Compares the whole detail, unlike fetchesOf(), so the texts in the tests must match
            // the timeline entries exactly.
            count += entry.detail == detail;
        }
        return count;
    }
};

TEST_F(WorldWebRememberMeTest, ARememberedSignInLandsAtOnceUntilItExpiresOrIsRefused)
{
    EXPECT_TRUE(shows(signInPage(), "下次自动登录"));
    // Without the box ticked nothing is remembered.
    signIn("10002", "demo");
    closeBrowser();
    EXPECT_FALSE(remembered());
    EXPECT_TRUE(shows(signInPage(), "登录奇林王国"));

    signIn("10001", "demo", true);
    EXPECT_EQ(timelineSays("remember-me issued"), 1u);
    ASSERT_EQ(world.state().rememberMeIssued().size(), 1u);
    const auto secrets = world.state().secretsIssued();
    // The cookie's value must also be on the world's list of issued secrets, so that a scan using
    // that list can look for it.
    EXPECT_NE(std::find(secrets.begin(), secrets.end(), world.state().rememberMeIssued()[0]), secrets.end());
    closeBrowser();
    ASSERT_TRUE(remembered());

    // The next visit of the sign-in page lands on the game page, signed in.
    EXPECT_TRUE(shows(signInPage(), "欢迎回来"));
    EXPECT_EQ(timelineSays("remember-me accepted"), 1u);
    QCoro::waitFor(loginCgi.loginCgi());
    EXPECT_EQ(session.accountNumber(), "10001");

    // Refused by the platform: the form again, and the cookie is gone.
    world.state().refuseRememberMe("10001");
    // Accepting the cookie has signed the browser in again. Dropping the session cookies leaves
    // the remember-me cookie alone to speak for the account when it is refused.
    closeBrowser();
    EXPECT_TRUE(shows(signInPage(), "登录奇林王国"));
    EXPECT_EQ(timelineSays("remember-me refused"), 1u);
    EXPECT_FALSE(remembered());

    // Expired: refused by the platform even from a browser that still sends it.
    signIn("10001", "demo", true);
    // From here on this string hides the fixture's method of the same name, so remembered() can no
    // longer be called in this test.
    const std::string remembered = world.state().rememberMeIssued().back();
    const auto visitWith = [&](const std::string& cookie) {
        // A fresh client with an empty jar, so the cookie travels only in the extra header. A jar
        // might drop it once expired, and then the refusal would not be the platform's.
        CurlWebClient browser(std::make_shared<CookieJar>());
        HttpRequest request;
        request.url = "http://" + config.signInHost + "/cgi-bin/login";
        request.extraHeaders = "Cookie: remember=" + cookie + "\r\n";
        return QCoro::waitFor(browser.httpRequest(request));
    };
    EXPECT_TRUE(shows(visitWith(remembered), "欢迎回来"));
    // 2100 ms is just over the lifetime of two seconds. The same value was accepted right before,
    // so only its age can explain the refusal.
    QTest::qWait(2100);
    EXPECT_TRUE(shows(visitWith(remembered), "登录奇林王国"));
}

TEST_F(WorldWebRememberMeTest, ALoginCgiRequestWithTwoAccountsCookiesIsAViolation)
{
    // One jar for two accounts: 10002's sign-in keeps 10001's remember-me cookie beside its own.
    signIn("10001", "demo", true);
    signIn("10002", "demo");
    // The request carries the session of 10002 together with the remember-me cookie of 10001. The
    // session decides who is signed in, and the mixture is put on record under 10002.
    QCoro::waitFor(loginCgi.loginCgi());
    EXPECT_EQ(session.accountNumber(), "10002");
    const auto violations = world.timeline().entriesOf("violation");
    ASSERT_EQ(violations.size(), 1u);
    EXPECT_EQ(violations[0].account, "10002");
    EXPECT_EQ(violations[0].detail, "login CGI request with the remember-me cookie of 10001");
}

} // namespace
} // namespace tavrel
