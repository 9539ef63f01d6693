/*
 * Fetches the login reply over HTTP, cuts the session's credentials out of its text and stores
 * them in the shared session. The first login ends the program when no account number results,
 * while a renewal reports its outcome to the caller.
 */
#include "login/logincgi.h"

#include "core/gbk.h"
#include "core/text.h"

namespace tavrel {

SessionCredentials parseLoginCgiReply(std::string_view body)
{
    const std::string reply = text::textOfBytes(body);
    SessionCredentials credentials;
    // The key stays inside the query: "&angel_uin=12&angel_key=ab&skey=c" gives
    // "&angel_uin=12&angel_key=ab", game key "ab" and account number "12".
    credentials.accountQuery = "&angel_uin=" + text::textBetween(reply, "&angel_uin=", "&skey=");
    credentials.gameKey = text::textBetween(reply, "&angel_key=", "&skey=");
    credentials.accountNumber = text::textBetween(reply, "&angel_uin=", "&angel_key=");
    return credentials;
}

LoginCgi::LoginCgi(const Config& config, Session& session, Clock& clock, WebClient& web, Output& output,
                   std::function<void()> endProgram)
    : m_config(config), m_session(session), m_web(web), m_output(output), m_endProgram(std::move(endProgram)),
      m_jobs(clock)
{
}

QCoro::Task<std::string> LoginCgi::fetchReply()
{
    HttpRequest request;
    request.url = "http://" + m_config.loginCgiHost + "/fcgi-bin/login2?platfrom_src=2";
    return m_web.httpRequest(std::move(request), m_jobs.token());
}

QCoro::Task<LoginCgi::Renewal> LoginCgi::renew()
{
    const std::string body = co_await fetchReply();
    if (body.empty()) {
        co_return Renewal::Unreachable;
    }
    SessionCredentials credentials = parseLoginCgiReply(body);
    if (credentials.accountNumber.empty()) {
        co_return Renewal::Keyless;
    }
    // Stored only once an account number is found, so a failed renewal leaves the session's
    // current credentials in place.
    m_session.setCredentials(std::move(credentials));
    co_return Renewal::Renewed;
}

QCoro::Task<> LoginCgi::loginCgi()
{
    const std::string body = co_await fetchReply();
    // Stored before the check, which reads the session; an empty body takes this path too.
    m_session.setCredentials(parseLoginCgiReply(body));
    if (m_session.accountNumber().empty()) {
        co_await cancellable(m_output.message(gbk("当前时间奇林还未开启或您的网络不稳定,"), gbk("信息：")),
                             m_jobs.token());
        m_endProgram();
    }
}

} // namespace tavrel
