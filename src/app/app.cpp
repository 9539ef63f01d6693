#include "app/app.h"

#include "app/settings.h"
#include "core/gbk.h"
#include "ui/mainwindow.h"
#include "ui/signinwindow.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

namespace tavrel {

namespace {

QString logFolderOf(const std::string& workDir)
{
    return workDir.empty() ? QString() : QDir(QString::fromStdString(workDir)).filePath(QStringLiteral("logs"));
}

} // namespace

void terminateProcess()
{
    std::fflush(nullptr);
    std::_Exit(0);
}

void openLocalFolder(const QString& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

App::App(Config config, Clock& clock, ExitFunction exitProcess, LocalTimeSource now)
    : m_config(std::move(config)), m_navigation([this](int index) {
          if (hooks.firstVisit) {
              hooks.firstVisit(index);
          }
      }),
      m_exit(std::move(exitProcess)), m_preferences(QString::fromStdString(m_config.workDir)),
      m_logFile(logFolderOf(m_config.workDir), now), m_widgetOutput([now] { return now().time(); }),
      m_output(m_widgetOutput, m_logFile),
      m_tray(TrayIcon::Hooks{.stopAllJobs = [this] { m_jobs.requestStopAll(StopReason::Click); },
                             .endProgram = [this] { endProgram(); },
                             .notificationsOn = [this] { return m_preferences.notificationsOn(); },
                             .minimizeToTray = [this] { return m_preferences.minimizeToTray(); }}),
      m_steps(clock)
{
    // Only endProgram ends the program. Qt's rule of quitting when the last shown window closes
    // would end the event loop when no window is shown while MainWindow is still being made,
    // with transfers and jobs still running.
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

App::~App()
{
    m_steps.cancel();
    destroyMainWindow();
    if (m_loginWindow) {
        m_loginWindow->disconnect(this);
    }
}

void App::destroyMainWindow()
{
    // Tearing the program down is not the player destroying the window.
    if (m_mainWindow) {
        m_mainWindow->disconnect(this);
        delete m_mainWindow;
    }
}

void App::endProgram() const
{
    m_exit();
}

SignInWindow* App::loginWindow() const
{
    return m_loginWindowOpen ? m_loginWindow.data() : nullptr;
}

MainWindow* App::mainWindow() const
{
    return m_mainWindow;
}

QString App::logFolder() const
{
    return m_logFile.folder();
}

void App::prepareWorkDir()
{
    // Failure is not reported: the setting then lives in memory only.
    QDir().mkpath(QString::fromStdString(m_config.workDir));
    m_settingsFileText = loadSettings(QString::fromStdString(m_config.workDir));
    m_output.openFile();
}

void App::setLoginWindow(SignInWindow* window)
{
    if (m_loginWindow) {
        m_loginWindow->disconnect(this);
    }
    m_loginWindow = window;
    if (!window) {
        return;
    }
    // Closing it while MainWindow is being made only hides it; it goes once MainWindow is there.
    connect(window, &SignInWindow::closed, this, [this] {
        if (m_loginWindowOpen && !m_mainWindow) {
            endProgram();
        }
    });
}

SignInWindow* App::createLoginWindow()
{
    prepareWorkDir();
    attachProgramLook();
    m_signInView.currentVersionLine.set(gbk("当前版本：") + kCurrentVersion);

    if (!m_loginWindow) {
        return nullptr;
    }
    m_loginWindowOpen = true;
    m_loginWindow->start();
    if (hooks.startSignIn) {
        hooks.startSignIn(*m_loginWindow);
    }
    return m_loginWindow;
}

QCoro::Task<> App::createMainWindow()
{
    QPointer<MainWindow> window = new MainWindow(m_navigation, m_goalsView);
    m_mainWindow = window;
    connect(window, &MainWindow::closeRequested, this, &App::endProgram);
    connect(window, &MainWindow::destroying, this, &App::endProgram);
    m_widgetOutput.setWindow(window);
    bindDesktopSettings(*window);
    window->bindSettings(m_settings);
    connect(window, &MainWindow::showScenePlayersClicked, this, [this](bool checked) {
        // A failed write is not reported; the box itself already shows the new state.
        saveShowPlayersSetting(QString::fromStdString(m_config.workDir), checked);
    });
    if (hooks.bindWindow) {
        hooks.bindWindow(*window);
    }

    if (hooks.loginCgi) {
        co_await cancellable(hooks.loginCgi(), m_steps.token());
    }
    if (!window) {
        co_return;
    }
    window->layoutStep();
    if (hooks.startMapTableLoader) {
        hooks.startMapTableLoader();
    }
    if (hooks.connectToZone) {
        co_await cancellable(hooks.connectToZone(), m_steps.token());
    }
    if (!window) {
        co_return;
    }
    m_settings.setShowScenePlayers(showPlayersOn(m_settingsFileText));
    window->show();
    m_tray.setWindow(window);
}

void App::bindDesktopSettings(MainWindow& window)
{
    window.bindNotifications(m_preferences.notificationsOn(),
                             [this](bool on) { m_preferences.setNotificationsOn(on); });
    window.bindMinimizeToTray(m_preferences.minimizeToTray(), [this](bool on) { m_preferences.setMinimizeToTray(on); });
    window.bindLogFolder([this] {
        if (m_logFile.folder().isEmpty()) {
            return;
        }
        // The folder is there even before its first file, or after the player removed it.
        QDir().mkpath(m_logFile.folder());
        openFolder(m_logFile.folder());
    });
}

void App::destroyLoginWindow()
{
    if (m_loginWindowOpen) {
        m_loginWindowOpen = false;
        if (m_loginWindow) {
            m_loginWindow->finish();
        }
    }
}

void App::reopenLoginWindow()
{
    if (!m_loginWindow) {
        return;
    }
    // The first sign-in hid the browser when it landed.
    m_signInView.browserVisible.set(true);
    m_loginWindowOpen = true;
    m_loginWindow->start();
    if (hooks.startSignIn) {
        hooks.startSignIn(*m_loginWindow);
    }
}

QCoro::Task<> App::mainWindowOnly()
{
    prepareWorkDir();
    attachProgramLook();
    co_await createMainWindow();
}

} // namespace tavrel
