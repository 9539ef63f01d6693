#include "app/app.h"

#include "app/settings.h"
#include "core/gbk.h"
#include "login/signin.h"
#include "ui/signinwindow.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QLockFile>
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

App::App(Config config, AppEnvironment environment)
    : m_config(std::move(config)), m_exit(std::move(environment.exitProcess)), m_now(std::move(environment.now)),
      m_preferences(QString::fromStdString(m_config.workDir)), m_logFile(logFolderOf(m_config.workDir), m_now),
      m_shown([now = m_now] { return now().time(); }), m_output(m_shown, m_logFile),
      m_tray(TrayIcon::Hooks{.stopAllJobs = std::move(environment.stopAllJobs),
                             .endProgram = [this] { endProgram(); },
                             .notificationsOn = [this] { return m_preferences.notificationsOn(); },
                             .minimizeToTray = [this] { return m_preferences.minimizeToTray(); },
                             .showOverview = std::move(environment.showOverview),
                             .addAccount = std::move(environment.addAccount)})
{
    // Only endProgram ends the program. Qt's rule of quitting when the last shown window closes
    // would end the event loop when no window is shown while a main window is still being made,
    // with transfers and jobs still running.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    takeWorkDir();
}

void App::takeWorkDir()
{
    if (m_config.workDir.empty()) {
        return;
    }
    const QString dir = QString::fromStdString(m_config.workDir);
    QDir().mkpath(dir);
    m_workDirLock = std::make_unique<QLockFile>(dir + QStringLiteral("/tavrel.lock"));
    // Held for the program's whole life: never stale by age, only when its program has gone.
    m_workDirLock->setStaleLockTime(0);
    if (!m_workDirLock->tryLock()) {
        // A directory that cannot take the file is no sign of another program.
        m_workDirInUse = m_workDirLock->error() == QLockFile::LockFailedError;
        m_workDirLock.reset();
    }
}

App::~App()
{
    if (m_loginWindow) {
        m_loginWindow->disconnect(this);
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

QString App::logFolder() const
{
    return m_logFile.folder();
}

void App::prepare()
{
    if (m_prepared) {
        return;
    }
    m_prepared = true;
    // Failure is not reported: the setting then lives in memory only.
    QDir().mkpath(QString::fromStdString(m_config.workDir));
    m_settingsFileText = loadSettings(QString::fromStdString(m_config.workDir));
    m_signInView.currentVersionLine.set(gbk("当前版本：") + kCurrentVersion);
    m_logFileNote = m_output.openFile();
    attachProgramLook();
}

void App::applySettingsFile()
{
    if (!m_settingsFileApplied) {
        m_settingsFileApplied = true;
        m_settings.setShowScenePlayers(showPlayersOn(m_settingsFileText));
    }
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
    // Closing it while the first main window is being made only hides it; it goes once the window
    // is there.
    connect(window, &SignInWindow::closed, this, [this] {
        if (m_loginWindowOpen && !m_mainWindowMade) {
            endProgram();
        }
    });
}

SignInWindow* App::createLoginWindow()
{
    prepare();

    if (!m_loginWindow) {
        return nullptr;
    }
    m_loginWindowOpen = true;
    m_loginWindow->start();
    m_loginWindow->navigate(signInAddress(m_config));
    return m_loginWindow;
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
    m_loginWindow->navigate(signInAddress(m_config));
}

} // namespace tavrel
