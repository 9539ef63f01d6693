#include "app/program.h"

#include "core/cancellation.h"
#include "core/gbk.h"
#include "ui/accountsoverview.h"
#include "ui/mainwindow.h"
#include "web/cookieprofile.h"

#include <QClipboard>
#include <QCoroFuture>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>

namespace tavrel {

namespace {

// How long the program's end waits for the history to write its last records.
constexpr std::chrono::milliseconds kHistoryCloseWait{2000};

std::unique_ptr<history::History> openHistory(const std::string& workDir)
{
    if (workDir.empty()) {
        return nullptr;
    }
    return std::make_unique<history::History>(history::History::pathIn(QString::fromStdString(workDir)));
}

QCoro::Task<bool> checkedAlready()
{
    co_return true;
}

} // namespace

void openInSystemBrowser(const std::string& address)
{
    // The address comes from a web page: only a web address may reach the desktop's opener,
    // which would also start programs and open local files.
    const std::string webAddress = browserAddress(address);
    if (!webAddress.empty()) {
        QDesktopServices::openUrl(QUrl(QString::fromStdString(webAddress), QUrl::StrictMode));
    }
}

void putOnClipboard(const std::string& text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(toQString(text));
    }
}

// One question to the login CGI about who signed in: its own session and client on a copy of the
// sign-in's cookies. Kept by the program while it is asked, so that nothing of it outlives the
// program.
struct Program::Probe {
    Probe(const Config& config, Clock& clock, std::shared_ptr<CookieJar> cookies, Output& output)
        : web(std::move(cookies)), cgi(config, session, clock, web, output, {})
    {
    }
    Session session;
    CurlWebClient web;
    LoginCgi cgi;
};

