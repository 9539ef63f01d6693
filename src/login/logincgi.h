#pragma once

#include "core/config.h"
#include "core/output.h"
#include "core/webclient.h"
#include "protocol/session.h"

#include <QCoroTask>

#include <functional>
#include <stop_token>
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

    LoginCgi(const Config& config, Session& session, WebClient& web, Output& output, std::function<void()> endProgram);
    // A request still on its way ends its caller's await with JobCancelled: nothing resumes into
    // a LoginCgi that has gone.
    ~LoginCgi();
    LoginCgi(const LoginCgi&) = delete;
    LoginCgi& operator=(const LoginCgi&) = delete;

    // Refills SessionCredentials; without an account in the reply it tells the player and ends
    // the program.
    QCoro::Task<> loginCgi();
    // Renews SessionCredentials without ending anything: a failure leaves them as they were and is
    // the caller's to handle (the reconnect after a lost connection).
    QCoro::Task<Renewal> renew();
    // The same as loginCgi, as a dependency for the subsystems that sign in again before their
    // requests.
    std::function<QCoro::Task<>()> function()
    {
        return [this] { return loginCgi(); };
    }

private:
    QCoro::Task<std::string> fetchReply();

    const Config& m_config;
    Session& m_session;
    WebClient& m_web;
    Output& m_output;
    std::function<void()> m_endProgram;
    std::stop_source m_stop;
};

} // namespace tavrel
