// Many accounts in one program: N accounts signed in without windows, each playing solo wild-monster
// battles at the game's pace, in one process, as the program plays them. The world runs in a
// second process (tavrel-world), so its work is not counted here; it referees every account and
// writes what it found when it ends. One line per N:
//
//   accounts N | short S | violations V | median A ms | p99 B ms | max C ms |
//   rss-per-extra-account D MB | cpu-per-account E % | threads T | ui-longest F ms
//
// - pause lateness: every pause the program awaits through its clock, measured by a wrapper around
//   the real clock (resumed at - due), over the measuring window; `short` counts pauses that ended
//   before they were due over the whole run;
// - violations: what the world recorded for the whole run;
// - resident memory: (rss(N) - rss(1)) / (N - 1), each taken at the end of its window;
// - CPU: the process's CPU time over the window / wall time / N, in percent of one core;
// - threads: the most in /proc/self/task during the window; it must not grow with N;
// - ui-longest: the longest wall time the event loop spent in one event during the window (the
//   other work on the machine included).
// The window opens a few seconds after every account battles. The lines starting with '#' say why a
// figure is what it is: the resident memory, the threads and web transfers before and in the window,
// the pauses by required duration, how long the event loop's thread waited for a core and how busy
// the machine and the world were, and, of the pauses more than 1 ms late, how much came from the
// clock's event starting late and how much from work before them in the same event (wall and CPU).
//
// Run: bench_accounts [--accounts 1,10,50,100] [--seconds 30] [--world PATH]
// Each N runs in a fresh process of its own (this program again), N = 1 first as the memory's base;
// the pauses go through the program's clock seam (ProgramEnvironment::clock).
// Aims at N = 100 on two cores: no short pause, no violation, p99 at most 2 ms, at most 3 MB per
// extra account, at most 0.1 % of a core per battling account, the same thread count for every N.

#include "app/configfile.h"
#include "app/program.h"
#include "automation/automation.h"
#include "core/clock.h"
#include "core/jobscope.h"
#include "sandbox/websites.h"
#include "sandbox/worldstate.h"
#include "web/cookiejar.h"
#include "web/curlwebclient.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tavrel;
using namespace std::chrono_literals;
using Ms = std::chrono::duration<double, std::milli>;

constexpr char kPassword[] = "demo";
// Battles under way before the window opens: the accounts' first cycles are behind them.
constexpr auto kWarmUp = 5s;

double percentile(std::vector<double> values, double p)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    // Nearest rank.
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

long residentKb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return 0;
}

// The process's threads by name, to tell which part holds them.
std::map<std::string, int> threadsByName()
{
    std::map<std::string, int> names;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        ++names[name];
    }
    return names;
}

int threadCount()
{
    int count = 0;
    std::error_code error;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        ++count;
    }
    return count;
}

// How long this thread has waited for a core to run on (the machine's other work), in ms.
double runQueueWaitMs()
{
    std::ifstream schedstat("/proc/thread-self/schedstat");
    unsigned long long running = 0;
    unsigned long long waiting = 0;
    schedstat >> running >> waiting;
    return static_cast<double>(waiting) / 1e6;
}

// The machine's busy and total CPU time so far, in clock ticks (all cores).
std::pair<double, double> machineTicks()
{
    std::ifstream stat("/proc/stat");
    std::string cpu;
    stat >> cpu;
    double total = 0;
    double idle = 0;
    for (int field = 0; field < 8; ++field) {
        double ticks = 0;
        stat >> ticks;
        total += ticks;
        idle += field == 3 || field == 4 ? ticks : 0; // idle, waiting for the disk
    }
    return {total - idle, total};
}