Program::Program(Config config, ProgramEnvironment environment)
    : m_clock(environment.clock != nullptr ? *environment.clock : m_realClock),
      m_app(std::move(config),
            AppEnvironment{// The program's one end: every web transfer's thread is told to stop before the
                           // process goes.
                           .exitProcess =
                               [this, exitProcess = std::move(environment.exitProcess)] {
                                   endAccounts();
                                   m_web.abortTransfers();
                                   closeHistory();
                                   exitProcess();
                               },
                           .now = environment.localNow,
                           .stopAllJobs = [this] { stopAllJobs(); },
                           .showOverview = [this] { showOverview(); },
                           .addAccount = [this] { addAccount(); }}),
      m_history(m_app.workDirInUse() ? nullptr : openHistory(m_app.config().workDir)),
      m_signInCookies(std::make_shared<CookieJar>()), m_web(m_signInCookies),
      m_versionCheck(m_app.config(), kCurrentVersion, m_app.signInView(), m_clock, m_web, m_app.output(),
                     std::move(environment.openAddress), m_app.endProgramFunction()),
      m_remoteData(m_app.config(), m_names, m_clock, m_web, putOnClipboard),
      // The name tables and the version are the first landing's business; a later sign-in (a new
      // account, or one whose sign-in expired) only says who signed in.
      m_signIn(m_app.config(), m_app.signInView(), m_clock,
               SignIn::Steps{
                   .startRemoteData = [this] { startRemoteDataOnce(); },
                   .versionCheck = [this] { return m_landedOnce ? checkedAlready() : m_versionCheck.versionCheck(); },
                   .createMainWindow = [this] { return landed(); },
                   // A sign-in without the player keeps its hidden window for the next account.
                   .destroyLoginWindow =
                       [this] {
                           if (!m_remembered.busy()) {
                               m_app.destroyLoginWindow();
                           }
                       }}),
      m_loginWindow(m_app.signInView(),
                    environment.signInProgram.isEmpty() ? signInProgramBeside() : environment.signInProgram),
      m_remembered(
          QString::fromStdString(m_app.config().workDir), signInAddress(m_app.config()), m_loginWindow,
          *m_signInCookies, m_clock, m_app.output(),
          RememberedSignIn::Hooks{.needsPlayer = [this](const std::string& number,
                                                        const std::string& why) { rememberedNeedsPlayer(number, why); },
                                  .finished = [this] { rememberedFinished(); }},
          environment.rememberedSignInDeadline),
      m_outbox(
          m_clock,
          NotificationOutbox::Hooks{
              .settings = [this] { return notificationSettings(); },
              .send =
                  [this](const NotificationSettings& settings, NoticeChannel channel, Notification notification,
                         std::stop_token stop) {
                      return sendNotification(settings, channel, std::move(notification), std::move(stop));
                  },
              .log = [this](const std::string& line) { m_app.output().appendRunLog(line); },
              .timeText =
                  [this] { return m_app.localNow()().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString(); },
              .gathering = environment.noticeGathering,
              .retryDelays = environment.noticeRetryDelays}),
      m_alerts(m_app.notifier(), {}, &m_outbox), m_steps(m_clock)
{
    // Every cookie the sign-in leaves goes into the sign-in's jar, and every address the browser
    // reaches goes to the landing handler.
    QObject::connect(&m_loginWindow, &SignInWindow::cookieAdded, &m_context,
                     [this](const BrowserCookie& cookie) { m_signInCookies->setCookie(cookie); });
    QObject::connect(&m_loginWindow, &SignInWindow::cookieRemoved, &m_context, [this](const BrowserCookie& cookie) {
        m_signInCookies->removeCookie(cookie.domain, cookie.path, cookie.name);
    });
    QObject::connect(&m_loginWindow, &SignInWindow::addressReached, &m_context,
                     [this](const std::string& address) { m_signIn.addressReported(address); });
    m_app.setLoginWindow(&m_loginWindow);

    if (m_history) {
        // A file set aside, or the disk refusing records: told once, in the status bar and the log
        // of every account.
        QObject::connect(m_history.get(), &history::History::notice, &m_context,
                         [this](history::Notice, const std::string& text) {
                             for (const auto& account : m_accounts) {
                                 account->output().showStatus(text);
                                 account->output().appendRunLog(text);
                             }
                             if (m_accounts.empty()) {
                                 m_app.output().appendRunLog(text);
                             }
                         });
    }

    AccountsEvents& events = m_overviewView.events;
    QObject::connect(&events, &AccountsEvents::openWindowRequested, &m_context, [this](const std::string& number) {
        Account* account = this->account(number);
        if (account == nullptr) {
            return;
        }
        AccountWindow* window = windowOf(*account);
        if (window == nullptr) {
            window = &openWindow(*account);
            window->layoutStep();
            window->showAfterStart();
        }
        window->window()->show();
        window->window()->raise();
        window->window()->activateWindow();
    });
    QObject::connect(&events, &AccountsEvents::stopJobRequested, &m_context, [this](const std::string& number) {
        if (Account* account = this->account(number)) {
            account->jobs().requestStopAll(StopReason::Click);
        }
    });
    QObject::connect(&events, &AccountsEvents::signOutRequested, &m_context,
                     [this](const std::string& number) { signOut(number); });
    QObject::connect(&events, &AccountsEvents::forgetRequested, &m_context,
                     [this](const std::string& number) { forget(number); });
    QObject::connect(m_remembered.progress().notifier(), &Notifier::changed, &m_context, [this] {
        const std::string& progress = m_remembered.progress().get();
        m_overviewView.signInProgress.set(progress);
        if (!progress.empty()) {
            for (const auto& [account, window] : m_windows) {
                window->account().output().showStatus(progress);
            }
        }
        refreshOverview();
    });
    QObject::connect(&events, &AccountsEvents::stopAllRequested, &m_context, [this] { stopAllJobs(); });
    QObject::connect(&events, &AccountsEvents::addAccountRequested, &m_context, [this] { addAccount(); });
    QObject::connect(&events, &AccountsEvents::endProgramRequested, &m_context, [this] { m_app.endProgram(); });
    QObject::connect(&events, &AccountsEvents::overviewClosed, &m_context, [this] {
        // Without a tray the overview may be the last way to the program: closing it while no
        // account's window is shown ends the program, as closing the one window does.
        if (!m_app.tray().available() && !m_accounts.empty() && !anyWindowShown()) {
            m_app.endProgram();
        }
    });
    m_stagger = std::move(environment.stagger);
    // The countdowns and the rates change by the second; read only while the overview is shown.
    m_overviewTicks.setInterval(1000);
    QObject::connect(&m_overviewTicks, &QTimer::timeout, &m_context, [this] {
        if (m_overview && m_overview->isVisible()) {
            refreshOverview();
        } else {
            m_overviewTicks.stop();
        }
    });
}

Program::~Program()
{
    m_steps.cancel();
    m_summaryAlarm.reset();
    m_scheduler.reset();
    m_overview.reset();
    // Windows go before the accounts they show; the accounts before what they were lent.
    m_windows.clear();
    m_accounts.clear();
    m_probes.clear();
}

Account* Program::account(const std::string& number) const
{
    for (const auto& account : m_accounts) {
        if (account->number() == number) {
            return account.get();
        }
    }
    return nullptr;
}

AccountWindow* Program::windowOf(const Account& account) const
{
    const auto it = m_windows.find(&account);
    return it == m_windows.end() ? nullptr : it->second.get();
}

