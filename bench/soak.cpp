// A day of play, measured for what it leaves behind. The program's own pieces (the spine with
// MainWindow offscreen, its run log with the daily files, the history, the session keeper, the
// battle, temple and farming jobs) play against the built-in world, the player's jobs in turn:
// wild-monster battles, hero-temple runs and credit farming, each stopped and the next started at
// every turn, and one dropped connection in the middle of each turn, which the session keeper
// reconnects. At every sample one row: resident memory, live QObjects, waiters on the clock, open
// file descriptors and sockets, threads, and the work done so far.
//
// 1. Virtual day (default): 24 hours on a virtual clock, a turn an hour; the world's zone game
//    runs in this process on the same clock, the web sites (sign-in, awards) on loopback.
// 2. Real time (--real MINUTES, default 60): the same on the real clock over real sockets, a
//    sample a minute, a turn every five minutes (every minute in runs under a quarter hour).
//
// The world lives in this process too: its web servers hold most of the threads (a pool of
// workers each), and its timeline (everything it refereed) grows all day; that growth is
// estimated and set apart from the program's. Aims after the warm-up (the first sixth of the
// run): resident memory at most 5 MB more over the rest, and objects, waiters, descriptors and
// threads no higher in the second half of the rest than in the first. Exit status 1 when an aim
// is missed, the world recorded a violation, a message box came up, the program ended itself, or
// a job hung (no cycle finished for an hour of the virtual day, ten minutes of real time, while a
// job ran).

#include "app/account.h"
#include "app/accountwindow.h"
#include "app/app.h"
#include "app/historyjournal.h"
#include "automation/automation.h"
#include "core/clock.h"
#include "core/connectiongate.h"
#include "core/jobscope.h"
#include "history/history.h"
#include "login/logincgi.h"
#include "protocol/protocolsession.h"
#include "protocol/sessionkeeper.h"
#include "protocol/zoneconnection.h"
#include "rewards/creditfarming.h"
#include "sandbox/award.h"
#include "sandbox/website.h"
#include "sandbox/websites.h"
#include "sandbox/world.h"
#include "sandbox/zonegame.h"
#include "sandbox/zonepacket.h"
#include "support/virtualclock.h"
#include "ui/mainwindow.h"
#include "web/cookiejar.h"
#include "web/curlwebclient.h"

#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Qt core's object hooks, the ones inspection tools use: called as each QObject is made and as it
// goes, on whichever thread. Counting through them sees every object, parented or not.
extern quintptr qtHookData[];

namespace {

using namespace tavrel;
using namespace std::chrono_literals;

constexpr char kAccount[] = "10001";
// A virtual day leaves about 65,000 entries in the world's timeline.
constexpr std::size_t kTimelineEntries = 1 << 18;
constexpr char kBattleMap[] = "13"; // the start map, whose wild monsters the battles fight

std::atomic<long> g_liveObjects{0};

void countQObjects()
{
    constexpr int kAddQObject = 3;
    constexpr int kRemoveQObject = 4;
    qtHookData[kAddQObject] = reinterpret_cast<quintptr>(+[](QObject*) { ++g_liveObjects; });
    qtHookData[kRemoveQObject] = reinterpret_cast<quintptr>(+[](QObject*) { --g_liveObjects; });
}

struct ProcessFigures {
    long rssKb = 0;
    long heapKb = 0; // allocated and not freed: the resident memory less what the allocator keeps
    int fds = 0;
    int sockets = 0;
    int threads = 0;
};

ProcessFigures processFigures()
{
    ProcessFigures figures;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            figures.rssKb = std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    const struct mallinfo2 heap = mallinfo2();
    figures.heapKb = static_cast<long>((heap.uordblks + heap.hblkhd) / 1024);
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        ++figures.fds;
        figures.sockets += std::filesystem::read_symlink(fd.path(), error).string().rfind("socket:", 0) == 0;
    }
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        ++figures.threads;
    }
    return figures;
}