// Another process's CPU time so far, in seconds.
double processCpuSeconds(qint64 pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto afterName = text.rfind(')');
    if (afterName == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(afterName + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14) { // utime, stime
            ticks += std::atof(field.c_str());
        }
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// When the event loop began the outermost event now handled (noted by MeasuredApplication).
std::chrono::steady_clock::time_point g_eventStart;
// When the outermost event before it ended.
std::chrono::steady_clock::time_point g_previousEventEnd;
std::chrono::steady_clock::time_point g_eventEnd;
double g_eventStartCpuMs = 0; // the event loop thread's CPU time then

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The real clock, noting how late each pause the program awaits through it ended.
class MeasuringClock final : public Clock {
public:
    explicit MeasuringClock(Clock& inner) : m_inner(inner) {}

    using Clock::pause;
    QCoro::Task<> pause(Milliseconds duration, std::stop_token stop) override
    {
        const auto due = m_inner.now() + duration;
        co_await m_inner.pause(duration, std::move(stop));
        // A zero pause only yields to the event loop: nothing is due.
        if (duration > Milliseconds(0)) {
            note(due, duration);
        }
    }
    std::chrono::steady_clock::time_point now() const override { return m_inner.now(); }

    void startMeasuring()
    {
        m_lateness.clear();
        m_byDuration.clear();
        m_wakeDelay.clear();
        m_behind.clear();
        m_behindCpu.clear();
        m_otherEvents.clear();
        m_measuring = true;
    }
    void stopMeasuring() { m_measuring = false; }
    const std::vector<double>& lateness() const { return m_lateness; }
    long shortPauses() const { return m_short; }
    // Per required duration (ms): how many pauses, how many more than 1 ms late, the latest.
    struct ByDuration {
        int count = 0;
        int overOneMs = 0;
        double latest = 0;
    };
    const std::map<long long, ByDuration>& byDuration() const { return m_byDuration; }
    // Of the pauses more than 1 ms late, the parts of their lateness: after the due time the event
    // loop was busy with other events, then took up the clock's event late (it slept and the system
    // woke its thread late, or it dispatched others first), then ran other work of the same event
    // before them.
    const std::vector<double>& otherEvents() const { return m_otherEvents; }
    const std::vector<double>& wakeDelay() const { return m_wakeDelay; }
    const std::vector<double>& behind() const { return m_behind; }
    // The CPU time the event loop's thread spent in that event before their resumption.
    const std::vector<double>& behindCpu() const { return m_behindCpu; }

private:
    void note(std::chrono::steady_clock::time_point due, Milliseconds duration)
    {
        const auto resumed = m_inner.now();
        const double lateMs = Ms(resumed - due).count();
        m_short += lateMs < 0;
        if (m_measuring) {
            m_lateness.push_back(lateMs);
            if (lateMs > 1) {
                // Late because the event loop took up the clock's event late (the thread had no
                // core, or another event ran), or because other pauses' work ran before it in the
                // same event.
                const double startedLate = std::max(0.0, Ms(g_eventStart - due).count());
                const double otherEvents = std::clamp(Ms(g_previousEventEnd - due).count(), 0.0, startedLate);
                m_otherEvents.push_back(otherEvents);
                m_wakeDelay.push_back(startedLate - otherEvents);
                m_behind.push_back(Ms(resumed - std::max(g_eventStart, due)).count());
                m_behindCpu.push_back(threadCpuMs() - g_eventStartCpuMs);
            }
            ByDuration& group = m_byDuration[duration.count()];
            ++group.count;
            group.overOneMs += lateMs > 1;
            group.latest = std::max(group.latest, lateMs);
        }
    }

    Clock& m_inner;
    bool m_measuring = false;
    std::vector<double> m_lateness;
    std::map<long long, ByDuration> m_byDuration;
    std::vector<double> m_wakeDelay;
    std::vector<double> m_behind;
    std::vector<double> m_behindCpu;
    std::vector<double> m_otherEvents;
    long m_short = 0;
};

// The application object, noting the longest wall time of one outermost event while asked to.
class MeasuredApplication final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        const bool outermost = m_depth == 0;
        if (outermost) {
            g_previousEventEnd = g_eventEnd;
            g_eventStart = std::chrono::steady_clock::now();
            g_eventStartCpuMs = threadCpuMs();
        }
        const bool measured = outermost && m_measuring;
        const QEvent::Type type = event->type();
        const char* kind = measured ? receiver->metaObject()->className() : "";
        ++m_depth;
        const bool handled = QApplication::notify(receiver, event);
        --m_depth;
        if (outermost) {
            g_eventEnd = std::chrono::steady_clock::now();
        }
        if (measured) {
            const double busy = Ms(g_eventEnd - g_eventStart).count();
            m_longestCpu = std::max(m_longestCpu, threadCpuMs() - g_eventStartCpuMs);
            if (busy > m_longest) {
                m_longest = busy;
                m_longestWhat = std::string(kind) + ", event type " + std::to_string(static_cast<int>(type));
            }
        }
        return handled;
    }

    void startMeasuring()
    {
        m_longest = 0;
        m_longestCpu = 0;
        m_longestWhat.clear();
        m_measuring = true;
    }
    void stopMeasuring() { m_measuring = false; }
    double longestMs() const { return m_longest; }
    // The most CPU time the thread spent in one event (the program's work, whatever the machine's
    // load).
    double longestCpuMs() const { return m_longestCpu; }
    const std::string& longestWhat() const { return m_longestWhat; }

private:
    bool m_measuring = false;
    int m_depth = 0;
    double m_longest = 0;
    double m_longestCpu = 0;
    std::string m_longestWhat;
};

