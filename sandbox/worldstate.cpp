/*
 * Holds the accounts, cookies, keys, farming cycles and planned faults that the world's servers
 * share, guarded by m_mutex. A signed-in player passes from openSession() through
 * accountOfSession() to issueGameKey(), and gameKeyValid() later checks the key. Tests steer the
 * world by changing the scenario, which wakes replies waiting in holdWhile(), or by planning
 * faults that takeZoneFaults() hands over. The mutex is not recursive, so a function holding it
 * must not call another that locks, and a callback run under it must not come back here. Timeline
 * entries are recorded outside the lock.
 */
#include "sandbox/worldstate.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <utility>

namespace tavrel::sandbox {

namespace {

// Callers pass the incremented m_counter as the salt, so the seed still varies should
// random_device return the same value twice.
std::string randomToken(size_t length, unsigned long long salt)
{
    static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::random_device device;
    std::mt19937_64 generator(device() ^ salt);
    // Both bounds are inclusive and sizeof counts the terminating NUL: 62 characters give 63, so
    // the last index is 61, the letter z.
    std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 2);
    std::string token;
    for (size_t i = 0; i < length; ++i) {
        token += alphabet[pick(generator)];
    }
    return token;
}

// A nickname for an extra account: two words of the tables, which pair up differently for each of
// the first 11 × 13 accounts. At most 8 GBK bytes, as the character reply and the scene have room
// for 15.
std::string extraNickname(int number)
{
    static const char* const adjectives[] = {"快乐", "勇敢", "安静", "闪亮", "迷你", "飞翔",
                                             "温柔", "淘气", "机灵", "晴朗", "悠闲"};
    static const char* const nouns[] = {"小熊", "星辰", "云朵", "松果", "海豚", "白桦", "流星",
                                        "蜻蜓", "月牙", "竹笋", "浪花", "灯塔", "橘子"};
    // Number 10015 gives index 11, hence adjective 0 and noun 11: 快乐灯塔. As 11 and 13 share no
    // factor, pairs first repeat after 143 accounts, when 10147 gets the name of 10004. A number
    // below kFirstExtraAccount would wrap to a huge index.
    const auto index = static_cast<std::size_t>(number - kFirstExtraAccount);
    return std::string(adjectives[index % std::size(adjectives)]) + nouns[index % std::size(nouns)];
}

} // namespace

WorldState::WorldState(int extraAccounts)
    : m_extraAccounts(std::clamp(extraAccounts, 0, kMaxExtraAccounts)),
      m_accounts{
          {"10001", "demo", "小林", false, true},
          {"10002", "demo", "阿桉", false, true},
          {"20001", "vip", "金卡玩家", true, true},
          // A password no text of the program could contain by chance, for the scans for secrets.
          {"10003", "Qk7-pass-Vw39", "林夕", false, false},
      }
{
    m_accounts.reserve(m_accounts.size() + static_cast<std::size_t>(m_extraAccounts));
    for (int number = kFirstExtraAccount; number < kFirstExtraAccount + m_extraAccounts; ++number) {
        m_accounts.push_back({std::to_string(number), "demo", extraNickname(number), false, false});
    }
    // Runs once the vector is complete. Accounts are not added or moved afterwards, so the stored
    // positions stay right; the first extra account, 10004, sits at position 4.
    for (std::size_t i = 0; i < m_accounts.size(); ++i) {
        m_accountIndex.emplace(m_accounts[i].number, i);
    }
}

Scenario WorldState::scenario() const
{
    std::lock_guard lock(m_mutex);
    return m_scenario;
}

void WorldState::setScenario(const Scenario& scenario)
{
    // Goes through updateScenario() so that replies waiting in holdWhile() are woken for a whole
    // new scenario too.
    updateScenario([&](Scenario& current) { current = scenario; });
}

void WorldState::updateScenario(const std::function<void(Scenario&)>& change)
{
    {
        std::lock_guard lock(m_mutex);
        // Runs with the lock held: the change sees and leaves a consistent scenario, but would
        // deadlock if it called a locking member of this class.
        change(m_scenario);
    }
    m_scenarioChanged.notify_all();
}