// What the world's timeline held, roughly, at each of `moments` (milliseconds since the world
// started, ascending): resident, its entries as written and their texts' heap blocks; in use on the
// heap, the block reserved for `reserved` entries at once and the texts. Read once, at the end: a
// copy made earlier would leave freed blocks that later growth fills unseen.
struct TimelineShare {
    std::vector<long> residentKb;
    std::vector<long> heapKb;
};

TimelineShare timelineKb(sandbox::World& world, const std::vector<double>& moments, std::size_t reserved)
{
    using Entry = sandbox::Timeline::Entry;
    const auto heap = [](const std::string& text) { return text.capacity() > 15 ? text.capacity() + 17 : 0; };
    TimelineShare share;
    std::size_t count = 0;
    std::size_t texts = 0;
    const auto note = [&] {
        const std::size_t written = count * sizeof(Entry);
        share.residentKb.push_back(static_cast<long>((written + texts) / 1024));
        share.heapKb.push_back(static_cast<long>((std::max(written, reserved * sizeof(Entry)) + texts) / 1024));
    };
    auto moment = moments.begin();
    for (const auto& entry : world.timeline().entries()) {
        for (; moment != moments.end() && *moment < entry.ms; ++moment) {
            note();
        }
        ++count;
        texts += heap(entry.kind) + heap(entry.account) + heap(entry.detail);
    }
    for (; moment != moments.end(); ++moment) {
        note();
    }
    return share;
}

// The real clock with a count of the pauses under way (the virtual clock counts its own).
class CountingClock final : public Clock {
public:
    explicit CountingClock(Clock& clock) : m_clock(clock) {}
    using Clock::pause;
    QCoro::Task<> pause(Milliseconds duration, std::stop_token stop) override
    {
        ++m_waiting;
        try {
            co_await m_clock.pause(duration, std::move(stop));
        } catch (...) {
            --m_waiting;
            throw;
        }
        --m_waiting;
    }
    std::chrono::steady_clock::time_point now() const override { return m_clock.now(); }
    long waiting() const { return m_waiting; }

private:
    Clock& m_clock;
    long m_waiting = 0;
};

// The world's zone game in this process, on the virtual clock: what the client writes is framed
// and handed to the game at once, its replies come back one at a time, a packet spacing apart, as
// the zone server sends them; the scene chatter comes when the game has it due.
class InProcessZone final : public PacketLink, public ZoneConnector {
public:
    InProcessZone(sandbox::WorldState& world, test::VirtualClock& clock, const sandbox::ZoneOptions& options)
        : m_game(world, options), m_clock(clock), m_spacing(options.packetSpacingMs)
    {
    }

    std::function<void(std::string_view)> deliver;

    QCoro::Task<bool> open(std::string, std::uint16_t) override
    {
        close();
        m_connection = ++m_opened;
        m_buffer.clear();
        m_pastGateway = false;
        m_index = 0;
        m_game.connected(m_connection, m_clock.now());
        co_return true;
    }
    void send(std::string_view bytes) override
    {
        if (m_connection == 0) {
            return; // written into a closed connection
        }
        m_buffer.append(bytes);
        if (!m_pastGateway) {
            const auto end = m_buffer.find("\r\n\r\n");
            if (end == std::string::npos) {
                return;
            }
            m_buffer.erase(0, end + 4);
            m_pastGateway = true;
        }
        while (m_buffer.size() >= sandbox::kHeaderSize) {
            const sandbox::ZoneHeader header = sandbox::readHeader(m_buffer);
            const std::size_t total = sandbox::kHeaderSize + header.length;
            if (m_buffer.size() < total) {
                return;
            }
            const sandbox::ZonePacket packet{header.module, header.command, header.account, header.param,
                                             m_buffer.substr(sandbox::kHeaderSize, header.length)};
            m_buffer.erase(0, total);
            const int connection = m_connection;
            auto result = m_game.handle(connection, packet, sandbox::Arrival::exact(m_clock.now(), m_index++));
            queue(std::move(result.sends));
            if (result.close) {
                close();
            }
        }
    }
    // The world ends the connection (the client is told by the caller, as by its socket).
    void close()
    {
        if (m_connection != 0) {
            queue(m_game.disconnected(std::exchange(m_connection, 0)));
        }
    }
    void startChatter() { m_jobs.run(chatter()); }
    int live() const { return m_connection != 0; }
    int opened() const { return m_opened; }

private:
    void queue(std::vector<sandbox::ZoneGame::Outgoing> sends)
    {
        for (auto& send : sends) {
            m_replies.push_back(std::move(send));
        }
        if (!m_sending && !m_replies.empty()) {
            m_jobs.run(sendReplies());
        }
    }
    // One sender at a time: a reply handed over may bring the next request (and replies) at once.
    QCoro::Task<> sendReplies()
    {
        m_sending = true;
        while (!m_replies.empty()) {
            co_await m_clock.pause(Milliseconds(m_spacing));
            const auto reply = std::move(m_replies.front());
            m_replies.pop_front();
            if (reply.connection == m_connection && m_connection != 0 && deliver) {
                deliver(reply.packet.bytes());
            }
        }
        m_sending = false;
    }
    QCoro::Task<> chatter()
    {
        for (;;) {
            const auto due = m_game.nextTick();
            co_await m_clock.pause(
                due ? std::max(Milliseconds(1), std::chrono::duration_cast<Milliseconds>(*due - m_clock.now()))
                    : Milliseconds(1000));
            queue(m_game.tick(m_clock.now()));
        }
    }

