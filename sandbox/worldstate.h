#pragma once

#include "sandbox/timeline.h"

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavrel::sandbox {

// A player of the built-in world. Texts are UTF-8 here; the world converts to GBK on the wire.
struct DemoAccount {
    std::string number;   // decimal account number
    std::string password;
    std::string nickname;
    bool vip = false;
};

// Switches a test scenario can turn on. Written before the world starts or from the test
// thread; read under the world's lock.
struct Scenario {
    int roomFullLogins = 0;          // the first N logins are answered "room full"
    bool tooFrequentLogin = false;   // answer the login "too frequent"
    bool forceTooFrequentBattle = false;
    int attacksToWin = 3;            // battle over after this many attacks
    std::string publishedVersion = "4.3";
    bool hangRoute = false;          // a route that never answers (see the web side)
    bool hugeHeaders = false;        // replies with more than 1,024 header bytes
    bool dropVersionMarker = false;  // the version post without its marker
};

// State shared by the world's web side and zone side; every member function locks.
class WorldState {
public:
    WorldState();

    Timeline& timeline() { return m_timeline; }
    Scenario scenario() const;
    void setScenario(const Scenario& scenario);

    std::vector<DemoAccount> accounts() const;
    std::optional<DemoAccount> account(const std::string& number) const;

    // Sign-in: a session cookie value for an account whose password matched.
    std::string openSession(const std::string& number);
    std::optional<std::string> accountOfSession(const std::string& cookie) const;
    // Login CGI: the game key issued to the account (64 characters, new on every call).
    std::string issueGameKey(const std::string& number);
    bool gameKeyValid(const std::string& number, const std::string& key) const;

    // Farming starts seen by the zone side, per account and game id (decimal).
    void recordFarmStart(const std::string& number, int gameId);
    std::optional<std::chrono::steady_clock::time_point> farmStart(const std::string& number, int gameId) const;

private:
    mutable std::mutex m_mutex;
    Timeline m_timeline;
    Scenario m_scenario;
    std::vector<DemoAccount> m_accounts;
    std::map<std::string, std::string> m_sessions; // cookie → account
    std::map<std::string, std::string> m_gameKeys; // account → key
    std::map<std::pair<std::string, int>, std::chrono::steady_clock::time_point> m_farmStarts;
    unsigned long long m_counter = 0;
};

} // namespace tavrel::sandbox
