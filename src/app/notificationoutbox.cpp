/*
 * Gathers posted notices for a short while, then builds one message per channel from the notices
 * that channel carries and delivers each in a coroutine of its own. The first notice starts the
 * wait, later ones join it, and its end empties the list. A delivery reads the settings anew at
 * every try and pauses between tries. Once finish has run, a posted notice is sent at once and a
 * failed try is not followed by another pause.
 */
#include "app/notificationoutbox.h"

#include "core/gbk.h"

#include <algorithm>
#include <memory>
#include <set>

namespace tavrel {

bool channelCarries(const NotificationSettings& settings, NoticeChannel channel, NoticeEvent event)
{
    switch (channel) {
    case NoticeChannel::Webhook:
        return settings.webhook.carries(event);
    case NoticeChannel::Telegram:
        return settings.telegram.carries(event);
    case NoticeChannel::Mail:
        return settings.mail.carries(event);
    }
    return false;
}

bool channelOn(const NotificationSettings& settings, NoticeChannel channel)
{
    switch (channel) {
    case NoticeChannel::Webhook:
        return settings.webhook.on;
    case NoticeChannel::Telegram:
        return settings.telegram.on;
    case NoticeChannel::Mail:
        return settings.mail.on;
    }
    return false;
}

bool anyChannelCarries(const NotificationSettings& settings, NoticeEvent event)
{
    return std::any_of(kNoticeChannels.begin(), kNoticeChannels.end(),
                       [&](NoticeChannel channel) { return channelCarries(settings, channel, event); });
}

Notification combinedNotification(const std::vector<Notice>& notices, const std::string& time)
{
    if (notices.size() == 1) {
        const Notice& notice = notices.front();
        return {.account = notice.account, .event = notice.title, .text = notice.text, .time = time};
    }
    std::vector<std::string> accounts;
    std::set<std::string> titles;
    for (const Notice& notice : notices) {
        if (!notice.account.empty() && std::find(accounts.begin(), accounts.end(), notice.account) == accounts.end()) {
            accounts.push_back(notice.account);
        }
        titles.insert(notice.title);
    }
    // Two notices with the same title from accounts A and B give the account "2 个账号", the shared
    // title as the event, and one line for each, prefixed with its account. If the titles differ,
    // the event becomes "2 条通知" and each line names its own title.
    const bool oneTitle = titles.size() == 1;
    Notification combined;
    combined.time = time;
    combined.account = accounts.size() == 1 ? accounts.front() : std::to_string(accounts.size()) + gbk(" 个账号");
    combined.event = oneTitle ? notices.front().title : std::to_string(notices.size()) + gbk(" 条通知");
    for (const Notice& notice : notices) {
        std::string line;
        if (accounts.size() != 1 && !notice.account.empty()) {
            line += notice.account + gbk("：");
        }
        if (!oneTitle) {
            line += notice.title + (notice.text.empty() ? std::string() : gbk("："));
        }
        line += notice.text;
        combined.text += (combined.text.empty() ? "" : "\n") + line;
    }
    return combined;
}

NotificationOutbox::NotificationOutbox(Clock& clock, Hooks hooks)
    : m_hooks(std::move(hooks)), m_gathering(clock), m_jobs(clock)
{
}

NotificationOutbox::~NotificationOutbox()
{
    m_gathering.cancel();
    m_jobs.cancel();
}

void NotificationOutbox::post(Notice notice)
{
    m_gathered.push_back(std::move(notice));
    if (m_finishing) {
        // After finish no gathering wait is left that would send this notice later.
        sendGathered();
    } else if (!m_gathering.isBusy()) {
        m_gathering.run(gatherThenSend());
    }
}

void NotificationOutbox::finish()
{
    if (m_finishing) {
        return;
    }
    m_finishing = true;
    m_gathering.cancel();
    // Jobs not inside a send are pausing before a retry: 5 jobs with 3 sending leave 2 waiting.
    // This must be counted before sendGathered adds new jobs.
    if (const std::size_t waiting = m_jobs.jobCount() - m_sending; waiting > 0) {
        m_hooks.log(gbk("程序结束：") + std::to_string(waiting) + gbk(" 条等待重试的通知未能送达"));
    }
    sendGathered();
}

QCoro::Task<> NotificationOutbox::gatherThenSend()
{
    co_await m_gathering.pause(m_hooks.gathering);
    sendGathered();
}

void NotificationOutbox::sendGathered()
{
    if (m_gathered.empty()) {
        return;
    }
    // Emptying the list here lets notices posted from now on form the next message and keeps these
    // from being sent twice.
    const std::vector<Notice> notices = std::exchange(m_gathered, {});
    const NotificationSettings settings = m_hooks.settings();
    const std::string time = m_hooks.timeText();
    for (NoticeChannel channel : kNoticeChannels) {
        std::vector<Notice> carried;
        std::copy_if(notices.begin(), notices.end(), std::back_inserter(carried),
                     [&](const Notice& notice) { return channelCarries(settings, channel, notice.event); });
        // combinedNotification needs at least one notice, so a channel that carries none of them
        // gets no job.
        if (!carried.empty()) {
            m_jobs.run(deliver(channel, combinedNotification(carried, time)));
        }
    }
}

QCoro::Task<> NotificationOutbox::deliver(NoticeChannel channel, Notification notification)
{
    Delivery delivery;
    std::size_t tries = 0;
    while (true) {
        const NotificationSettings settings = m_hooks.settings();
        if (!channelOn(settings, channel)) {
            co_return; // the player turned the channel off meanwhile
        }
        {
            ++m_sending;
            // The pointer owns nothing: its deleter counts m_sending down when the block ends,
            // even if the send throws. The block closes before the retry pause, so settled()
            // ignores deliveries that are only waiting.
            const std::unique_ptr<std::size_t, void (*)(std::size_t*)> sent(&m_sending, [](std::size_t* n) { --*n; });
            delivery = co_await m_hooks.send(settings, channel, notification, m_jobs.token());
        }
        ++tries;
        if (delivery.delivered) {
            co_return;
        }
        // With two delays, failed tries 1 and 2 pause for retryDelays[0] and [1]; a failed try 3
        // exceeds the size and ends the loop, which also keeps the index below in range.
        if (!delivery.worthRetrying || tries > m_hooks.retryDelays.size() || m_finishing) {
            break;
        }
        co_await m_jobs.pause(m_hooks.retryDelays[tries - 1]);
    }
    std::string line = gbk("通知未能送达（") + noticeChannelName(channel) + gbk("）：") + delivery.error;
    if (tries > 1) {
        line += gbk("（已尝试 ") + std::to_string(tries) + gbk(" 次）");
    }
    m_hooks.log(line);
}

// Runs outside m_jobs and leaves m_sending alone, so settled() and runningDeliveries() don't count
// it; it shares only the stop token. The channel's on switch is not checked here.
QCoro::Task<Delivery> NotificationOutbox::test(NotificationSettings settings, NoticeChannel channel)
{
    const Notification notification{.account = {},
                                    .event = gbk("测试消息"),
                                    .text = gbk("这是一条测试消息：此通知渠道可以送达。"),
                                    .time = m_hooks.timeText()};
    co_return co_await m_hooks.send(settings, channel, notification, m_jobs.token());
}

} // namespace tavrel