void Program::start()
{
    if (m_app.workDirInUse()) {
        m_steps.run(refuseSecondProgram());
        return;
    }
    m_app.prepare();
    startScheduler();
    m_summaryAlarm = std::make_unique<DailyAlarm>(
        DailyAlarm::Environment{.clock = m_clock,
                                .localNow = m_app.localNow(),
                                .minute = [this]() -> std::optional<int> {
                                    const NotificationSettings settings = notificationSettings();
                                    if (!anyChannelCarries(settings, NoticeEvent::DailySummary)) {
                                        return std::nullopt;
                                    }
                                    return settings.summaryMinute;
                                },
                                .ring = [this] { m_steps.run(sendDailySummaries()); }});
    const std::vector<std::string> remembered = m_app.preferences().signedInAccounts();
    if (m_launch.on) {
        for (const std::string& number : m_launch.accounts) {
            if (std::find(remembered.begin(), remembered.end(), number) == remembered.end()) {
                m_app.output().appendRunLog(gbk("账号 ") + number + gbk(" 没有记住的登录，无法自动开始流程"));
            }
        }
        for (const std::string& number : remembered) {
            if (m_launch.accounts.empty() ||
                std::find(m_launch.accounts.begin(), m_launch.accounts.end(), number) != m_launch.accounts.end()) {
                m_launch.outstanding.insert(number);
            }
        }
        if (m_launch.outstanding.empty() || !m_app.preferences().signInAtStart()) {
            m_app.output().appendRunLog(gbk("没有可以自动登录并开始流程的账号"));
            m_launch.outstanding.clear();
            if (m_launch.exitWhenDone) {
                endWhenRoutinesDone();
                return;
            }
        }
    }
    if (!m_app.preferences().signInAtStart() || remembered.empty()) {
        m_app.createLoginWindow();
        return;
    }
    m_startingRemembered = true;
    if (remembered.size() > 1) {
        showOverview();
    }
    m_remembered.enqueue(remembered);
}

void Program::launchRoutines(std::vector<std::string> accounts, bool exitWhenDone)
{
    m_launch.on = true;
    m_launch.accounts = std::move(accounts);
    m_launch.exitWhenDone = exitWhenDone;
}

void Program::startScheduler()
{
    Preferences& preferences = m_app.preferences();
    for (const std::string& problem : preferences.scheduleProblems()) {
        m_app.output().appendRunLog(problem);
    }
    m_scheduler = std::make_unique<Scheduler>(
        m_scheduleView, preferences.schedule(),
        Scheduler::Environment{
            .clock = m_clock,
            .localNow = m_app.localNow(),
            // Those signed in, and those that sign in by themselves (a routine may have signed one out).
            .accounts =
                [this] {
                    std::vector<std::string> numbers;
                    for (const auto& account : m_accounts) {
                        numbers.push_back(account->number());
                    }
                    for (const std::string& number : m_app.preferences().signedInAccounts()) {
                        if (std::find(numbers.begin(), numbers.end(), number) == numbers.end()) {
                            numbers.push_back(number);
                        }
                    }
                    return numbers;
                },
            .routineRunning =
                [this](const std::string& number) {
                    const Account* known = account(number);
                    return known != nullptr && known->routineRunning();
                },
            .startRoutine =
                [this](const std::string& number) {
                    if (Account* known = account(number)) {
                        known->startRoutine(RoutineOrigin::Schedule);
                        return;
                    }
                    m_app.output().appendRunLog(gbk("账号 ") + number + gbk(" 未登录：先自动登录，再开始流程"));
                    m_routineOnEntry[number] = RoutineOrigin::Schedule;
                    m_remembered.enqueue(number);
                },
            .log =
                [this](const std::string& number, const std::string& line) {
                    Account* known = number.empty() ? nullptr : account(number);
                    (known != nullptr ? known->output() : m_app.output()).appendRunLog(line);
                },
            // Random, so that programs started together do not start their accounts together either.
            .stagger =
                m_stagger ? m_stagger : [] { return Milliseconds(QRandomGenerator::global()->bounded(5000, 30001)); },
            .save = [&preferences](const std::vector<ScheduleEntry>& entries) { preferences.setSchedule(entries); }});
}

void Program::routineEnded(const std::string& number, RoutineEnding ending)
{
    switch (ending) {
    case RoutineEnding::Stay:
        break;
    case RoutineEnding::SignOut:
        // Signed out of the game, but still remembered: the next scheduled run signs it in again.
        QTimer::singleShot(0, &m_context, [this, number] {
            if (Account* known = account(number)) {
                known->output().appendRunLog(gbk("流程结束，退出此账号"));
                known->signOut([this, known] { remove(*known); });
            }
        });
        break;
    case RoutineEnding::EndProgram:
        m_endOnceNoRoutine = true;
        break;
    }
}

