#pragma once

#include "sandbox/timeline.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavrel::sandbox {

// A player of the built-in world. Texts are UTF-8 here; the world converts to GBK on the wire.
struct DemoAccount {
    std::string number; // decimal account number
    std::string password;
    std::string nickname;
    bool vip = false;
    // Named with its password in the note under the sign-in form. The world's extra accounts are
    // summed up there as a range instead, and the account of the scans for secrets is left out:
    // no page may show its password.
    bool introduced = false;
};

// Accounts a world can host besides its own (10001 小林, 10002 阿桉, 10003 and the VIP 20001):
// numbered on from 10004, each with the password "demo", a nickname and a team of six made from
// its number (gamedata::startingPets). At most kMaxExtraAccounts, so that the numbers stay below
// the VIP's 20001.
inline constexpr int kFirstExtraAccount = 10004;
inline constexpr int kMaxExtraAccounts = 20000 - kFirstExtraAccount + 1;

// Parts of the world told to stop answering. A stalled web route holds each reply until the stall
// is lifted or the world stops; a stalled zone server keeps its connections, reads and records
// every packet and sends nothing.
struct Stalls {
    bool loginCgi = false;   // "/fcgi-bin/login2"
    bool award = false;      // "/cgi-bin/hurdle_game_award"
    bool event = false;      // "/cgi-bin/vip_summer"
    bool nameTables = false; // the blog's map, pet and skill posts
    bool pictures = false;   // the resource server's pictures ...
    std::string picturePath; // ... only this one path when not empty
    bool zone = false;
};

// Logins of one account the zone server refuses: the next `roomFull` are answered "room full",
// then the next `tooFrequent` "too frequent". The world counts them down as it answers.
struct LoginRefusals {
    int roomFull = 0;
    int tooFrequent = 0;
};

// A login CGI failure count that lasts until it is set back to 0.
inline constexpr int kUntilLifted = -1;

// How one of the world's notification endpoints (the webhook, the Bot API, the mail server)
// answers. To take one down altogether, see World::takeDown.
enum class EndpointMode {
    Up,     // receives and records
    Error,  // refuses with an error a server in trouble gives (worth trying again)
    Silent, // takes the connection and never answers, until the mode changes or the world stops
};

struct NotificationModes {
    EndpointMode webhook = EndpointMode::Up;
    EndpointMode telegram = EndpointMode::Up;
    EndpointMode mail = EndpointMode::Up;
};

// A notification one of the world's endpoints received. Texts are UTF-8, as on the wire.
struct ReceivedNotification {
    std::string kind;    // "webhook", "telegram" or "mail"
    std::string to;      // the hook's path, the chat id, or the recipients (", " between them)
    std::string subject; // a mail's subject, decoded
    std::string text;    // the hook's body, the message's text, or the mail's body, decoded
    std::string raw;     // what arrived: the request's body or the whole mail
};

// Switches a test scenario can turn on, before the world starts or while it runs (from any
// thread, with WorldState::setScenario or updateScenario); read under the world's lock.
struct Scenario {
    std::map<std::string, LoginRefusals> loginRefusals; // by account number
    // The next N calls of the login CGI are answered without the keys (kUntilLifted: every call
    // until set to 0), as the CGI answers when it fails.
    int loginCgiFailures = 0;
    bool forceTooFrequentBattle = false;
    int attacksToWin = 3; // battle over after this many attacks
    std::string publishedVersion = "4.3";
    Stalls stalls;
    bool hugeHeaders = false;       // replies with more than 1,024 header bytes
    bool dropVersionMarker = false; // the version post without its marker
    // How long the sign-in page's "下次自动登录" keeps an account signed in.
    std::chrono::seconds rememberMeLifetime{7 * 24 * 3600};
    NotificationModes notifications;
};

// How the world ends a zone connection it drops; a gateway in front of a real server may do
// either.
enum class CloseMode {
    Fin,   // an orderly close: the client reads the end of the stream
    Reset, // an abort: the client's next read or write fails with a reset
};

// How a zone connection falls silent without being closed.
enum class Silence {
    None, // speaks again: lifts a silence
    // The world answers nothing and hears nothing: what arrives is recorded as "unheard" and never
    // handled. The kernel still acknowledges every segment, so TCP keep-alive probes succeed.
    Application,
    // Besides, every segment from the client is dropped before TCP sees it (a socket filter that
    // passes nothing): data and keep-alive probes go unacknowledged, as with a peer that vanished.
    // Some kernels allow the filter to privileged processes only; where it is refused, the connection
    // is silent as with Application and the fault's record says so.
    BlackHole,
};

