#pragma once

#include "core/clock.h"
#include "core/config.h"
#include "core/jobscope.h"
#include "core/output.h"
#include "core/webclient.h"
#include "protocol/character.h"
#include "protocol/session.h"

#include <QCoroTask>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel {

// The message (GBK) of the event reply's body (UTF-8 XML); empty when it carries none.
std::string eventReplyMessage(std::string_view utf8Body);
// What the message says of the player: nothing for no message, false for the refusal that names
// a player who is no VIP, true for any other message.
std::optional<bool> vipByEventMessage(const std::string& message);

// The once-per-entry claim on the summer event, whose answer tells whether the player is a VIP
// (a VIP picks no healing mode, so 分组框_4 is hidden for them).
class EventClaim {
public:
    // Renews the session's credentials before the claim; true when renewed. An expired sign-in is
    // renewed through the player's new sign-in, however long that takes.
    using RenewCredentials = std::function<QCoro::Task<bool>()>;

    EventClaim(const Config& config, const Session& session, Character& character, Clock& clock, WebClient& web,
               Output& output, RenewCredentials renewCredentials);
    ~EventClaim() = default;
    EventClaim(const EventClaim&) = delete;
    EventClaim& operator=(const EventClaim&) = delete;

    QCoro::Task<> eventClaim();
    // What the after-login job calls: starts a claim in the claim's scope and returns at once.
    void start() { m_jobs.run(eventClaim()); }
    // Whether a claim has gone to the server (answered or not).
    bool sent() const { return m_sent; }

private:
    const Config& m_config;
    const Session& m_session;
    Character& m_character;
    WebClient& m_web;
    Output& m_output;
    RenewCredentials m_renewCredentials;
    bool m_sent = false;
    // Last: a claim under way ends before the members it uses go.
    JobScope m_jobs;
};

} // namespace tavrel
