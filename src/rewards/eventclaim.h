#pragma once

#include "core/clock.h"
#include "core/config.h"
#include "core/output.h"
#include "core/webclient.h"
#include "protocol/character.h"
#include "protocol/session.h"

#include <QCoroTask>

#include <functional>
#include <optional>
#include <stop_token>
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
    EventClaim(const Config& config, const Session& session, Character& character, Clock& clock, WebClient& web,
               Output& output, std::function<QCoro::Task<>()> loginCgi);
    // A request still on its way ends its caller's await with JobCancelled: nothing resumes into
    // an owner that has gone.
    ~EventClaim();
    EventClaim(const EventClaim&) = delete;
    EventClaim& operator=(const EventClaim&) = delete;

    QCoro::Task<> eventClaim();
    // What the after-login job calls: starts a claim and returns at once.
    std::function<void()> starter();

private:
    const Config& m_config;
    const Session& m_session;
    Character& m_character;
    Clock& m_clock;
    WebClient& m_web;
    Output& m_output;
    std::function<QCoro::Task<>()> m_loginCgi;
    std::stop_source m_stop;
};

} // namespace tavrel
