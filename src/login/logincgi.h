#pragma once

#include "core/clock.h"
#include "core/config.h"
#include "core/jobscope.h"
#include "core/output.h"
#include "core/webclient.h"
#include "protocol/session.h"

#include <QCoroTask>

#include <functional>
#include <string_view>

namespace tavrel {

// The session's account, game key and query fragment as the login CGI's reply body gives them;
// a value whose markers are missing is empty (the query fragment keeps its "&angel_uin=").
SessionCredentials parseLoginCgiReply(std::string_view body);

// The game's login CGI: with the sign-in cookies of the shared store it answers the session's
// account, game key and query fragment, which fill SessionCredentials.
class LoginCgi {
public:
    // What a renewal of the credentials came to.
    enum class Renewal {
        Renewed,
        Keyless,     // the CGI answered without the keys: the sign-in may have expired
        Unreachable, // no answer at all
    };

    LoginCgi(const Config& config, Session& session, Clock& clock, WebClient& web, Output& output,
             std::function<void()> endProgram);
    // A request still on its way ends its caller's await with JobCancelled: nothing resumes into
    // a LoginCgi that has gone.
    ~LoginCgi() = default;
    LoginCgi(const LoginCgi&) = delete;
    LoginCgi& operator=(const LoginCgi&) = delete;

    // Refills SessionCredentials right after the sign-in; without an account in the reply it tells
    // the player and ends the program.
    QCoro::Task<> loginCgi();
    // Renews SessionCredentials without ending anything: a failure leaves them as they were and is
    // the caller's to handle (the session keeper).
    QCoro::Task<Renewal> renew();

private:
    QCoro::Task<std::string> fetchReply();

    const Config& m_config;
    Session& m_session;
    WebClient& m_web;
    Output& m_output;
    std::function<void()> m_endProgram;
    // Last: the requests end before the members they fill go.
    JobScope m_jobs;
};

} // namespace tavrel
