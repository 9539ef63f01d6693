#pragma once

#include "app/goalswiring.h"
#include "app/historyjournal.h"
#include "app/longlossalarm.h"
#include "app/routinerunner.h"
#include "automation/automation.h"
#include "automation/goals.h"
#include "core/accountsview.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/connectiongate.h"
#include "core/goalsview.h"
#include "core/jobboard.h"
#include "core/jobscope.h"
#include "core/playeralerts.h"
#include "core/preferences.h"
#include "core/runlogfile.h"
#include "core/runlogoutput.h"
#include "core/settings.h"
#include "history/history.h"
#include "login/logincgi.h"
#include "protocol/nametables.h"
#include "protocol/protocolowners.h"
#include "protocol/protocolsession.h"
#include "protocol/sessionkeeper.h"
#include "rewards/creditfarming.h"
#include "rewards/eventclaim.h"
#include "ui/widgetoutput.h"
#include "web/cookiejar.h"
#include "web/curlwebclient.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>

namespace tavrel {

// Tests and benchmarks: a zone of their own in place of the account's connection. Bytes from it are
// handed to the account's protocol session (receive()), and its loss to zoneLost().
struct OwnZone {
    PacketLink& link;
    ZoneConnector& connector;
    std::function<void()> close; // closes it without reporting a loss
};

// What the process lends each of its accounts: the one clock, the name tables, the settings, the
// run history and the day's log file, the tray, and the ways back to the process.
struct AccountEnvironment {
    const Config& config;
    Clock& clock;
    const NameTables& names;
    const Settings& settings;
    Preferences& preferences;
    history::History* history; // none without a work directory
    RunLogFile& logFile;
    DesktopNotifier& notifier;
    // The notification channels that reach the player away from the desk; none: desktop only.
    NoticeSink* channels = nullptr;
    // How long a lost connection lasts before the player hears of it (minutes, at least one).
    std::function<int()> connectionLostMinutes = [] { return 1; };
    LocalTimeSource localNow;
    // Whether the program plays more than one account: its alerts then name it.
    std::function<bool()> severalAccounts;
    // A new sign-in of this account: true when the program makes it by itself, false when the
    // sign-in window asks the player.
    std::function<bool()> offerSignIn;
    // The account cannot go on (its first connection failed): the process decides what follows.
    std::function<void()> cannotGoOn;
    // The program ends (a stop rule asks for it).
    std::function<void()> endProgram;
    // The account's routine ran through: what its ending asks for is the process's to do.
    std::function<void(RoutineEnding)> routineEnding;
    // The time the history's records carry.
    std::function<history::EpochMs()> historyNow = &history::History::now;
    // Whether the account is a VIP, when the event was claimed for it earlier in this run (it signed
    // out and in again): the event is claimed once a run, and the answer holds for the new sign-in.
    std::optional<bool> knownVip = std::nullopt;
    // None: the account connects to the zone server itself.
    OwnZone* zone = nullptr;
};

class App;
// What the shell lends an account: its configuration, settings, preferences, day's log file, tray
// and local time, with no history and no way back to a program; the caller adds those it has.
AccountEnvironment environmentFrom(App& app, Clock& clock, const NameTables& names);

// Everything of one signed-in account: its cookies and web client, its session with the game and
// the facts it keeps, its jobs with their board and goals, its output and alerts, and its history
// journal. It runs with or without a window; a window is a view of it, made and destroyed by the
// process while the account lives on. Nothing of one account is shared with another but what the
// environment lends all of them.
class Account {
public:
    // `cookies` holds the account's sign-in, `credentials` what the login CGI answered for it (no
    // number: the development window without sign-in).
    Account(AccountEnvironment environment, std::shared_ptr<CookieJar> cookies, SessionCredentials credentials);
    ~Account();
    Account(const Account&) = delete;
    Account& operator=(const Account&) = delete;

    // The decimal account number; empty for the development window without sign-in.
    const std::string& number() const { return m_number; }