struct Options {
    int accounts = 1;
    std::chrono::seconds window = 30s;
    std::optional<long> baseRssKb; // the resident memory with one account
    QString worldProgram = QStringLiteral(TAVREL_WORLD_PROGRAM);
};

// What one run measured in the program's process.
struct Figures {
    std::vector<double> lateness;
    long shortPauses = 0;
    long rssKb = 0;
    double cpuPercentPerAccount = 0;
    int threads = 0;
    int threadsAtStart = 0;
    int threadsAtEnd = 0;
    std::size_t mostTransfers = 0; // web transfers running at once
    int entryThreads = 0;          // the most until the window
    std::size_t entryTransfers = 0;
    std::map<std::string, int> threadNames;
    std::map<long long, MeasuringClock::ByDuration> byDuration;
    double runQueueWaitMs = 0; // the event loop's thread waiting for a core
    std::vector<double> wakeDelay;
    std::vector<double> otherEvents;
    std::vector<double> behind;
    std::vector<double> behindCpu;
    double uiLongestCpuMs = 0;
    double machineBusyPercent = 0; // of all its cores
    double worldCpuPercent = 0;    // of one core
    double wallSeconds = 0;
    std::pair<double, double> windowInWorldMs; // since the world's process started
    double uiLongestMs = 0;
    std::string uiLongestWhat;
    int battling = 0; // accounts whose battle job ran when the window opened
    int cycles = 0;   // battle cycles finished in the window, all accounts
    int stillBattling = 0;
    bool ended = false; // the program ended itself
};

// N accounts of one program, signed in on the world's form, each starting its battles as the
// player's start click would, then the window measured.
class AccountsRun {
public:
    AccountsRun(MeasuredApplication& application, const Options& options, const Config& config, qint64 worldPid,
                std::chrono::steady_clock::time_point worldStarted)
        : m_application(application), m_options(options), m_worldPid(worldPid), m_worldStarted(worldStarted),
          m_measuring(m_realClock),
          m_program(std::make_unique<Program>(config, ProgramEnvironment{.exitProcess = [this] { m_ended = true; },
                                                                         .openAddress = [](const std::string&) {},
                                                                         .clock = &m_measuring}))
    {
        // The work directory, the settings and the day's log file, as before the first window.
        m_program->app().prepare();
        QObject::connect(m_program.get(), &Program::accountAdded, &m_context, [this](Account* account) {
            QObject::connect(&account->automation().battle(), &Job::cycleFinished, &m_context, [this] {
                if (m_inWindow) {
                    ++m_figures.cycles;
                }
            });
        });
    }

    // Destroys the program (every account and its connection) before the world ends.
    void endProgram()
    {
        m_starts.cancel();
        m_program.reset();
    }