void Program::routineFinished(const std::string& number)
{
    launchDone(number);
    if (m_endOnceNoRoutine && !anyRoutineRunning()) {
        m_app.output().appendRunLog(gbk("流程结束，按流程设定结束程序"));
        QTimer::singleShot(0, &m_context, [this] { endAfterNotices(); });
    }
}

bool Program::anyRoutineRunning() const
{
    return std::any_of(m_accounts.begin(), m_accounts.end(),
                       [](const auto& account) { return account->routineRunning(); });
}

void Program::launchDone(const std::string& number, const std::string& why)
{
    if (m_launch.outstanding.erase(number) == 0) {
        return;
    }
    if (!why.empty()) {
        m_app.output().appendRunLog(gbk("账号 ") + number + gbk(" 的流程没有运行：") + why);
    }
    if (m_launch.exitWhenDone && m_launch.outstanding.empty()) {
        endWhenRoutinesDone();
    }
}

void Program::endWhenRoutinesDone()
{
    m_app.output().appendRunLog(gbk("命令行要求的流程都已结束，程序结束"));
    QTimer::singleShot(0, &m_context, [this] {
        if (!anyRoutineRunning()) {
            endAfterNotices();
        }
    });
}

QCoro::Task<> Program::refuseSecondProgram()
{
    co_await m_app.output().message(gbk("另一个 Tavrel 正在使用这个工作目录：") +
                                    fromQString(QString::fromStdString(m_app.config().workDir)) +
                                    gbk("\n同一个工作目录只能运行一个程序。"));
    m_app.endProgram();
}

void Program::openMainWindowOnly()
{
    if (m_app.workDirInUse()) {
        m_steps.run(refuseSecondProgram());
        return;
    }
    // Without a sign-in there is no session: nothing is asked of the login CGI or the zone.
    m_app.prepare();
    AccountWindow& window = openWindow(makeAccount(std::make_shared<CookieJar>(), SessionCredentials{}));
    window.layoutStep();
    window.showAfterStart();
}

QCoro::Task<> Program::landed()
{
    m_landedOnce = true;
    // Whether this landing is of a sign-in without the player.
    const bool remembered = !m_remembered.current().empty();
    auto cookies = std::make_shared<CookieJar>();
    cookies->replaceWith(*m_signInCookies);
    WhoSignedIn who = co_await whoSignedIn(std::move(cookies));
    if (!who.credentials && remembered) {
        m_remembered.landedWithoutAccount();
        co_return;
    }
    if (!who.credentials) {
        co_await cancellable(m_app.output().message(gbk("当前时间奇林还未开启或您的网络不稳定,"), gbk("信息：")),
                             m_steps.token());
        if (m_accounts.empty()) {
            m_app.endProgram();
        }
        co_return;
    }
    const std::string number = who.credentials->accountNumber;
    keepSignIn(number, *who.cookies);
    if (remembered) {
        m_remembered.landed();
    }
    if (Account* known = account(number)) {
        const SessionStatus status = known->session().status().get();
        if (status.signInNeeded || status.phase == SessionPhase::Lost || status.phase == SessionPhase::GivenUp) {
            // The sign-in the account asked for, or one for an account whose connection is lost:
            // it goes on with the new cookies and keys, and tries again at once.
            known->owners().session.setCredentials(*who.credentials);
            known->signedInAgain(*who.cookies, true);
            if (remembered) {
                known->output().appendRunLog(gbk("已自动重新登录"));
            }
            co_return;
        }
        takeNewestSignIn(*known, who);
        if (remembered) {
            co_return;
        }
        co_await cancellable(m_app.output().message(gbk("账号 ") + number + gbk(" 已经登录，不能再次登录")),
                             m_steps.token());
        co_return;
    }
    if (remembered) {
        // The next account signs in while this one enters the game.
        m_steps.run(openRemembered(std::move(who)));
        co_return;
    }
    co_await open(std::move(who), true);
}

QCoro::Task<> Program::openRemembered(WhoSignedIn who)
{
    co_await open(std::move(who), m_windows.empty());
}

