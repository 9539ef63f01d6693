#include "app/app.h"

#include "app/settings.h"
#include "core/gbk.h"
#include "ui/loginwindow.h"
#include "ui/mainwindow.h"
#include "ui/theme.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

namespace tavrel {

namespace {

// The look every window takes: the base palette without its colour.
constexpr int kThemeHue = 0;
constexpr int kThemeSaturation = -100;
constexpr int kThemeBrightness = 0;

} // namespace

void terminateProcess()
{
    std::fflush(nullptr);
    std::_Exit(0);
}

App::App(Config config, ExitFunction exitProcess, WidgetOutput::TimeSource now)
    : m_exit(std::move(exitProcess)), m_output(std::move(now))
{
    m_state.config = std::move(config);
    // Only endProgram ends the program. Qt's rule of quitting when the last shown window closes
    // would end the event loop when LoginWindow is closed while MainWindow is still being made,
    // with transfers and jobs still running.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    connectNavigation(m_state.view, [this](int index) {
        if (hooks.firstVisit) {
            hooks.firstVisit(index);
        }
    });
    connect(&m_state.view.events, &ViewEvents::showPlayersClicked, this, [this](bool checked) {
        // A failed write is not reported; the box itself already shows the new state.
        saveShowPlayersSetting(QString::fromStdString(m_state.config.workDir), checked);
    });
}

App::~App()
{
    // Tearing the application down is not the player destroying the window.
    if (m_mainWindow) {
        m_mainWindow->disconnect(this);
        delete m_mainWindow;
    }
    if (m_loginWindow) {
        m_loginWindow->disconnect(this);
        delete m_loginWindow;
    }
}

void App::endProgram() const
{
    m_exit();
}

LoginWindow* App::loginWindow() const
{
    return m_loginWindow;
}

MainWindow* App::mainWindow() const
{
    return m_mainWindow;
}

void App::prepareWorkDir()
{
    // Failure is not reported: the setting then lives in memory only.
    QDir().mkpath(QString::fromStdString(m_state.config.workDir));
    m_state.showPlayersSetting = loadSettings(QString::fromStdString(m_state.config.workDir));
}

LoginWindow* App::createLoginWindow()
{
    prepareWorkDir();
    attachTheme(kThemeHue, kThemeSaturation, kThemeBrightness);
    m_state.currentVersion = kCurrentVersion;
    m_state.view.标签_版本1.set(gbk("当前版本：") + m_state.currentVersion);

    m_loginWindow = new LoginWindow(m_state.view);
    connect(m_loginWindow, &LoginWindow::closeRequested, this, [this] {
        if (!m_mainWindow) {
            endProgram();
        }
    });
    m_loginWindow->show();
    if (hooks.startSignIn) {
        hooks.startSignIn(*m_loginWindow);
    }
    return m_loginWindow;
}

QCoro::Task<> App::createMainWindow()
{
    QPointer<MainWindow> window = new MainWindow(m_state.view);
    m_mainWindow = window;
    connect(window, &MainWindow::closeRequested, this, &App::endProgram);
    connect(window, &MainWindow::destroying, this, &App::endProgram);
    m_output.setWindow(window);

    if (hooks.loginCgi) {
        co_await hooks.loginCgi();
    }
    if (!window) {
        co_return;
    }
    window->layoutStep();
    if (hooks.startMapTableLoader) {
        hooks.startMapTableLoader();
    }
    if (hooks.connectToZone) {
        co_await hooks.connectToZone();
    }
    if (!window) {
        co_return;
    }
    m_state.view.选择框2.set(showPlayersOn(m_state.showPlayersSetting));
    window->show();
}

void App::destroyLoginWindow()
{
    if (m_loginWindow) {
        m_loginWindow->disconnect(this);
        m_loginWindow->deleteLater();
        m_loginWindow = nullptr;
    }
}

QCoro::Task<> App::openMainWindowOnly()
{
    prepareWorkDir();
    attachTheme(kThemeHue, kThemeSaturation, kThemeBrightness);
    m_state.currentVersion = kCurrentVersion;
    co_await createMainWindow();
}

} // namespace tavrel
