// The notification senders against the built-in world's webhook, Bot API and mail server.

#include "web/notificationsender.h"

#include "core/gbk.h"
#include "core/jobscope.h"
#include "sandbox/world.h"

#include "httptestserver.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tavrel {
namespace {

using namespace std::chrono_literals;
using sandbox::EndpointMode;
using sandbox::NotificationEndpoint;
using sandbox::World;

// Bounds how long a case with a silent endpoint waits, so those cases end after about a second
// each instead of hanging.
constexpr auto kDeadline = 1s;

// Literals in this file are UTF-8 and `gbk` converts them to what a Notification holds. The text
// carries a line break, quotes and a backslash so that JSON escaping is exercised. The time is
// plain ASCII and needs no conversion.
Notification sample()
{
    return {gbk("10001 小林"), gbk("需要重新登录，自动登录失败"), gbk("第一行\n\"第二行\"\\结束"), "2026-12-16 08:00"};
}

// The JSON keys differ from the placeholder names, and each placeholder stands inside quotes
// because the values are filled in as escaped string content.
WebhookChannel hookOf(World& world)
{
    return {world.notificationAddresses().webhook,
            R"({"who":"{account}","what":"{event}","text":"{text}","at":"{time}"})"};
}

// The same hook over HTTPS, its certificate signed by its own key.
WebhookChannel secureHookOf(World& world)
{
    // Only the address differs from the hook that delivers, so a failure here comes from the
    // connection and not from the template.
    WebhookChannel hook = hookOf(world);
    hook.address = world.notificationAddresses().secureWebhook;
    return hook;
}

TelegramChannel botOf(World& world)
{
    const auto addresses = world.notificationAddresses();
    return {addresses.telegramApiBase, addresses.botToken, addresses.chatId};
}

// `Tls::None` is the mode that delivers here: asked for STARTTLS, the world's mail server answers
// 454, as a case below shows.
MailChannel mailOf(World& world)
{
    const auto addresses = world.notificationAddresses();
    return {addresses.mailServer,   addresses.mailPort,   MailChannel::Tls::None, addresses.mailUser,
            addresses.mailPassword, "tavrel@player.test", {"player@player.test"}};
}

// Every secret of the world's channels, none of which an error text may hold.
std::vector<std::string> secretsOf(World& world)
{
    // The hook key is listed by itself as well as inside the addresses, so an error quoting only
    // part of the address is caught too. Entries must not be empty, since searching for an empty
    // string succeeds at position 0 and would fail the check for every error.
    const auto addresses = world.notificationAddresses();
    return {addresses.webhook, addresses.secureWebhook, sandbox::NotificationEndpoints::kHookKey, addresses.botToken,
            addresses.mailPassword};
}

// Delivery errors are GBK, while the expected literals and the test output are UTF-8.
std::string utf8(const std::string& gbkText)
{
    return gbkToUtf8(gbkText);
}

// GoogleTest builds a new fixture for each test, so scenario changes and received messages don't
// carry over. The world is declared before the sender and is therefore destroyed after it.
class NotificationSenderTest : public ::testing::Test {
protected:
    // `waitFor` runs the event loop until the coroutine finishes, which lets the tests call it
    // like a blocking function. The empty last argument stands where a stop token goes, so nothing
    // can cancel these sends.
    template <class Channel> Delivery send(const Channel& channel, const Notification& notification = sample())
    {
        return QCoro::waitFor(sender.send(channel, notification, {}));
    }