QCoro::Task<Program::WhoSignedIn> Program::whoSignedIn(std::shared_ptr<CookieJar> cookies)
{
    m_probes.push_back(std::make_unique<Probe>(m_app.config(), m_clock, cookies, m_app.output()));
    Probe* probe = m_probes.back().get();
    // The probe's own scope ends the question when the program goes.
    const LoginCgi::Renewal renewal = co_await probe->cgi.renew();
    WhoSignedIn who{std::move(cookies), std::nullopt};
    if (renewal == LoginCgi::Renewal::Renewed) {
        who.credentials = probe->session.credentials();
    }
    m_probes.remove_if([probe](const std::unique_ptr<Probe>& p) { return p.get() == probe; });
    co_return who;
}

QCoro::Task<Account*> Program::addAccountWithoutWindow(std::shared_ptr<CookieJar> jar)
{
    // The name tables serve every account, however it signed in.
    startRemoteDataOnce();
    WhoSignedIn who = co_await whoSignedIn(std::move(jar));
    if (!who.credentials) {
        co_return nullptr;
    }
    if (Account* known = account(who.credentials->accountNumber)) {
        takeNewestSignIn(*known, who);
        co_return nullptr;
    }
    co_return co_await open(std::move(who), false);
}

void Program::takeNewestSignIn(Account& account, const WhoSignedIn& who)
{
    // Asking who signed in gave the account a new key in place of the one it plays with: it takes
    // the newest sign-in, or its next request with the old key would be refused.
    account.owners().session.setCredentials(*who.credentials);
    account.cookies().replaceWith(*who.cookies);
}

void Program::startRemoteDataOnce()
{
    if (!m_remoteDataStarted) {
        m_remoteDataStarted = true;
        m_remoteData.start();
    }
}

QCoro::Task<Account*> Program::open(WhoSignedIn who, bool withWindow)
{
    Account& account = makeAccount(std::move(who.cookies), *who.credentials);
    const std::string number = account.number();
    AccountWindow* window = withWindow ? &openWindow(account) : nullptr;
    if (window != nullptr) {
        window->layoutStep();
    }
    refreshOverview();
    const std::stop_token own = m_steps.token();
    try {
        co_await cancellable(account.enter(), own);
    } catch (const JobCancelled&) {
        // The program's own end unwinds on; the account having gone (signed out meanwhile) does not.
        if (own.stop_requested()) {
            throw;
        }
        co_return nullptr;
    }
    Account* entered = this->account(number);
    if (entered == nullptr) {
        co_return nullptr;
    }
    if (AccountWindow* shown = windowOf(*entered)) {
        shown->showAfterStart();
    }
    co_return entered;
}

Account& Program::makeAccount(std::shared_ptr<CookieJar> cookies, SessionCredentials credentials)
{
    const std::string number = credentials.accountNumber;
    std::erase(m_waitingForPlayer, number);
    AccountEnvironment environment = environmentFrom(m_app, m_clock, m_names);
    environment.history = m_history.get();
    environment.severalAccounts = [this] { return m_accounts.size() > 1; };
    environment.offerSignIn = [this, number] { return offerSignInFor(number); };
    environment.cannotGoOn = [this, number] {
        if (Account* account = this->account(number)) {
            accountCannotGoOn(*account);
        }
    };
    // Nobody may be at the desk: what the channels are to hear goes out first.
    environment.endProgram = [this] { endAfterNotices(); };
    environment.channels = &m_outbox;
    environment.connectionLostMinutes = [this] { return notificationSettings().connectionLostMinutes; };
    environment.routineEnding = [this, number](RoutineEnding ending) { routineEnded(number, ending); };
    if (const auto vip = m_vipOf.find(number); vip != m_vipOf.end()) {
        environment.knownVip = vip->second;
    }
    m_accounts.push_back(std::make_unique<Account>(std::move(environment), std::move(cookies), std::move(credentials)));
    Account& made = *m_accounts.back();
    QObject::connect(&made.routine(), &RoutineRunner::finished, &m_context,
                     [this, number](bool) { routineFinished(number); });
    if (m_launch.outstanding.contains(number)) {
        made.startRoutine(RoutineOrigin::CommandLine, [this, number](bool started) {
            if (!started) {
                launchDone(number, gbk("流程无法开始"));
            }
        });
    } else if (const auto scheduled = m_routineOnEntry.find(number); scheduled != m_routineOnEntry.end()) {
        made.startRoutine(scheduled->second);
        m_routineOnEntry.erase(scheduled);
    } else {
        made.resumeUnfinishedRoutine();
    }
    if (m_scheduler) {
        m_scheduler->accountsChanged();
    }
    if (const auto note = m_profileNotes.find(number); note != m_profileNotes.end()) {
        m_accounts.back()->output().appendRunLog(note->second);
        m_profileNotes.erase(note);
    }
    emit accountAdded(m_accounts.back().get());
    return *m_accounts.back();
}