bool WorldState::holdWhile(const std::function<bool(const Scenario&)>& stalled) const
{
    std::unique_lock lock(m_mutex);
    // The condition is tested under the lock before the first wait and after each wake-up, so a
    // reply that is not stalled passes straight through and a change made just before waiting is
    // not missed.
    m_scenarioChanged.wait(lock, [&] { return m_holdsReleased || !stalled(m_scenario); });
    // Stopping wins: if the stall was lifted and the holds were released as well, the reply is
    // still given up.
    return !m_holdsReleased;
}

void WorldState::releaseHolds()
{
    {
        std::lock_guard lock(m_mutex);
        // The flag stays set, so a reply that reaches holdWhile() after this notification gives up
        // as well instead of waiting for a wake-up that has already happened.
        m_holdsReleased = true;
    }
    m_scenarioChanged.notify_all();
}

void WorldState::acceptHolds()
{
    std::lock_guard lock(m_mutex);
    m_holdsReleased = false;
}

namespace {

const char* closeName(CloseMode close)
{
    return close == CloseMode::Reset ? "RST" : "FIN";
}

} // namespace

void WorldState::dropConnection(const std::string& number, CloseMode close)
{
    // With neither a time nor a packet count set, the drop is due at once.
    ZoneFault fault;
    fault.account = number;
    fault.close = close;
    planZoneFault(fault, "drop " + number + " (" + closeName(close) + ") now");
}

void WorldState::dropConnectionAt(const std::string& number, std::chrono::steady_clock::time_point at, CloseMode close)
{
    ZoneFault fault;
    fault.account = number;
    fault.close = close;
    fault.at = at;
    // Used for the timeline text only; the fault keeps the exact time. A time already past shows
    // as a negative number of milliseconds.
    const auto in = std::chrono::duration_cast<std::chrono::milliseconds>(at - std::chrono::steady_clock::now());
    planZoneFault(fault, "drop " + number + " (" + closeName(close) + ") in " + std::to_string(in.count()) + " ms");
}

void WorldState::dropConnectionAfter(const std::string& number, int packets, CloseMode close)
{
    ZoneFault fault;
    fault.account = number;
    fault.close = close;
    // A count of 0 is what an immediate drop carries, so 0 or less is raised to 1 and the drop
    // still waits for a packet.
    fault.afterPackets = std::max(1, packets);
    planZoneFault(fault, "drop " + number + " (" + closeName(close) + ") after " + std::to_string(fault.afterPackets) +
                             " more packets");
}

void WorldState::silenceConnection(const std::string& number, Silence silence)
{
    ZoneFault fault;
    fault.kind = ZoneFault::Kind::Silence;
    fault.account = number;
    fault.silence = silence;
    // Indexed by the value of Silence, so the order must match None, Application, BlackHole.
    static const char* const names[] = {"speak again", "silence (application)", "silence (black hole)"};
    planZoneFault(fault, std::string(names[static_cast<int>(silence)]) + " " + number);
}

void WorldState::planZoneFault(const ZoneFault& fault, const std::string& detail)
{
    // Recorded before the fault is queued, so the zone server cannot take it, and log its effect,
    // ahead of the "planned" entry.
    m_timeline.record("fault", fault.account, "planned: " + detail);
    std::lock_guard lock(m_mutex);
    m_zoneFaults.push_back(fault);
    // Under the lock: once the zone server has taken its waker back, it is never called.
    if (m_wakeZone) {
        m_wakeZone();
    }
}

std::vector<ZoneFault> WorldState::takeZoneFaults()
{
    std::lock_guard lock(m_mutex);
    // Empties the queue in the same locked step, so a fault is handed over once, in the order of
    // planning.
    return std::exchange(m_zoneFaults, {});
}

void WorldState::setZoneWaker(std::function<void()> wake)
{
    std::lock_guard lock(m_mutex);
    m_wakeZone = std::move(wake);
}

