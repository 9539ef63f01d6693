#pragma once

#include "app/account.h"
#include "app/accountwindow.h"
#include "app/app.h"
#include "app/dailyalarm.h"
#include "app/notificationoutbox.h"
#include "app/rememberedsignin.h"
#include "app/scheduler.h"
#include "app/signinprocess.h"
#include "core/accountsview.h"
#include "core/clock.h"
#include "core/jobscope.h"
#include "history/history.h"
#include "login/remotedata.h"
#include "login/signin.h"
#include "login/versioncheck.h"
#include "protocol/nametables.h"
#include "ui/accountsoverview.h"
#include "web/cookiejar.h"
#include "web/cookieprofile.h"
#include "web/curlwebclient.h"
#include "web/notificationsender.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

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
    // How long a sign-in without the player may take to land.
    Milliseconds rememberedSignInDeadline = RememberedSignIn::kDeadline;
    // The clock every pause of the program goes through, living longer than the program; none: the
    // program's own real clock. A benchmark measures the pauses through a wrapper of its own.
    Clock* clock = nullptr;
    // The local time: the day's log file, the stop rules' clock, the weekly schedule.
    LocalTimeSource localNow = &QDateTime::currentDateTime;
    // The pause between two accounts' scheduled starts; none: a random 5 to 30 seconds.
    std::function<Milliseconds()> stagger = {};
    // How long notifications are gathered before they go, and the waits before a failed one is tried
    // again.
    Milliseconds noticeGathering = kNoticeGathering;
    std::array<Milliseconds, 2> noticeRetryDelays = kNoticeRetryDelays;
};

