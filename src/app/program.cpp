#include "app/program.h"

#include "core/gbk.h"
#include "ui/mainwindow.h"
#include "ui/statisticsview.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QThread>
#include <QUrl>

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

namespace {

QCoro::Task<CredentialRenewal> renewCredentials(LoginCgi& loginCgi)
{
    const LoginCgi::Renewal renewal = co_await loginCgi.renew();
    switch (renewal) {
    case LoginCgi::Renewal::Renewed:
        co_return CredentialRenewal::Renewed;
    case LoginCgi::Renewal::Keyless:
        co_return CredentialRenewal::Keyless;
    case LoginCgi::Renewal::Unreachable:
        break;
    }
    co_return CredentialRenewal::Unreachable;
}

QCoro::Task<bool> checkedAlready()
{
    co_return true;
}

QCoro::Task<> reconnectAfterSignIn(SessionKeeper& session)
{
    session.signedInAgain();
    co_return;
}

} // namespace

void putOnClipboard(const std::string& text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(toQString(text));
    }
}

Program::Program(Config config, ProgramEnvironment environment)
    : m_app(std::move(config), m_clock,
            // The program's one end: every web transfer's thread is told to stop before the
            // process goes.
            [this, exitProcess = std::move(environment.exitProcess)] {
                endJobs();
                m_web.abortTransfers();
                closeHistory();
                exitProcess();
            }),
      m_history(openHistory(m_app.config().workDir)),
      m_journal(
          m_clock,
          [this](history::Record record) {
              if (m_history) {
                  m_history->record(std::move(record));
              }
          },
          [this] { return m_owners.session.accountNumber(); }, &history::History::now),
      m_cookies(std::make_shared<CookieJar>()), m_web(m_cookies),
      m_loginCgi(m_app.config(), m_owners.session, m_clock, m_web, m_app.output(), m_app.endProgramFunction()),
      // The claim waits for the player's new sign-in when it finds the old one expired.
      m_eventClaim(m_app.config(), m_owners.session, m_owners.character, m_clock, m_web, m_app.output(),
                   [this] { return m_session.renewCredentials(true); }),
      m_protocol(m_app.config(), m_owners, m_names, m_app.settings(), m_clock, m_app.output(), m_web,
                 ProtocolHooks{.endProgram = m_app.endProgramFunction(),
                               .startEventClaim = [this] { m_eventClaim.start(); },
                               // Travel, made after the connection it sends through, takes the reply.
                               .mapChangeResult =
                                   [this](const PacketView& packet) { m_automation.travel().mapChangeResult(packet); },
                               .welcomed = [this] { m_journal.welcomed(); },
                               .petListArrived = [this](const auto& pets) { m_journal.petListArrived(pets); }}),
      m_session(m_clock, m_app.output(), m_protocol.handshake(), m_gate, &m_app.notifier(),
                SessionKeeper::Hooks{.renewCredentials = [this] { return renewCredentials(m_loginCgi); },
                                     .closeConnection =
                                         [this] {
                                             if (ZoneConnection* connection = m_protocol.connection()) {
                                                 connection->close();
                                             }
                                         },
                                     .offerSignIn = [this] { m_app.reopenLoginWindow(); }}),
      m_automation(m_owners.pets, m_names, m_owners.character, m_protocol.mapPosition(), m_protocol.scene(),
                   m_gate.clock(), m_app.jobs(), m_protocol.battleReports(), m_protocol.sender(), m_app.output(),
                   m_journal),
      // Farming goes on with its cycles while the player is asked to sign in again.
      m_farming(
          m_app.config(), m_owners.session, m_gate.clock(), m_app.jobs(), m_protocol.sender(), m_app.output(), m_web,
          m_automation.moveToMapFunction(), [this] { return m_session.renewCredentials(false); }, m_journal),
      m_versionCheck(m_app.config(), kCurrentVersion, m_app.signInView(), m_clock, m_web, m_app.output(),
                     std::move(environment.openAddress), m_app.endProgramFunction()),
      m_remoteData(m_app.config(), m_names, m_clock, m_web, putOnClipboard),
      m_signIn(
          m_app.config(), m_app.signInView(), m_clock,
          // A new sign-in after the old one expired goes on in the MainWindow there is.
          SignIn::Steps{
              .startRemoteData =
                  [this] {
                      if (!m_app.mainWindow()) {
                          m_remoteData.start();
                      }
                  },
              .versionCheck = [this] { return m_app.mainWindow() ? checkedAlready() : m_versionCheck.versionCheck(); },
              .createMainWindow =
                  [this] { return m_app.mainWindow() ? reconnectAfterSignIn(m_session) : m_app.createMainWindow(); },
              .destroyLoginWindow = [this] { m_app.destroyLoginWindow(); }}),
      m_loginWindow(m_app.signInView(),
                    environment.signInProgram.isEmpty() ? signInProgramBeside() : environment.signInProgram),
      m_goals(m_app.goalsView(), m_app.preferences().goals(),
              Goals::Environment{.clock = m_clock,
                                 .localNow = &QDateTime::currentDateTime,
                                 .output = m_app.output(),
                                 .alerts = m_app.alerts(),
                                 .endProgram = m_app.endProgramFunction(),
                                 .save = [this](const GoalSettings& goals) { m_app.preferences().setGoals(goals); },
                                 .leadPet = [this] { return LeadPet::of(m_owners.pets.pets()[0]); },
                                 .farmTotals = [this] { return m_farming.totals(); }}),
      m_goalsWiring(m_owners.pets, m_automation.battle(), m_automation.temple(), m_farming, m_goals,
                    m_protocol.battleReports(), m_app.alerts())
{
    if (ZoneConnection* connection = m_protocol.connection()) {
        QObject::connect(connection, &ZoneConnection::lost, &m_context, [this](LossCause cause, const QString& detail) {
            if (m_session.status().get().phase == SessionPhase::InGame) {
                m_journal.connectionLost(detail.toStdString());
            }
            m_session.connectionLost(cause, detail.toStdString());
        });
    }
    // The history keeps each return to the game and the end of the attempts; the player hears of
    // the end, and of a sign-in that must be made again, on the desktop.
    QObject::connect(m_session.status().notifier(), &Notifier::changed, &m_context,
                     [this, last = SessionStatus()]() mutable {
                         const SessionStatus now = m_session.status().get();
                         if (now.signInNeeded && !last.signInNeeded) {
                             m_app.alerts().signInNeededAgain();
                         }
                         if (now.phase != last.phase) {
                             if (now.phase == SessionPhase::InGame && now.attempt > 0) {
                                 m_journal.reconnected();
                             } else if (now.phase == SessionPhase::GivenUp) {
                                 m_journal.connectionGivenUp();
                                 if (now.reason != GiveUpReason::SignInExpired) {
                                     m_app.alerts().reconnectGaveUp();
                                 }
                             }
                         }
                         last = now;
                     });
    m_app.hooks.bindWindow = [this](MainWindow& window) {
        window.bindCharacter(m_owners.character);
        window.bindPets(
            m_owners.pets, [this] { m_automation.petSlots().makeFirst(); },
            [this] { m_automation.petSlots().store(); });
        window.bindMapPosition(m_protocol.mapPosition());
        // The monster menu's places before the scene names their monsters.
        window.bindBattleChoices(m_automation.battle().choices());
        window.bindScene(m_protocol.scene());
        window.bindTempleChoice(m_automation.temple().templeChoice());
        window.bindFarming(m_farming);
        window.bindMapPanel(m_automation.travel());
        window.bindChat([this](const std::string& text) { return m_protocol.chat().say(text); });
        window.bindSceneClicks([this](int x, int y) { m_automation.travel().sceneClicked(x, y); });
        window.bindReconnect(m_session.reconnectOffered(), [this] { m_session.reconnectNow(); });
        window.bindBattleJob(m_automation.battle(), [this] { m_automation.battle().click(); });
        window.bindFarmingJob(m_farming, [this] { m_farming.click(); });
        window.bindTempleJob(m_automation.temple(), [this] { m_automation.temple().click(); });
        if (m_history) {
            window.setStatisticsView(std::make_unique<StatisticsView>(*m_history));
        }
    };

    // Every cookie the sign-in leaves goes into the jar the login CGI reads, and every address the
    // browser reaches goes to the landing handler.
    QObject::connect(&m_loginWindow, &SignInWindow::cookieAdded, &m_context,
                     [this](const BrowserCookie& cookie) { m_cookies->setCookie(cookie); });
    QObject::connect(&m_loginWindow, &SignInWindow::cookieRemoved, &m_context, [this](const BrowserCookie& cookie) {
        m_cookies->removeCookie(cookie.domain, cookie.path, cookie.name);
    });
    QObject::connect(&m_loginWindow, &SignInWindow::addressReached, &m_context,
                     [this](const std::string& address) { m_signIn.addressReported(address); });
    m_app.setLoginWindow(&m_loginWindow);
    m_app.hooks.startSignIn = [this](SignInWindow& window) { window.navigate(m_signIn.address()); };
    m_app.hooks.loginCgi = [this] { return signInToGame(); };
    m_app.hooks.startMapTableLoader = [this] { m_automation.travel().startLoadingMapMenus(); };
    m_app.hooks.connectToZone = [this] { return m_protocol.connectToZone(); };
    m_app.hooks.firstVisit = [this](int index) { m_protocol.firstVisitRequests(index); };

    if (m_history) {
        // A file set aside, or the disk refusing records: told once, in the status bar and the log.
        QObject::connect(m_history.get(), &history::History::notice, &m_context,
                         [this](history::Notice, const std::string& text) {
                             m_app.output().showStatus(text);
                             m_app.output().appendRunLog(text);
                         });
    }
}

Program::~Program()
{
    endJobs();
    // The window goes before the owners it shows: its statistics read the history, which goes
    // before the App that holds the window.
    m_app.destroyMainWindow();
}

QCoro::Task<> Program::signInToGame()
{
    co_await m_loginCgi.loginCgi();
    m_journal.signedIn();
}

void Program::closeHistory()
{
    // The end may come from any thread; the journal lives on the event loop's.
    if (QThread::currentThread() == m_context.thread()) {
        m_journal.programEnding();
    }
    if (m_history) {
        m_history->flush(kHistoryCloseWait);
    }
}

void Program::endJobs()
{
    m_automation.battle().end(StopReason::ProgramEnd);
    m_farming.end(StopReason::ProgramEnd);
    m_automation.temple().end(StopReason::ProgramEnd);
}

void Program::start()
{
    m_app.createLoginWindow();
}

void Program::openMainWindowOnly()
{
    // Without a sign-in there is no session: nothing is asked of the login CGI or the zone.
    m_app.hooks.loginCgi = {};
    m_app.hooks.connectToZone = {};
    m_app.hooks.firstVisit = {};
    m_app.openMainWindowOnly();
}

} // namespace tavrel
