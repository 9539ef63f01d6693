#pragma once

#include "core/clock.h"
#include "core/jobscope.h"
#include "core/noticesink.h"
#include "core/notificationsettings.h"
#include "web/notificationsender.h"

#include <QCoroTask>

#include <array>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace tavrel {

// When a failed delivery is tried again after its first try: three tries over about ten minutes.
inline constexpr std::array<Milliseconds, 2> kNoticeRetryDelays{Milliseconds(2 * 60'000), Milliseconds(8 * 60'000)};
// How long the outbox gathers events before it sends: whatever comes together (many accounts losing
// the connection at once) goes out as one message a channel.
inline constexpr Milliseconds kNoticeGathering{10'000};

// The notification channels' post office, once in the process. Events are posted from anywhere on the
// event loop and return at once; the outbox gathers them for a moment, makes one message per channel
// of those the channel carries, and sends each on its own job (the senders' transfers run on the web
// workers). A delivery that may get through later is tried again after each of kNoticeRetryDelays;
// one that cannot, or whose last try failed, is logged once, in words without a secret. The desktop
// notifications are not its business.
class NotificationOutbox : public NoticeSink {
public:
    // Sends one message on one channel as set.
    using Send = std::function<QCoro::Task<Delivery>(const NotificationSettings& settings, NoticeChannel channel,
                                                     Notification notification, std::stop_token stop)>;
    struct Hooks {
        std::function<NotificationSettings()> settings; // as set now (read at every try)
        Send send;
        std::function<void(const std::string& line)> log; // the program's log (GBK)
        std::function<std::string()> timeText;            // the local time a message carries
        // Tests of the whole program shorten them.
        Milliseconds gathering = kNoticeGathering;
        std::array<Milliseconds, 2> retryDelays = kNoticeRetryDelays;
    };

    NotificationOutbox(Clock& clock, Hooks hooks);
    ~NotificationOutbox() override;

    void post(Notice notice) override;

    // Sends a test message on one channel with these (perhaps unsaved) settings, once, no retry.
    QCoro::Task<Delivery> test(NotificationSettings settings, NoticeChannel channel);

    // The program is about to end: what is gathered goes now, a failed delivery is logged without
    // being tried again, and those waiting to be tried again are given up (logged as one line).
    void finish();
    // Nothing gathered and nothing being sent (deliveries waiting to be tried again aside).
    bool settled() const { return m_gathered.empty() && m_sending == 0; }
    // Deliveries under way or waiting to be tried again.
    std::size_t runningDeliveries() const { return m_jobs.jobCount(); }

private:
    QCoro::Task<> gatherThenSend();
    void sendGathered();
    QCoro::Task<> deliver(NoticeChannel channel, Notification notification);

    Hooks m_hooks;
    std::vector<Notice> m_gathered;
    bool m_finishing = false;
    std::size_t m_sending = 0;
    // Last: their end cancels the jobs before anything they use goes.
    JobScope m_gathering; // the wait while events gather
    JobScope m_jobs;      // the deliveries
};

// The one message a channel sends for `notices` (at least one), in the order they came: one event is
// told as it is; several name the number of accounts and of events and list each on a line of its own.
Notification combinedNotification(const std::vector<Notice>& notices, const std::string& time);

// Whether `channel` of `settings` sends, and whether it carries `event`.
bool channelOn(const NotificationSettings& settings, NoticeChannel channel);
bool channelCarries(const NotificationSettings& settings, NoticeChannel channel, NoticeEvent event);
// Whether any channel carries `event`.
bool anyChannelCarries(const NotificationSettings& settings, NoticeEvent event);

} // namespace tavrel
