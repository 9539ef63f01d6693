#pragma once

#include "core/clock.h"
#include "core/connectiongate.h"
#include "core/desktopnotifier.h"
#include "core/jobscope.h"
#include "core/observable.h"
#include "core/output.h"
#include "protocol/handshake.h"
#include "protocol/reconnectschedule.h"
#include "protocol/zoneconnector.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>
#include <string>

namespace tavrel {

// Where the connection to the zone server stands.
enum class SessionPhase {
    Connecting, // renewing the credentials, opening the connection
    Entering,   // the login is sent; the server has not answered yet
    InGame,     // welcomed
    Lost,       // cut off; the next attempt is due at `nextAttempt`
    GivenUp,    // no more attempts of its own (see GiveUpReason)
};

enum class GiveUpReason { None, TooFrequent, SignInExpired };

struct SessionStatus {
    SessionPhase phase = SessionPhase::Connecting;
    int attempt = 0; // attempts since the connection was lost; 0 on the first entry
    std::chrono::steady_clock::time_point nextAttempt{};
    GiveUpReason reason = GiveUpReason::None;
    // The platform's sign-in has expired and the player has not signed in again yet (whether the
    // connection is up or not).
    bool signInNeeded = false;

    bool operator==(const SessionStatus&) const = default;
};

// What a renewal of the session credentials came to.
enum class CredentialRenewal {
    Renewed,
    Keyless,     // the login CGI answered without the keys: the sign-in may have expired
    Unreachable, // no answer
};

// Keeps the player in the game: notices a lost connection (during the first entry too), closes the
// jobs' gate, tells the player, and reconnects after waits that grow (ReconnectSchedule), renewing
// the credentials before each attempt, until the server welcomes the player again and the gate
// reopens. A full room is tried again at once; a login refused as too frequent, or a sign-in found
// expired, ends the attempts. "立即重连" tries at once.
//
// Every renewal of the credentials goes through here, so that keyless answers of the login CGI
// are counted in one place: the third in a row means the platform's sign-in has expired, and the
// sign-in window is offered (once until the player signs in again).
class SessionKeeper : public QObject {
    Q_OBJECT
public:
    // Keyless answers of the login CGI in a row that mean the platform's sign-in has expired.
    static constexpr int kKeylessRepliesBeforeSignIn = 3;
    // How long a login may go unanswered before the attempt counts as failed.
    static constexpr Milliseconds kLoginAnswerTimeout{30000};
    // How long the connection stays lost before the player is told on the desktop.
    static constexpr Milliseconds kNoticeAfter{60000};

    struct Hooks {
        // Calls the login CGI for fresh credentials.
        std::function<QCoro::Task<CredentialRenewal>()> renewCredentials;
        // Closes the zone connection without reporting a loss.
        std::function<void()> closeConnection;
        // A new sign-in of the account: true when the program makes it by itself, false when it
        // shows the sign-in window for the player.
        std::function<bool()> offerSignIn;
    };

    SessionKeeper(Clock& clock, Output& output, Handshake& handshake, ConnectionGate& gate, DesktopNotifier* notifier,
                  Hooks hooks, ReconnectSchedule schedule = ReconnectSchedule());
    ~SessionKeeper() override;

    const Value<SessionStatus>& status() const { return m_status; }
    // Whether the player is offered an attempt now ("立即重连"): while the connection is lost.
    const Value<bool>& reconnectOffered() const { return m_reconnectOffered; }

    // The zone connection reports itself lost.
    void connectionLost(LossCause cause, const std::string& detail = {});
    // Renews the credentials for a subsystem whose web request was refused (the game key may have
    // expired); true when renewed. Keyless answers are asked again on the reconnect waits until
    // they count as an expired sign-in, which offers the sign-in window; with `untilSignedIn` the
    // call then waits for the player's new sign-in and renews once more, otherwise it returns
    // false at once. Ends with JobCancelled when the keeper goes.
    QCoro::Task<bool> renewCredentials(bool untilSignedIn);
    // The player asks for an attempt now ("立即重连").
    void reconnectNow();
    // The player has signed in again: the attempts start over at once. `renewed`: the credentials
    // were renewed with the new sign-in already (they count as the renewal every waiting caller
    // shares); otherwise they are renewed now.
    void signedInAgain(bool renewed = false);

private:
    // One call of the login CGI, its keyless answers counted.
    QCoro::Task<CredentialRenewal> renewOnce(std::stop_token stop);
    QCoro::Task<> renewAfterSignIn();
    // The third keyless answer in a row: the sign-in has expired.
    bool signInExpiredAfter(CredentialRenewal renewal) const;
    void offerSignIn(const std::string& text);
    void onLoginOutcome(LoginOutcome outcome);
    void beginLoss(LossCause cause, const std::string& detail);
    // The attempt failed (or the connection was lost): waits for the next one.
    void scheduleNext(const std::string& why);
    void startAttempt(bool renewCredentials);
    void giveUp(GiveUpReason reason);
    void setPhase(SessionPhase phase);
    QCoro::Task<> countdown(std::chrono::steady_clock::time_point due);
    QCoro::Task<> attempt(bool renewCredentials);
    QCoro::Task<> noticeIfStillLost();

    Clock& m_clock;
    Output& m_output;
    Handshake& m_handshake;
    ConnectionGate& m_gate;
    DesktopNotifier* m_notifier;
    Hooks m_hooks;
    ReconnectSchedule m_schedule;
    Value<SessionStatus> m_status;
    Value<bool> m_reconnectOffered{false};
    int m_keylessInRow = 0;
    // The login CGI call under way, and the answer of the latest one, which its waiters share.
    bool m_renewing = false;
    unsigned m_renewalCalls = 0;
    CredentialRenewal m_lastRenewal = CredentialRenewal::Unreachable;
    Notifier m_renewalEnded;
    std::chrono::steady_clock::time_point m_lostAt{};
    // Last, so that their jobs end before the members they use: the desktop notice of a long loss,
    // the steps of the reconnect, and the renewals asked for by other subsystems.
    JobScope m_notice;
    JobScope m_steps;
    JobScope m_renewals;
};

} // namespace tavrel