    sandbox::ZoneGame m_game;
    test::VirtualClock& m_clock;
    int m_spacing;
    int m_connection = 0;
    int m_opened = 0;
    std::string m_buffer;
    bool m_pastGateway = false;
    std::size_t m_index = 0;
    std::deque<sandbox::ZoneGame::Outgoing> m_replies;
    bool m_sending = false;
    // Last: the chatter and the replies end before what they use goes.
    JobScope m_jobs{m_clock};
};

enum class Activity { Battles, Temple, Farming };
constexpr std::array<Activity, 3> kRotation{Activity::Battles, Activity::Temple, Activity::Farming};

const char* nameOf(Activity activity)
{
    switch (activity) {
    case Activity::Battles:
        return "battles";
    case Activity::Temple:
        return "temple";
    case Activity::Farming:
        return "farming";
    }
    return "";
}

// The program's pieces as the program wires them, on a clock of the caller's and, for the virtual
// day, over the in-process zone: the shell (configuration, settings and the run log with its daily
// files), the history, one account with its session, keeper and jobs, and its main window.
// Everything that reaches into the program's state is here.
class Play {
public:
    struct Environment {
        Clock& clock;
        LocalTimeSource localNow;
        HistoryJournal::Now historyNow;
        InProcessZone* zone = nullptr; // none: a real connection
        std::string gameWebHost = {};  // the award site, when not the world's own
    };

    Play(sandbox::World& world, const QString& workDir, Environment environment)
        : m_clock(environment.clock), m_zone(environment.zone),
          m_app(configFor(world, workDir, environment.gameWebHost),
                AppEnvironment{.exitProcess = [this] { m_ended = true; }, .now = environment.localNow}),
          m_history(history::History::pathIn(workDir)), m_cookies(std::make_shared<CookieJar>()),
          m_historyNow(std::move(environment.historyNow))
    {
        if (m_zone) {
            m_ownZone.emplace(OwnZone{*m_zone, *m_zone, [this] { m_zone->close(); }});
        }
    }
    ~Play()
    {
        m_view.reset();
        m_account.reset();
        m_history.flush(2s);
    }