AccountWindow& Program::openWindow(Account& account)
{
    auto window = std::make_unique<AccountWindow>(account, m_app, m_history.get());
    AccountWindow& made = *window;
    QObject::connect(&made, &AccountWindow::closedByPlayer, &m_context, [this, &made] { windowClosed(made); });
    made.bindOverview([this] { showOverview(); });
    made.window()->bindSchedule(m_scheduleView);
    made.window()->bindNotificationChannels(
        [this] { return notificationSettings(); },
        [this](const NotificationSettings& settings) { saveNotificationChannels(settings); },
        [this](const NotificationSettings& settings, NoticeChannel channel, std::function<void(const Delivery&)> done) {
            testNotificationChannel(settings, channel, std::move(done));
        });
    m_windows[&account] = std::move(window);
    m_app.setMainWindowMade();
    return made;
}

void Program::windowClosed(AccountWindow& window)
{
    // With one account its window is the program; with several, a window only hides while its
    // account plays on, and the program ends from the overview or the tray.
    if (m_accounts.size() <= 1) {
        m_app.endProgram();
        return;
    }
    if (window.window() == nullptr) {
        // Destroyed from outside: the view goes, the account stays.
        const Account* account = &window.account();
        QTimer::singleShot(0, &m_context, [this, account] { closeWindowOf(account); });
    }
    if (!m_app.tray().available() && !anyWindowShown(&window)) {
        // Without a tray the overview is where the hidden accounts are found again.
        showOverview();
    }
}

void Program::closeWindowOf(const Account* account)
{
    m_windows.erase(account);
    // The tray shows, and notifies beside, a window that is still there: the first account's that
    // has one.
    AccountWindow* left = nullptr;
    for (const auto& each : m_accounts) {
        if (AccountWindow* window = windowOf(*each); window != nullptr && window->window() != nullptr) {
            left = window;
            break;
        }
    }
    m_app.tray().setWindow(left != nullptr ? left->window() : nullptr);
}

bool Program::anyWindowShown(const AccountWindow* closing) const
{
    // A window being closed is still visible while its close event runs.
    return std::any_of(m_windows.begin(), m_windows.end(), [closing](const auto& entry) {
        const MainWindow* window = entry.second->window();
        if (entry.second.get() == closing) {
            return false;
        }
        return window != nullptr && window->isVisible();
    });
}

void Program::accountCannotGoOn(Account& account)
{
    if (m_accounts.size() <= 1) {
        m_app.endProgram();
        return;
    }
    remove(account);
}

void Program::remove(Account& account)
{
    // Never from inside the account's own work: the removal waits for the event loop.
    const std::string number = account.number();
    QTimer::singleShot(0, &m_context, [this, number] {
        const auto it = std::find_if(m_accounts.begin(), m_accounts.end(),
                                     [&number](const auto& account) { return account->number() == number; });
        if (it == m_accounts.end()) {
            return;
        }
        closeWindowOf(it->get());
        if ((*it)->eventClaimed()) {
            m_vipOf[number] = (*it)->owners().character.isVip();
        }
        m_accounts.erase(it);
        refreshOverview();
        if (m_scheduler) {
            m_scheduler->accountsChanged();
        }
        launchDone(number, gbk("账号已退出"));
    });
}

void Program::signOut(const std::string& number)
{
    setSignedIn(number, false);
    Account* account = this->account(number);
    if (account == nullptr) {
        return;
    }
    account->signOut([this, account] { remove(*account); });
}

void Program::forget(const std::string& number)
{
    signOut(number);
    m_remembered.drop(number);
    std::erase(m_waitingForPlayer, number);
    if (const auto profile = profileOf(number)) {
        const std::string note = profile->remove();
        m_app.output().appendRunLog(note.empty() ? gbk("已忘记账号 ") + number : note);
    }
    refreshOverview();
}

std::optional<CookieProfile> Program::profileOf(const std::string& number) const
{
    return CookieProfile::of(QString::fromStdString(m_app.config().workDir), number);
}

void Program::setSignedIn(const std::string& number, bool signedIn)
{
    std::vector<std::string> accounts = m_app.preferences().signedInAccounts();
    const bool listed = std::find(accounts.begin(), accounts.end(), number) != accounts.end();
    if (listed == signedIn) {
        return;
    }
    if (signedIn) {
        accounts.push_back(number);
    } else {
        std::erase(accounts, number);
    }
    m_app.preferences().setSignedInAccounts(accounts);
}

