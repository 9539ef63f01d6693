#include "core/playeralerts.h"

#include "core/gbk.h"

namespace tavrel {

PlayerAlerts::PlayerAlerts(DesktopNotifier& notifier, Who who) : m_notifier(notifier), m_who(std::move(who))
{
}

void PlayerAlerts::jobStoppedByRule(const std::string& rule)
{
    raise(gbk("任务已按设定停止"), rule);
}

void PlayerAlerts::battlesRefusedAsTooFrequent()
{
    raise(gbk("战斗被拒绝"), gbk("服务器认为战斗过于频繁，战斗任务已经停止"));
}

void PlayerAlerts::connectionLostForAMinute()
{
    raise(gbk("连接中断"), gbk("与游戏服务器的连接已中断超过一分钟"));
}

void PlayerAlerts::reconnectGaveUp()
{
    raise(gbk("连接中断"), gbk("重新连接游戏服务器失败，已经放弃"));
}

void PlayerAlerts::signInNeededAgain()
{
    raise(gbk("需要重新登录"), gbk("登录已经失效，请重新登录"));
}

void PlayerAlerts::signInNeededFor(const std::string& account, const std::string& why)
{
    raise(gbk("账号 ") + account + gbk("：需要登录"), why);
}

void PlayerAlerts::raise(const std::string& title, const std::string& text)
{
    const std::string who = m_who ? m_who() : std::string();
    const std::string named = who.empty() ? title : who + gbk("：") + title;
    emit raised(named, text);
    m_notifier.notify(named, text);
}

} // namespace tavrel
