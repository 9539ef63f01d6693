/*
 * Gives each event its GBK texts and passes them on: notify() reaches the desktop, post() the
 * channels and raise() both. The desktop title carries the name from m_who as a prefix, while the
 * channels get the bare title with the account in a field of its own. Both name functions are
 * asked again for each alert, so a changed name shows at once.
 */
#include "core/playeralerts.h"

#include "core/gbk.h"

namespace tavrel {

PlayerAlerts::PlayerAlerts(DesktopNotifier& notifier, Who who, NoticeSink* channels, Who account)
    : m_notifier(notifier), m_who(std::move(who)), m_channels(channels), m_account(std::move(account))
{
}

void PlayerAlerts::jobStoppedByRule(const std::string& rule)
{
    raise(NoticeEvent::RuleStop, gbk("任务已按设定停止"), rule);
}

void PlayerAlerts::battlesRefusedAsTooFrequent()
{
    raise(NoticeEvent::ServerRefusal, gbk("战斗被拒绝"), gbk("服务器认为战斗过于频繁，战斗任务已经停止"));
}

void PlayerAlerts::connectionLostFor(int minutes)
{
    // The number has spaces around it, the one-minute wording has none: 5 gives "超过 5 分钟", 1 gives
    // "超过一分钟".
    const std::string lasted = minutes == 1 ? gbk("一分钟") : " " + std::to_string(minutes) + gbk(" 分钟");
    post(NoticeEvent::ConnectionLost, account(), gbk("连接中断"), gbk("与游戏服务器的连接已中断超过") + lasted);
}

void PlayerAlerts::serverNotAnswering()
{
    post(NoticeEvent::ServerSilent, account(), gbk("服务器无响应"), gbk("游戏服务器不再回应战斗，正在重新连接"));
}

void PlayerAlerts::reconnectGaveUp()
{
    raise(NoticeEvent::ReconnectGaveUp, gbk("连接中断"), gbk("重新连接游戏服务器失败，已经放弃"));
}

void PlayerAlerts::signInNeededAgain()
{
    raise(NoticeEvent::SignInNeeded, gbk("需要重新登录"), gbk("登录已经失效，请重新登录"));
}

void PlayerAlerts::signInNeededFor(const std::string& account, const std::string& why)
{
    // The account is a parameter because it need not be the one m_account reports; the desktop
    // shows it in the title, the channels in their account field.
    const std::string title = gbk("账号 ") + account + gbk("：需要登录");
    notify(title, why);
    post(NoticeEvent::SignInNeeded, account, gbk("需要登录"), why);
}

void PlayerAlerts::routineDone(const std::string& text)
{
    post(NoticeEvent::RoutineDone, account(), gbk("流程完成"), text);
}

void PlayerAlerts::dailySummary(const std::string& text)
{
    post(NoticeEvent::DailySummary, account(), gbk("每日汇总"), text);
}

void PlayerAlerts::notify(const std::string& title, const std::string& text)
{
    const std::string who = m_who ? m_who() : std::string();
    // An empty name leaves out the colon too.
    const std::string named = who.empty() ? title : who + gbk("：") + title;
    emit raised(named, text);
    m_notifier.notify(named, text);
}

void PlayerAlerts::raise(NoticeEvent event, const std::string& title, const std::string& text)
{
    notify(title, text);
    post(event, account(), title, text);
}

std::string PlayerAlerts::account() const
{
    return m_account ? m_account() : std::string();
}

void PlayerAlerts::post(NoticeEvent event, const std::string& account, const std::string& title,
                        const std::string& text)
{
    if (m_channels != nullptr) {
        m_channels->post({.event = event, .account = account, .title = title, .text = text});
    }
}

} // namespace tavrel