    // Signs in on the world's form, then the account's start (login CGI, window, connection,
    // welcome).
    QCoro::Task<bool> enterGame()
    {
        m_app.createLoginWindow(); // the work directory, the settings and the day's run-log file
        CurlWebClient signIn(m_cookies);
        // The virtual clock stands still while the sign-in's transfers are under way.
        ++m_signingIn;
        co_await signIn.httpRequest(sandbox::signInFormPost(m_app.config(), kAccount, "demo"), {});
        Session session;
        LoginCgi loginCgi(m_app.config(), session, m_clock, signIn, m_app.output(), {});
        const LoginCgi::Renewal renewal = co_await loginCgi.renew();
        --m_signingIn;
        if (renewal != LoginCgi::Renewal::Renewed) {
            co_return false;
        }
        AccountEnvironment environment = environmentFrom(m_app, m_clock, m_names);
        environment.history = &m_history;
        environment.cannotGoOn = m_app.endProgramFunction();
        environment.endProgram = m_app.endProgramFunction();
        environment.historyNow = m_historyNow;
        environment.zone = m_ownZone ? &*m_ownZone : nullptr;
        m_account = std::make_unique<Account>(std::move(environment), m_cookies, session.credentials());
        if (m_zone) {
            m_zone->deliver = [this](std::string_view bytes) { m_account->protocol().receive(bytes); };
        } else {
            QObject::connect(m_account->protocol().connection(), &ZoneConnection::lost, &m_context,
                             [this](LossCause, const QString&) { noteLoss(); });
        }
        for (Job* job :
             {static_cast<Job*>(&m_account->automation().battle()),
              static_cast<Job*>(&m_account->automation().temple()), static_cast<Job*>(&m_account->farming())}) {
            QObject::connect(job, &Job::cycleFinished, &m_context, [this, job] { ++m_cycles[indexOf(job)]; });
        }
        m_view = std::make_unique<AccountWindow>(*m_account, m_app, &m_history);
        m_app.setMainWindowMade();
        m_view->layoutStep();
        co_await m_account->enter();
        m_view->showAfterStart();
        co_return co_await until(
            [&] {
                return m_account->protocol().scene().wildMonster(0).has_value() &&
                       m_account->owners().pets.pets()[0].skills[0].id;
            },
            5min);
    }

    // Stops the running job as the player does, waits for its end, then starts `next`.
    QCoro::Task<bool> turnTo(Activity next)
    {
        if (m_running && job(*m_running).state() == JobState::Running) {
            click(*m_running);
        }
        if (m_running) {
            const bool stopped = co_await until([&] { return job(*m_running).state() == JobState::Idle; }, 30min);
            if (!stopped) {
                co_return false;
            }
        }
        BattleChoices& choices = m_account->automation().battle().choices();
        switch (next) {
        case Activity::Battles:
            // Back to the wild monsters: the other jobs leave the character elsewhere.
            if (m_account->protocol().mapPosition().idText() != kBattleMap) {
                m_account->automation().moveToMapFunction()(kBattleMap);
                const bool arrived = co_await until(
                    [&] {
                        return m_account->protocol().mapPosition().idText() == kBattleMap &&
                               m_account->protocol().scene().wildMonster(0).has_value();
                    },
                    10min);
                if (!arrived) {
                    co_return false;
                }
            }
            choices.monster.pick(0);
            choices.mode.pick(0); // solo
            choices.skill.pick(0);
            choices.heal.pick(0); // healed with coins
            break;
        case Activity::Temple:
            m_account->automation().temple().templeChoice().pick(0); // the hero temple
            break;
        case Activity::Farming:
            m_account->farming().projectChoice().pick(2); // stamina at the claw machine
            break;
        }
        m_running = next;
        click(next);
        co_return co_await until([&] { return job(next).state() == JobState::Running; }, 1min);
    }
    // A job that ended by itself (refused, or stopped by an error) is started again, as the
    // player would; true when that was needed.
    bool restartIfIdle()
    {
        if (m_running && job(*m_running).state() == JobState::Idle) {
            click(*m_running);
            return true;
        }
        return false;
    }
    void stopAll()
    {
        if (m_running && job(*m_running).state() == JobState::Running) {
            click(*m_running);
        }
    }

    // The world drops the connection.
    void dropConnection(sandbox::World& world)
    {
        if (m_zone) {
            m_zone->close();
            noteLoss();
            m_account->zoneLost(LossCause::ServerClosed, "dropped");
        } else {
            world.state().dropConnection(kAccount);
        }
    }

