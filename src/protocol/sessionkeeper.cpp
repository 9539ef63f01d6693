#include "protocol/sessionkeeper.h"

#include "core/cancellation.h"
#include "core/gbk.h"

#include <algorithm>

namespace tavrel {

namespace {

constexpr Milliseconds kSecond{1000};

std::string causeText(LossCause cause, const std::string& detail)
{
    switch (cause) {
    case LossCause::ServerClosed:
        return gbk("服务器关闭了连接");
    case LossCause::WriteFailed:
        return gbk("发送失败");
    case LossCause::Unanswered:
        return gbk("服务器无响应");
    case LossCause::SocketError:
        break;
    }
    return detail.empty() ? gbk("网络错误") : gbk("网络错误：") + gbk(detail);
}

std::string attemptText(int attempt)
{
    return gbk("（第 ") + std::to_string(attempt) + gbk(" 次）");
}

} // namespace

SessionKeeper::SessionKeeper(Clock& clock, Output& output, Handshake& handshake, ConnectionGate& gate,
                             DesktopNotifier* notifier, Hooks hooks, ReconnectSchedule schedule)
    : m_clock(clock), m_output(output), m_handshake(handshake), m_gate(gate), m_notifier(notifier),
      m_hooks(std::move(hooks)), m_schedule(std::move(schedule)), m_notice(clock), m_steps(clock), m_renewals(clock)
{
    m_handshake.setLoginObserver([this](LoginOutcome outcome) { onLoginOutcome(outcome); });
}

SessionKeeper::~SessionKeeper()
{
    m_handshake.setLoginObserver({});
}

void SessionKeeper::setPhase(SessionPhase phase)
{
    SessionStatus status = m_status.get();
    status.phase = phase;
    if (phase != SessionPhase::GivenUp) {
        status.reason = GiveUpReason::None;
    }
    m_status.set(status);
    // Hidden while connected, and during the first entry, which has no attempts of its own.
    m_reconnectOffered.set(phase != SessionPhase::InGame && !m_gate.isUp());
}

void SessionKeeper::connectionLost(LossCause cause, const std::string& detail)
{
    // Nothing is written into the lost connection, the keep-alive included.
    m_handshake.connectionLost();
    const SessionStatus status = m_status.get();
    // Connecting before any attempt is the first entry: its connection is open, its welcome still
    // to come.
    const bool firstEntry = status.phase == SessionPhase::Connecting && status.attempt == 0;
    if (status.phase != SessionPhase::InGame && status.phase != SessionPhase::Entering && !firstEntry) {
        return; // an attempt under way, or none: nothing was open to lose
    }
    if (m_gate.isUp()) {
        beginLoss(cause, detail);
        scheduleNext({});
        return;
    }
    scheduleNext(causeText(cause, detail));
}

void SessionKeeper::beginLoss(LossCause cause, const std::string& detail)
{
    m_lostAt = m_clock.now();
    m_schedule.reset();
    SessionStatus status = m_status.get();
    status.attempt = 0;
    m_status.set(status);
    m_gate.close();
    m_output.appendRunLog(gbk("与服务器的连接已断开：") + causeText(cause, detail));
    m_notice.cancel();
    m_notice.run(noticeIfStillLost());
}

void SessionKeeper::scheduleNext(const std::string& why)
{
    if (!why.empty()) {
        m_output.appendRunLog(gbk("重新连接失败") + attemptText(m_status.get().attempt) + gbk("：") + why);
    }
    m_steps.cancel();
    const auto due = m_clock.now() + m_schedule.next();
    SessionStatus status = m_status.get();
    status.nextAttempt = due;
    m_status.set(status);
    setPhase(SessionPhase::Lost);
    m_steps.run(countdown(due));
}

QCoro::Task<> SessionKeeper::countdown(std::chrono::steady_clock::time_point due)
{
    const int next = m_status.get().attempt + 1;
    for (;;) {
        const auto left = std::chrono::duration_cast<Milliseconds>(due - m_clock.now());
        if (left.count() <= 0) {
            break;
        }
        // Whole seconds, rounded up, so the count reaches 1 and the attempt follows.
        const long long seconds = (left.count() + kSecond.count() - 1) / kSecond.count();
        m_output.showStatus(gbk("与服务器的连接已断开，") + std::to_string(seconds) + gbk(" 秒后重新连接") +
                            attemptText(next));
        const Milliseconds toNextSecond = left - Milliseconds((seconds - 1) * kSecond.count());
        co_await m_steps.pause(toNextSecond);
    }
    startAttempt(true);
}

void SessionKeeper::reconnectNow()
{
    const SessionPhase phase = m_status.get().phase;
    if (phase == SessionPhase::Lost || phase == SessionPhase::GivenUp) {
        startAttempt(true);
    }
}

void SessionKeeper::signedInAgain(bool renewed)
{
    m_keylessInRow = 0;
    if (renewed) {
        m_lastRenewal = CredentialRenewal::Renewed;
        ++m_renewalCalls;
    }
    SessionStatus status = m_status.get();
    status.signInNeeded = false;
    // Renewals waiting for the new sign-in go on inside this call; what follows shares their call.
    m_status.set(status);
    if (m_status.get().phase != SessionPhase::InGame) {
        startAttempt(!renewed);
        return;
    }
    // In the game the connection needs nothing; the web requests get fresh keys at once.
    if (!renewed) {
        m_renewals.run(renewAfterSignIn());
    }
}

QCoro::Task<> SessionKeeper::renewAfterSignIn()
{
    co_await renewOnce(m_renewals.token());
}

QCoro::Task<CredentialRenewal> SessionKeeper::renewOnce(std::stop_token stop)
{
    if (!m_hooks.renewCredentials) {
        co_return CredentialRenewal::Renewed;
    }
    // One call at a time, its answer shared: every call issues a new game key and voids the one
    // before, which a request of another subsystem may just be carrying.
    while (m_renewing) {
        const unsigned calls = m_renewalCalls;
        Wakeup ended;
        QObject context;
        connect(&m_renewalEnded, &Notifier::changed, &context, [&ended] { ended.wake(); });
        co_await ended.wait(stop);
        if (m_renewalCalls != calls) {
            co_return m_lastRenewal;
        }
    }
    m_renewing = true;
    CredentialRenewal renewal = CredentialRenewal::Unreachable;
    try {
        renewal = co_await cancellable(m_hooks.renewCredentials(), std::move(stop));
    } catch (const JobCancelled&) {
        // Whoever waits for this call makes its own.
        m_renewing = false;
        emit m_renewalEnded.changed();
        throw;
    }
    m_renewing = false;
    if (renewal == CredentialRenewal::Keyless) {
        ++m_keylessInRow;
    } else if (renewal == CredentialRenewal::Renewed) {
        m_keylessInRow = 0;
    }
    m_lastRenewal = renewal;
    ++m_renewalCalls;
    emit m_renewalEnded.changed();
    co_return renewal;
}

bool SessionKeeper::signInExpiredAfter(CredentialRenewal renewal) const
{
    return renewal == CredentialRenewal::Keyless && m_keylessInRow >= kKeylessRepliesBeforeSignIn;
}

QCoro::Task<bool> SessionKeeper::renewCredentials(bool untilSignedIn)
{
    for (int retry = 1;; ++retry) {
        // Once expired, the login CGI is not asked again before the player has signed in.
        const unsigned calls = m_renewalCalls;
        bool waited = false;
        while (m_status.get().signInNeeded) {
            if (!untilSignedIn) {
                co_return false;
            }
            waited = true;
            Wakeup changed;
            QObject context;
            connect(m_status.notifier(), &Notifier::changed, &context, [&changed] { changed.wake(); });
            co_await changed.wait(m_renewals.token());
        }
        // A sign-in that brought fresh credentials was the renewal.
        if (waited && m_renewalCalls != calls) {
            co_return m_lastRenewal == CredentialRenewal::Renewed;
        }
        const CredentialRenewal renewal = co_await renewOnce(m_renewals.token());
        if (renewal != CredentialRenewal::Keyless) {
            co_return renewal == CredentialRenewal::Renewed;
        }
        if (signInExpiredAfter(renewal)) {
            offerSignIn(gbk("平台登录已失效，请在登录窗口重新登录"));
            continue;
        }
        // A keyless answer may be the login CGI failing for a moment: asked again as a reconnect
        // would ask it.
        co_await m_renewals.pause(ReconnectSchedule::nominal(retry));
    }
}

void SessionKeeper::offerSignIn(const std::string& text)
{
    SessionStatus status = m_status.get();
    if (status.signInNeeded) {
        m_output.showStatus(text);
        m_output.appendRunLog(text);
        return; // offered already
    }
    status.signInNeeded = true;
    m_status.set(status);
    // The player is asked only when the program cannot sign in by itself.
    const bool byItself = m_hooks.offerSignIn && m_hooks.offerSignIn();
    const std::string shown = byItself ? gbk("平台登录已失效，正在自动重新登录") : text;
    m_output.showStatus(shown);
    m_output.appendRunLog(shown);
}

void SessionKeeper::startAttempt(bool renewCredentials)
{
    // Ends the countdown (or the attempt) that may be calling: it returns right after this.
    m_steps.cancel();
    m_steps.run(attempt(renewCredentials));
}

QCoro::Task<> SessionKeeper::attempt(bool renewCredentials)
{
    SessionStatus status = m_status.get();
    status.attempt += 1;
    m_status.set(status);
    setPhase(SessionPhase::Connecting);
    m_output.showStatus(gbk("正在重新连接服务器……") + attemptText(status.attempt));

    if (renewCredentials) {
        const CredentialRenewal renewal = co_await renewOnce(m_steps.token());
        if (signInExpiredAfter(renewal)) {
            giveUp(GiveUpReason::SignInExpired);
            co_return;
        }
        if (renewal == CredentialRenewal::Unreachable) {
            scheduleNext(gbk("登录服务器没有回应"));
            co_return;
        }
        if (renewal == CredentialRenewal::Keyless) {
            scheduleNext(gbk("登录服务器没有给出登录信息"));
            co_return;
        }
    }

    const Handshake::Opened opened = co_await cancellable(m_handshake.reenter(), m_steps.token());
    if (opened == Handshake::Opened::Superseded) {
        co_return;
    }
    if (opened == Handshake::Opened::Failed) {
        scheduleNext(gbk("无法连接服务器"));
        co_return;
    }
    setPhase(SessionPhase::Entering);
    co_await m_steps.pause(kLoginAnswerTimeout);
    if (m_hooks.closeConnection) {
        m_hooks.closeConnection();
    }
    scheduleNext(gbk("服务器没有回应登录"));
}

void SessionKeeper::onLoginOutcome(LoginOutcome outcome)
{
    // The first entry keeps its own ways with a full room and a refusal.
    const bool reentry = !m_gate.isUp();
    switch (outcome) {
    case LoginOutcome::Welcomed: {
        m_steps.cancel();
        m_notice.cancel();
        m_schedule.reset();
        m_keylessInRow = 0;
        setPhase(SessionPhase::InGame);
        if (reentry) {
            const auto gap = std::chrono::duration_cast<std::chrono::seconds>(m_clock.now() - m_lostAt);
            m_output.appendRunLog(gbk("已重新连接到服务器，连接中断了 ") + std::to_string(gap.count()) + gbk(" 秒"));
            // Last: the jobs that waited resume inside this call.
            m_gate.open();
        }
        break;
    }
    case LoginOutcome::RoomFull:
        if (reentry) {
            // The room may have a place a moment later: again at once, with the same key.
            startAttempt(false);
        }
        break;
    case LoginOutcome::TooFrequent:
        if (reentry) {
            giveUp(GiveUpReason::TooFrequent);
        }
        break;
    }
}

void SessionKeeper::giveUp(GiveUpReason reason)
{
    m_steps.cancel();
    SessionStatus status = m_status.get();
    status.reason = reason;
    status.phase = SessionPhase::GivenUp;
    m_status.set(status);
    setPhase(SessionPhase::GivenUp);
    if (m_hooks.closeConnection) {
        m_hooks.closeConnection();
    }
    if (reason == GiveUpReason::TooFrequent) {
        const std::string text = gbk("服务器认为登录过于频繁，已停止重新连接；请稍后点击“立即重连”");
        m_output.showStatus(text);
        m_output.appendRunLog(text);
        return;
    }
    offerSignIn(gbk("平台登录已失效，已停止重新连接；请在登录窗口重新登录"));
}

QCoro::Task<> SessionKeeper::noticeIfStillLost()
{
    co_await m_notice.pause(kNoticeAfter);
    if (m_status.get().phase != SessionPhase::InGame && m_notifier != nullptr) {
        m_notifier->notify(gbk("与服务器的连接已断开"), gbk("连接已中断超过一分钟，程序正在尝试重新连接。"));
    }
}

} // namespace tavrel