void Program::keepSignIn(const std::string& number, const CookieJar& cookies)
{
    setSignedIn(number, true);
    if (const auto profile = profileOf(number)) {
        const std::string note = profile->save(cookies);
        if (note.empty()) {
            return;
        }
        if (Account* known = account(number)) {
            known->output().appendRunLog(note);
        } else {
            // Shown in the account's own run log once it is made.
            m_profileNotes[number] = note;
        }
    }
}

bool Program::offerSignInFor(const std::string& number)
{
    // Whoever signs in is recognised by the landing: the account whose sign-in expired goes on. Its
    // remembered sign-in is tried first, unless the player's own sign-in window is open already.
    const auto profile = profileOf(number);
    if (m_app.loginWindow() == nullptr && profile && profile->exists()) {
        m_remembered.enqueue(number);
        // A profile with nothing usable left the account to the player at once.
        return m_remembered.isPending(number);
    }
    if (Account* known = account(number)) {
        known->alerts().signInNeededAgain();
    }
    beginSignIn();
    return false;
}

void Program::rememberedNeedsPlayer(const std::string& number, const std::string& why)
{
    const std::string line = gbk("账号 ") + number + gbk(" 无法自动登录：") + why;
    if (Account* known = account(number)) {
        // Its session waits for a sign-in: the player's, in the sign-in window.
        known->output().appendRunLog(line);
        known->alerts().signInNeededAgain();
        m_signInAfterRemembered = true;
        return;
    }
    m_app.output().appendRunLog(line);
    launchDone(number, gbk("无法自动登录"));
    m_routineOnEntry.erase(number);
    if (std::find(m_waitingForPlayer.begin(), m_waitingForPlayer.end(), number) == m_waitingForPlayer.end()) {
        m_waitingForPlayer.push_back(number);
    }
    m_alerts.signInNeededFor(number, why);
    refreshOverview();
}

void Program::rememberedFinished()
{
    refreshOverview();
    if (m_startingRemembered) {
        m_startingRemembered = false;
        if (m_accounts.empty() && m_launch.exitWhenDone) {
            // Run by the system's scheduler: nobody is there to sign in.
            endWhenRoutinesDone();
            return;
        }
        if (m_accounts.empty()) {
            // Nobody could sign in by themselves: the program starts as it does without them (a
            // landing meanwhile hid the browser).
            m_signInAfterRemembered = false;
            m_app.signInView().browserVisible.set(true);
            m_app.createLoginWindow();
            return;
        }
    }
    if (m_signInAfterRemembered) {
        m_signInAfterRemembered = false;
        beginSignIn();
    }
}

void Program::addAccount()
{
    beginSignIn();
}

void Program::beginSignIn()
{
    if (m_remembered.busy()) {
        // One LoginWindow: the player's opens once the accounts signing in by themselves are done.
        m_signInAfterRemembered = true;
        return;
    }
    if (m_app.loginWindow() == nullptr) {
        // A new sign-in runs in a new browser with no cookies: the jar starts empty too, so no
        // cookie of an account signed in before reaches the next one.
        m_signInCookies->replaceWith(CookieJar{});
    }
    m_app.reopenLoginWindow();
}

void Program::stopAllJobs()
{
    for (const auto& account : m_accounts) {
        account->jobs().requestStopAll(StopReason::Click);
    }
}

void Program::showOverview()
{
    if (!m_overview) {
        m_overview = std::make_unique<AccountsOverview>(m_overviewView);
    }
    refreshOverview();
    m_overview->show();
    m_overview->raise();
    m_overview->activateWindow();
    m_overviewTicks.start();
}

void Program::refreshOverview()
{
    std::vector<AccountRow> rows;
    rows.reserve(m_accounts.size());
    for (const auto& account : m_accounts) {
        if (!account->number().empty()) {
            rows.push_back(account->row());
        }
    }
    // The accounts of the last run not in the game yet: signing in by themselves, or waiting for
    // the player.
    const auto waiting = [&rows, this](const std::string& number, const char* state) {
        if (account(number) == nullptr && std::none_of(rows.begin(), rows.end(), [&number](const AccountRow& row) {
                return row.account == number;
            })) {
            AccountRow row;
            row.account = number;
            row.connection = gbk(state);
            row.signedIn = false;
            rows.push_back(std::move(row));
        }
    };
    if (!m_remembered.current().empty()) {
        waiting(m_remembered.current(), "登录中");
    }
    for (const std::string& number : m_remembered.waiting()) {
        waiting(number, "等待登录");
    }
    for (const std::string& number : m_waitingForPlayer) {
        waiting(number, "需要登录");
    }
    m_overviewView.rows.set(std::move(rows));
}