    std::optional<Activity> running() const { return m_running; }
    int cycles(Activity activity) const { return m_cycles[static_cast<std::size_t>(activity)]; }
    int allCycles() const { return m_cycles[0] + m_cycles[1] + m_cycles[2]; }
    int reconnects() const { return m_reconnects; }
    bool inGame() const { return m_account && m_account->session().status().get().phase == SessionPhase::InGame; }
    bool ended() const { return m_ended; }
    // Web transfers under way: the account's, and the sign-in's before the account is there.
    std::size_t webInFlight() const { return m_account ? m_account->web().runningTransfers() : m_signingIn; }
    int zoneConnected()
    {
        ZoneConnection* connection = m_account ? m_account->protocol().connection() : nullptr;
        return connection && connection->isConnected();
    }
    QString runLogFolder() const { return m_app.logFolder(); }

private:
    static Config configFor(sandbox::World& world, const QString& workDir, const std::string& gameWebHost)
    {
        Config config = world.config();
        config.workDir = workDir.toStdString();
        if (!gameWebHost.empty()) {
            config.gameWebHost = gameWebHost;
        }
        return config;
    }
    void noteLoss()
    {
        if (inGame()) {
            ++m_reconnects;
        }
    }
    LongJob& job(Activity activity)
    {
        switch (activity) {
        case Activity::Battles:
            return m_account->automation().battle();
        case Activity::Temple:
            return m_account->automation().temple();
        case Activity::Farming:
            break;
        }
        return m_account->farming();
    }
    std::size_t indexOf(const Job* job)
    {
        return job == &m_account->automation().battle() ? 0 : job == &m_account->automation().temple() ? 1 : 2;
    }
    void click(Activity activity) { job(activity).click(); }
    QCoro::Task<bool> until(std::function<bool()> done, Milliseconds limit)
    {
        const auto deadline = m_clock.now() + limit;
        while (!done()) {
            if (m_clock.now() > deadline) {
                co_return false;
            }
            co_await m_clock.pause(200ms);
        }
        co_return true;
    }

    Clock& m_clock;
    InProcessZone* m_zone;
    std::optional<OwnZone> m_ownZone;
    bool m_ended = false;
    App m_app;
    NameTables m_names;
    history::History m_history;
    std::shared_ptr<CookieJar> m_cookies;
    HistoryJournal::Now m_historyNow;
    std::size_t m_signingIn = 0;
    std::unique_ptr<Account> m_account;
    std::unique_ptr<AccountWindow> m_view;
    QObject m_context;
    std::optional<Activity> m_running;
    std::array<int, 3> m_cycles{};
    int m_reconnects = 0;
};

struct Schedule {
    Milliseconds total;
    Milliseconds sampleEvery;
    Milliseconds turnEvery;
    Milliseconds hangAfter;
    const char* unit; // of the first column
};

struct Sample {
    double at = 0; // in the schedule's unit
    ProcessFigures process;
    long objects = 0;
    long waiters = 0; // pauses under way on the clock
    int connections = 0;
    double worldMs = 0; // real time since the world started, as its timeline counts
};

// Plays the rotation and samples as it goes; the table and the verdict at the end.
class Soak {
public:
    Soak(sandbox::World& world, Play& play, Clock& clock, Schedule schedule, std::function<long()> waiters,
         std::function<int()> connections)
        : m_world(world), m_worldStart(std::chrono::steady_clock::now()), m_play(play), m_clock(clock),
          m_schedule(schedule), m_waiters(std::move(waiters)), m_connections(std::move(connections))
    {
        // The world's timeline grows all day beside the program; room for a day's entries at once
        // keeps its vector from doubling (and leaving the old block behind) in the middle of the
        // measured hours, so that it grows as evenly as its share is subtracted.
        m_world.timeline().reserve(kTimelineEntries);
        // The growth is judged over the last five sixths of the run (20 of 24 hours).
        const auto periods = static_cast<std::size_t>(schedule.total / schedule.sampleEvery);
        m_warmUp = periods - periods * 5 / 6;
    }