// The whole program: the process's root, which holds what exists once (the clock, the shell with
// its tray and log file, the run history, the name tables, the version check and the sign-in with
// its process) and one Account per signed-in account, with a main window for each account that
// signed in through the sign-in window. Whoever signs in becomes an account; the same account
// twice is refused. Each part gets what it needs in its constructor.
class Program : public QObject {
    Q_OBJECT
public:
    explicit Program(Config config, ProgramEnvironment environment = {});
    ~Program() override;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The accounts signed in at the end of the last run sign in by themselves (unless the player
    // turned that off); without any, or when none of them could, LoginWindow shows the sign-in page
    // and the rest follows the player's sign-in.
    void start();
    // Before start(): the remembered accounts' routines start as they enter the game (all of them,
    // or those of `accounts`); with `exitWhenDone` the program ends once each of them has finished
    // or could not run.
    void launchRoutines(std::vector<std::string> accounts, bool exitWhenDone);
    // The weekly schedule (page 每周任务) of every account; none before start().
    Scheduler* scheduler() { return m_scheduler.get(); }
    ScheduleView& scheduleView() { return m_scheduleView; }
    // The notification channels (设置 → 通知…): kept as the player set them, the daily summary's time
    // looked at again; and a test message on one of them, `done` called with how it went.
    void saveNotificationChannels(const NotificationSettings& settings);
    void testNotificationChannel(const NotificationSettings& settings, NoticeChannel channel,
                                 std::function<void(const Delivery&)> done);
    // For development: MainWindow alone, without sign-in, connection or any request; returns at
    // once.
    void openMainWindowOnly();

    App& app() { return m_app; }
    const NameTables& names() const { return m_names; }
    // The browser's cookies as the sign-in sees them; each account takes a copy.
    CookieJar& signInCookies() { return *m_signInCookies; }
    CurlWebClient& web() { return m_web; }
    SignIn& signIn() { return m_signIn; }
    SignInProcess& loginWindow() { return m_loginWindow; }
    // The run history in the work directory; none without a work directory.
    history::History* history() { return m_history.get(); }

    // The accounts, in the order they signed in.
    const std::vector<std::unique_ptr<Account>>& accounts() const { return m_accounts; }
    Account* account(const std::string& number) const;
    // The first account (tests and the development sign-in); none before the first sign-in.
    Account* firstAccount() const { return m_accounts.empty() ? nullptr : m_accounts.front().get(); }
    AccountWindow* windowOf(const Account& account) const;

    // Signs in an account with the cookies of `jar` without a window (the overview and the tests
    // show it). Returns the account, or none when the login CGI gave no account or it is signed in
    // already.
    QCoro::Task<Account*> addAccountWithoutWindow(std::shared_ptr<CookieJar> jar);
    // The sign-in window again, for another account.
    void addAccount();
    // Stops the account's job as a click would, then ends its session; its history stays. It no
    // longer signs in by itself at start.
    void signOut(const std::string& number);
    // Signs the account out and deletes its browser profile with its remembered sign-in.
    void forget(const std::string& number);
    RememberedSignIn& rememberedSignIn() { return m_remembered; }
    // What the process itself raises to the player about an account that is not signed in.
    PlayerAlerts& alerts() { return m_alerts; }
    // Every running job of every account stops as its button would stop it.
    void stopAllJobs();
    // The overview window (账号总览), made on first use.
    void showOverview();
    AccountsView& overview() { return m_overviewView; }
    AccountsOverview* overviewWindow() const { return m_overview.get(); }
    // Reads every account's row for the overview now.
    void refreshOverview();
    // Web transfers whose worker thread still runs, of the process and of every account.
    std::size_t runningTransfers() const;

signals:
    // A new account has been made (before it enters the game).
    void accountAdded(tavrel::Account* account);

private:
    // The name tables, fetched once for the process.
    void startRemoteDataOnce();
    // Another program holds the work directory: the player is told, then this one ends.
    QCoro::Task<> refuseSecondProgram();
    // The sign-in has landed: who signed in, then a new account, or a new sign-in of an account.
    QCoro::Task<> landed();
    // Asks the login CGI with a copy of the sign-in's cookies who signed in.
    struct WhoSignedIn {
        std::shared_ptr<CookieJar> cookies;
        std::optional<SessionCredentials> credentials;
    };
    QCoro::Task<WhoSignedIn> whoSignedIn(std::shared_ptr<CookieJar> cookies);
    // A sign-in of an account already playing that it does not take as a new sign-in.
    void takeNewestSignIn(Account& account, const WhoSignedIn& who);
    // A new account: made, shown in a window of its own when `withWindow`, and entering the game.
    QCoro::Task<Account*> open(WhoSignedIn who, bool withWindow);
    Account& makeAccount(std::shared_ptr<CookieJar> cookies, SessionCredentials credentials);
    AccountWindow& openWindow(Account& account);
    void windowClosed(AccountWindow& window);
    // The account's window goes (the account stays unless the caller removes it).
    void closeWindowOf(const Account* account);
    bool anyWindowShown(const AccountWindow* closing = nullptr) const;
    void accountCannotGoOn(Account& account);
    void remove(Account& account);
    bool offerSignInFor(const std::string& number);
    // Who signed in keeps the browser's lasting cookies in their profile and signs in by itself at
    // the next start.
    void keepSignIn(const std::string& number, const CookieJar& cookies);
    void rememberedNeedsPlayer(const std::string& number, const std::string& why);
    void rememberedFinished();
    // A new account signed in by itself: a window for the first one.
    QCoro::Task<> openRemembered(WhoSignedIn who);
    void setSignedIn(const std::string& number, bool signedIn);
    // The account's browser profile in the work directory; none without one.
    std::optional<CookieProfile> profileOf(const std::string& number) const;
    // LoginWindow again, for whoever signs in next.
    void beginSignIn();
    // The program ends: each running job stops, the transfers are told to stop, the history writes
    // its last records as far as a short wait allows.
    void endAccounts();
    void closeHistory();
    // The weekly schedule, read from the settings.
    void startScheduler();
    // The notification channels as set, and a message on one of them.
    NotificationSettings notificationSettings();
    QCoro::Task<Delivery> sendNotification(const NotificationSettings& settings, NoticeChannel channel,
                                           Notification notification, std::stop_token stop);
    // Each account's figures of the last 24 hours from the history, to the channels that carry them.
    QCoro::Task<> sendDailySummaries();
    // The program ends by itself (a rule, a routine, the command line): the notifications gathered go
    // first, the end waits for their sending (bounded by its deadline).
    void endAfterNotices();
    QCoro::Task<> endOnceNoticesSent();
    QCoro::Task<> testChannel(NotificationSettings settings, NoticeChannel channel,
                              std::function<void(const Delivery&)> done);
    // An account's routine ran through and its ending asks for something; or a routine ended.
    void routineEnded(const std::string& number, RoutineEnding ending);
    void routineFinished(const std::string& number);
    // Whether a routine of the command line's accounts is still to come or running; ends the program
    // when asked to once none is.
    void launchDone(const std::string& number, const std::string& why = {});
    void endWhenRoutinesDone();
    bool anyRoutineRunning() const;

    struct Probe;

    RealClock m_realClock;
    Clock& m_clock;
    App m_app;
    std::unique_ptr<history::History> m_history;
    NameTables m_names;
    std::shared_ptr<CookieJar> m_signInCookies;
    // The process's own transfers (the version post, the name tables), on the sign-in's cookies.
    CurlWebClient m_web;
    VersionCheck m_versionCheck;
    RemoteData m_remoteData;
    SignIn m_signIn;
    SignInProcess m_loginWindow;
    RememberedSignIn m_remembered;
    // The notification channels that reach the player away from the desk, for every account.
    NotificationSender m_notificationSender;
    NotificationOutbox m_outbox;
    PlayerAlerts m_alerts;
    // Accounts of the last run that could not sign in by themselves, waiting for the player.
    std::vector<std::string> m_waitingForPlayer;
    // What keeping a new account's profile ran into, for its run log once it is made.
    std::map<std::string, std::string> m_profileNotes;
    bool m_startingRemembered = false;
    bool m_signInAfterRemembered = false;
    std::vector<std::unique_ptr<Account>> m_accounts;
    // Windows go before the accounts they show.
    std::map<const Account*, std::unique_ptr<AccountWindow>> m_windows;
    AccountsView m_overviewView;
    std::unique_ptr<AccountsOverview> m_overview; // made on first use; goes before its view
    QTimer m_overviewTicks;
    // The routines the command line asked for: the accounts whose routine is still to come or runs.
    struct RoutineLaunch {
        bool on = false;
        std::vector<std::string> accounts; // empty: every remembered account
        bool exitWhenDone = false;
        std::set<std::string> outstanding;
    };
    RoutineLaunch m_launch;
    bool m_endOnceNoRoutine = false; // a routine's ending asked for the program's end
    bool m_ending = false;           // the end waits for the notifications to go
    // Whether each account that signed out this run after its event claim is a VIP: the claim is made
    // once a run, and its answer holds for a new sign-in.
    std::map<std::string, bool> m_vipOf;
    // Accounts the schedule started while they were not signed in: their routine starts as they enter.
    std::map<std::string, RoutineOrigin> m_routineOnEntry;
    ScheduleView m_scheduleView;
    std::function<Milliseconds()> m_stagger;
    std::unique_ptr<Scheduler> m_scheduler; // goes before the accounts it starts
    std::unique_ptr<DailyAlarm> m_summaryAlarm;
    bool m_landedOnce = false;
    bool m_remoteDataStarted = false;
    // The questions of who signed in under way; after the sign-in they wait on.
    std::list<std::unique_ptr<Probe>> m_probes;
    QObject m_context; // ends the connections made here before the parts go
    // Last: the sign-in flows end before the members they use go.
    JobScope m_steps;
};

} // namespace tavrel
