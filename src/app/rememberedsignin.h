#pragma once

#include "core/clock.h"
#include "core/jobscope.h"
#include "core/observable.h"
#include "core/output.h"
#include "ui/signinwindow.h"
#include "web/cookiejar.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace tavrel {

// Signs accounts in by themselves, one after another, on the sign-in their browser profile
// remembers: LoginWindow opens hidden with the account's kept cookies and goes to the sign-in page,
// which a platform that remembers the account answers by landing on the game page at once. The
// landing itself is the sign-in flow's (the program tells this one with `landed`). When the page
// asks for the password instead, fails to load, or does not land within the deadline, the account
// needs the player: `needsPlayer` says so and the next account is tried. Cookie values stay in the
// jar and the window; nothing here logs one.
class RememberedSignIn : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // The account's sign-in needs the player; `why` is GBK, for the run log.
        std::function<void(const std::string& account, const std::string& why)> needsPlayer;
        // No account waits any more: LoginWindow has gone.
        std::function<void()> finished;
    };

    static constexpr std::chrono::seconds kDeadline{30};

    // `jar` is the sign-in's: it holds what the hidden browser holds.
    RememberedSignIn(QString workDir, std::string signInAddress, SignInWindow& window, CookieJar& jar, Clock& clock,
                     Output& output, Hooks hooks, Milliseconds deadline = kDeadline);
    ~RememberedSignIn() override;

    // The account signs in by itself after those before it; an account waiting or under way is not
    // added twice.
    void enqueue(const std::string& account) { enqueue(std::vector<std::string>{account}); }
    // Each of them, in this order.
    void enqueue(const std::vector<std::string>& accounts);
    // The account no longer waits for its turn (one signing in now goes on).
    void drop(const std::string& account) { std::erase(m_waiting, account); }
    // Whether an account is signing in or waiting to.
    bool busy() const { return !m_current.empty() || !m_waiting.empty() || m_moving; }
    bool isPending(const std::string& account) const;
    // The account signing in now; empty when none is.
    const std::string& current() const { return m_current; }
    // The accounts waiting for their turn.
    const std::deque<std::string>& waiting() const { return m_waiting; }
    // The sign-in flow landed for the current account: the next one goes on.
    void landed();
    // The sign-in flow landed but nobody could be asked who signed in: the current account needs the
    // player.
    void landedWithoutAccount();
    // "登录中 i/n" (GBK) while accounts sign in; empty otherwise.
    const Value<std::string>& progress() const { return m_progress; }

private:
    void next();
    void fail(const std::string& why);
    void settle();
    // The next account, once the caller's report has been handled.
    void moveOn();
    // The current account is done with, whatever came of it.
    void endCurrent();
    void showProgress();
    QCoro::Task<> deadline();

    QString m_workDir;
    std::string m_address;
    SignInWindow& m_window;
    CookieJar& m_jar;
    Output& m_output;
    Hooks m_hooks;
    Milliseconds m_deadline;
    std::deque<std::string> m_waiting;
    std::string m_current;
    std::string m_lastAddress;
    // Whether a hidden window of this batch is open.
    bool m_windowOpened = false;
    // Between one account's end and the next one's start.
    bool m_moving = false;
    // Of the accounts signing in since no account waited: the progress counts them.
    int m_done = 0;
    int m_batch = 0;
    Value<std::string> m_progress;
    QObject m_context;
    // Last: the deadline ends before the members it uses go.
    JobScope m_steps;
};

} // namespace tavrel