    QCoro::Task<bool> run()
    {
        const auto entering = m_realClock.now();
        m_starts.run(watchEntry());
        for (int i = 0; i < m_options.accounts; ++i) {
            const std::string number = std::to_string(sandbox::kFirstExtraAccount + i);
            if (!co_await signIn(number)) {
                std::printf("# account %s did not enter the game\n", number.c_str());
                co_return false;
            }
            m_starts.run(startBattles(number));
        }
        const auto limit = m_realClock.now() + 60s;
        while (battling() < m_options.accounts && m_realClock.now() < limit && !m_ended) {
            co_await m_realClock.pause(100ms);
        }
        m_figures.battling = battling();
        std::printf("# %d of %d accounts battling after %.1f s\n", m_figures.battling, m_options.accounts,
                    std::chrono::duration<double>(m_realClock.now() - entering).count());
        if (m_figures.battling < m_options.accounts) {
            co_return false;
        }
        // The entry's web transfers (the login CGI, the event claim, pictures) end first: the window
        // measures the accounts battling.
        const auto settled = m_realClock.now() + 60s;
        while (m_program->runningTransfers() > 0 && m_realClock.now() < settled && !m_ended) {
            co_await m_realClock.pause(100ms);
        }
        co_await m_realClock.pause(kWarmUp);

        m_measuring.startMeasuring();
        m_application.startMeasuring();
        m_inWindow = true;
        std::printf("# until the window: threads at most %d, web transfers at once at most %zu\n",
                    m_figures.entryThreads, m_figures.entryTransfers);
        const double cpuStart = cpuSeconds();
        const double waitStart = runQueueWaitMs();
        const auto machineStart = machineTicks();
        const double worldStart = processCpuSeconds(m_worldPid);
        const auto wallStart = m_realClock.now();
        const auto end = wallStart + m_options.window;
        int threads = threadCount();
        m_figures.threadsAtStart = threads;
        while (m_realClock.now() < end && !m_ended) {
            co_await m_realClock.pause(500ms);
            threads = std::max(threads, threadCount());
            m_figures.mostTransfers = std::max(m_figures.mostTransfers, m_program->runningTransfers());
        }
        const double wall = std::chrono::duration<double>(m_realClock.now() - wallStart).count();
        const double cpu = cpuSeconds() - cpuStart;
        m_figures.runQueueWaitMs = runQueueWaitMs() - waitStart;
        const auto machineEnd = machineTicks();
        m_figures.machineBusyPercent =
            100.0 * (machineEnd.first - machineStart.first) / std::max(1.0, machineEnd.second - machineStart.second);
        m_figures.worldCpuPercent = 100.0 * (processCpuSeconds(m_worldPid) - worldStart) / wall;
        m_figures.wallSeconds = wall;
        m_figures.windowInWorldMs = {Ms(wallStart - m_worldStarted).count(),
                                     Ms(m_realClock.now() - m_worldStarted).count()};
        m_figures.threadsAtEnd = threadCount();
        m_inWindow = false;
        m_application.stopMeasuring();
        m_measuring.stopMeasuring();

        m_figures.lateness = m_measuring.lateness();
        m_figures.shortPauses = m_measuring.shortPauses();
        m_figures.byDuration = m_measuring.byDuration();
        m_figures.wakeDelay = m_measuring.wakeDelay();
        m_figures.otherEvents = m_measuring.otherEvents();
        m_figures.behind = m_measuring.behind();
        m_figures.behindCpu = m_measuring.behindCpu();
        m_figures.rssKb = residentKb();
        m_figures.cpuPercentPerAccount = 100.0 * cpu / wall / m_options.accounts;
        m_figures.threads = threads;
        m_figures.threadNames = threadsByName();
        m_figures.uiLongestMs = m_application.longestMs();
        m_figures.uiLongestCpuMs = m_application.longestCpuMs();
        m_figures.uiLongestWhat = m_application.longestWhat();
        m_figures.stillBattling = battling();
        m_figures.ended = m_ended;
        co_return !m_ended;
    }

    const Figures& figures() const { return m_figures; }

private:
    // The world's sign-in form posted into the account's own cookie jar, as the browser would, then
    // the account added with those cookies as the program adds one without a window.
    QCoro::Task<bool> signIn(std::string number)
    {
        auto jar = std::make_shared<CookieJar>();
        {
            CurlWebClient browser(jar);
            co_await browser.httpRequest(sandbox::signInFormPost(m_program->app().config(), number, kPassword),
                                         m_starts.token());
        }
        Account* account = co_await m_program->addAccountWithoutWindow(std::move(jar));
        co_return account != nullptr && account->number() == number;
    }

    // The threads and web transfers while the accounts sign in, enter and start.
    QCoro::Task<> watchEntry()
    {
        while (!m_inWindow) {
            m_figures.entryThreads = std::max(m_figures.entryThreads, threadCount());
            m_figures.entryTransfers = std::max(m_figures.entryTransfers, m_program->runningTransfers());
            co_await m_realClock.pause(20ms, m_starts.token());
        }
    }

    // Once the account knows its pets and the wild monsters of its map: the player's choices on
    // page 单刷 (the first monster, solo, the first skill, healed with coins) and the start click.
    QCoro::Task<> startBattles(std::string number)
    {
        const auto ready = [&](Account& account) {
            return account.protocol().scene().wildMonster(0).has_value() &&
                   account.owners().pets.pets()[0].skills[0].id.has_value();
        };
        const auto limit = m_realClock.now() + 60s;
        for (;;) {
            Account* account = m_program->account(number);
            if (account == nullptr || m_realClock.now() > limit) {
                std::printf("# account %s never became ready to battle\n", number.c_str());
                co_return;
            }
            if (ready(*account)) {
                BattleChoices& choices = account->automation().battle().choices();
                choices.monster.pick(0);
                choices.mode.pick(0);
                choices.skill.pick(0);
                choices.heal.pick(0);
                account->automation().battle().click();
                co_return;
            }
            co_await m_realClock.pause(50ms, m_starts.token());
        }
    }