    QCoro::Task<> run()
    {
        const auto start = m_clock.now();
        if (!co_await m_play.enterGame()) {
            std::printf("the game was not entered\n");
            m_failed = true;
            m_done = true;
            co_return;
        }
        std::printf("%6s %9s %9s %8s %7s %4s %7s %4s %7s %7s %7s %7s %9s %4s\n", m_schedule.unit, "rss kB", "heap kB",
                    "objects", "waiters", "fds", "sockets", "conn", "threads", "battles", "temple", "awards",
                    "reconnect", "viol");
        sample(0);
        std::size_t turn = 0;
        auto nextTurn = start;
        auto nextDrop = start + m_schedule.turnEvery / 2;
        auto nextSample = start + m_schedule.sampleEvery;
        auto lastProgress = start;
        int lastCycles = 0;
        const auto end = start + m_schedule.total;
        while (!m_play.ended()) {
            if (m_clock.now() >= nextSample) {
                sample(std::chrono::duration<double>(m_clock.now() - start) / m_schedule.sampleEvery);
                nextSample += m_schedule.sampleEvery;
            }
            const auto now = m_clock.now();
            if (now >= end) {
                break;
            }
            if (now >= nextTurn) {
                if (!co_await m_play.turnTo(kRotation[turn % kRotation.size()])) {
                    std::printf("the turn to %s did not happen\n", nameOf(kRotation[turn % kRotation.size()]));
                    ++m_hangs;
                }
                ++turn;
                nextTurn += m_schedule.turnEvery;
                lastProgress = m_clock.now();
            }
            if (now >= nextDrop) {
                m_play.dropConnection(m_world);
                nextDrop += m_schedule.turnEvery;
            }
            if (m_play.inGame() && m_play.restartIfIdle()) {
                ++m_restarts;
            }
            if (m_play.allCycles() != lastCycles) {
                lastCycles = m_play.allCycles();
                lastProgress = m_clock.now();
            } else if (m_clock.now() - lastProgress > m_schedule.hangAfter) {
                std::printf(
                    "no cycle of %s finished for %lld s\n", nameOf(*m_play.running()),
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::seconds>(m_clock.now() - lastProgress).count()));
                ++m_hangs;
                lastProgress = m_clock.now();
            }
            co_await m_clock.pause(1s);
        }
        m_play.stopAll();
        m_done = true;
    }

    bool done() const { return m_done; }

    // The growth after the warm-up, the world's share set apart; true when every aim is met.
    bool report()
    {
        const std::size_t warm = m_warmUp;
        if (m_samples.size() <= warm) {
            std::printf("too few samples\n");
            return false;
        }
        std::vector<double> moments;
        for (const Sample& s : m_samples) {
            moments.push_back(s.worldMs);
        }
        const TimelineShare world = timelineKb(m_world, moments, kTimelineEntries);
        for (const bool heap : {false, true}) {
            const std::vector<long>& worldKb = heap ? world.heapKb : world.residentKb;
            std::printf("\n%s less the world's timeline (kB), by %s:", heap ? "heap in use" : "resident memory",
                        m_schedule.unit);
            for (std::size_t i = 0; i < m_samples.size(); ++i) {
                const long kb = heap ? m_samples[i].process.heapKb : m_samples[i].process.rssKb;
                std::printf("%s%ld", i % 12 == 0 ? "\n  " : " ", kb - worldKb[i]);
            }
        }
        std::printf("\n");
        const Sample& from = m_samples[warm];
        const Sample& to = m_samples.back();
        const long rssGrowth = to.process.rssKb - from.process.rssKb;
        const long worldGrowth = world.residentKb.back() - world.residentKb[warm];
        const long worldHeapGrowth = world.heapKb.back() - world.heapKb[warm];
        const long programGrowth = rssGrowth - worldGrowth;
        // A count that leaks rises from one half of the rest to the next; one that only depends on
        // the moment of the sample (a pause or a transfer under way) reaches the same highs in both.
        const std::size_t middle = (warm + m_samples.size() - 1) / 2;
        const auto highs = [&](auto field) {
            long first = 0;
            long second = 0;
            for (std::size_t i = warm; i < m_samples.size(); ++i) {
                long& most = i <= middle ? first : second;
                most = std::max(most, static_cast<long>(field(m_samples[i])));
            }
            return std::pair{first, second};
        };
        const std::vector<std::pair<const char*, std::pair<long, long>>> counts{
            {"objects", highs([](const Sample& s) { return s.objects; })},
            {"waiters", highs([](const Sample& s) { return s.waiters; })},
            {"descriptors", highs([](const Sample& s) { return s.process.fds; })},
            {"threads", highs([](const Sample& s) { return s.process.threads; })}};
        const std::size_t violations = m_world.timeline().violations().size();
        std::printf("\nafter the warm-up (from %s %.0f to %.0f):\n", m_schedule.unit, from.at, to.at);
        std::printf("  resident memory %+ld kB, of which the world's timeline about %+ld kB: the program %+ld kB "
                    "(aim: at most 5120)\n",
                    rssGrowth, worldGrowth, programGrowth);
        std::printf("  heap in use %+ld kB, the program's share %+ld kB\n", to.process.heapKb - from.process.heapKb,
                    to.process.heapKb - from.process.heapKb - worldHeapGrowth);
        std::printf("  highest in the first half / the second half:");
        bool settled = true;
        for (const auto& [name, most] : counts) {
            std::printf(" %s %ld / %ld", name, most.first, most.second);
            settled = settled && most.second <= most.first;
        }
        std::printf(" (aim: no rise)\n");
        std::printf("  cycles: battles %d, temple runs %d, farming awards %d; reconnects %d; jobs restarted %d; hangs "
                    "%d; world violations %zu; run-log files in %s\n",
                    m_play.cycles(Activity::Battles), m_play.cycles(Activity::Temple), m_play.cycles(Activity::Farming),
                    m_play.reconnects(), m_restarts, m_hangs, violations, qPrintable(m_play.runLogFolder()));
        for (const auto& violation : m_world.timeline().violations()) {
            std::printf("  violation: %s\n", violation.detail.c_str());
        }
        const std::vector<std::pair<bool, const char*>> misses{
            {m_failed, "a message box came up or the game was not entered"},
            {programGrowth > 5120, "memory grew by more than 5 MB"},
            {!settled, "objects, waiters, descriptors or threads rose"},
            {violations > 0, "the world recorded a violation"},
            {m_hangs > 0, "a job hung"},
            {m_play.ended(), "the program ended itself"}};
        bool met = true;
        for (const auto& [missed, text] : misses) {
            if (missed) {
                std::printf("  MISSED: %s\n", text);
                met = false;
            }
        }
        return met;
    }

    void noteMessageBox(const std::string& text)
    {
        std::printf("message box: %s\n", text.c_str());
        m_failed = true;
    }

