// The notification channels' post office on a virtual clock: what is gathered into one message, which
// channel gets it, and how a failed delivery is tried again and then logged once.
#include "app/notificationoutbox.h"
#include "core/gbk.h"
#include "support/virtualclock.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

namespace tavrel {
namespace {

using namespace std::chrono_literals;

// One call of the send hook, stamped with the virtual time at which it was made, so tests can
// check when a try happened as well as its content.
struct Sent {
    Milliseconds at;
    NoticeChannel channel;
    Notification notification;
};

class NotificationOutboxTest : public ::testing::Test {
protected:
    NotificationOutboxTest()
    {
        // Two channels are on with different event lists, so a rule's stop goes out twice and a
        // lost connection once. Mail stays off until a test turns it on.
        settings.webhook.on = true;
        settings.telegram.on = true;
        settings.telegram.events = {NoticeEvent::RuleStop};
        settings.mail.on = false;
    }

    // Builds the outbox on first use and hands back the same one afterwards. Its settings hook
    // returns the fixture's settings as they are at the time of the call, so a test can switch a
    // channel while a delivery is waiting.
    NotificationOutbox& outbox()
    {
        if (!m_outbox) {
            m_outbox = std::make_unique<NotificationOutbox>(
                clock, NotificationOutbox::Hooks{
                           .settings = [this] { return settings; },
                           .send = [this](const NotificationSettings&, NoticeChannel channel, Notification notification,
                                          std::stop_token) -> QCoro::Task<Delivery> {
                               // The try is recorded before its answer is chosen, so failed tries
                               // appear in sent too.
                               sent.push_back({clock.elapsed(), channel, notification});
                               std::deque<Delivery>& script = answers[channel];
                               Delivery answer{.delivered = true, .error = {}, .worthRetrying = false};
                               // Scripted answers are used up front to back, one per try on that
                               // channel. Once the script is empty the delivery succeeds: a script
                               // of one failure means the second try gets through.
                               if (!script.empty()) {
                                   answer = script.front();
                                   script.pop_front();
                               }
                               co_return answer;
                           },
                           .log = [this](const std::string& line) { logged.push_back(line); },
                           .timeText = [] { return std::string("2026-12-16 21:00:00"); }});
        }
        return *m_outbox;
    }

    static Notice notice(NoticeEvent event, const char* account, const char* title, const char* text)
    {
        return {.event = event, .account = gbk(account), .title = gbk(title), .text = gbk(text)};
    }