std::size_t Program::runningTransfers() const
{
    std::size_t running = m_web.runningTransfers();
    for (const auto& probe : m_probes) {
        running += probe->web.runningTransfers();
    }
    for (const auto& account : m_accounts) {
        running += account->web().runningTransfers();
    }
    return running;
}

NotificationSettings Program::notificationSettings()
{
    return m_app.preferences().notificationChannels();
}

void Program::endAfterNotices()
{
    if (m_ending) {
        return;
    }
    m_ending = true;
    m_outbox.finish();
    if (m_outbox.settled()) {
        m_app.endProgram();
        return;
    }
    m_app.output().appendRunLog(gbk("正在发送通知，程序随后结束"));
    m_steps.run(endOnceNoticesSent());
}

QCoro::Task<> Program::endOnceNoticesSent()
{
    // Every sending has its deadline; this one bounds the wait whatever happens.
    const auto until = m_clock.now() + kNotificationDeadline + Milliseconds(5000);
    while (!m_outbox.settled() && m_clock.now() < until) {
        co_await m_steps.pause(Milliseconds(100));
    }
    m_app.endProgram();
}

void Program::saveNotificationChannels(const NotificationSettings& settings)
{
    m_app.preferences().setNotificationChannels(settings);
    if (m_summaryAlarm) {
        m_summaryAlarm->recheck();
    }
}

void Program::testNotificationChannel(const NotificationSettings& settings, NoticeChannel channel,
                                      std::function<void(const Delivery&)> done)
{
    m_steps.run(testChannel(settings, channel, std::move(done)));
}

QCoro::Task<> Program::testChannel(NotificationSettings settings, NoticeChannel channel,
                                   std::function<void(const Delivery&)> done)
{
    const Delivery delivery = co_await cancellable(m_outbox.test(std::move(settings), channel), m_steps.token());
    done(delivery);
}

QCoro::Task<Delivery> Program::sendNotification(const NotificationSettings& settings, NoticeChannel channel,
                                                Notification notification, std::stop_token stop)
{
    switch (channel) {
    case NoticeChannel::Webhook:
        co_return co_await m_notificationSender.send(settings.webhook.channel, std::move(notification), stop);
    case NoticeChannel::Telegram:
        co_return co_await m_notificationSender.send(settings.telegram.channel, std::move(notification), stop);
    case NoticeChannel::Mail:
        co_return co_await m_notificationSender.send(settings.mail.channel, std::move(notification), stop);
    }
    co_return Delivery{};
}

namespace {

std::string durationText(history::EpochMs ms)
{
    const long long minutes = ms / 60'000;
    return std::to_string(minutes / 60) + gbk(" 小时 ") + std::to_string(minutes % 60) + gbk(" 分");
}

std::string summaryText(const history::DaySummary& summary)
{
    const history::RoutineFigures& figures = summary.figures;
    std::string text = gbk("过去 24 小时：战斗 ") + std::to_string(figures.battles) + gbk(" 场，神殿 ") +
                       std::to_string(figures.templeRuns) + gbk(" 次，经验 ") + std::to_string(figures.experience) +
                       gbk("，奖励 ") + std::to_string(figures.awards) + gbk(" 次，游戏时间 ") +
                       durationText(summary.inGame) + gbk("，断线 ") + std::to_string(summary.disconnects) + gbk(" 次");
    if (figures.unconfirmed > 0) {
        text += gbk("（另有 ") + std::to_string(figures.unconfirmed) + gbk(" 场未确认）");
    }
    return text;
}

QCoro::Task<std::optional<history::DaySummary>> awaited(QFuture<std::optional<history::DaySummary>> read)
{
    co_return co_await read;
}

} // namespace

QCoro::Task<> Program::sendDailySummaries()
{
    if (!m_history) {
        co_return;
    }
    const history::EpochMs to = history::History::now();
    const history::EpochMs from = to - 24LL * 3600 * 1000;
    std::vector<std::string> numbers;
    for (const auto& account : m_accounts) {
        if (!account->number().empty()) {
            numbers.push_back(account->number());
        }
    }
    for (const std::string& number : numbers) {
        const std::optional<history::DaySummary> summary =
            co_await cancellable(awaited(m_history->daySummary(number, from, to)), m_steps.token());
        // An account that went meanwhile has nobody to be told about.
        if (Account* account = this->account(number); account != nullptr && summary) {
            account->alerts().dailySummary(summaryText(*summary));
        }
    }
}

void Program::endAccounts()
{
    for (const auto& account : m_accounts) {
        account->end();
        account->web().abortTransfers();
    }
}

void Program::closeHistory()
{
    if (m_history) {
        m_history->flush(kHistoryCloseWait);
    }
}

} // namespace tavrel
