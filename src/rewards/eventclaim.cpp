#include "rewards/eventclaim.h"

#include "core/cancellation.h"
#include "core/gbk.h"
#include "core/text.h"

namespace tavrel {

std::string eventReplyMessage(std::string_view utf8Body)
{
    return text::textBetween(utf8ToGbk(utf8Body), "<![CDATA[", "]]>");
}

std::optional<bool> vipByEventMessage(const std::string& message)
{
    if (message.empty()) {
        // No answer (failure, time-out, no message) says nothing about the player: counting them
        // as VIP would hide the healing choice and heal a non-VIP's pets the VIP way.
        return std::nullopt;
    }
    return message != gbk("你还不是vip，赶快去充值vip吧！");
}

EventClaim::EventClaim(const Config& config, const Session& session, Character& character, Clock& clock, WebClient& web,
                       Output& output, RenewCredentials renewCredentials)
    : m_config(config), m_session(session), m_character(character), m_web(web), m_output(output),
      m_renewCredentials(std::move(renewCredentials)), m_jobs(clock)
{
}

QCoro::Task<> EventClaim::eventClaim()
{
    co_await m_jobs.pause(Milliseconds(1000));
    // A failed renewal leaves the credentials as they were: the claim is tried with them.
    if (m_renewCredentials) {
        co_await cancellable(m_renewCredentials(), m_jobs.token());
    }
    HttpRequest request;
    request.url = m_config.gameWebHost + "/cgi-bin/vip_summer?cmd=2" + m_session.accountQuery();
    m_sent = true;
    const std::string body = co_await m_web.httpRequest(std::move(request), m_jobs.token());
    const std::string message = eventReplyMessage(body);
    const std::optional<bool> vip = vipByEventMessage(message);
    if (!vip) {
        co_return;
    }
    // The server's own words tell the player why they count as VIP or not; the message alone, as
    // the address carries the session key.
    m_output.appendRunLog(message);
    // A player who is not VIP must choose a healing mode, so the window shows the choice then.
    m_character.setVip(*vip);
}

} // namespace tavrel