    World world;
    NotificationSender sender{kDeadline};
};

TEST_F(NotificationSenderTest, EachChannelDeliversTheExactTextToTheWorld)
{
    ASSERT_TRUE(world.running());
    // A braced list is evaluated from left to right and each send finishes before the next begins.
    // The indexes 0, 1 and 2 into the received messages below depend on this order.
    for (const Delivery& delivery : {send(hookOf(world)), send(botOf(world)), send(mailOf(world))}) {
        EXPECT_TRUE(delivery.delivered) << utf8(delivery.error);
        EXPECT_EQ(delivery.error, "");
    }

    const auto received = world.state().receivedNotifications();
    // An ASSERT, because the lines below index three entries and would read past the end of a
    // shorter list.
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].kind, "webhook");
    EXPECT_EQ(received[0].to, std::string("/hooks/") + sandbox::NotificationEndpoints::kHookKey);
    // In a raw string `\n` is a backslash and an n, so this expects the JSON escapes as they
    // travel in the request body.
    EXPECT_EQ(received[0].text, R"({"who":"10001 小林","what":"需要重新登录，自动登录失败",)"
                                R"("text":"第一行\n\"第二行\"\\结束","at":"2026-12-16 08:00"})");
    EXPECT_EQ(received[1].kind, "telegram");
    EXPECT_EQ(received[1].to, world.notificationAddresses().chatId);
    // Here `\n` is a real line break: the bot message is plain text, with account and event on the
    // first line, then the text, then the time.
    EXPECT_EQ(received[1].text, "10001 小林 需要重新登录，自动登录失败\n第一行\n\"第二行\"\\结束\n2026-12-16 08:00");
    EXPECT_EQ(received[2].kind, "mail");
    EXPECT_EQ(received[2].to, "player@player.test");
    // Longer than one encoded word: folded, and read back whole.
    EXPECT_EQ(received[2].subject, "10001 小林 需要重新登录，自动登录失败");
    // Account and event appear in the subject only; the body holds the text, an empty line and the
    // time.
    EXPECT_EQ(received[2].text, "第一行\n\"第二行\"\\结束\n\n2026-12-16 08:00");
    // The line breaks around each entry pin it to a whole header line. The entry `?=\r\n
    // =?UTF-8?B?` is a fold between two encoded words. The subject is 52 bytes of UTF-8, which is
    // 72 characters in Base64 and 84 with the 12 characters of wrapping, over the 75 that one
    // encoded word may have.
    for (const char* line :
         {"\r\nFrom: tavrel@player.test\r\n", "\r\nTo: player@player.test\r\n", "\r\nSubject: =?UTF-8?B?",
          "?=\r\n =?UTF-8?B?", "\r\nMIME-Version: 1.0\r\n", "\r\nContent-Type: text/plain; charset=UTF-8\r\n"}) {
        EXPECT_NE(received[2].raw.find(line), std::string::npos) << line;
    }
    // One timeline entry for each kind also shows that no channel sent its message twice.
    for (const char* kind : {"webhook", "telegram", "mail"}) {
        EXPECT_EQ(world.timeline().entriesOf(kind).size(), 1u) << kind;
    }
}