// A fault for the zone connections of an account ("" for every connection), applied by the zone
// server on its own thread. A drop ends the connections of the account at once, at `at`, or as the
// `afterPackets`-th packet from the account arrives (that packet is still handled; no answer to it
// is sent). A silence applies to the connections open when the zone server takes it.
struct ZoneFault {
    enum class Kind { Drop, Silence };
    Kind kind = Kind::Drop;
    std::string account;
    CloseMode close = CloseMode::Fin;
    std::optional<std::chrono::steady_clock::time_point> at;
    int afterPackets = 0;
    Silence silence = Silence::None;
};

// A farming cycle as the zone side saw it: opened by 3.0025, closed by 3.008D.
struct FarmCycle {
    int gameId = 0;
    std::chrono::steady_clock::time_point start; // the earliest the cycle start can have arrived
    bool closed = false;                         // its 3.008D came
    bool claimed = false;                        // its award was paid
    // The cycle before it, if its award was paid, was closed. A cycle stopped before its claim is
    // simply left: the next 3.0025 takes its place.
    bool previousClosed = true;
};

// State shared by the world's web side and zone side; every member function locks. Whatever it
// keeps of a player (sign-in sessions, game keys, the character's map, farming cycles, planned
// login refusals) is kept per account.
class WorldState {
public:
    // The world's own accounts and `extraAccounts` more (clamped to 0 … kMaxExtraAccounts).
    explicit WorldState(int extraAccounts = 0);

    Timeline& timeline() { return m_timeline; }
    Scenario scenario() const;
    void setScenario(const Scenario& scenario);
    // Changes the running scenario in one step, for example
    // `updateScenario([](Scenario& s) { s.stalls.award = true; })`.
    void updateScenario(const std::function<void(Scenario&)>& change);
    // Reads a part of the running scenario without copying the whole (the zone server reads on
    // every packet), for example `readScenario([](const Scenario& s) { return s.stalls.zone; })`.
    template <typename Read> auto readScenario(Read read) const
    {
        std::lock_guard lock(m_mutex);
        return read(m_scenario);
    }

    // Blocks the calling reply while `stalled` holds for the scenario. True when the stall was
    // lifted (answer now), false when the world is stopping (give the reply up).
    bool holdWhile(const std::function<bool(const Scenario&)>& stalled) const;
    // Every held reply gives up, now and until `acceptHolds`: the servers are stopping.
    void releaseHolds();
    void acceptHolds();

    // Faults, settable from any thread while the world runs; each is recorded as "fault" in the
    // timeline when it is planned and when it takes effect.
    // Drops the account's zone connection now, at a time, or after N more packets from it.
    void dropConnection(const std::string& number, CloseMode close = CloseMode::Fin);
    void dropConnectionAt(const std::string& number, std::chrono::steady_clock::time_point at,
                          CloseMode close = CloseMode::Fin);
    void dropConnectionAfter(const std::string& number, int packets, CloseMode close = CloseMode::Fin);
    // Silences the account's open zone connections, or lets them speak again (Silence::None).
    void silenceConnection(const std::string& number, Silence silence);
    // The account's sign-in cookies stop being accepted until it signs in again (a new cookie).
    void expireSignIn(const std::string& number);
    // The account's game key stops being accepted (the award and event sites refuse it, the zone a
    // login with it) until the login CGI issues a new one; an open zone connection plays on.
    void expireGameKey(const std::string& number);

    // For the zone server: the faults planned since the last call, and the function that wakes
    // its thread when one is planned (empty: none; called under the world's lock, so it must not
    // call back).
    std::vector<ZoneFault> takeZoneFaults();
    void setZoneWaker(std::function<void()> wake);
    // For the zone server: the refusal planned for this login of the account, counted down.
    enum class LoginRefusal { None, RoomFull, TooFrequent };
    LoginRefusal takeLoginRefusal(const std::string& number);
    // For the login CGI: whether this call fails, counted down.
    bool takeLoginCgiFailure();

    // Every account, the world's own first, then the extra ones in ascending order.
    std::vector<DemoAccount> accounts() const;
    std::optional<DemoAccount> account(const std::string& number) const;
    int extraAccounts() const { return m_extraAccounts; }