    test::VirtualClock clock;
    NotificationSettings settings;
    std::map<NoticeChannel, std::deque<Delivery>> answers;
    std::vector<Sent> sent;
    std::vector<std::string> logged;

private:
    // Declared last so that it is destroyed first: its hooks reach into the clock, settings,
    // answers and lists above, which must still exist while the outbox shuts down.
    std::unique_ptr<NotificationOutbox> m_outbox;
};

TEST_F(NotificationOutboxTest, EventsThatComeTogetherMakeOneMessageOnEachChannelThatCarriesThem)
{
    // This first post opens a gathering of ten seconds. The two posts at 3s join it without
    // prolonging it: 3s + 6s is still silent, and the next second brings the message at exactly
    // 10s.
    outbox().post(notice(NoticeEvent::ConnectionLost, "10001 小林", "连接中断", "已中断超过5分钟"));
    clock.advance(3s);
    outbox().post(notice(NoticeEvent::ConnectionLost, "10002 小王", "连接中断", "已中断超过5分钟"));
    outbox().post(notice(NoticeEvent::ConnectionLost, "10003", "连接中断", "已中断超过5分钟"));
    clock.advance(6s);
    EXPECT_TRUE(sent.empty()) << "still gathering";
    clock.advance(1s);

    // Telegram carries only stops by a rule; mail is off.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at, 10s);
    EXPECT_EQ(sent[0].channel, NoticeChannel::Webhook);
    // With several accounts the account field becomes their number. The shared title moves to the
    // event field, so each line needs only the account and its text.
    EXPECT_EQ(sent[0].notification.account, gbk("3 个账号"));
    EXPECT_EQ(sent[0].notification.event, gbk("连接中断"));
    EXPECT_EQ(sent[0].notification.text,
              gbk("10001 小林：已中断超过5分钟\n10002 小王：已中断超过5分钟\n10003：已中断超过5分钟"));
    EXPECT_EQ(sent[0].notification.time, "2026-12-16 21:00:00");

    // The next event starts a new gathering.
    outbox().post(notice(NoticeEvent::RuleStop, "10001 小林", "任务已按设定停止", "战斗次数达到 50"));
    // Posted at 10s, the stop is gathered alone until 20s and then goes to both webhook and
    // Telegram, which takes sent from one to three.
    clock.runUntilIdle();
    ASSERT_EQ(sent.size(), 3u);
    for (const Sent& one : {sent[1], sent[2]}) {
        EXPECT_EQ(one.at, 20s);
        EXPECT_EQ(one.notification.account, gbk("10001 小林"));
        EXPECT_EQ(one.notification.event, gbk("任务已按设定停止"));
        EXPECT_EQ(one.notification.text, gbk("战斗次数达到 50"));
    }
    EXPECT_TRUE(logged.empty());

    // Fifty accounts losing the connection together: one message listing them.
    for (int i = 0; i < 50; ++i) {
        outbox().post({.event = NoticeEvent::ConnectionLost,
                       .account = std::to_string(20000 + i),
                       .title = gbk("连接中断"),
                       .text = gbk("与游戏服务器的连接已中断超过一分钟")});
    }
    clock.runUntilIdle();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[3].notification.account, gbk("50 个账号"));
    // Fifty lines joined by line breaks hold 49 of them; a fiftieth would mean a trailing break.
    EXPECT_EQ(std::count(sent[3].notification.text.begin(), sent[3].notification.text.end(), '\n'), 49);
    EXPECT_EQ(sent[3].notification.text.rfind(gbk("20000："), 0), 0u);
}

TEST_F(NotificationOutboxTest, DifferentEventsOfOneAccountAreListedWithTheirTitles)
{
    // Called directly, without an outbox. One account with different titles is the reverse of the
    // case above: the account stays, the event field gives the number of notices, and each line
    // starts with its title.
    const Notification combined =
        combinedNotification({notice(NoticeEvent::ServerSilent, "10001", "服务器无响应", "两次战斗没有回音"),
                              notice(NoticeEvent::ReconnectGaveUp, "10001", "连接中断", "重新连接失败，已经放弃")},
                             "21:00");
    EXPECT_EQ(combined.account, "10001");
    EXPECT_EQ(combined.event, gbk("2 条通知"));
    EXPECT_EQ(combined.text, gbk("服务器无响应：两次战斗没有回音\n连接中断：重新连接失败，已经放弃"));
}

TEST_F(NotificationOutboxTest, AFailedDeliveryIsTriedThreeTimesOverTenMinutesThenLoggedOnce)
{
    // worthRetrying alone separates the two failures: the first is tried again later, the second
    // is final after one try.
    const Delivery down{.delivered = false, .error = gbk("无法连接到服务器"), .worthRetrying = true};
    const Delivery refused{.delivered = false, .error = gbk("HTTP 401：Unauthorized"), .worthRetrying = false};
    answers[NoticeChannel::Webhook] = {down, down, down};
    answers[NoticeChannel::Telegram] = {refused};
    settings.mail.on = true;
    answers[NoticeChannel::Mail] = {down};

    outbox().post(notice(NoticeEvent::RuleStop, "10001", "任务已按设定停止", "到达等级 60"));
    clock.runUntilIdle();

    std::map<NoticeChannel, std::vector<Milliseconds>> tries;
    for (const Sent& one : sent) {
        tries[one.channel].push_back(one.at);
    }
    // Both later tries are timed from the first one, not from each other: 10s, then 2 minutes and
    // 10 minutes after that.
    EXPECT_EQ(tries[NoticeChannel::Webhook], (std::vector<Milliseconds>{10s, 10s + 2min, 10s + 10min}));
    EXPECT_EQ(tries[NoticeChannel::Telegram], (std::vector<Milliseconds>{10s})) << "a refusal is not tried again";
    EXPECT_EQ(tries[NoticeChannel::Mail], (std::vector<Milliseconds>{10s, 10s + 2min})) << "the second try got through";
    // Lines appear when a delivery is finally lost: Telegram's at 10s, the webhook's only after
    // its third try, so it comes second and names the number of tries. Mail got through and leaves
    // no line.
    EXPECT_EQ(logged, (std::vector<std::string>{gbk("通知未能送达（Telegram）：HTTP 401：Unauthorized"),
                                                gbk("通知未能送达（Webhook）：无法连接到服务器（已尝试 3 次）")}));
    EXPECT_EQ(outbox().runningDeliveries(), 0u);
}

TEST_F(NotificationOutboxTest, AChannelTurnedOffBetweenTriesIsNotTriedAgainAndAnOutboxGoingWhileATryWaitsEndsCleanly)
{
    const Delivery down{.delivered = false, .error = gbk("无法连接到服务器"), .worthRetrying = true};
    answers[NoticeChannel::Webhook] = {down, down, down};
    outbox().post(notice(NoticeEvent::SignInNeeded, "10001", "需要重新登录", "登录已经失效，请重新登录"));
    clock.advance(10s);
    // The first try has failed and the next is pending. The channel's switch has to be looked at
    // again before that try, and dropping it this way is not logged as a failure.
    settings.webhook.on = false;
    clock.runUntilIdle();
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_TRUE(logged.empty());

    settings.webhook.on = true;
    outbox().post(notice(NoticeEvent::SignInNeeded, "10001", "需要重新登录", "登录已经失效，请重新登录"));
    clock.advance(10s);
    // The test ends with this delivery still suspended, so the fixture's teardown destroys an
    // outbox that has a try waiting.
    EXPECT_EQ(outbox().runningDeliveries(), 1u) << "waiting to try again";
    answers.clear();
}

TEST_F(NotificationOutboxTest, AtTheProgramsEndWhatIsGatheredGoesAtOnceAndNothingIsTriedAgain)
{
    const Delivery down{.delivered = false, .error = gbk("无法连接到服务器"), .worthRetrying = true};
    answers[NoticeChannel::Webhook] = {down, down};
    outbox().post(notice(NoticeEvent::SignInNeeded, "10001", "需要重新登录", "登录已经失效，请重新登录"));
    clock.advance(10s); // tried once, waiting to be tried again
    outbox().post(notice(NoticeEvent::RuleStop, "10002", "任务已按设定停止", "到达等级 60"));
    clock.advance(1s);
    ASSERT_EQ(sent.size(), 1u);

    // The rule's stop was posted at 10s and would have been gathered until 20s; finish sends it at
    // the current 11s. It takes the second scripted failure on the webhook, while Telegram has no
    // script and succeeds.
    outbox().finish();
    // The rule's stop went at once on both channels; the webhook failed and is not tried again.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].at, 11s);
    EXPECT_TRUE(outbox().settled());
    // First comes the older notice whose retry is given up, counted rather than named, then the
    // webhook's failure at the end. The latter has no number of tries, since it had just one.
    EXPECT_EQ(logged, (std::vector<std::string>{gbk("程序结束：1 条等待重试的通知未能送达"),
                                                gbk("通知未能送达（Webhook）：无法连接到服务器")}));
    // Whatever comes now goes at once too.
    outbox().post(notice(NoticeEvent::RuleStop, "10003", "任务已按设定停止", "到达等级 61"));
    // Three before plus one on each of the two channels, with no step of the clock in between.
    EXPECT_EQ(sent.size(), 5u);
}

} // namespace
} // namespace tavrel