// Each row puts a new world into one failing state, sends through one channel and checks three
// things: how the error begins, whether a retry is worthwhile, and that no secret shows up in the
// text.
TEST_F(NotificationSenderTest, EveryFailureSaysWhyAndWhetherToTryAgainWithoutASecret)
{
    struct Case {
        const char* name;
        std::function<void(World&)> arrange;
        // Exactly one of `mail`, `hook` and `bot` is set in a row. An empty `std::function` tests
        // as false, which is how the loop picks the channel; a row with none set would throw when
        // `bot` is called.
        std::function<MailChannel(World&)> mail; // the channel sent to, one of the three
        std::function<WebhookChannel(World&)> hook;
        std::function<TelegramChannel(World&)> bot;
        // Only the beginning is compared, so a row can leave out the tail, as the network errors
        // do.
        std::string error; // how the error begins (UTF-8)
        bool worthRetrying;
    };
    const auto asIs = [](World&) {};
    // The member pointer selects which endpoint's mode changes. The returned lambda captures both
    // arguments by value because it runs later, when this call's parameters no longer exist.
    const auto set = [](EndpointMode sandbox::NotificationModes::*endpoint, EndpointMode to) {
        return [endpoint, to](World& w) {
            w.state().updateScenario([&](sandbox::Scenario& s) { s.notifications.*endpoint = to; });
        };
    };
    const auto down = [](NotificationEndpoint endpoint) { return [endpoint](World& w) { w.takeDown(endpoint); }; };
    // The 1 is `kDeadline` in seconds, so the two must change together.
    const std::string late = "服务器在 1 秒内没有回答";
    // A certificate nobody vouches for stays so: a configuration or someone in between, not the weather.
    const std::string untrusted = "服务器的证书没有通过验证：SSL certificate problem: self-signed certificate";
    // Unreachable or silent servers, HTTP 500 and SMTP 451 are worth retrying; refusals of the
    // address, account, chat or certificate are not. The first digit of an SMTP reply doesn't
    // settle it: 451 is retried, but 454 to a STARTTLS request is not.
    const Case cases[] = {
        {"hook down", down(NotificationEndpoint::Webhook), {}, hookOf, {}, "网络错误：", true},
        {"hook error",
         set(&sandbox::NotificationModes::webhook, EndpointMode::Error),
         {},
         hookOf,
         {},
         "HTTP 500：the hook is having trouble, try again later",
         true},
        {"hook silent", set(&sandbox::NotificationModes::webhook, EndpointMode::Silent), {}, hookOf, {}, late, true},
        {"hook unknown",
         asIs,
         {},
         [](World& w) {
             WebhookChannel hook = hookOf(w);
             // Appending keeps the real key inside the wrong address, so the secret check still
             // notices if the error quotes it.
             hook.address += "-old";
             return hook;
         },
         {},
         "HTTP 404：no such hook",
         false},
        {"hook with a self-signed certificate", asIs, {}, secureHookOf, {}, untrusted, false},
        {"bot down", down(NotificationEndpoint::Telegram), {}, {}, botOf, "网络错误：", true},
        {"bot error",
         set(&sandbox::NotificationModes::telegram, EndpointMode::Error),
         {},
         {},
         botOf,
         "Telegram 500：Internal Server Error: restart required",
         true},
        {"bot silent", set(&sandbox::NotificationModes::telegram, EndpointMode::Silent), {}, {}, botOf, late, true},
        {"bot wrong token",
         asIs,
         {},
         {},
         [](World& w) {
             TelegramChannel bot = botOf(w);
             // This token isn't among the world's own secrets, so the loop below adds it to the
             // list by hand, as it does with the wrong mail password.
             bot.botToken = "777001:revoked";
             return bot;
         },
         "Telegram 401：Unauthorized",
         false},
        {"bot unknown chat",
         asIs,
         {},
         {},
         [](World& w) {
             TelegramChannel bot = botOf(w);
             bot.chatId = "-1001";
             return bot;
         },
         "Telegram 400：Bad Request: chat not found",
         false},
        {"bot behind a self-signed certificate",
         asIs,
         {},
         {},
         [](World& w) {
             TelegramChannel bot = botOf(w);
             const std::string hook = w.notificationAddresses().secureWebhook;
             // Keeps what comes before `/hooks/`, that is the scheme, host and port. It doesn't
             // matter that a webhook and not a Bot API listens there, because the certificate is
             // rejected before any request is answered.
             bot.apiBase = hook.substr(0, hook.find("/hooks/"));
             return bot;
         },
         untrusted,
         false},
        {"mail down", down(NotificationEndpoint::Mail), mailOf, {}, {}, "网络错误：", true},
        {"mail error",
         set(&sandbox::NotificationModes::mail, EndpointMode::Error),
         mailOf,
         {},
         {},
         "邮件服务器回答：451 4.3.0 Temporarily unable to accept mail",
         true},
        {"mail silent", set(&sandbox::NotificationModes::mail, EndpointMode::Silent), mailOf, {}, {}, late, true},
        {"mail wrong password",
         asIs,
         [](World& w) {
             MailChannel mail = mailOf(w);
             mail.password = "world-mail-password-old";
             return mail;
         },
         {},
         {},
         "邮件服务器回答：535 5.7.8 Authentication credentials invalid",
         false},
        {"mail without sign-in",
         asIs,
         [](World& w) {
             // Both fields are cleared, since a user without a password is refused by the settings
             // check and would never reach the server.
             MailChannel mail = mailOf(w);
             mail.user.clear();
             mail.password.clear();
             return mail;
         },
         {},
         {},
         "邮件服务器回答：530 5.7.0 Authentication required",
         false},
        {"mail server without TLS",
         asIs,
         [](World& w) {
             MailChannel mail = mailOf(w);
             mail.tls = MailChannel::Tls::StartTls;
             return mail;
         },
         {},
         {},
         "邮件服务器回答：454 4.7.0 TLS not available",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each row keeps a taken down endpoint or a changed mode from affecting
        // the next row, and starts with no received messages. The sender is the fixture's and is
        // shared by all rows.
        World fresh;
        c.arrange(fresh);
        const Delivery delivery = c.mail ? send(c.mail(fresh)) : c.hook ? send(c.hook(fresh)) : send(c.bot(fresh));
        EXPECT_FALSE(delivery.delivered);
        EXPECT_TRUE(utf8(delivery.error).starts_with(c.error)) << utf8(delivery.error);
        EXPECT_EQ(delivery.worthRetrying, c.worthRetrying);
        // Includes the replaced credentials, which `secretsOf` can't know because they exist only
        // in the changed channels.
        std::vector<std::string> secrets = secretsOf(fresh);
        secrets.push_back("777001:revoked");
        secrets.push_back("world-mail-password-old");
        for (const std::string& secret : secrets) {
            EXPECT_EQ(delivery.error.find(secret), std::string::npos) << secret;
        }
        // A failed send must not be recorded as received, even where the server was reached and
        // only stayed silent or answered with an error.
        EXPECT_TRUE(fresh.state().receivedNotifications().empty());
    }
}

TEST_F(NotificationSenderTest, AServerThatQuotesTheSecretIsMasked)
{
    // Answers every POST with a 403 whose description repeats the request path, so the key or
    // token in the address comes back in the server's own words. The JSON has the fields of a Bot
    // API error, and the hook's error takes its `description` too.
    test::HttpTestServer echo([](httplib::Server& s, test::HttpTestServer&) {
        s.Post(R"(/.*)", [](const httplib::Request& request, httplib::Response& response) {
            response.status = 403;
            response.set_content(R"({"ok":false,"error_code":403,"description":"forbidden: )" + request.path + "\"}",
                                 "application/json");
        });
    });
    const Delivery hook = send(WebhookChannel{echo.base() + "/hooks/s3cret-key", R"({"t":"{text}"})"});
    // For a hook the whole path is masked: `/hooks/s3cret-key` becomes `***`.
    EXPECT_EQ(hook.error, gbk("HTTP 403：forbidden: ***"));
    const Delivery bot = send(TelegramChannel{echo.base(), "123:s3cret-token", "42"});
    EXPECT_EQ(bot.error, gbk("Telegram 403：forbidden: /bot***/sendMessage"));
    EXPECT_FALSE(hook.worthRetrying || bot.worthRetrying);
}

