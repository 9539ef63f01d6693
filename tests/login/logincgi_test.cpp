/*
 * Runs the login request against canned replies and checks what ends up in the session. The fake
 * web client returns the body stored for the exact address, so the reply alone steers the outcome.
 * A first login replaces the credentials whatever comes back, and without an account it shows a
 * message and calls the end callback. A renewal reports its outcome as a value and leaves the old
 * credentials in place when it fails.
 */
#include "login/logincgi.h"
#include "support/virtualclock.h"

#include "core/gbk.h"
#include "fakewebclient.h"
#include "support/fakeoutput.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrel {
namespace {

const std::string kCgi = "http://login.example.com/fcgi-bin/login2?platfrom_src=2";
const std::string kKey = std::string(60, 'K') + "abcd";

class LoginCgiTest : public ::testing::Test {
protected:
    LoginCgiTest()
        : loginCgi(config, session, clock, web, output, [this] {
              // Notes how many messages were out when the end was called, which lets a test prove
              // that the player was told first.
              ++ended;
              messagesBeforeEnd = output.messages.size();
          })
    {
        config.loginCgiHost = "login.example.com";
    }

    void run(const std::string& reply)
    {
        web.bodies[kCgi] = reply;
        QCoro::waitFor(loginCgi.loginCgi());
    }

    Config config;
    Session session;
    test::VirtualClock clock;
    test::FakeWebClient web;
    test::FakeOutput output;
    int ended = 0;
    size_t messagesBeforeEnd = 0;
    // Declared last because it is built from the members above, which have to exist before it and
    // outlive it.
    LoginCgi loginCgi;
};

TEST_F(LoginCgiTest, AGoodReplyFillsTheCredentials)
{
    run("ret=0&angel_uin=10001&angel_key=" + kKey + "&skey=@x9&more=1");
    EXPECT_EQ(web.requested, std::vector<std::string>{kCgi});
    EXPECT_EQ(session.accountNumber(), "10001");
    EXPECT_EQ(session.gameKey(), kKey);
    EXPECT_EQ(session.accountQuery(), "&angel_uin=10001&angel_key=" + kKey);
    EXPECT_TRUE(output.messages.empty());
    EXPECT_EQ(ended, 0);
}

TEST_F(LoginCgiTest, AReplyWithoutSkeyKeepsTheAccountOnly)
{
    // With no skey after it the key is not accepted: key and query stay empty although the reply
    // holds all 64 characters.
    run("&angel_uin=10001&angel_key=" + kKey);
    EXPECT_EQ(session.accountNumber(), "10001");
    EXPECT_EQ(session.gameKey(), "");
    EXPECT_EQ(session.accountQuery(), "&angel_uin=");
    EXPECT_EQ(ended, 0);
}

TEST_F(LoginCgiTest, NoAccountTellsThePlayerAndEnds)
{
    // An empty body, the two fields in swapped order and a page without fields all count as no
    // account. The order of the fields matters.
    for (const std::string& reply :
         {std::string(), "&angel_key=" + kKey + "&angel_uin=10001&skey=s", std::string("<html>busy</html>")}) {
        session.setCredentials({"old", "oldkey", "oldquery"});
        output.messages.clear();
        ended = 0;
        run(reply);
        EXPECT_EQ(session.accountNumber(), "") << reply;
        ASSERT_EQ(output.messages.size(), 1u) << reply;
        EXPECT_EQ(output.messages[0].text, gbk("当前时间奇林还未开启或您的网络不稳定,"));
        EXPECT_EQ(output.messages[0].caption, gbk("信息："));
        EXPECT_EQ(ended, 1);
        EXPECT_EQ(messagesBeforeEnd, 1u);
    }
    // Every field is replaced, even by empty text.
    EXPECT_EQ(session.gameKey(), "");
    EXPECT_EQ(session.accountQuery(), "&angel_uin=");
}

TEST_F(LoginCgiTest, ARenewalNeverEndsTheProgramAndKeepsTheCredentialsItCouldNotReplace)
{
    struct Case {
        std::string reply;
        LoginCgi::Renewal renewal;
        std::string account; // afterwards
    };
    // An empty body means Unreachable; a reply from which no account and key can be taken means
    // Keyless.
    const Case cases[] = {
        {"&angel_uin=10002&angel_key=" + kKey + "&skey=s", LoginCgi::Renewal::Renewed, "10002"},
        {"ret=-1&msg=not signed in", LoginCgi::Renewal::Keyless, "old"},
        {"&angel_key=" + kKey + "&angel_uin=10002&skey=s", LoginCgi::Renewal::Keyless, "old"},
        {std::string(), LoginCgi::Renewal::Unreachable, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        session.setCredentials({"old", "oldkey", "oldquery"});
        web.bodies[kCgi] = c.reply;
        EXPECT_EQ(QCoro::waitFor(loginCgi.renew()), c.renewal);
        EXPECT_EQ(session.accountNumber(), c.account);
        EXPECT_EQ(session.gameKey(), c.account == "old" ? "oldkey" : kKey);
    }
    EXPECT_TRUE(output.messages.empty());
    EXPECT_EQ(ended, 0);
}

} // namespace
} // namespace tavrel
