/*
 * Maps notification events and channels to the names the player reads, and events to the codes a
 * settings file keeps. The switches have no default label, so a compiler that warns about
 * unhandled enumerators can point at a missing case; a value outside the enum ends in an empty
 * text.
 */
#include "core/notificationsettings.h"

#include "core/gbk.h"

namespace tavrel {

std::string noticeEventName(NoticeEvent event)
{
    switch (event) {
    case NoticeEvent::RuleStop:
        return gbk("任务按设定停止");
    case NoticeEvent::RoutineDone:
        return gbk("流程完成");
    case NoticeEvent::ServerRefusal:
        return gbk("服务器拒绝战斗");
    case NoticeEvent::ConnectionLost:
        return gbk("连接中断");
    case NoticeEvent::ReconnectGaveUp:
        return gbk("放弃重连");
    case NoticeEvent::SignInNeeded:
        return gbk("需要登录");
    case NoticeEvent::ServerSilent:
        return gbk("服务器无响应");
    case NoticeEvent::DailySummary:
        return gbk("每日汇总");
    }
    return {};
}

std::string noticeChannelName(NoticeChannel channel)
{
    switch (channel) {
    case NoticeChannel::Webhook:
        return "Webhook";
    case NoticeChannel::Telegram:
        return "Telegram";
    case NoticeChannel::Mail:
        return gbk("电子邮件");
    }
    return {};
}

// Saved settings depend on these texts: after a code is changed, noticeEventFromCode() no longer
// recognises the old one.
const char* noticeEventCode(NoticeEvent event)
{
    switch (event) {
    case NoticeEvent::RuleStop:
        return "rule-stop";
    case NoticeEvent::RoutineDone:
        return "routine-done";
    case NoticeEvent::ServerRefusal:
        return "server-refusal";
    case NoticeEvent::ConnectionLost:
        return "connection-lost";
    case NoticeEvent::ReconnectGaveUp:
        return "reconnect-gave-up";
    case NoticeEvent::SignInNeeded:
        return "sign-in-needed";
    case NoticeEvent::ServerSilent:
        return "server-silent";
    case NoticeEvent::DailySummary:
        return "daily-summary";
    }
    return "";
}

std::optional<NoticeEvent> noticeEventFromCode(const std::string& code)
{
    // Searching through noticeEventCode() keeps the codes in one place, but an event must also be
    // in kNoticeEvents to be found. The match is exact: "Rule-Stop" gives nullopt.
    for (NoticeEvent event : kNoticeEvents) {
        if (code == noticeEventCode(event)) {
            return event;
        }
    }
    return std::nullopt;
}

} // namespace tavrel
