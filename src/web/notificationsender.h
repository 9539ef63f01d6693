#pragma once

#include "core/notificationsettings.h"

#include <QCoroTask>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

// Notifications that reach the player away from the desk: a webhook, a Telegram bot, e-mail.
// Texts given and returned are GBK; on the wire they are UTF-8.
namespace tavrel {

struct CurlTransfers;

// How a sending ended. `error` is the channel's own word (the HTTP status with the answer's
// description, the transfer's failure, the mail server's reply), GBK, never with a secret in it.
struct Delivery {
    bool delivered = false;
    std::string error;
    // Whether the same message may get through later (network, server trouble, no answer in time);
    // a refusal (4xx, a wrong password, bad settings) will not.
    bool worthRetrying = false;
};

// The longest message each channel carries, in characters; a longer one is cut with "…".
inline constexpr std::size_t kTelegramMaxCharacters = 4096;    // the whole message (the Bot API's own limit)
inline constexpr std::size_t kWebhookMaxTextCharacters = 2000; // the {text} value (chat hooks take ~2000)
inline constexpr std::size_t kMailMaxSubjectCharacters = 200;
inline constexpr std::size_t kMailMaxBodyCharacters = 20000;

// What a channel's settings lack, in the player's words (GBK), or nothing when they can be used.
std::optional<std::string> checkWebhook(const WebhookChannel& channel);
std::optional<std::string> checkTelegram(const TelegramChannel& channel);
std::optional<std::string> checkMail(const MailChannel& channel);

// Whether the address (or mail channel) sends in the clear, for the settings to mark.
bool unencrypted(const std::string& address);
bool unencrypted(const MailChannel& channel);

// What Telegram shows and what a mail's subject and body say, before cutting (GBK): the account and
// the event on the first line (the subject), then the text, then the time.
std::string messageText(const Notification& notification);
std::string mailSubject(const Notification& notification);
std::string mailBody(const Notification& notification);
// `text` cut to at most `maxCharacters` GBK characters, the last of them "…" when cut.
std::string cutText(const std::string& text, std::size_t maxCharacters);
// The webhook's body: the template filled in, in UTF-8. The {text} value is cut first.
std::string webhookBody(const std::string& bodyTemplate, const Notification& notification);

// How long a sending may take, connecting included.
inline constexpr std::chrono::milliseconds kNotificationDeadline{30'000};

// Sends notifications, each transfer on the process's shared web workers (see web/webworkers.h).
// The caller's thread must run a Qt event loop. Settings are checked before anything is sent;
// certificates are always verified; no proxy from the environment is used; no redirect is
// followed (the body would go where nobody set it to go).
class NotificationSender {
public:
    // `deadline` bounds every sending from its start: a server that takes the connection and never
    // answers ends there (worth retrying). Tests shorten it.
    explicit NotificationSender(std::chrono::milliseconds deadline = kNotificationDeadline);
    // Tells the transfers still running to stop and waits a little for their workers.
    ~NotificationSender();
    NotificationSender(const NotificationSender&) = delete;
    NotificationSender& operator=(const NotificationSender&) = delete;

    // A stop of `stop` tells the transfer to stop and the await throws JobCancelled at once.
    QCoro::Task<Delivery> send(WebhookChannel channel, Notification notification, std::stop_token stop);
    QCoro::Task<Delivery> send(TelegramChannel channel, Notification notification, std::stop_token stop);
    QCoro::Task<Delivery> send(MailChannel channel, Notification notification, std::stop_token stop);

    // Transfers whose worker has not let go yet.
    std::size_t runningTransfers() const;

private:
    std::chrono::milliseconds m_deadline;
    std::shared_ptr<CurlTransfers> m_transfers;
};

} // namespace tavrel
