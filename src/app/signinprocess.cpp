/*
 * Runs the sign-in window in a child process and talks to it over a socket pair. launch makes the
 * pair, keeps one end as m_channel and hands the other to m_launch; requests then go out through
 * send, and hear turns the replies into signals or script results. m_channel stands for the
 * current run: finish detaches it and leaves the old process to end alone, while a channel that
 * closes by itself arrives in runEnded. Either way waiting scripts are answered with undefined, so
 * their callbacks are not left hanging.
 */
#include "app/signinprocess.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrel {

namespace {

// How long a sign-in process told to end may take before it is killed.
constexpr int kEndGraceMs = 5000;

QByteArray bytesOf(const std::string& text)
{
    return QByteArray::fromStdString(text);
}

QByteArray flag(bool on)
{
    return on ? QByteArray("1") : QByteArray("0");
}

} // namespace

QString signInProgramBeside()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/tavrel-signin");
}

SignInProcess::SignInProcess(SignInView& view, QString program)
    : m_view(view), m_program(std::move(program)), m_launch([this](int descriptor) { launchProgram(descriptor); })
{
    for (Notifier* notifier : {m_view.currentVersionLine.notifier(), m_view.latestVersionLine.notifier(),
                               m_view.browserVisible.notifier()}) {
        connect(notifier, &Notifier::changed, this, &SignInProcess::sendView);
    }
}

// Delegates first for the notifier connections, then replaces the launcher, so the empty program
// path is never used.
SignInProcess::SignInProcess(SignInView& view, Launcher launcher) : SignInProcess(view, QString())
{
    m_launch = std::move(launcher);
}

SignInProcess::~SignInProcess()
{
    if (m_channel) {
        // Keeps the closing channel from reaching runEnded, which would emit closed from an object
        // being destroyed.
        m_channel->disconnect(this);
    }
    answerScriptsUndefined();
    // Closing the channels ends the sign-in processes; each is given a moment to go by itself.
    for (MessageChannel* channel : findChildren<MessageChannel*>()) {
        delete channel;
    }
    // The processes are waited for one after another, each with its own grace time: two that hang
    // hold this up for about 10 s.
    for (QProcess* process : findChildren<QProcess*>()) {
        process->disconnect(this);
        if (process->state() != QProcess::NotRunning && !process->waitForFinished(kEndGraceMs)) {
            process->kill();
            process->waitForFinished();
        }
    }
}

void SignInProcess::start()
{
    // Cleared before launch, which may report the window closed itself.
    m_closedReported = false;
    if (m_channel || launch()) {
        send(signin::kShow);
    }
}

void SignInProcess::startSilently(const std::vector<BrowserCookie>& cookies)
{
    m_closedReported = false;
    if (!m_channel && !launch()) {
        return;
    }
    send(signin::kOpenSilently);
    // Counts openings not yet confirmed by kOpened. It has to follow launch, which sets the count
    // to 0.
    ++m_windowsOwed;
    for (const BrowserCookie& cookie : cookies) {
        send(signin::kSetCookie, signin::cookieFields(cookie));
    }
}

bool SignInProcess::launch()
{
    int ends[2];
    // Both ends close on exec, so no other child inherits them; launchProgram lifts this for the
    // one end its own child needs.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        std::fprintf(stderr, "tavrel: no channel for the sign-in window: %s\n", std::strerror(errno));
        reportClosed();
        return false;
    }
    auto* channel = new MessageChannel(ends[0], this);
    m_channel = channel;
    m_windowsOwed = 0;
    connect(channel, &MessageChannel::received, this, &SignInProcess::hear);
    connect(channel, &MessageChannel::closed, this, [this, channel] { runEnded(channel); });
    // The launcher takes over this descriptor. True is returned even if the program then fails to
    // start; that shows later as the channel closing.
    m_launch(ends[1]);
    // LoginWindow opens with its labels already in place.
    sendView();
    return true;
}

void SignInProcess::sendView()
{
    // The other side renders only what changed.
    send(signin::kLabel1, {bytesOf(m_view.currentVersionLine.get())});
    send(signin::kLabel2, {bytesOf(m_view.latestVersionLine.get())});
    send(signin::kBrowserVisible, {flag(m_view.browserVisible.get())});
}

