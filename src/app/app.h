#pragma once

#include "core/clock.h"
#include "core/config.h"
#include "core/jobscope.h"
#include "core/preferences.h"
#include "core/runlogfile.h"
#include "core/runlogoutput.h"
#include "core/settings.h"
#include "core/signinview.h"
#include "ui/trayicon.h"
#include "ui/widgetoutput.h"

#include <QObject>
#include <QPointer>

#include <memory>

#include <functional>
#include <string>

class QLockFile;

namespace tavrel {

class SignInWindow;

inline constexpr const char* kCurrentVersion = "4.3";

// Ends the process at once: no destructors, no saving, every thread abandoned.
[[noreturn]] void terminateProcess();
// Shows a local folder in the desktop's file manager.
void openLocalFolder(const QString& path);

// What the shell asks of the system and of the program around it; tests replace these.
struct AppEnvironment {
    std::function<void()> exitProcess = terminateProcess;
    LocalTimeSource now = &QDateTime::currentDateTime;
    // The tray's "停止所有任务": every running job of every account stops as its button would stop
    // it.
    std::function<void()> stopAllJobs = {};
    // The tray's "账号总览" and "添加账号".
    std::function<void()> showOverview = {};
    std::function<void()> addAccount = {};
};

// The process's shell: the configuration, the work directory with its settings and the day's log
// file, the sign-in window and its flow, the tray icon, and the end of the program. The accounts
// and their windows are the program's (see Program); the shell knows none of them.
class App : public QObject {
    Q_OBJECT
public:
    using ExitFunction = std::function<void()>;

    // Takes the work directory for this program: two programs on one work directory would share
    // its history, settings and log files as two writers.
    explicit App(Config config, AppEnvironment environment = {});
    ~App() override;

    // Another running program holds the work directory: this one must not use it.
    bool workDirInUse() const { return m_workDirInUse; }

    const Config& config() const { return m_config; }
    // The version lines and the browser's visibility of LoginWindow.
    SignInView& signInView() { return m_signInView; }
    // The player's settings; showScenePlayers follows PZ_wj.ini from the first main window on.
    Settings& settings() { return m_settings; }
    // PZ_wj.ini as it was read when the work directory was prepared.
    const std::string& settingsFileText() const { return m_settingsFileText; }
    // What the process itself tells the player (before any account, or about its own files): a
    // message box without a main window, and its run-log lines into the day's file.
    Output& output() { return m_output; }
    // The day's log file every account writes its lines into.
    RunLogFile& logFile() { return m_logFile; }
    DesktopNotifier& notifier() { return m_tray; }
    TrayIcon& tray() { return m_tray; }
    Preferences& preferences() { return m_preferences; }
    // The folder of the daily run-log files; empty without a work directory.
    QString logFolder() const;
    // Why the day's log file could not be made (GBK), for every main window's run log; empty when
    // it was.
    const std::string& logFileNote() const { return m_logFileNote; }
    // Shows a local folder; tests replace it.
    std::function<void(const QString& path)> openFolder = openLocalFolder;
    LocalTimeSource localNow() const { return m_now; }

    // Ends the program at once; safe from any thread.
    void endProgram() const;
    // `endProgram` for subsystems that receive it as a dependency.
    std::function<void()> endProgramFunction() const { return m_exit; }

    // Makes the work directory, loads the setting, shows the current version on LoginWindow's
    // label, opens the day's log file and attaches the theme; once, before the first window.
    void prepare();

    // LoginWindow, wherever it runs; set when the program is wired (kept by its owner). Without
    // one there is no sign-in.
    void setLoginWindow(SignInWindow* window);
    // Prepares the work directory, shows the version, opens LoginWindow and sends its browser to
    // the sign-in page. Closing LoginWindow before a main window exists ends the program.
    SignInWindow* createLoginWindow();
    // After sign-in: LoginWindow goes without counting as closed by the player.
    void destroyLoginWindow();
    // LoginWindow again, its browser shown, for a new sign-in (of an account whose sign-in has
    // expired, or of another account). Closing it does not end the program.
    void reopenLoginWindow();
    // LoginWindow while it is open (until destroyLoginWindow).
    SignInWindow* loginWindow() const;
    // 选择框2 takes PZ_wj.ini's setting when the first main window shows; later windows keep what
    // the player has clicked since.
    void applySettingsFile();
    // Whether a main window has been made: closing LoginWindow no longer ends the program.
    void setMainWindowMade() { m_mainWindowMade = true; }

private:
    void takeWorkDir();

    Config m_config;
    ExitFunction m_exit;
    LocalTimeSource m_now;
    SignInView m_signInView;
    Settings m_settings;
    std::string m_settingsFileText;
    Preferences m_preferences;
    RunLogFile m_logFile;
    WidgetOutput m_shown;
    RunLogOutput m_output;
    TrayIcon m_tray;
    QPointer<SignInWindow> m_loginWindow;
    bool m_loginWindowOpen = false;
    bool m_mainWindowMade = false;
    bool m_prepared = false;
    bool m_settingsFileApplied = false;
    std::string m_logFileNote;
    std::unique_ptr<QLockFile> m_workDirLock;
    bool m_workDirInUse = false;
};

} // namespace tavrel
