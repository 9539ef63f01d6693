#include "app/program.h"

#include "core/gbk.h"
#include "core/jobs.h"
#include "ui/mainwindow.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

namespace tavrel {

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

Program::Program(Config config, ProgramEnvironment environment)
    : m_app(std::move(config),
            // The program's one end: every web transfer's thread is told to stop before the
            // process goes.
            [this, exitProcess = std::move(environment.exitProcess)] {
                endJobs();
                m_web.abortTransfers();
                exitProcess();
            }),
      m_cookies(std::make_shared<CookieJar>()), m_web(m_cookies),
      m_loginCgi(m_app.state(), m_web, m_app.output(), m_app.endProgramFunction()),
      m_eventClaim(m_app.state(), m_clock, m_web, m_app.output(), m_loginCgi.function()),
      m_protocol(m_app.state(), m_app.settings(), m_clock, m_app.output(), m_web,
                 ProtocolHooks{.endProgram = m_app.endProgramFunction(),
                               .startEventClaim = m_eventClaim.starter(),
                               .mapChangeResult = {}}),
      m_automation(m_app.state(), m_clock, m_app.jobs(), m_protocol.battleReports(), m_protocol.sender(),
                   m_app.output(), [this](int slot) { m_protocol.pets().showPet(slot); }),
      m_farming(m_app.state(), m_clock, m_app.jobs(), m_protocol.sender(), m_app.output(), m_web,
                m_automation.moveToMapFunction(), m_loginCgi.function()),
      m_versionCheck(m_app.state(), m_web, m_app.output(), std::move(environment.openAddress),
                     m_app.endProgramFunction()),
      m_remoteData(m_app.state(), m_web, putOnClipboard),
      m_signIn(m_app.state().config, m_app.state().view,
               SignIn::Steps{.startRemoteData = [this] { m_remoteData.start(); },
                             .versionCheck = [this] { return m_versionCheck.versionCheck(); },
                             .createMainWindow = [this] { return m_app.createMainWindow(); },
                             .destroyLoginWindow = [this] { m_app.destroyLoginWindow(); }}),
      m_loginWindow(m_app.state().view,
                    environment.signInProgram.isEmpty() ? signInProgramBeside() : environment.signInProgram)
{
    // Travel is made after the connection it sends through, so its handler joins here.
    m_protocol.hooks().mapChangeResult = m_automation.mapChangeHandler();

    // The server's refusal of battles ends every battle job; the player hears of it at once.
    QObject::connect(&m_protocol.battleReports(), &BattleReports::tooFrequentReported, &m_context,
                     [this] { m_app.notifier().notify("Tavrel", gbk("您的账号已经封号")); });
    m_app.hooks.bindWindow = [this](MainWindow& window) {
        window.bindBattleJob(m_automation.battle(), [this] { spawn(m_automation.battle().buttonClicked()); });
        window.bindFarmingJob(m_farming, [this] { spawn(m_farming.farmButtonClicked()); });
        window.bindTempleJob(m_automation.temple(), [this] { spawn(m_automation.temple().buttonClicked()); });
    };

    // Every cookie the sign-in leaves goes into the jar the login CGI reads, and every address the
    // browser reaches goes to the landing handler.
    QObject::connect(&m_loginWindow, &SignInWindow::cookieAdded, &m_context,
                     [this](const BrowserCookie& cookie) { m_cookies->setCookie(cookie); });
    QObject::connect(&m_loginWindow, &SignInWindow::cookieRemoved, &m_context, [this](const BrowserCookie& cookie) {
        m_cookies->removeCookie(cookie.domain, cookie.path, cookie.name);
    });
    QObject::connect(&m_loginWindow, &SignInWindow::addressReached, &m_context,
                     [this](const std::string& address) { spawn(m_signIn.onAddressReported(address)); });
    m_app.setLoginWindow(&m_loginWindow);
    m_app.hooks.startSignIn = [this](SignInWindow& window) { window.navigate(m_signIn.address()); };
    m_app.hooks.loginCgi = m_loginCgi.function();
    m_app.hooks.startMapTableLoader = [this] { spawn(m_automation.loadMapMenus()); };
    m_app.hooks.connectToZone = [this] { return m_protocol.connectToZone(); };
    m_app.hooks.firstVisit = [this](int index) { m_protocol.firstVisitRequests(index); };
}

Program::~Program()
{
    endJobs();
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

QCoro::Task<> Program::openMainWindowOnly()
{
    // Without a sign-in there is no session: nothing is asked of the login CGI or the zone.
    m_app.hooks.loginCgi = {};
    m_app.hooks.connectToZone = {};
    m_app.hooks.firstVisit = {};
    co_await m_app.openMainWindowOnly();
}

} // namespace tavrel
