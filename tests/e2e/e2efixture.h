#pragma once

// The whole program on the built-in world, on the real clock, driven through MainWindow's own
// widgets as the player drives them: the sign-in form in the browser of the sign-in process,
// mouse clicks on buttons, menu entries, pictures and the scene box. What the world received is
// read from its timeline.

#include "app/program.h"
#include "sandbox/world.h"
#include "support/control.h"
#include "ui/mainwindow.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

#include <functional>
#include <source_location>
#include <string>
#include <vector>

class QAbstractButton;
class QWidget;

namespace tavrel {

class RollUpMenu;
class SignInWindow;

namespace e2e {

// The sign-in program the tests start, as the program starts the one beside it.
inline const QString kSignInProgram = QStringLiteral(TAVREL_SIGNIN_PROGRAM);

// Fills in the account and password and sends the world's sign-in form as soon as the browser of
// `window` shows it; does not wait for the answer. Use with ASSERT_NO_FATAL_FAILURE.
// With `remember`, 下次自动登录 is ticked.
void sendSignInForm(SignInWindow& window, const QString& account, const QString& password, bool remember = false);

// The rows a query of an SQLite file gives, each as its columns' texts.
std::vector<QStringList> rowsOf(const QString& file, const QString& sql);

// A packet the world received from one account: its header template (module and command, the
// first 16 hex digits) and its payload in hex.
struct ReceivedPacket {
    double ms = 0;
    std::string command;
    std::string payload;
};

// The world referees every pause and rule and delivers its replies as behind a gateway (two in a
// write, one in two writes); a test fails on any "violation" it recorded.
class ProgramOnWorld : public ::testing::Test {
protected:
    // Scene chatter is off: nothing but the test's own play reaches the scene box and the world.
    ProgramOnWorld();
    // A world whose zone runs with `zone`, for tests that want the scene to live.
    explicit ProgramOnWorld(const sandbox::ZoneOptions& zone);
    // A quiet world that hosts `extraAccounts` accounts besides its own (10004 onwards, password
    // "demo"), for a program that plays several.
    explicit ProgramOnWorld(int extraAccounts);
    ProgramOnWorld(const sandbox::ZoneOptions& zone, int extraAccounts);

    // The first account (the one the test signed in) and its main window; the window is none before
    // the account has one.
    Account& account();
    MainWindow* window();
    // The control of MainWindow named `name`, as the player sees it; a missing window or control
    // fails the test at the caller's line and ends it.
    template <class W> W* control(const char* name, std::source_location where = std::source_location::current())
    {
        if (window() == nullptr) {
            ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << "no MainWindow for " << name;
            throw test::MissingControl("no MainWindow");
        }
        return test::control<W>(*window(), name, where);
    }

    // Starts the program and sends the sign-in form in the browser with the account and password
    // filled in; does not wait for the answer. Use with ASSERT_NO_FATAL_FAILURE.
    void signIn(const QString& account, const QString& password);
    // Signs in through the browser form and waits until the game is entered: MainWindow shown,
    // the welcome's map known, the name tables downloaded, the pet list and the wild monsters of
    // the start map shown. Use with ASSERT_NO_FATAL_FAILURE.
    void signInAndEnter(const QString& account, const QString& password);

    // Another account through the sign-in window again (Program::addAccount, as the overview's
    // button asks), waiting until it is in the game with its own window shown. Use with
    // ASSERT_NO_FATAL_FAILURE.
    void signInAnother(const QString& account, const QString& password);
    // An account that never gets a window: the world's sign-in form posted on a cookie jar of its
    // own, the jar handed to Program::addAccountWithoutWindow, then waiting until it is in the game.
    // Use with ASSERT_NO_FATAL_FAILURE.
    void addWithoutWindow(const QString& account, const QString& password);
    // The account of that number; none fails the test and ends it.
    Account& accountOf(const std::string& number);
    // Its main window; none before it has one.
    MainWindow* windowOf(const std::string& number);
    // In the game: the welcome's map, the pet list and the start map's wild monsters known.
    static bool inGame(Account& account);

    // A left-button click on an enabled widget, as the player makes it.
    void click(QWidget* widget);
    // A click on entry `index` of a roll-up menu (its handler may move the selection on).
    void pick(RollUpMenu* menu, int index);
    // Opens a page by clicking its entry in the navigation menu jlscd1.
    void openPage(int index);
    // On page 4, solo battles against the first wild monster of the map with the first skill,
    // healed with coins: 按钮3 pressed. Use with ASSERT_NO_FATAL_FAILURE.
    void startSoloBattles();
    // The same in another account's window, reached through its own menu.
    void startSoloBattles(MainWindow& in);

    // Part 1 of the status bar (showStatus) and the run log 编辑框3.
    QString status();
    QString runLog();
    // Waits for `done` as QTest::qWaitFor does, noting in `statusSeen` every text that part 1 of
    // the status bar shows meanwhile.
    bool waitNotingStatus(const std::function<bool()>& done, int timeoutMs);
    // Whether a noted status text starts with `prefix`.
    bool sawStatus(const QString& prefix) const;

    // Every packet the world received from `account`, in order.
    std::vector<ReceivedPacket> packetsFrom(const std::string& account);
    // Details of the timeline entries of one kind and account, in order.
    std::vector<std::string> details(const std::string& kind, const std::string& account);
    // Number of timeline entries of one kind and account whose detail starts with `prefix`.
    std::size_t count(const std::string& kind, const std::string& account, const std::string& prefix);

    // The run history's file in the work directory.
    QString historyFile() const;

    // No rule broken, no battle refused as too frequent, no message box, the program not ended.
    void expectCleanRun(const std::string& account);

    sandbox::World world;
    QTemporaryDir workDir;
    int ended = 0;
    std::vector<std::string> opened;
    std::vector<std::string> messages;
    std::vector<QString> statusSeen;
    QTimer modalWatch;
    // How far the program's local time is ahead of the machine's (the daily summary's test moves it).
    std::atomic<qint64> localShiftMs{0};
    Program program;
};

// Generous limits: the machine may be shared; nothing waits longer than its condition needs.
inline constexpr int kSignInTimeoutMs = 90000;
inline constexpr int kReplyTimeoutMs = 30000;

} // namespace e2e
} // namespace tavrel