    // Sign-in: a session cookie value for an account whose password matched.
    std::string openSession(const std::string& number);
    std::optional<std::string> accountOfSession(const std::string& cookie) const;
    // Sign-in with "下次自动登录": a long-lived cookie value for the account, good until `expires`.
    std::string issueRememberMe(const std::string& number, std::chrono::system_clock::time_point expires);
    // The account a remember-me cookie signs in, if the world still accepts it at `now`.
    std::optional<std::string> accountOfRememberMe(const std::string& cookie,
                                                   std::chrono::system_clock::time_point now) const;
    // The account's remember-me cookies are refused from now on, as a platform refuses them after a
    // password change.
    void refuseRememberMe(const std::string& number);
    // From now on the remembered sign-ins are kept in the file at `path` (one a line: cookie,
    // account, expiry in seconds since 1970; private to the user), and those it holds are taken
    // back: they outlive the world's process, as a platform's outlive a restart of its servers.
    // False when the file cannot be written.
    bool keepRememberMeIn(const std::string& path);
    // Every remember-me cookie value handed out, in order.
    std::vector<std::string> rememberMeIssued() const;
    // Login CGI: the game key issued to the account (64 characters, new on every call).
    std::string issueGameKey(const std::string& number);
    bool gameKeyValid(const std::string& number, const std::string& key) const;
    // Login CGI: an skey cookie value, new on every call.
    std::string issueSkey();
    // Every session cookie, game key and skey the world handed out: what no text the program
    // writes may contain.
    std::vector<std::string> secretsIssued() const;

    // A notification an endpoint received; recorded in the timeline too, with its kind. What the
    // player reads (the subject and the text) holding a secret the world issued or a channel's own
    // (see addChannelSecret) is a violation.
    void recordNotification(ReceivedNotification notification);
    // A secret of a notification channel (a hook's key, a bot's token, a mail password).
    void addChannelSecret(std::string secret);
    std::vector<ReceivedNotification> receivedNotifications() const;

    // The map each character stands on, kept by the zone side.
    void setCharacterMap(const std::string& number, int map);
    std::optional<int> characterMap(const std::string& number) const;

    // Farming cycles seen by the zone side, per account: a start opens a cycle, an end closes it.
    void recordFarmStart(const std::string& number, int gameId, std::chrono::steady_clock::time_point at);
    void recordFarmStart(const std::string& number, int gameId)
    {
        recordFarmStart(number, gameId, std::chrono::steady_clock::now());
    }
    // False when no cycle is open.
    bool recordFarmEnd(const std::string& number);
    // The award of the account's current cycle was paid.
    void recordFarmClaimed(const std::string& number);
    // Whether this is the account's first claim of the event in the program's run (the program
    // claims it once a run: a reconnect or a new sign-in must not claim it again).
    bool firstEventClaimOfRun(const std::string& number);
    // The program has ended and starts again: each account's claim is due once more.
    void programRestarted();
    std::optional<FarmCycle> farmCycle(const std::string& number) const;
    // The start of the account's current cycle when it is of this game.
    std::optional<std::chrono::steady_clock::time_point> farmStart(const std::string& number, int gameId) const;

private:
    void planZoneFault(const ZoneFault& fault, const std::string& detail);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_scenarioChanged;
    Timeline m_timeline;
    Scenario m_scenario;
    bool m_holdsReleased = false;
    std::vector<ZoneFault> m_zoneFaults;
    std::function<void()> m_wakeZone;
    int m_extraAccounts = 0; // never changes: read without the lock
    std::vector<DemoAccount> m_accounts;
    std::map<std::string, std::size_t> m_accountIndex; // number → place in m_accounts
    std::map<std::string, std::string> m_sessions;     // cookie → account
    // Writes the remembered sign-ins to their file, if there is one; the caller holds the lock.
    bool saveRememberMe() const;
    struct RememberMe {
        std::string account;
        std::chrono::system_clock::time_point expires;
    };
    std::set<std::string> m_eventClaimedInRun;
    std::map<std::string, RememberMe> m_rememberMe; // cookie → account and expiry
    std::vector<std::string> m_rememberMeIssued;
    std::string m_rememberMeFile;                  // empty: kept in memory only
    std::map<std::string, std::string> m_gameKeys; // account → key
    std::vector<std::string> m_secrets;
    std::vector<std::string> m_channelSecrets;
    std::map<std::string, int> m_characterMaps;
    std::map<std::string, FarmCycle> m_farmCycles;
    std::vector<ReceivedNotification> m_notifications;
    unsigned long long m_counter = 0;
};

} // namespace tavrel::sandbox
