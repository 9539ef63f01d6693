/*
 * Works through a queue of accounts, trying each on the cookies kept for it in a hidden window.
 * next() takes an account off the queue, loads its cookies, opens the sign-in page and returns;
 * the outcome comes back later through landed(), landedWithoutAccount(), a window signal or the
 * deadline. Each of these ends the current account and lets moveOn() start the next from the event
 * loop. A non-empty m_current marks an attempt under way, so reports that come while it is empty
 * are ignored. When the queue is empty, settle() closes the window and resets the batch.
 */
#include "app/rememberedsignin.h"

#include "core/gbk.h"
#include "web/cookieprofile.h"

#include <QTimer>

#include <algorithm>

namespace tavrel {

RememberedSignIn::RememberedSignIn(QString workDir, std::string signInAddress, SignInWindow& window, CookieJar& jar,
                                   Clock& clock, Output& output, Hooks hooks, Milliseconds deadline)
    : m_workDir(std::move(workDir)), m_address(std::move(signInAddress)), m_window(window), m_jar(jar),
      m_output(output), m_hooks(std::move(hooks)), m_deadline(deadline), m_steps(clock)
{
    // Remembered for pageLoaded, which brings only a success flag and so needs the latest address
    // to tell the sign-in form from a landing.
    QObject::connect(&m_window, &SignInWindow::addressReached, &m_context,
                     [this](const std::string& address) { m_lastAddress = address; });
    // A page that finished loading while the browser is still on the sign-in page shows the form:
    // the platform did not take the remembered sign-in. A landing leaves the sign-in page first.
    QObject::connect(&m_window, &SignInWindow::pageLoaded, &m_context, [this](bool ok) {
        if (m_current.empty()) {
            return;
        }
        if (!ok) {
            fail(gbk("登录页面无法打开"));
        } else if (m_lastAddress == m_address) {
            fail(gbk("平台要求输入密码（自动登录已失效）"));
        }
    });
    QObject::connect(&m_window, &SignInWindow::closed, &m_context, [this] {
        if (!m_current.empty()) {
            fail(gbk("登录窗口意外关闭"));
        }
    });
}

RememberedSignIn::~RememberedSignIn()
{
    m_steps.cancel();
}

bool RememberedSignIn::isPending(const std::string& account) const
{
    return account == m_current || std::find(m_waiting.begin(), m_waiting.end(), account) != m_waiting.end();
}

void RememberedSignIn::enqueue(const std::vector<std::string>& accounts)
{
    for (const std::string& account : accounts) {
        if (!account.empty() && !isPending(account)) {
            m_waiting.push_back(account);
            ++m_batch;
        }
    }
    // Without this return, a call that adds nothing while idle would go through next() to settle()
    // and report a finished batch.
    if (m_waiting.empty()) {
        return;
    }
    // While m_moving is set, a queued timer is already going to call next(), so new accounts only
    // raise the total shown.
    if (m_current.empty() && !m_moving) {
        next();
    } else {
        showProgress();
    }
}

void RememberedSignIn::next()
{
    while (!m_waiting.empty()) {
        // A copy, since pop_front destroys the element that front() refers to.
        const std::string account = m_waiting.front();
        m_waiting.pop_front();
        const auto profile = CookieProfile::of(m_workDir, account);
        CookieProfile::Loaded kept = profile ? profile->load() : CookieProfile::Loaded{};
        if (!kept.note.empty()) {
            m_output.appendRunLog(kept.note);
        }
        // An account with no profile or no cookies counts as done at once, without opening the
        // window, and the loop goes on to the next.
        if (kept.cookies.empty()) {
            ++m_done;
            if (m_hooks.needsPlayer) {
                m_hooks.needsPlayer(account, gbk("没有保存的自动登录"));
            }
            continue;
        }
        m_current = account;
        // An address left by the previous account could make this one's first load look like the
        // password form.
        m_lastAddress.clear();
        showProgress();
        // The sign-in's jar holds what the hidden browser holds: this account's cookies and no other.
        CookieJar own;
        for (const BrowserCookie& cookie : kept.cookies) {
            own.setCookie(cookie);
        }
        m_jar.replaceWith(own);
        m_windowOpened = true;
        m_window.startSilently(kept.cookies);
        m_window.navigate(m_address);
        // Ends the previous account's deadline, so that one timer at most can fail the current
        // account.
        m_steps.cancel();
        m_steps.run(deadline());
        return;
    }
    settle();
}

void RememberedSignIn::settle()
{
    m_steps.cancel();
    m_current.clear();
    m_done = 0;
    m_batch = 0;
    m_progress.set({});
    // The hidden window goes with its cookies; a sign-in by the player starts afresh.
    if (m_windowOpened) {
        m_windowOpened = false;
        m_window.finish();
        m_jar.replaceWith(CookieJar{});
    }
    // Called last, when the counters and the window are already reset, so accounts enqueued from
    // the hook start a new batch at 1.
    if (m_hooks.finished) {
        m_hooks.finished();
    }
}

QCoro::Task<> RememberedSignIn::deadline()
{
    co_await m_steps.pause(m_deadline);
    fail(gbk("登录页面没有响应"));
}

void RememberedSignIn::landed()
{
    if (m_current.empty()) {
        return;
    }
    endCurrent();
    // After the sign-in flow has finished with this landing.
    moveOn();
}

void RememberedSignIn::moveOn()
{
    // Keeps busy() true in the gap where m_current is empty and perhaps nobody waits, until next()
    // has run.
    m_moving = true;
    QTimer::singleShot(0, &m_context, [this] {
        m_moving = false;
        if (m_current.empty()) {
            next();
        }
    });
}

void RememberedSignIn::landedWithoutAccount()
{
    if (!m_current.empty()) {
        fail(gbk("无法确认登录的账号"));
    }
}

void RememberedSignIn::fail(const std::string& why)
{
    // Copied because endCurrent() clears m_current before the hook is told which account failed.
    const std::string account = m_current;
    endCurrent();
    if (m_hooks.needsPlayer) {
        m_hooks.needsPlayer(account, why);
    }
    // Not from inside the window's own report.
    moveOn();
}

void RememberedSignIn::endCurrent()
{
    m_steps.cancel();
    m_current.clear();
    ++m_done;
}

void RememberedSignIn::showProgress()
{
    // m_done counts finished accounts, so the current one is the next number: with 1 done of 3
    // this shows 2/3.
    m_progress.set(gbk("登录中 ") + std::to_string(m_done + 1) + "/" + std::to_string(m_batch));
}

} // namespace tavrel