    int battling() const
    {
        int running = 0;
        for (const auto& account : m_program->accounts()) {
            running += account->automation().battle().state() == JobState::Running;
        }
        return running;
    }

    MeasuredApplication& m_application;
    const Options& m_options;
    qint64 m_worldPid;
    std::chrono::steady_clock::time_point m_worldStarted;
    // The bench's own pauses go to the real clock directly, unmeasured.
    RealClock m_realClock;
    MeasuringClock m_measuring;
    std::unique_ptr<Program> m_program;
    QObject m_context;
    Figures m_figures;
    bool m_inWindow = false;
    bool m_ended = false;
    JobScope m_starts{m_realClock};
};

// What the world recorded, read from its timeline file after it ended.
struct WorldFindings {
    std::vector<std::string> violations;
    // The pauses between two job packets as the world received them (measured - required), whole
    // run: the client's lateness plus the way over loopback.
    std::vector<double> receivedLateness;
    // The web requests the world answered in the window, by path.
    std::map<std::string, int> windowRequests;
    int requests = 0; // the whole run's
};

// `window`: the measuring window in milliseconds since the world started (about: the world's clock
// starts a little after the process).
WorldFindings readTimeline(const QString& path, std::pair<double, double> window)
{
    WorldFindings findings;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return findings;
    }
    while (!file.atEnd()) {
        const QJsonObject entry = QJsonDocument::fromJson(file.readLine()).object();
        const QString kind = entry.value("kind").toString();
        const std::string detail = entry.value("detail").toString().toStdString();
        const double ms = entry.value("ms").toDouble();
        findings.requests += kind == "http";
        if (kind == "http" && ms >= window.first && ms <= window.second) {
            // The path without its query, and a picture by its folder.
            std::string key = detail.substr(0, detail.find('?'));
            if (key.rfind("resource ", 0) == 0) {
                key = key.substr(0, key.rfind('/') + 1);
            }
            ++findings.windowRequests[key];
        } else if (kind == "violation") {
            findings.violations.push_back(entry.value("account").toString().toStdString() + ": " + detail);
        } else if (kind == "pause") {
            std::size_t from = 0;
            std::size_t to = 0;
            double required = 0;
            double measured = 0;
            // A pause across other packets also holds the server's replies in between.
            if (std::sscanf(detail.c_str(), "%zu %zu %lf %lf", &from, &to, &required, &measured) == 4 &&
                to == from + 1) {
                findings.receivedLateness.push_back(measured - required);
            }
        }
    }
    return findings;
}

// Starts the world with room for N accounts; its configuration once it is written.
QCoro::Task<std::optional<Config>> startWorld(QProcess& world, const Options& options, QString dir)
{
    const QString configFile = dir + "/world.conf";
    world.setProgram(options.worldProgram);
    world.setArguments({"--world-accounts", QString::number(options.accounts), "--config-out", configFile,
                        "--timeline-out", dir + "/timeline.jsonl", "--timeline-kinds", "violation,pause,http"});
    world.setStandardOutputFile(QProcess::nullDevice());
    world.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A run that dies takes the world with it (which still writes its timeline).
    world.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    world.start();
    RealClock clock;
    const auto limit = clock.now() + 20s;
    while (clock.now() < limit && world.state() != QProcess::NotRunning) {
        if (QFile::exists(configFile)) {
            const ConfigResult loaded = loadConfigFile(configFile);
            if (loaded.error.isEmpty()) {
                co_return loaded.config;
            }
        }
        co_await clock.pause(50ms);
    }
    co_return std::nullopt;
}

QCoro::Task<> measure(MeasuredApplication& application, const Options& options, QProcess& world, QString dir,
                      std::unique_ptr<AccountsRun>& made, bool& ok)
{
    const auto worldStarted = std::chrono::steady_clock::now();
    const std::optional<Config> config = co_await startWorld(world, options, dir);
    if (!config) {
        std::fprintf(stderr, "the world did not start (%s)\n", qPrintable(options.worldProgram));
        QCoreApplication::quit();
        co_return;
    }
    Config withWork = *config;
    withWork.workDir = (dir + "/work").toStdString();
    made = std::make_unique<AccountsRun>(application, options, withWork, world.processId(), worldStarted);
    ok = co_await made->run();
    QCoreApplication::quit();
}