WorldState::LoginRefusal WorldState::takeLoginRefusal(const std::string& number)
{
    LoginRefusal refusal = LoginRefusal::None;
    int left = 0;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_scenario.loginRefusals.find(number);
        if (it == m_scenario.loginRefusals.end()) {
            return refusal;
        }
        LoginRefusals& planned = it->second;
        // Room-full refusals are used up first. With roomFull 2 and tooFrequent 1, three logins
        // get RoomFull, RoomFull and TooFrequent, with 2, 1 and 0 left; the fourth gets None.
        if (planned.roomFull > 0) {
            refusal = LoginRefusal::RoomFull;
            --planned.roomFull;
        } else if (planned.tooFrequent > 0) {
            refusal = LoginRefusal::TooFrequent;
            --planned.tooFrequent;
        }
        // Worked out while the lock is held, because the reference into the scenario may dangle
        // once another thread can replace it.
        left = planned.roomFull + planned.tooFrequent;
    }
    if (refusal != LoginRefusal::None) {
        m_timeline.record("fault", number,
                          std::string("login refused: ") +
                              (refusal == LoginRefusal::RoomFull ? "room full" : "too frequent") + " (" +
                              std::to_string(left) + " more refusals planned)");
    }
    return refusal;
}

bool WorldState::takeLoginCgiFailure()
{
    std::string left;
    {
        std::lock_guard lock(m_mutex);
        int& failures = m_scenario.loginCgiFailures;
        if (failures == 0) {
            return false;
        }
        // Only a positive count goes down, and it ends at 0, so a counted run never slips into
        // kUntilLifted (-1), which stays as it is. Starting from 2, the timeline reads "1 more",
        // then "0 more".
        if (failures > 0) {
            --failures;
        }
        left = failures == kUntilLifted ? std::string("until lifted") : std::to_string(failures) + " more";
    }
    m_timeline.record("fault", "", "login CGI answered without the keys (" + left + ")");
    return true;
}

void WorldState::expireSignIn(const std::string& number)
{
    int expired = 0;
    {
        std::lock_guard lock(m_mutex);
        // The map is keyed by cookie and an account may have several sessions, so the whole map is
        // walked. erase() returns the next valid iterator. Remember-me cookies are not touched.
        for (auto it = m_sessions.begin(); it != m_sessions.end();) {
            if (it->second == number) {
                it = m_sessions.erase(it);
                ++expired;
            } else {
                ++it;
            }
        }
    }
    m_timeline.record("fault", number, "sign-in expired (cookies refused: " + std::to_string(expired) + ")");
}

std::vector<DemoAccount> WorldState::accounts() const
{
    std::lock_guard lock(m_mutex);
    return m_accounts;
}

std::optional<DemoAccount> WorldState::account(const std::string& number) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_accountIndex.find(number);
    if (it == m_accountIndex.end()) {
        return std::nullopt;
    }
    return m_accounts[it->second];
}

// Does not check the account or its password; that is up to the caller. Earlier sessions of the
// account stay valid beside the new one.
std::string WorldState::openSession(const std::string& number)
{
    std::lock_guard lock(m_mutex);
    std::string cookie = randomToken(32, ++m_counter);
    m_sessions[cookie] = number;
    m_secrets.push_back(cookie);
    return cookie;
}

std::optional<std::string> WorldState::accountOfSession(const std::string& cookie) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_sessions.find(cookie);
    if (it == m_sessions.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::string WorldState::issueRememberMe(const std::string& number, std::chrono::system_clock::time_point expires)
{
    std::lock_guard lock(m_mutex);
    std::string cookie = randomToken(48, ++m_counter);
    m_rememberMe[cookie] = {number, expires};
    // This list and m_secrets only grow: a cookie refused later remains in both.
    m_rememberMeIssued.push_back(cookie);
    m_secrets.push_back(cookie);
    saveRememberMe();
    return cookie;
}

bool WorldState::keepRememberMeIn(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    m_rememberMeFile = path;
    std::ifstream file(path);
    std::string line;
    const auto now = std::chrono::system_clock::now();
    // A missing file simply yields no lines. Malformed lines, expired cookies and accounts this
    // world does not host are skipped, and the save at the end then drops them from the file.
    // Cookies taken back count as secrets but are not added to m_rememberMeIssued, as this run did
    // not hand them out.
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string cookie;
        std::string number;
        long long seconds = 0;
        if (!(fields >> cookie >> number >> seconds)) {
            continue;
        }
        // The file holds whole seconds, so a reloaded cookie may expire up to one second earlier
        // than when it was issued.
        const std::chrono::system_clock::time_point expires{std::chrono::seconds(seconds)};
        if (expires > now && m_accountIndex.contains(number)) {
            m_rememberMe[cookie] = {number, expires};
            m_secrets.push_back(cookie);
        }
    }
    return saveRememberMe();
}