TEST_F(NotificationSenderTest, AStopEndsTheWaitAtOnceAndTheTransferSoonAfter)
{
    // A silent endpoint keeps the request open, so the send is still waiting when the stop
    // arrives.
    world.state().updateScenario([](sandbox::Scenario& s) { s.notifications.telegram = EndpointMode::Silent; });
    // A deadline of one minute is far beyond the waits below, so a timeout can't be what ends the
    // send.
    NotificationSender patient(1min);
    RealClock clock;
    JobScope jobs(clock);
    std::stop_source stop;
    std::string outcome;
    jobs.run([&]() -> QCoro::Task<> {
        try {
            co_await patient.send(botOf(world), sample(), stop.get_token());
            outcome = "answered";
        } catch (const JobCancelled&) {
            outcome = "cancelled";
        }
    }());
    // Runs the event loop long enough for the transfer to get under way before it is counted.
    QTest::qWait(200);
    EXPECT_EQ(patient.runningTransfers(), 1u);
    stop.request_stop();
    // No event loop runs between the stop and this check, so the waiting coroutine must be resumed
    // and finish inside `request_stop` itself.
    EXPECT_EQ(outcome, "cancelled");
    // The transfer may wind down later than the wait, so its end is polled for up to five seconds
    // while events are processed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return patient.runningTransfers() == 0; }, 5000));
}

TEST_F(NotificationSenderTest, LongMessagesAreCutToWhatTheChannelCarries)
{
    Notification longOne = sample();
    // 3001 characters lie between the two limits. The bot message comes to 22 + 1 + 3001 + 1 + 16
    // = 3041 characters, below 4096, and goes out whole, while the hook's text is cut.
    longOne.text = gbk(std::string(3000, 'x') + "尾");
    ASSERT_TRUE(send(botOf(world), longOne).delivered); // the world refuses more than 4096 characters
    ASSERT_TRUE(send(hookOf(world), longOne).delivered);
    longOne.text = std::string(5000, 'y');
    ASSERT_TRUE(send(botOf(world), longOne).delivered);

    const auto received = world.state().receivedNotifications();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_TRUE(received[0].text.ends_with(std::string(3000, 'x') + "尾\n2026-12-16 08:00"));
    const QString hookText = QJsonDocument::fromJson(QByteArray::fromStdString(received[1].text))["text"].toString();
    // The hook's text is cut to 2000 characters including the ellipsis. Parsing the body first
    // shows that the cut left valid JSON.
    EXPECT_EQ(hookText, QString(1999, QChar('x')) + QString::fromUtf8("…"));
    const QString botText = QString::fromStdString(received[2].text);
    // The limit applies to the whole bot message: 22 characters of account and event, a line
    // break, 4072 of the 5000 y and the ellipsis make 4096. The time at the end is lost with the
    // rest. `size` counts UTF-16 units, which equal characters for this text.
    EXPECT_EQ(botText.size(), 4096);
    EXPECT_TRUE(botText.endsWith(QString::fromUtf8("y…")));
}