std::string fixed(double value, int decimals)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// One N in this process: the world started beside it, the run, the world ended, the line printed.
int runOne(int& argc, char** argv, const Options& options)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    MeasuredApplication application(argc, argv);
    QTemporaryDir dir;
    QProcess world;
    std::unique_ptr<AccountsRun> made;
    bool ok = false;
    RealClock clock;
    JobScope jobs(clock);
    QTimer::singleShot(0, [&] { jobs.run(measure(application, options, world, dir.path(), made, ok)); });
    QCoreApplication::exec();
    jobs.cancel();

    std::optional<Figures> figures;
    if (made) {
        figures = made->figures();
        made->endProgram();
        made.reset();
    }
    // The world writes its timeline as it ends.
    if (world.state() != QProcess::NotRunning) {
        world.terminate();
        if (!world.waitForFinished(30000)) {
            world.kill();
            world.waitForFinished();
        }
    }
    if (!figures || !ok) {
        std::printf("# accounts %d: the run did not complete\n", options.accounts);
        if (figures && figures->ended) {
            std::printf("# the program ended itself\n");
        }
        return EXIT_FAILURE;
    }
    const WorldFindings findings = readTimeline(dir.path() + "/timeline.jsonl", figures->windowInWorldMs);
    const Figures& f = *figures;
    const std::string perExtra =
        options.accounts > 1 && options.baseRssKb
            ? fixed(static_cast<double>(f.rssKb - *options.baseRssKb) / 1024.0 / (options.accounts - 1), 2)
            : "-";
    std::printf("# accounts %d: resident %ld kB; %zu pauses measured in %lld s; %d battle cycles in the window, "
                "%d of %d accounts still battling at its end\n",
                options.accounts, f.rssKb, f.lateness.size(), static_cast<long long>(options.window.count()), f.cycles,
                f.stillBattling, options.accounts);
    std::printf("# rss-kb %ld\n", f.rssKb);
    std::printf("# adjacent-packet pauses as the world received them (whole run): %zu, median %.2f ms, p99 %.2f ms, "
                "max %.2f ms\n",
                findings.receivedLateness.size(), percentile(findings.receivedLateness, 50),
                percentile(findings.receivedLateness, 99), percentile(findings.receivedLateness, 100));
    std::string names;
    for (const auto& [name, count] : f.threadNames) {
        names += (names.empty() ? "" : ", ") + name + " x" + std::to_string(count);
    }
    std::printf("# threads in the window: %d at its start, %d at most, %d at its end (%s); web transfers at once at "
                "most %zu\n",
                f.threadsAtStart, f.threads, f.threadsAtEnd, names.c_str(), f.mostTransfers);
    std::string groups;
    for (const auto& [duration, group] : f.byDuration) {
        groups += " " + std::to_string(duration) + " ms x" + std::to_string(group.count) + " (" +
                  std::to_string(group.overOneMs) + " over 1 ms, latest " + fixed(group.latest, 2) + ");";
    }
    std::printf("# pauses by required duration:%s\n", groups.c_str());
    std::printf("# in the %.0f s window the event loop's thread waited %.0f ms for a core; the machine's cores were "
                "%.0f %% busy, the world's process took %.1f %% of a core\n",
                f.wallSeconds, f.runQueueWaitMs, f.machineBusyPercent, f.worldCpuPercent);
    std::printf("# the %zu pauses over 1 ms late (median / p99 ms): the loop busy with other events after their due "
                "time %.2f / %.2f; then the clock's event taken up late %.2f / %.2f; then other work in the same event "
                "%.2f / %.2f, of which CPU time %.2f / %.2f\n",
                f.wakeDelay.size(), percentile(f.otherEvents, 50), percentile(f.otherEvents, 99),
                percentile(f.wakeDelay, 50), percentile(f.wakeDelay, 99), percentile(f.behind, 50),
                percentile(f.behind, 99), percentile(f.behindCpu, 50), percentile(f.behindCpu, 99));
    std::string requests;
    int requestCount = 0;
    for (const auto& [path, count] : findings.windowRequests) {
        requests += (requests.empty() ? " (" : ", ") + path + " x" + std::to_string(count);
        requestCount += count;
    }
    std::printf("# the world's web requests: %d in the whole run, %d in the window%s\n", findings.requests,
                requestCount, requests.empty() ? "" : (requests + ")").c_str());
    std::printf("# longest event: %s; the most CPU time in one event %.2f ms\n", f.uiLongestWhat.c_str(),
                f.uiLongestCpuMs);
    for (std::size_t i = 0; i < std::min<std::size_t>(findings.violations.size(), 5); ++i) {
        std::printf("# violation %s\n", findings.violations[i].c_str());
    }
    std::printf("accounts %d | short %ld | violations %zu | median %s ms | p99 %s ms | max %s ms | "
                "rss-per-extra-account %s MB | cpu-per-account %s %% | threads %d | ui-longest %s ms\n",
                options.accounts, f.shortPauses, findings.violations.size(),
                fixed(percentile(f.lateness, 50), 2).c_str(), fixed(percentile(f.lateness, 99), 2).c_str(),
                fixed(percentile(f.lateness, 100), 2).c_str(), perExtra.c_str(),
                fixed(f.cpuPercentPerAccount, 3).c_str(), f.threads, fixed(f.uiLongestMs, 1).c_str());
    std::fflush(stdout);
    return EXIT_SUCCESS;
}