private:
    void sample(double at)
    {
        Sample s{
            .at = at,
            .process = processFigures(),
            .objects = g_liveObjects.load(),
            .waiters = m_waiters(),
            .connections = m_connections(),
            .worldMs =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_worldStart).count()};
        m_samples.push_back(s);
        std::printf("%6.0f %9ld %9ld %8ld %7ld %4d %7d %4d %7d %7d %7d %7d %9d %4zu\n", s.at, s.process.rssKb,
                    s.process.heapKb, s.objects, s.waiters, s.process.fds, s.process.sockets, s.connections,
                    s.process.threads, m_play.cycles(Activity::Battles), m_play.cycles(Activity::Temple),
                    m_play.cycles(Activity::Farming), m_play.reconnects(), m_world.timeline().violations().size());
        std::fflush(stdout);
    }

    sandbox::World& m_world;
    std::chrono::steady_clock::time_point m_worldStart; // a little after the world's own start
    Play& m_play;
    Clock& m_clock;
    Schedule m_schedule;
    std::function<long()> m_waiters;
    std::function<int()> m_connections;
    std::vector<Sample> m_samples;
    std::size_t m_warmUp = 1; // the sample at the warm-up's end
    int m_hangs = 0;
    int m_restarts = 0;
    bool m_failed = false;
    bool m_done = false;
};

// A message box would wait for a click forever: it is noted (a failure) and closed.
void closeMessageBoxes(Soak& soak)
{
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        soak.noteMessageBox(box->text().toStdString());
        box->done(QMessageBox::Ok);
    }
}

// The virtual day starts in the evening, so the run log's files change day on the way.
const QDateTime kDayStart(QDate(2026, 12, 13), QTime(20, 0));