void SignInProcess::launchProgram(int descriptor)
{
    auto* process = new QProcess(this);
    m_process = process;
    process->setProgram(m_program);
    process->setArguments({QStringLiteral("--channel"), QString::number(descriptor)});
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    const pid_t program = ::getpid();
    // Runs in the new process before the sign-in program replaces it: only calls that are safe
    // between fork and exec.
    process->setChildProcessModifier([descriptor, program] {
        ::fcntl(descriptor, F_SETFD, 0); // this process alone keeps the channel's end open
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != program) {
            ::_exit(1); // the program went before the signal was armed
        }
    });
    connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        // QProcess emits no finished signal after a failed start, so the object has to be released
        // here.
        if (error == QProcess::FailedToStart) {
            std::fprintf(stderr, "tavrel: the sign-in window could not be started (%s): %s\n",
                         qPrintable(process->program()), qPrintable(process->errorString()));
            process->deleteLater();
        }
    });
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->start();
    // The sign-in process has its own copy; once it ends, the channel closes.
    ::close(descriptor);
}

void SignInProcess::navigate(const std::string& address)
{
    send(signin::kNavigate, {bytesOf(address)});
}

void SignInProcess::finish()
{
    if (!m_channel) {
        return;
    }
    MessageChannel* channel = m_channel;
    // Detached before anything else, so that a start from here on launches a new process and the
    // closing of this one is not reported.
    m_channel = nullptr;
    channel->disconnect(this);
    channel->send({signin::kExit, {}});
    connect(channel, &MessageChannel::closed, channel, &QObject::deleteLater);
    answerScriptsUndefined();
    if (QProcess* process = m_process) {
        m_process = nullptr;
        // The process is the timer's context: if it ends and is deleted within the 5 s, the kill
        // is dropped.
        QTimer::singleShot(kEndGraceMs, process, [process] { process->kill(); });
    }
}

void SignInProcess::runJavaScript(const QString& script, ScriptDone done)
{
    if (!m_channel) {
        done(QJsonValue(QJsonValue::Undefined));
        return;
    }
    const quint64 number = m_nextScript++;
    m_scripts.emplace(number, std::move(done));
    send(signin::kScript, {QByteArray::number(number), script.toUtf8()});
}

qint64 SignInProcess::processId() const
{
    return m_process ? m_process->processId() : 0;
}

void SignInProcess::send(const char* kind, QList<QByteArray> fields)
{
    if (m_channel) {
        m_channel->send({kind, std::move(fields)});
    }
}

void SignInProcess::hear(const ChannelMessage& message)
{
    const QByteArray& kind = message.kind;
    const QList<QByteArray>& fields = message.fields;
    if (kind == signin::kOpened) {
        // After two silent openings in a row the count is 2, and the first confirmation leaves 1,
        // so window messages stay ignored until the second.
        m_windowsOwed = std::max(m_windowsOwed - 1, 0);
        return;
    }
    if (m_windowsOwed > 0 && kind != signin::kResult) {
        return; // a window that has gone saw it
    }
    if (kind == signin::kAddress && fields.size() == 1) {
        emit addressReached(fields[0].toStdString());
    } else if (kind == signin::kLoaded && fields.size() == 1) {
        emit pageLoaded(fields[0] == "1");
    } else if (kind == signin::kCookie) {
        if (const auto cookie = signin::cookieOf(fields)) {
            emit cookieAdded(*cookie);
        }
    } else if (kind == signin::kCookieRemoved && fields.size() == 3) {
        BrowserCookie removed;
        removed.domain = fields[0].toStdString();
        removed.path = fields[1].toStdString();
        removed.name = fields[2].toStdString();
        emit cookieRemoved(removed);
    } else if (kind == signin::kResult && fields.size() == 2) {
        const auto waiting = m_scripts.find(fields[0].toULongLong());
        if (waiting != m_scripts.end()) {
            // Taken out of the map before the call, because done may run another script and change
            // the map.
            const ScriptDone done = std::move(waiting->second);
            m_scripts.erase(waiting);
            // The value comes wrapped in an array: [42] gives 42. Text that does not parse gives
            // an empty array, whose at(0) is undefined.
            done(QJsonDocument::fromJson(fields[1]).array().at(0));
        }
    } else if (kind == signin::kClosed) {
        reportClosed();
    }
}

void SignInProcess::reportClosed()
{
    // A closed message followed by the channel closing gives one signal per start, not two.
    if (!m_closedReported) {
        m_closedReported = true;
        emit closed();
    }
}

void SignInProcess::runEnded(MessageChannel* channel)
{
    if (channel != m_channel) {
        return;
    }
    m_channel = nullptr;
    m_process = nullptr;
    channel->deleteLater();
    answerScriptsUndefined();
    // The sign-in process went before it was told to: for the flow, the window was closed.
    reportClosed();
}

void SignInProcess::answerScriptsUndefined()
{
    // Moved out first, so a callback that adds a script does not alter the map being walked.
    auto waiting = std::move(m_scripts);
    m_scripts.clear();
    for (auto& [number, done] : waiting) {
        done(QJsonValue(QJsonValue::Undefined));
    }
}

} // namespace tavrel
