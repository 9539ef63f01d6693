#pragma once

#include "app/app.h"
#include "app/goalswiring.h"
#include "app/historyjournal.h"
#include "app/signinprocess.h"
#include "automation/automation.h"
#include "automation/goals.h"
#include "core/clock.h"
#include "core/connectiongate.h"
#include "history/history.h"
#include "login/logincgi.h"
#include "login/remotedata.h"
#include "login/signin.h"
#include "login/versioncheck.h"
#include "protocol/protocolsession.h"
#include "protocol/sessionkeeper.h"
#include "rewards/creditfarming.h"
#include "rewards/eventclaim.h"
#include "web/cookiejar.h"
#include "web/curlwebclient.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>

namespace tavrel {

// Hands a web address (http or https only, without the white space around it) to the desktop's
// browser.
void openInSystemBrowser(const std::string& address);
// Puts a GBK text on the system clipboard as plain text; nothing without a clipboard.
void putOnClipboard(const std::string& text);

// What the program asks of the system around it; tests replace these.
struct ProgramEnvironment {
    App::ExitFunction exitProcess = terminateProcess;
    std::function<void(const std::string&)> openAddress = openInSystemBrowser;
    // The sign-in program LoginWindow runs in; empty: tavrel-signin beside this program.
    QString signInProgram = {};
};

// The whole program, wired: one clock, one web client on the process's one cookie jar, the
// windows and their flow, the game connection, the automation and reward jobs and the web
// sign-in. Each subsystem gets what it needs in its constructor; what one subsystem needs from
// another is handed over here as a function.
class Program {
public:
    explicit Program(Config config, ProgramEnvironment environment = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Shows LoginWindow with the sign-in page; the rest follows the player's sign-in.
    void start();
    // For development: MainWindow alone, without sign-in, connection or any request; returns at
    // once.
    void openMainWindowOnly();

    App& app() { return m_app; }
    ProtocolOwners& owners() { return m_owners; }
    NameTables& names() { return m_names; }
    CookieJar& cookies() { return *m_cookies; }
    CurlWebClient& web() { return m_web; }
    ProtocolSession& protocol() { return m_protocol; }
    ConnectionGate& gate() { return m_gate; }
    SessionKeeper& session() { return m_session; }
    Automation& automation() { return m_automation; }
    CreditFarming& farming() { return m_farming; }
    Goals& goals() { return m_goals; }
    SignIn& signIn() { return m_signIn; }
    SignInProcess& loginWindow() { return m_loginWindow; }
    // The run history in the work directory; none without a work directory.
    history::History* history() { return m_history.get(); }
    HistoryJournal& journal() { return m_journal; }

private:
    // MainWindow's first step: the login CGI, after which the account is known.
    QCoro::Task<> signInToGame();
    // The program ends: each long job still running is cancelled and reports its end.
    void endJobs();
    // Before the process ends: the last records written, as far as a short wait allows.
    void closeHistory();

    RealClock m_clock;
    // The facts of the game connection; first, so that they outlive every subsystem reading them.
    ProtocolOwners m_owners;
    NameTables m_names;
    // The jobs pace themselves on the gate's clock: a lost connection cuts their pauses.
    ConnectionGate m_gate{m_clock};
    App m_app;
    std::unique_ptr<history::History> m_history;
    HistoryJournal m_journal;
    std::shared_ptr<CookieJar> m_cookies;
    CurlWebClient m_web;
    LoginCgi m_loginCgi;
    EventClaim m_eventClaim;
    ProtocolSession m_protocol;
    SessionKeeper m_session;
    Automation m_automation;
    CreditFarming m_farming;
    VersionCheck m_versionCheck;
    RemoteData m_remoteData;
    SignIn m_signIn;
    SignInProcess m_loginWindow;
    Goals m_goals;
    GoalsWiring m_goalsWiring;
    QObject m_context; // ends the click connections made here before the subsystems go
};

} // namespace tavrel
