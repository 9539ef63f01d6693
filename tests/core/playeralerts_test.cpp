/*
 * Checks that alerts about a player's job reach the desktop, the other channels, or both. Two
 * recording fakes stand at the ends: one keeps title and text joined by a bar, the other keeps
 * each Notice whole. PlayerAlerts takes the desktop first, then a callback that names the account
 * for desktop titles, and optionally a sink with its own naming callback for notices.
 */
#include "core/gbk.h"
#include "core/playeralerts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tavrel {
namespace {

class Notes final : public DesktopNotifier {
public:
    void notify(const std::string& title, const std::string& text) override { shown.push_back(title + "|" + text); }
    std::vector<std::string> shown;
};

TEST(PlayerAlerts, NameTheAccountOnlyWhileThereIsMoreThanOne)
{
    Notes notes;
    std::string who;
    PlayerAlerts alerts(notes, [&who] { return who; });
    // An empty name leaves the title bare. The callback is asked again at each alert, so the name
    // set afterwards appears before the next title.
    alerts.jobStoppedByRule(gbk("定时停止：已完成 3 次战斗"));
    who = gbk("账号 10002");
    alerts.signInNeededAgain();
    EXPECT_EQ(notes.shown, (std::vector<std::string>{gbk("任务已按设定停止|定时停止：已完成 3 次战斗"),
                                                     gbk("账号 10002：需要重新登录|登录已经失效，请重新登录")}));
}

class Posted final : public NoticeSink {
public:
    void post(Notice notice) override { notices.push_back(std::move(notice)); }
    std::vector<Notice> notices;
};

TEST(PlayerAlerts, EachAlertReachesTheChannelsWithItsEventAndTheAccountWhileTheDesktopStaysAsItWas)
{
    Notes notes;
    Posted posted;
    // The naming callback for desktop titles may be empty: four of the cases below still show a
    // desktop notification.
    PlayerAlerts alerts(notes, {}, &posted, [] { return gbk("10001 小林"); });
    struct Case {
        std::function<void()> raise;
        NoticeEvent event;
        bool onDesktop;
    };
    const Case cases[] = {
        {[&] { alerts.jobStoppedByRule(gbk("到达等级 60")); }, NoticeEvent::RuleStop, true},
        {[&] { alerts.battlesRefusedAsTooFrequent(); }, NoticeEvent::ServerRefusal, true},
        {[&] { alerts.reconnectGaveUp(); }, NoticeEvent::ReconnectGaveUp, true},
        {[&] { alerts.signInNeededAgain(); }, NoticeEvent::SignInNeeded, true},
        {[&] { alerts.connectionLostFor(5); }, NoticeEvent::ConnectionLost, false},
        {[&] { alerts.serverNotAnswering(); }, NoticeEvent::ServerSilent, false},
        {[&] { alerts.routineDone(gbk("流程的 3 个步骤都已完成")); }, NoticeEvent::RoutineDone, false},
        {[&] { alerts.dailySummary(gbk("过去 24 小时：战斗 3 场")); }, NoticeEvent::DailySummary, false},
    };
    for (const Case& c : cases) {
        // The list grows from case to case, so the difference from this count tells whether this
        // one alert reached the desktop.
        const std::size_t shown = notes.shown.size();
        c.raise();
        ASSERT_FALSE(posted.notices.empty());
        EXPECT_EQ(posted.notices.back().event, c.event);
        EXPECT_EQ(posted.notices.back().account, gbk("10001 小林"));
        EXPECT_EQ(notes.shown.size() - shown, c.onDesktop ? 1u : 0u) << noticeEventCode(c.event);
    }
    EXPECT_EQ(posted.notices.size(), std::size(cases));
    // Index 4 is the fifth case, connectionLostFor(5), whose argument appears in the text as the
    // minutes.
    EXPECT_EQ(posted.notices[4].text, gbk("与游戏服务器的连接已中断超过 5 分钟"));
    // Any other desktop notification stays on the desktop.
    alerts.notify(gbk("标题"), gbk("内容"));
    EXPECT_EQ(posted.notices.size(), std::size(cases));
    // A sign-in needed at start names the account it is about.
    alerts.signInNeededFor("10002", gbk("需要在登录窗口登录"));
    // The number passed in takes the place of the name the callback would give.
    EXPECT_EQ(posted.notices.back().account, "10002");
    EXPECT_EQ(posted.notices.back().event, NoticeEvent::SignInNeeded);
}

} // namespace
} // namespace tavrel