bool WorldState::saveRememberMe() const
{
    if (m_rememberMeFile.empty()) {
        return true;
    }
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(fs::path(m_rememberMeFile).parent_path(), error);
    // The new contents go to a side file that is renamed over the old one at the end, so a failed
    // write leaves the previous file as it was.
    const std::string written = m_rememberMeFile + ".new";
    {
        std::ofstream file(written, std::ios::trunc);
        if (!file) {
            return false;
        }
        // Asked for while the file is still empty, ahead of the first cookie.
        fs::permissions(written, fs::perms::owner_read | fs::perms::owner_write, error);
        for (const auto& [cookie, remembered] : m_rememberMe) {
            file << cookie << '\t' << remembered.account << '\t'
                 << std::chrono::duration_cast<std::chrono::seconds>(remembered.expires.time_since_epoch()).count()
                 << '\n';
        }
        // Forces buffered data out so that a write error, such as a full disk, shows here and not
        // after the old file is replaced.
        if (!file.flush()) {
            return false;
        }
    }
    // Sets the error code afresh, clearing it on success, so the result speaks for the rename
    // alone and not for the earlier calls that shared the variable.
    fs::rename(written, m_rememberMeFile, error);
    return !error;
}

std::optional<std::string> WorldState::accountOfRememberMe(const std::string& cookie,
                                                           std::chrono::system_clock::time_point now) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_rememberMe.find(cookie);
    // The expiry moment itself is already too late. Expired entries are refused here but not
    // erased.
    if (it == m_rememberMe.end() || now >= it->second.expires) {
        return std::nullopt;
    }
    return it->second.account;
}

void WorldState::refuseRememberMe(const std::string& number)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_rememberMe, [&number](const auto& entry) { return entry.second.account == number; });
    // Rewrites the file as well; otherwise the refused cookies would be accepted again after a
    // restart.
    saveRememberMe();
}

std::vector<std::string> WorldState::rememberMeIssued() const
{
    std::lock_guard lock(m_mutex);
    return m_rememberMeIssued;
}

std::string WorldState::issueGameKey(const std::string& number)
{
    std::lock_guard lock(m_mutex);
    std::string key = randomToken(64, ++m_counter);
    // One key per account: a new one replaces the old, which gameKeyValid() refuses from then on.
    m_gameKeys[number] = key;
    m_secrets.push_back(key);
    return key;
}

std::string WorldState::issueSkey()
{
    std::lock_guard lock(m_mutex);
    // The counter is shared with the random tokens and only goes up, so skeys differ but may skip
    // numbers; a counter of 1 gives "@1000000001".
    std::string skey = "@" + std::to_string(1000000000ull + ++m_counter);
    m_secrets.push_back(skey);
    return skey;
}

std::vector<std::string> WorldState::secretsIssued() const
{
    std::lock_guard lock(m_mutex);
    return m_secrets;
}

void WorldState::expireGameKey(const std::string& number)
{
    {
        std::lock_guard lock(m_mutex);
        // The key stays in m_secrets, so a message that contains it is still reported after it has
        // expired.
        m_gameKeys.erase(number);
    }
    m_timeline.record("fault", number, "game key expired");
}

bool WorldState::gameKeyValid(const std::string& number, const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_gameKeys.find(number);
    return it != m_gameKeys.end() && it->second == key;
}