int virtualDay(const QString& workDir)
{
    sandbox::World world;
    if (!world.running()) {
        std::fprintf(stderr, "the built-in world did not start\n");
        return EXIT_FAILURE;
    }
    test::VirtualClock clock;
    // Its list of every pause (some 900,000 in a day) would pass for the program's growth.
    clock.keepPauses(false);
    InProcessZone zone(world.state(), clock, sandbox::ZoneOptions{});
    // Awards are judged on the virtual clock too: a farming cycle's start there is hours ahead of
    // the real clock. The site's thread reads the clock only while a transfer holds it still.
    sandbox::WebSite awards;
    sandbox::registerAwardRoutes(awards.server(), world.state(), [&clock] { return clock.now(); });
    if (!awards.start()) {
        std::fprintf(stderr, "the award site did not start\n");
        return EXIT_FAILURE;
    }
    const auto sinceStart = [&clock] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock.elapsed()).count();
    };
    Play play(world, workDir,
              Play::Environment{.clock = clock,
                                .localNow = [&] { return kDayStart.addMSecs(sinceStart()); },
                                .historyNow = [&] { return kDayStart.toMSecsSinceEpoch() + sinceStart(); },
                                .zone = &zone,
                                .gameWebHost = awards.host()});
    Soak soak(
        world, play, clock, Schedule{24h, 1h, 1h, 1h, "hour"}, [&clock] { return static_cast<long>(clock.waiting()); },
        [&zone] { return zone.live(); });
    zone.startChatter();
    std::printf("a virtual day on the built-in world: a turn an hour (battles, temple, farming), a dropped "
                "connection in the middle of each\n");
    JobScope jobs(clock);
    jobs.run(soak.run());
    // Time moves in small steps with the events handled between them; it stands still while a web
    // transfer is under way.
    while (!soak.done()) {
        if (play.webInFlight() > 0) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            continue;
        }
        clock.advance(50ms);
        QCoreApplication::processEvents();
        closeMessageBoxes(soak);
    }
    return soak.report() ? EXIT_SUCCESS : EXIT_FAILURE;
}

int realTime(const QString& workDir, int minutes)
{
    sandbox::ZoneOptions zoneOptions;
    zoneOptions.gatewayDelivery = true;
    sandbox::World world(sandbox::Scenario{}, zoneOptions);
    if (!world.running()) {
        std::fprintf(stderr, "the built-in world did not start\n");
        return EXIT_FAILURE;
    }
    RealClock realClock;
    CountingClock clock(realClock);
    Play play(world, workDir,
              Play::Environment{.clock = clock,
                                .localNow = &QDateTime::currentDateTime,
                                .historyNow = &history::History::now,
                                .zone = nullptr});
    const Milliseconds turn = minutes >= 15 ? Milliseconds(5min) : Milliseconds(1min);
    Soak soak(
        world, play, clock, Schedule{Milliseconds(std::chrono::minutes(minutes)), 1min, turn, 10min, "minute"},
        [&clock] { return clock.waiting(); }, [&play] { return play.zoneConnected(); });
    std::printf("%d minutes in real time on the built-in world: a turn every %lld minutes (battles, temple, "
                "farming), a dropped connection in the middle of each\n",
                minutes, static_cast<long long>(std::chrono::duration_cast<std::chrono::minutes>(turn).count()));
    JobScope jobs(clock);
    jobs.run(soak.run());
    int status = EXIT_FAILURE;
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, [&] {
        closeMessageBoxes(soak);
        if (soak.done() && boxes.isActive()) {
            // Reported before the loop ends: quitting closes MainWindow, which ends the program.
            boxes.stop();
            status = soak.report() ? EXIT_SUCCESS : EXIT_FAILURE;
            QCoreApplication::quit();
        }
    });
    boxes.start(200);
    QCoreApplication::exec();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    countQObjects();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    QTemporaryDir workDir;
    if (argc > 1 && std::strcmp(argv[1], "--real") == 0) {
        return realTime(workDir.path(), argc > 2 ? std::max(1, std::atoi(argv[2])) : 60);
    }
    return virtualDay(workDir.path());
}