    // Enters the game: the map menus are filled and the connection opened; the welcome follows.
    // Ends with JobCancelled when the account goes meanwhile.
    QCoro::Task<> enter();
    // The program ends: every running job stops where it stands, and the journal writes its last
    // records.
    void end();
    // Signing out: a running job stops as its button would stop it; once it has, the session ends
    // (the connection closes) and `done` is called. Its history stays.
    void signOut(std::function<void()> done);
    // A new sign-in of this account: its cookies take the place of the old ones and the session
    // goes on; `renewed`: its credentials were renewed with them already.
    void signedInAgain(const CookieJar& fresh, bool renewed);
    // The zone connection is lost (reported by the connection itself, or by an own zone).
    void zoneLost(LossCause cause, const std::string& detail);

    // Starts its routine: one the program did not finish (started by the schedule or the command
    // line) goes on where it stood. `started` says whether it did (a routine without steps or one
    // already running does not).
    void startRoutine(RoutineOrigin origin, std::function<void(bool started)> started = {});
    // A run the program did not finish last time (started by the schedule or the command line) goes
    // on now, as the account enters the game; nothing when there is none.
    void resumeUnfinishedRoutine();

    // What the overview shows of it.
    AccountRow row();

    ProtocolOwners& owners() { return m_owners; }
    ConnectionGate& gate() { return m_gate; }
    JobBoard& jobs() { return m_jobs; }
    GoalsView& goalsView() { return m_goalsView; }
    // What its window shows, attached by the window; and the output the account writes to.
    WidgetOutput& shown() { return m_shown; }
    RunLogOutput& output() { return m_output; }
    PlayerAlerts& alerts() { return m_alerts; }
    HistoryJournal& journal() { return m_journal; }
    CookieJar& cookies() { return *m_cookies; }
    CurlWebClient& web() { return m_web; }
    LoginCgi& loginCgi() { return m_loginCgi; }
    ProtocolSession& protocol() { return m_protocol; }
    SessionKeeper& session() { return m_session; }
    Automation& automation() { return m_automation; }
    CreditFarming& farming() { return m_farming; }
    Goals& goals() { return m_goals; }
    RoutineView& routineView() { return m_routineView; }
    RoutineRunner& routine() { return m_routine; }
    bool routineRunning() const { return m_routine.running(); }
    // Whether the event has been claimed for it (this run's one claim of the account).
    bool eventClaimed() const { return m_env.knownVip.has_value() || m_eventClaim.sent(); }

private:
    QCoro::Task<> signOutWhenStopped(std::function<void()> done);
    QCoro::Task<> startRoutineAfterHistory(RoutineOrigin origin, std::function<void(bool)> started);
    QCoro::Task<> resumeIfUnfinished();
    void recordRoutine(const RoutineMark& mark);
    ProtocolHooks protocolHooks();
    void wireSession();
    std::string label() const;

    AccountEnvironment m_env;
    const std::string m_number;
    ProtocolOwners m_owners;
    // The jobs pace themselves on the gate's clock: a lost connection cuts their pauses.
    ConnectionGate m_gate;
    JobBoard m_jobs;
    GoalsView m_goalsView;
    RoutineView m_routineView;
    WidgetOutput m_shown;
    RunLogOutput m_output;
    PlayerAlerts m_alerts;
    HistoryJournal m_journal;
    std::shared_ptr<CookieJar> m_cookies;
    CurlWebClient m_web;
    LoginCgi m_loginCgi;
    EventClaim m_eventClaim;
    ProtocolSession m_protocol;
    SessionKeeper m_session;
    Automation m_automation;
    CreditFarming m_farming;
    Goals m_goals;
    GoalsWiring m_goalsWiring;
    RoutineRunner m_routine;
    history::EpochMs m_routineRun = 0; // the run the routine's records belong to
    QObject m_context;                 // ends the connections made here before the subsystems go
    // Last: the entry and the sign-out end before the members they use go.
    JobScope m_steps;
    LongLossAlarm m_longLoss;
};

} // namespace tavrel