TEST(NotificationTextTest, TextsAreCutOnWholeCharactersWithAnEllipsis)
{
    struct Case {
        std::string text;
        std::size_t max;
        std::string cut;
    };
    // The limit counts characters, not bytes, and the ellipsis takes one of them: `abcd` with 3
    // keeps two letters, while `中文字符` with 4 fits as it is. Chinese characters take two bytes in
    // GBK, so a cut by bytes could split one.
    const Case cases[] = {
        {"abc", 3, "abc"},        {"abcd", 3, "ab…"}, {"中文字符", 4, "中文字符"},
        {"中文字符", 3, "中文…"}, {"a中文", 2, "a…"}, {"", 1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cutText(gbk(c.text), c.max), gbk(c.cut)) << c.text << " " << c.max;
    }
}

TEST(NotificationTextTest, TheTemplateTakesItsFourValuesEscapedAndKeepsEverythingElse)
{
    const Notification n{gbk("小林"), "a\"b", gbk("行一\n行二\t\x01"), "08:00"};
    EXPECT_EQ(webhookBody(R"({"a":"{account}","e":"{event}","t":"{text}","at":"{time}","x":"{time"})", n),
              R"({"a":"小林","e":"a\"b","t":"行一\n行二\t\u0001","at":"08:00","x":"{time"})");
    // The template is GBK too, so its own Chinese key and text must be converted along with the
    // value.
    EXPECT_EQ(webhookBody(gbk(R"({"标题":"通知：{event}"})"), n), R"({"标题":"通知：a\"b"})");
}

