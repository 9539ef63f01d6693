#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <vector>

// What the player set for notifications that reach them away from the desk: the channels (a webhook,
// a Telegram bot, e-mail), which events each carries, and when. Texts are GBK.
namespace tavrel {

// One thing to tell the player. Every field is GBK and may be empty.
struct Notification {
    std::string account; // who it is about, e.g. "10001 小林"
    std::string event;   // what happened, e.g. "需要重新登录"
    std::string text;    // the details
    std::string time;    // when, as the player reads it
};

// A POST of `bodyTemplate` with {account}, {event}, {text} and {time} filled in (each value
// JSON-escaped, so they go inside JSON strings), as application/json. The address is secret: it
// usually holds the hook's key.
struct WebhookChannel {
    std::string address;
    std::string bodyTemplate;

    bool operator==(const WebhookChannel&) const = default;
};

// A message from a bot: POST <apiBase>/bot<token>/sendMessage with {chat_id, text}.
struct TelegramChannel {
    std::string apiBase = "https://api.telegram.org";
    std::string botToken;
    std::string chatId;

    bool operator==(const TelegramChannel&) const = default;
};

// A mail through an SMTP server. `user` empty: no sign-in.
struct MailChannel {
    enum class Tls {
        StartTls, // smtp:// that must switch to TLS before anything else is said
        Implicit, // smtps://
        None,     // plain smtp://, for a server on the own machine or network (see `unencrypted`)
    };
    std::string server; // a host name or address, no scheme
    int port = 587;
    Tls tls = Tls::StartTls;
    std::string user;
    std::string password;
    std::string sender;
    std::vector<std::string> recipients;

    bool operator==(const MailChannel&) const = default;
};

// The events a channel may carry.
enum class NoticeEvent {
    RuleStop,        // a job stopped by a stop rule
    RoutineDone,     // a routine ran through
    ServerRefusal,   // the server refused battles as too frequent
    ConnectionLost,  // the connection has been lost for longer than the set minutes
    ReconnectGaveUp, // reconnecting was given up
    SignInNeeded,    // the player must sign in
    ServerSilent,    // the server stopped answering
    DailySummary,    // the day's figures of each account, at the set time
};
inline constexpr std::array kNoticeEvents{
    NoticeEvent::RuleStop,        NoticeEvent::RoutineDone,  NoticeEvent::ServerRefusal, NoticeEvent::ConnectionLost,
    NoticeEvent::ReconnectGaveUp, NoticeEvent::SignInNeeded, NoticeEvent::ServerSilent,  NoticeEvent::DailySummary};
using NoticeEvents = std::set<NoticeEvent>;

// The event's name as the player reads it in the settings and in a message (GBK).
std::string noticeEventName(NoticeEvent event);
// The short code a settings file keeps for it ("rule-stop"…), and back.
const char* noticeEventCode(NoticeEvent event);
std::optional<NoticeEvent> noticeEventFromCode(const std::string& code);

// The channels, for whoever handles one of them by name (the settings' 测试 buttons, the log).
enum class NoticeChannel { Webhook, Telegram, Mail };
inline constexpr std::array kNoticeChannels{NoticeChannel::Webhook, NoticeChannel::Telegram, NoticeChannel::Mail};
// The channel's name as the player reads it (GBK): "Webhook", "Telegram", "电子邮件".
std::string noticeChannelName(NoticeChannel channel);

// One channel as set: whether it sends, where, and which events.
template <class Channel> struct ChannelSetting {
    bool on = false;
    Channel channel;
    NoticeEvents events{kNoticeEvents.begin(), kNoticeEvents.end()};

    bool carries(NoticeEvent event) const { return on && events.contains(event); }
    bool operator==(const ChannelSetting&) const = default;
};

// The body a new webhook starts with: every placeholder as a JSON string.
inline constexpr const char* kDefaultWebhookTemplate =
    R"({"account":"{account}","event":"{event}","text":"{text}","time":"{time}"})";

struct NotificationSettings {
    ChannelSetting<WebhookChannel> webhook{.on = false,
                                           .channel = {.address = {}, .bodyTemplate = kDefaultWebhookTemplate}};
    ChannelSetting<TelegramChannel> telegram;
    ChannelSetting<MailChannel> mail;
    // A lost connection is told once it has lasted this long (1 to 1440 minutes).
    int connectionLostMinutes = 5;
    // The daily summary's local time, in minutes after midnight; it covers the 24 hours before it.
    int summaryMinute = 21 * 60;

    bool operator==(const NotificationSettings&) const = default;
};

} // namespace tavrel