// Runs this program again for one N, passing its lines through; the resident memory it reported.
std::optional<long> runChild(const std::vector<std::string>& arguments)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return std::nullopt;
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    std::optional<long> rssKb;
    std::FILE* output = fdopen(pipeEnds[0], "r");
    char line[4096];
    while (std::fgets(line, sizeof line, output) != nullptr) {
        std::fputs(line, stdout);
        std::fflush(stdout);
        long kb = 0;
        if (std::sscanf(line, "# rss-kb %ld", &kb) == 1) {
            rssKb = kb;
        }
    }
    std::fclose(output);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? rssKb : std::nullopt;
}

int usage(const char* program)
{
    std::fprintf(stderr, "usage: %s [--accounts 1,10,50,100] [--seconds 30] [--world PATH]\n", program);
    return EXIT_FAILURE;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    std::vector<int> counts{1, 10, 50, 100};
    std::optional<int> one; // --run N: this process is the program of one N
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--accounts" && hasValue) {
            counts.clear();
            std::stringstream list(argv[++i]);
            for (std::string count; std::getline(list, count, ',');) {
                const int n = std::atoi(count.c_str());
                if (n < 1 || n > sandbox::kMaxExtraAccounts) {
                    return usage(argv[0]);
                }
                counts.push_back(n);
            }
        } else if (argument == "--seconds" && hasValue) {
            options.window = std::chrono::seconds(std::max(1, std::atoi(argv[++i])));
        } else if (argument == "--world" && hasValue) {
            options.worldProgram = QString::fromLocal8Bit(argv[++i]);
        } else if (argument == "--run" && hasValue) {
            one = std::atoi(argv[++i]);
        } else if (argument == "--base-rss" && hasValue) {
            options.baseRssKb = std::atol(argv[++i]);
        } else {
            return usage(argv[0]);
        }
    }
    if (one) {
        options.accounts = *one;
        return runOne(argc, argv, options);
    }
    // One account first: its resident memory is the base of the others'.
    // The program's own path, so that its threads carry its name.
    std::error_code error;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
    counts.erase(std::remove(counts.begin(), counts.end(), 1), counts.end());
    counts.insert(counts.begin(), 1);
    std::printf("# %lld s measured per N after all accounts battle; the world in a process of its own\n",
                static_cast<long long>(options.window.count()));
    std::fflush(stdout);
    std::optional<long> baseRssKb;
    int status = EXIT_SUCCESS;
    for (const int n : counts) {
        std::vector<std::string> arguments{argv[0],
                                           "--run",
                                           std::to_string(n),
                                           "--seconds",
                                           std::to_string(options.window.count()),
                                           "--world",
                                           options.worldProgram.toStdString()};
        if (baseRssKb) {
            arguments.insert(arguments.end(), {"--base-rss", std::to_string(*baseRssKb)});
        }
        const std::optional<long> rssKb = runChild(arguments);
        if (!rssKb) {
            status = EXIT_FAILURE;
        } else if (n == 1) {
            baseRssKb = rssKb;
        }
    }
    return status;
}
