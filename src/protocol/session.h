#pragma once

#include <QObject>

#include <cstdint>
#include <optional>
#include <string>

namespace tavrel {

// The signed-in player's session, refilled by every login CGI call.
struct SessionCredentials {
    std::string accountNumber; // decimal digits
    std::string gameKey;       // 64 characters, sent raw in the login packet
    std::string accountQuery;  // "&angel_uin=" + account + "&angel_key=" + key

    bool operator==(const SessionCredentials&) const = default;
};

// Who the program plays as: the credentials of the login CGI, and the account the zone server
// named in its welcome.
class Session : public QObject {
    Q_OBJECT
public:
    const SessionCredentials& credentials() const { return m_credentials; }
    const std::string& accountNumber() const { return m_credentials.accountNumber; }
    const std::string& gameKey() const { return m_credentials.gameKey; }
    const std::string& accountQuery() const { return m_credentials.accountQuery; }
    // The account of the latest welcome; none before it, or when the welcome was too short to
    // hold one.
    std::optional<std::uint32_t> loginAccount() const { return m_loginAccount; }

    void setCredentials(SessionCredentials credentials);
    void setLoginAccount(std::optional<std::uint32_t> account) { m_loginAccount = account; }

signals:
    void credentialsChanged();

private:
    SessionCredentials m_credentials;
    std::optional<std::uint32_t> m_loginAccount;
};

} // namespace tavrel