void WorldState::setCharacterMap(const std::string& number, int map)
{
    std::lock_guard lock(m_mutex);
    m_characterMaps[number] = map;
}

std::optional<int> WorldState::characterMap(const std::string& number) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_characterMaps.find(number);
    if (it == m_characterMaps.end()) {
        return std::nullopt;
    }
    return it->second;
}

void WorldState::recordFarmStart(const std::string& number, int gameId, std::chrono::steady_clock::time_point at)
{
    std::lock_guard lock(m_mutex);
    auto it = m_farmCycles.find(number);
    // False only when the cycle being replaced was paid but never closed. A first cycle, a closed
    // one and one left before its claim all give true.
    const bool previousClosed = it == m_farmCycles.end() || it->second.closed || !it->second.claimed;
    m_farmCycles[number] = FarmCycle{gameId, at, false, false, previousClosed};
}

bool WorldState::recordFarmEnd(const std::string& number)
{
    std::lock_guard lock(m_mutex);
    auto it = m_farmCycles.find(number);
    // A repeated end for the same cycle also returns false, since the first one closed it.
    if (it == m_farmCycles.end() || it->second.closed) {
        return false;
    }
    it->second.closed = true;
    return true;
}

bool WorldState::firstEventClaimOfRun(const std::string& number)
{
    std::lock_guard lock(m_mutex);
    // The insertion succeeds only for an account not yet in the set, so asking also marks the
    // claim as made.
    return m_eventClaimedInRun.insert(number).second;
}

void WorldState::programRestarted()
{
    std::lock_guard lock(m_mutex);
    m_eventClaimedInRun.clear();
}

void WorldState::recordFarmClaimed(const std::string& number)
{
    std::lock_guard lock(m_mutex);
    auto it = m_farmCycles.find(number);
    // A claim with no cycle on record is ignored rather than creating an empty cycle.
    if (it != m_farmCycles.end()) {
        it->second.claimed = true;
    }
}

std::optional<FarmCycle> WorldState::farmCycle(const std::string& number) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_farmCycles.find(number);
    if (it == m_farmCycles.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<std::chrono::steady_clock::time_point> WorldState::farmStart(const std::string& number, int gameId) const
{
    // Takes no lock here, because farmCycle() locks for itself and hands back a copy.
    const auto cycle = farmCycle(number);
    if (!cycle || cycle->gameId != gameId) {
        return std::nullopt;
    }
    return cycle->start;
}

void WorldState::recordNotification(ReceivedNotification notification)
{
    const std::string about = notification.subject.empty() ? notification.text : notification.subject;
    m_timeline.record(notification.kind, "", notification.to + " " + about);
    std::vector<std::string> secrets;
    {
        std::lock_guard lock(m_mutex);
        // Copied so that the search below runs without holding up the servers that need the lock.
        secrets = m_secrets;
        secrets.insert(secrets.end(), m_channelSecrets.begin(), m_channelSecrets.end());
    }
    // The line break keeps the end of the subject and the start of the text from joining into a
    // false match. The raw form is not searched.
    const std::string read = notification.subject + "\n" + notification.text;
    for (const std::string& secret : secrets) {
        // An empty secret would be found in every text, so it is passed over. The first match ends
        // the loop: one violation per message, however many secrets it holds.
        if (!secret.empty() && read.find(secret) != std::string::npos) {
            m_timeline.record("violation", "", notification.kind + " message holds a secret");
            break;
        }
    }
    // Stored last, so whoever sees the message in receivedNotifications() can already find its
    // violation in the timeline.
    std::lock_guard lock(m_mutex);
    m_notifications.push_back(std::move(notification));
}

void WorldState::addChannelSecret(std::string secret)
{
    std::lock_guard lock(m_mutex);
    // Kept apart from m_secrets, so secretsIssued() does not return channel secrets.
    m_channelSecrets.push_back(std::move(secret));
}

std::vector<ReceivedNotification> WorldState::receivedNotifications() const
{
    std::lock_guard lock(m_mutex);
    return m_notifications;
}

} // namespace tavrel::sandbox