TEST(NotificationTextTest, SettingsThatCannotWorkAreRefusedWithTheReason)
{
    const WebhookChannel hook{"https://hooks.example.com/services/T0/B0/x", R"({"text":"{event}: {text}"})"};
    const TelegramChannel bot{"https://api.telegram.org", "123456:ABC-def_G", "-1001234"};
    const MailChannel mail{"smtp.example.com",
                           587,
                           MailChannel::Tls::StartTls,
                           "me@example.com",
                           "pw",
                           "me@example.com",
                           {"me@example.com", "you@example.org"}};
    // The unchanged channels must pass first; otherwise a refusal below could not be put down to
    // the one field changed.
    EXPECT_EQ(checkWebhook(hook), std::nullopt);
    EXPECT_EQ(checkTelegram(bot), std::nullopt);
    EXPECT_EQ(checkMail(mail), std::nullopt);

    struct Case {
        const char* name;
        std::optional<std::string> reason;
        const char* expected; // a part of the reason (UTF-8)
    };
    // Works on a copy of the valid channel, so every row starts from good settings and `hook`
    // stays intact for the next. The two helpers below do the same.
    const auto hookWith = [&](std::function<void(WebhookChannel&)> change) {
        WebhookChannel changed = hook;
        change(changed);
        return checkWebhook(changed);
    };
    const auto botWith = [&](std::function<void(TelegramChannel&)> change) {
        TelegramChannel changed = bot;
        change(changed);
        return checkTelegram(changed);
    };
    const auto mailWith = [&](std::function<void(MailChannel&)> change) {
        MailChannel changed = mail;
        change(changed);
        return checkMail(changed);
    };
    // The reasons are computed while this table is built. The port rows sit just outside the range
    // at 0 and 65536. A placeholder outside quotes is refused because the template is then no
    // JSON. The last row holds a line break, which in a mail would end the recipient's header and
    // begin another.
    const Case cases[] = {
        {"ftp", hookWith([](auto& c) { c.address = "ftp://example.com/hook"; }), "http:// 或 https://"},
        {"no host", hookWith([](auto& c) { c.address = "https:///hook"; }), "主机名"},
        {"port 0", hookWith([](auto& c) { c.address = "http://example.com:0/hook"; }), "1 到 65535"},
        {"port 65536", hookWith([](auto& c) { c.address = "http://example.com:65536/"; }), "1 到 65535"},
        {"space", hookWith([](auto& c) { c.address = "https://example.com/a b"; }), "空格"},
        {"no template", hookWith([](auto& c) { c.bodyTemplate.clear(); }), "请填写消息模板"},
        {"unknown placeholder", hookWith([](auto& c) { c.bodyTemplate = R"({"t":"{message}"})"; }), "{message} 不认识"},
        {"placeholder outside quotes", hookWith([](auto& c) { c.bodyTemplate = R"({"t":{text}})"; }),
         "不是有效的 JSON"},
        {"not JSON", hookWith([](auto& c) { c.bodyTemplate = "{text}"; }), "不是有效的 JSON"},
        {"api base", botWith([](auto& c) { c.apiBase = "api.telegram.org"; }), "http:// 或 https://"},
        {"no token", botWith([](auto& c) { c.botToken.clear(); }), "请填写机器人令牌"},
        {"token with a slash", botWith([](auto& c) { c.botToken = "123/456"; }), "机器人令牌只能"},
        {"no chat", botWith([](auto& c) { c.chatId.clear(); }), "请填写聊天 ID"},
        {"chat name", botWith([](auto& c) { c.chatId = "my group"; }), "聊天 ID 应是"},
        {"no server", mailWith([](auto& c) { c.server.clear(); }), "请填写邮件服务器"},
        {"server with scheme", mailWith([](auto& c) { c.server = "smtp://smtp.example.com"; }), "只写主机名"},
        {"port 0", mailWith([](auto& c) { c.port = 0; }), "1 到 65535"},
        {"port 65536", mailWith([](auto& c) { c.port = 65536; }), "1 到 65535"},
        {"user without password", mailWith([](auto& c) { c.password.clear(); }), "填写密码"},
        {"sender", mailWith([](auto& c) { c.sender = "me"; }), "发件人“me”不是"},
        {"sender with a name", mailWith([](auto& c) { c.sender = "Me <me@example.com>"; }), "发件人"},
        {"no recipients", mailWith([](auto& c) { c.recipients.clear(); }), "至少填写一个收件人"},
        {"recipient", mailWith([](auto& c) { c.recipients.push_back("you@localhost"); }), "收件人“you@localhost”"},
        {"header in a recipient", mailWith([](auto& c) { c.recipients = {"a@example.com\r\nBcc: b@example.com"}; }),
         "收件人"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must stop here when there is no reason, because the next line dereferences it.
        ASSERT_TRUE(c.reason.has_value());
        EXPECT_NE(gbkToUtf8(*c.reason).find(c.expected), std::string::npos) << gbkToUtf8(*c.reason);
    }
}

// All endpoints are up and each channel has one bad setting, so the empty list at the end shows
// that the refusal came before sending. Such a failure isn't worth retrying, as the same settings
// would be refused again.
TEST_F(NotificationSenderTest, BadSettingsAreRefusedBeforeAnythingIsSent)
{
    WebhookChannel hook = hookOf(world);
    hook.bodyTemplate = R"({"t":"{message}"})";
    TelegramChannel bot = botOf(world);
    bot.chatId.clear();
    MailChannel mail = mailOf(world);
    mail.recipients = {"nobody"};
    for (const Delivery& delivery : {send(hook), send(bot), send(mail)}) {
        EXPECT_FALSE(delivery.delivered);
        EXPECT_FALSE(delivery.worthRetrying);
        EXPECT_FALSE(delivery.error.empty());
    }
    EXPECT_TRUE(world.state().receivedNotifications().empty());
}

TEST(NotificationTextTest, PlainAddressesAreMarkedUnencrypted)
{
    EXPECT_TRUE(unencrypted("http://hooks.example.com/x"));
    // The scheme is recognised in upper case as well.
    EXPECT_TRUE(unencrypted("HTTP://hooks.example.com/x"));
    EXPECT_FALSE(unencrypted("https://hooks.example.com/x"));
    MailChannel mail;
    // STARTTLS counts as encrypted although such a connection begins in plain text; only `None` is
    // marked. The other mail fields stay at their defaults because just the mode matters here.
    for (const auto& [tls, plain] :
         {std::pair{MailChannel::Tls::None, true}, std::pair{MailChannel::Tls::StartTls, false},
          std::pair{MailChannel::Tls::Implicit, false}}) {
        mail.tls = tls;
        EXPECT_EQ(unencrypted(mail), plain);
    }
}

} // namespace
} // namespace tavrel
