#pragma once

#include "core/clock.h"
#include "core/config.h"
#include "core/goalsview.h"
#include "core/jobboard.h"
#include "core/jobscope.h"
#include "core/navigation.h"
#include "core/playeralerts.h"
#include "core/preferences.h"
#include "core/runlogfile.h"
#include "core/runlogoutput.h"
#include "core/settings.h"
#include "core/signinview.h"
#include "ui/trayicon.h"
#include "ui/widgetoutput.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace tavrel {

class MainWindow;
class SignInWindow;

inline constexpr const char* kCurrentVersion = "4.3";

// Ends the process at once: no destructors, no saving, every thread abandoned.
[[noreturn]] void terminateProcess();
// Shows a local folder in the desktop's file manager.
void openLocalFolder(const QString& path);

// The program's spine: the configuration, the two windows and their flow, the settings, the
// run log with its daily files, the tray icon and the end of the program. Other subsystems plug
// into the flow through `hooks`.
class App : public QObject {
    Q_OBJECT
public:
    using ExitFunction = std::function<void()>;

    // Steps owned by other subsystems, filled in when the program is wired. An empty hook is
    // skipped.
    struct Hooks {
        // Sends the browser of the new LoginWindow to the sign-in page; returns at once.
        std::function<void(SignInWindow&)> startSignIn;
        // MainWindow creation, in this order.
        std::function<QCoro::Task<>()> loginCgi;
        std::function<void()> startMapTableLoader;
        std::function<QCoro::Task<>()> connectToZone;
        // The requests a page asks for on its first visit.
        FirstVisitHook firstVisit;
        // Binds the owners' state and actions to the new MainWindow, right after it is made, and
        // adds what other subsystems show in it.
        std::function<void(MainWindow&)> bindWindow;
    };

    // `clock` runs the window flow's own waits.
    App(Config config, Clock& clock, ExitFunction exitProcess = terminateProcess,
        LocalTimeSource now = &QDateTime::currentDateTime);
    ~App() override;

    const Config& config() const { return m_config; }
    // Which page MainWindow shows; a page's first visit runs hooks.firstVisit.
    Navigation& navigation() { return m_navigation; }
    // The version lines and the browser's visibility of LoginWindow.
    SignInView& signInView() { return m_signInView; }
    // What page 9 shows of the goals.
    GoalsView& goalsView() { return m_goalsView; }
    // The long jobs that exclude each other; the tray's stop asks every running one to stop.
    JobBoard& jobs() { return m_jobs; }
    // The player's settings; showScenePlayers follows PZ_wj.ini from MainWindow's start on.
    Settings& settings() { return m_settings; }
    // PZ_wj.ini as it was read when the work directory was prepared.
    const std::string& settingsFileText() const { return m_settingsFileText; }
    // What the program shows goes here: the widgets of MainWindow, and the run log also into the
    // daily files.
    Output& output() { return m_output; }
    DesktopNotifier& notifier() { return m_tray; }
    TrayIcon& tray() { return m_tray; }
    // The events the player hears about through the tray; whoever detects one calls it here.
    PlayerAlerts& alerts() { return m_alerts; }
    Preferences& preferences() { return m_preferences; }
    // The folder of the daily run-log files; empty without a work directory.
    QString logFolder() const;
    Hooks hooks;
    // Shows a local folder; tests replace it.
    std::function<void(const QString& path)> openFolder = openLocalFolder;

    // Ends the program at once; safe from any thread.
    void endProgram() const;
    // `endProgram` for subsystems that receive it as a dependency.
    std::function<void()> endProgramFunction() const { return m_exit; }

    // LoginWindow, wherever it runs; set when the program is wired (kept by its owner). Without
    // one there is no sign-in.
    void setLoginWindow(SignInWindow* window);
    // Makes the work directory, loads the setting, attaches the theme, shows the version, opens
    // LoginWindow and starts the sign-in. Closing LoginWindow before MainWindow exists ends the
    // program.
    SignInWindow* createLoginWindow();
    // Creates MainWindow and runs its start sequence strictly in order, each step finished before
    // the next: loginCgi, the layout step, the map-table loader, the connection, 选择框2 from the
    // setting; then shows the window. Closing or destroying MainWindow ends the program. Ends with
    // JobCancelled when the application goes meanwhile.
    QCoro::Task<> createMainWindow();
    // After sign-in: LoginWindow goes without counting as closed by the player.
    void destroyLoginWindow();
    // The program's teardown: MainWindow goes, without ending the program, before the owners it
    // shows.
    void destroyMainWindow();
    // With MainWindow open: LoginWindow again, its browser shown, for a new sign-in. Closing it
    // does not end the program.
    void reopenLoginWindow();
    // For development: MainWindow alone, without sign-in; returns at once.
    void openMainWindowOnly() { m_steps.run(mainWindowOnly()); }

    // LoginWindow while it is open (until destroyLoginWindow).
    SignInWindow* loginWindow() const;
    MainWindow* mainWindow() const;

private:
    QCoro::Task<> mainWindowOnly();
    void prepareWorkDir();
    void bindDesktopSettings(MainWindow& window);

    Config m_config;
    Navigation m_navigation;
    SignInView m_signInView;
    GoalsView m_goalsView;
    JobBoard m_jobs;
    Settings m_settings;
    std::string m_settingsFileText;
    ExitFunction m_exit;
    Preferences m_preferences;
    RunLogFile m_logFile;
    WidgetOutput m_widgetOutput;
    RunLogOutput m_output;
    TrayIcon m_tray;
    PlayerAlerts m_alerts{m_tray};
    QPointer<SignInWindow> m_loginWindow;
    bool m_loginWindowOpen = false;
    QPointer<MainWindow> m_mainWindow;
    // Last: the window flow's steps end before the members they use go.
    JobScope m_steps;
};

} // namespace tavrel
