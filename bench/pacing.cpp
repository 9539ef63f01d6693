// The battle jobs' pace on the built-in world in real time: 20 wild-monster battle cycles (solo,
// healing with coins) and 5 hero-temple runs, driven as the player drives them, then each pause the
// world measured between two packets of a job (its "pause" timeline entries) against the pause
// required there, as the world received the packets and as the client wrote them. A pause may be
// late but never short; the world referees every pause and reports each short one as a violation.
//
// Run: bench_pacing [battle cycles] [temple runs] [--low-delay] [--flush] [--world-on-loop] [--timeline FILE]
//   defaults 20 and 5 (a few minutes). The client is wired as the program wires it; the two options
//   try socket settings the program does not use: --low-delay turns Nagle's algorithm off on the
//   zone connection, --flush hands each packet to the system at once instead of on the next pass
//   of the event loop (alone it lets Nagle's algorithm hold the second of two packets sent together).
// --timeline writes the world's whole timeline as JSON lines. The world runs on a thread of its own,
// as a server runs on a machine of its own, so that its work never delays the client's timers;
// --world-on-loop puts it on the client's event loop instead (the old arrangement, for comparison).
// Exit status 1 when a pause was written short, the world recorded a violation or refused a battle.

#include "automation/automation.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/gbk.h"
#include "core/jobboard.h"
#include "core/jobscope.h"
#include "login/logincgi.h"
#include "protocol/codec.h"
#include "protocol/protocolsession.h"
#include "protocol/zoneconnection.h"
#include "sandbox/referee.h"
#include "sandbox/websites.h"
#include "sandbox/world.h"
#include "web/curlwebclient.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QPointer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace tavrel;
using namespace std::chrono_literals;

constexpr char kAccount[] = "10001";
constexpr char kPassword[] = "demo";
// The world records each measured pause rounded to 0.1 ms.
constexpr double kRecordedRounding = 0.05;

class BenchOutput final : public Output {
public:
    QCoro::Task<> message(std::string text, std::string) override
    {
        messages.push_back(gbkToUtf8(text));
        co_return;
    }
    void showStatus(const std::string&) override {}
    void showDuration(const std::string&) override {}
    void appendRunLog(const std::string&) override {}
    void replaceSceneText(const std::string&) override {}

    std::vector<std::string> messages;
};

// The zone connection with the time each packet was handed to it: the client's side of a pause.
// It also notes when the socket handed each packet's last byte to the system, which tells the
// event loop's share of a late packet from the world's.
class TimingLink final : public PacketLink {
public:
    struct Write {
        std::chrono::steady_clock::time_point at;
        std::string header;  // hex of the first 8 bytes
        std::size_t end = 0; // bytes sent on the connection up to the packet's end
        std::optional<std::chrono::steady_clock::time_point> flushed;
    };

    struct Options {
        bool lowDelay = false;
        bool flush = false;
    };

    TimingLink(ZoneConnection& connection, Options options) : m_connection(connection), m_options(options) {}
    void send(std::string_view bytes) override
    {
        if (!m_socket) {
            m_socket = m_connection.findChild<QTcpSocket*>();
            if (m_socket) {
                QObject::connect(m_socket, &QTcpSocket::bytesWritten, [this](qint64 count) { flushed(count); });
                if (m_options.lowDelay) {
                    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                }
            }
        }
        m_sent += bytes.size();
        if (bytes.size() >= 8 && bytes.substr(0, 2) == "\x95\x27") { // not the gateway header
            writes.push_back({std::chrono::steady_clock::now(), codec::bytesToHex(bytes.substr(0, 8)), m_sent, {}});
        }
        m_connection.send(bytes);
        if (m_socket && m_options.flush) {
            m_socket->flush();
        }
    }

    std::vector<Write> writes;

private:
    void flushed(qint64 count)
    {
        const auto now = std::chrono::steady_clock::now();
        m_flushed += static_cast<std::size_t>(count);
        for (; m_firstUnflushed < writes.size() && writes[m_firstUnflushed].end <= m_flushed; ++m_firstUnflushed) {
            writes[m_firstUnflushed].flushed = now;
        }
    }

    ZoneConnection& m_connection;
    Options m_options;
    QPointer<QTcpSocket> m_socket;
    std::size_t m_sent = 0;
    std::size_t m_flushed = 0;
    std::size_t m_firstUnflushed = 0;
};

// One packet as the world received it, with the client's side of it.
struct Arrival {
    std::string hex;                  // whole packet, upper case
    std::optional<double> written;    // ms since the client wrote the first packet
    std::optional<double> flushDelay; // ms from the write to the socket's hand-over to the system
};

struct Sample {
    std::size_t from = 0; // the packets at the pause's ends, by their index on the connection
    std::size_t to = 0;
    std::string job;
    std::string transition;
    double specified = 0;
    double received = 0;           // error as the world received the packets
    std::optional<double> written; // error as the client wrote them
    // Of the difference received - written: the change in the socket's hand-over delay.
    std::optional<double> flushChange;
};

std::vector<Arrival> arrivalsOf(const std::vector<sandbox::Timeline::Entry>& entries)
{
    std::vector<Arrival> arrivals;
    for (const auto& entry : entries) {
        if (entry.kind == "packet") {
            Arrival arrival;
            arrival.hex = entry.detail;
            std::transform(arrival.hex.begin(), arrival.hex.end(), arrival.hex.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            arrivals.push_back(arrival);
        }
    }
    return arrivals;
}

// The client wrote the packets in the order the world received them, on one connection. False
// when the two lists disagree (then only the world's view is reported).
bool attachWritten(std::vector<Arrival>& arrivals, const std::vector<TimingLink::Write>& writes)
{
    using Ms = std::chrono::duration<double, std::milli>;
    const std::size_t both = std::min(arrivals.size(), writes.size());
    for (std::size_t i = 0; i < both; ++i) {
        if (arrivals[i].hex.compare(0, 16, writes[i].header) != 0) {
            return false;
        }
    }
    for (std::size_t i = 0; i < both; ++i) {
        arrivals[i].written = Ms(writes[i].at - writes.front().at).count();
        if (writes[i].flushed) {
            arrivals[i].flushDelay = Ms(*writes[i].flushed - writes[i].at).count();
        }
    }
    return true;
}

// The pauses the world measured ("<from> <to> <required> <measured> <job> <transition>", the
// packets' indices on the connection), with the client's side of each.
std::vector<Sample> samplesOf(const std::vector<sandbox::Timeline::Entry>& entries,
                              const std::vector<Arrival>& arrivals)
{
    std::vector<Sample> samples;
    for (const auto& entry : entries) {
        std::size_t from = 0;
        std::size_t to = 0;
        double required = 0;
        double measured = 0;
        char job[32] = {};
        char transition[64] = {};
        if (entry.kind != "pause" || std::sscanf(entry.detail.c_str(), "%zu %zu %lf %lf %31s %63s", &from, &to,
                                                 &required, &measured, job, transition) != 6) {
            continue;
        }
        Sample sample{from, to, job, transition, required, measured - required, std::nullopt, std::nullopt};
        if (to < arrivals.size() && arrivals[to].written && arrivals[from].written) {
            sample.written = *arrivals[to].written - *arrivals[from].written - required;
        }
        if (to < arrivals.size() && arrivals[to].flushDelay && arrivals[from].flushDelay) {
            sample.flushChange = *arrivals[to].flushDelay - *arrivals[from].flushDelay;
        }
        samples.push_back(sample);
    }
    return samples;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    // Nearest rank.
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

// Error figures of one group of pauses, as received and as written.
struct Row {
    std::string label;
    std::vector<double> received;
    std::vector<double> written;
    int shortReceived = 0;
    int shortWritten = 0;

    void add(const Sample& sample)
    {
        received.push_back(sample.received);
        if (sample.received < -kRecordedRounding - 1e-9) {
            ++shortReceived;
        }
        if (sample.written) {
            written.push_back(*sample.written);
            shortWritten += *sample.written < 0;
        }
    }
};

void printFigures(const std::vector<double>& errors, int shortPauses)
{
    if (errors.empty()) {
        std::printf(" %8s %8s %8s %8s %5s", "-", "-", "-", "-", "-");
        return;
    }
    std::printf(" %8.1f %8.1f %8.1f %8.1f %5d", percentile(errors, 0), percentile(errors, 50), percentile(errors, 99),
                percentile(errors, 100), shortPauses);
}

void printRow(const Row& row)
{
    if (row.received.empty()) {
        return;
    }
    std::printf("%-30s %5zu |", row.label.c_str(), row.received.size());
    printFigures(row.received, row.shortReceived);
    std::printf(" |");
    printFigures(row.written, row.shortWritten);
    std::printf("\n");
}

// The built-in world on a thread of its own (or on the calling thread): created, read and destroyed
// on that thread, the caller waiting for each call.
class WorldHost {
public:
    explicit WorldHost(bool ownThread)
    {
        if (ownThread) {
            m_thread.start();
            m_context.moveToThread(&m_thread);
        }
        call([this](std::unique_ptr<sandbox::World>& world) { world = std::make_unique<sandbox::World>(); });
    }
    ~WorldHost()
    {
        call([](std::unique_ptr<sandbox::World>& world) { world.reset(); });
        m_thread.quit();
        m_thread.wait();
    }
    WorldHost(const WorldHost&) = delete;
    WorldHost& operator=(const WorldHost&) = delete;

    // Runs `read` on the world's thread and hands back what it returned.
    template <typename Read> auto read(Read read) const
    {
        decltype(read(std::declval<sandbox::World&>())) result{};
        call([&](std::unique_ptr<sandbox::World>& world) { result = read(*world); });
        return result;
    }

private:
    template <typename Function> void call(Function function) const
    {
        auto& world = m_world;
        if (m_thread.isRunning()) {
            QMetaObject::invokeMethod(
                &m_context, [&] { function(world); }, Qt::BlockingQueuedConnection);
        } else {
            function(world);
        }
    }

    QThread m_thread;
    mutable QObject m_context;
    mutable std::unique_ptr<sandbox::World> m_world;
};

class PacingRun {
public:
    PacingRun(int cycles, int runs, TimingLink::Options link, bool worldOnOwnThread)
        : m_cycles(cycles), m_runs(runs), m_world(worldOnOwnThread), m_web(std::make_shared<CookieJar>()),
          m_loginCgi(m_config, m_owners.session, m_clock, m_web, m_output, [this] { m_ended = true; }),
          m_connection(m_clock), m_link(m_connection, link),
          m_session(m_config, m_owners, m_names, m_settings, m_clock, m_output, m_web,
                    ProtocolHooks{[this] { m_ended = true; }, [] {},
                                  [this](const PacketView& packet) { m_automation.travel().mapChangeResult(packet); }},
                    m_link, m_connection),
          m_automation(m_owners.pets, m_names, m_owners.character, m_session.mapPosition(), m_session.scene(), m_clock,
                       m_jobs, m_session.battleReports(), m_session.sender(), m_output)
    {
        m_config = m_world.read([](sandbox::World& world) { return world.config(); });
        m_connection.setPacketHandler([this](const PacketView& packet) { m_session.dispatcher().dispatch(packet); });
    }

    ~PacingRun() { m_connection.setPacketHandler({}); }

    bool worldRunning() const
    {
        return m_world.read([](sandbox::World& world) { return world.running(); });
    }
    bool writeTimeline(const std::string& path)
    {
        std::FILE* file = std::fopen(path.c_str(), "w");
        if (!file) {
            return false;
        }
        const std::string text = m_world.read([](sandbox::World& world) { return world.timeline().toJsonLines(); });
        const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
        return std::fclose(file) == 0 && written;
    }

    QCoro::Task<bool> drive()
    {
        if (!co_await signIn()) {
            co_return false;
        }
        co_await m_session.connectToZone();
        BattleChoices& choices = m_automation.battle().choices();
        if (!co_await until([&] { return m_owners.session.loginAccount().has_value(); }, 30s, "the welcome") ||
            !co_await until([&] { return m_owners.pets.pets()[1].skills[0].id.has_value(); }, 30s, "the pet list") ||
            !co_await until([&] { return m_session.scene().wildMonster(0).has_value(); }, 30s, "the wild monsters")) {
            co_return false;
        }

        // The player's choices on page "单刷": the first monster, solo, the first skill, coins.
        choices.monster.pick(0);
        choices.mode.pick(0);
        choices.skill.pick(0);
        choices.heal.pick(0);
        BattleJob& battle = m_automation.battle();
        const int firstCycle = battle.battleCount() + 1;
        battle.click();
        if (!co_await until([&] { return battle.state() == JobState::Running; }, 5s, "the battle job to start")) {
            co_return false;
        }
        const auto cycleTime = std::chrono::seconds(15);
        if (!co_await until([&] { return battle.battleCount() >= firstCycle + m_cycles - 1; }, cycleTime * m_cycles,
                            "the battle cycles")) {
            co_return false;
        }
        battle.click();
        if (!co_await until([&] { return battle.state() == JobState::Idle; }, cycleTime, "the battle job to stop")) {
            co_return false;
        }

        m_automation.temple().templeChoice().pick(0); // 英雄神殿
        TempleJob& temple = m_automation.temple();
        const int firstRun = temple.runCount() + 1;
        temple.click();
        if (!co_await until([&] { return temple.state() == JobState::Running; }, 5s, "the temple runs to start")) {
            co_return false;
        }
        const auto runTime = std::chrono::seconds(30);
        if (!co_await until([&] { return temple.runCount() >= firstRun + m_runs - 1; }, runTime * m_runs,
                            "the temple runs")) {
            co_return false;
        }
        temple.click();
        if (!co_await until([&] { return temple.state() == JobState::Idle; }, runTime, "the temple runs to stop")) {
            co_return false;
        }
        co_await m_clock.pause(500ms); // the last replies
        co_return true;
    }

    // Prints the table; true when the client wrote no pause short and the world found no rule broken.
    bool report()
    {
        const auto entries = m_world.read([](sandbox::World& world) { return world.timeline().entries(); });
        std::vector<Arrival> arrivals = arrivalsOf(entries);
        const bool clientSide = attachWritten(arrivals, m_link.writes);
        const std::vector<Sample> samples = samplesOf(entries, arrivals);

        std::map<std::tuple<std::string, double, std::string>, Row> rows;
        std::map<std::string, Row> perJob;
        Row all;
        all.label = "all pauses";
        // A pause measured across other packets also holds the server's replies in between (a move
        // to a map, say); the pauses between two consecutive job packets are the clock's own.
        Row direct;
        direct.label = "adjacent-packet pauses";
        for (const auto& sample : samples) {
            if (sample.to - sample.from == 1) {
                direct.add(sample);
            }
            char label[64];
            std::snprintf(label, sizeof label, "%s %-15s %5.0f", sample.job.c_str(), sample.transition.c_str(),
                          sample.specified);
            Row& row = rows[{sample.job, sample.specified, sample.transition}];
            row.label = label;
            row.add(sample);
            Row& job = perJob[sample.job];
            job.label = sample.job + " (all)";
            job.add(sample);
            all.add(sample);
        }

        std::printf("\nPause error (ms) = time between two job packets - the pause required there\n");
        std::printf("%-30s %5s | %-44s | %-44s\n", "", "", "received by the world (its measured pauses)",
                    "written by the client");
        std::printf("%-30s %5s |", "job transition required", "count");
        for (int side = 0; side < 2; ++side) {
            std::printf(" %8s %8s %8s %8s %5s%s", "min", "median", "p99", "max", "short", side == 0 ? " |" : "\n");
        }
        for (const auto& [key, row] : rows) {
            printRow(row);
        }
        for (const auto& [job, row] : perJob) {
            printRow(row);
        }
        printRow(all);
        printRow(direct);

        int crossed = 0;
        for (const auto& sample : samples) {
            crossed += sample.to - sample.from > 1;
        }
        const auto violations = m_world.read([](sandbox::World& world) { return world.timeline().violations(); });
        const auto battles = m_world.read([](sandbox::World& world) { return world.timeline().entriesOf("battle"); });
        int refusals = 0;
        for (const auto& entry : battles) {
            refusals += entry.detail.find("too frequent") != std::string::npos;
        }
        std::printf("\nbattle cycles %d, temple runs %d, pauses measured %zu (%d across other packets)\n",
                    m_automation.battle().battleCount(), m_automation.temple().runCount(), samples.size(), crossed);
        if (!clientSide) {
            std::printf("the client's writes do not match the world's packets: no client figures\n");
        }
        std::printf(
            "short pauses as received: %d (beyond the 0.1 ms rounding; the world allows its timestamps %.1f ms)\n",
            all.shortReceived, std::chrono::duration<double, std::milli>(sandbox::kArrivalAllowance).count());
        std::printf("short pauses as written: %d\n", all.shortWritten);
        // Where a packet's lateness came from, for the pauses the world saw short.
        for (const auto& sample : samples) {
            if (sample.received >= -kRecordedRounding - 1e-9 || !sample.written) {
                continue;
            }
            const double delivery = sample.received - *sample.written;
            std::printf("  %s %s %.0f: received %+.1f, written %+.1f; of the %+.1f in delivery, %+.1f in the client's "
                        "socket hand-over, %+.1f after it\n",
                        sample.job.c_str(), sample.transition.c_str(), sample.specified, sample.received,
                        *sample.written, delivery, sample.flushChange.value_or(0),
                        delivery - sample.flushChange.value_or(0));
        }
        std::vector<double> flushDelays;
        std::set<std::size_t> jobPackets;
        for (const auto& sample : samples) {
            jobPackets.insert({sample.from, sample.to});
        }
        for (const std::size_t index : jobPackets) {
            if (index < arrivals.size() && arrivals[index].flushDelay) {
                flushDelays.push_back(*arrivals[index].flushDelay);
            }
        }
        if (!flushDelays.empty()) {
            std::printf("socket hand-over after the write, job packets (ms): min %.2f median %.2f p99 %.2f max %.2f\n",
                        percentile(flushDelays, 0), percentile(flushDelays, 50), percentile(flushDelays, 99),
                        percentile(flushDelays, 100));
        }
        std::printf("world violations: %zu\n", violations.size());
        for (const auto& violation : violations) {
            std::printf("  %s\n", violation.detail.c_str());
        }
        std::printf("too-frequent refusals: %d\n", refusals);
        std::printf("messages to the player: %zu\n", m_output.messages.size());
        for (const auto& text : m_output.messages) {
            std::printf("  %s\n", text.c_str());
        }
        return all.shortWritten == 0 && clientSide && violations.empty() && refusals == 0 &&
               m_output.messages.empty() && !m_ended && !samples.empty();
    }

private:
    // The sign-in form, posted as the browser would: its cookies land in the shared jar.
    QCoro::Task<bool> signIn()
    {
        co_await m_web.httpRequest(sandbox::signInFormPost(m_config, kAccount, kPassword));
        co_await m_loginCgi.loginCgi();
        if (m_owners.session.accountNumber() != kAccount) {
            std::fprintf(stderr, "sign-in failed\n");
            co_return false;
        }
        co_return true;
    }

    // Polls on the event loop; the jobs keep running meanwhile.
    QCoro::Task<bool> until(std::function<bool()> done, std::chrono::milliseconds limit, const char* what)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (m_ended || std::chrono::steady_clock::now() > deadline) {
                std::fprintf(stderr, "gave up waiting for %s\n", what);
                co_return false;
            }
            co_await m_clock.pause(50ms);
        }
        co_return true;
    }

    int m_cycles;
    int m_runs;
    WorldHost m_world;
    Config m_config;
    ProtocolOwners m_owners;
    NameTables m_names;
    RealClock m_clock;
    BenchOutput m_output;
    CurlWebClient m_web;
    LoginCgi m_loginCgi;
    ZoneConnection m_connection;
    TimingLink m_link;
    Settings m_settings;
    ProtocolSession m_session;
    JobBoard m_jobs;
    Automation m_automation;
    bool m_ended = false;
};

QCoro::Task<> runAndQuit(PacingRun& run, int& status)
{
    const bool driven = co_await run.drive();
    status = run.report() && driven ? EXIT_SUCCESS : EXIT_FAILURE;
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    int cycles = 20;
    int runs = 5;
    TimingLink::Options link;
    std::string timelineFile;
    bool worldOnOwnThread = true;
    int counts = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--low-delay") {
            link.lowDelay = true;
        } else if (argument == "--flush") {
            link.flush = true;
        } else if (argument == "--world-on-loop") {
            worldOnOwnThread = false;
        } else if (argument == "--timeline" && i + 1 < argc) {
            timelineFile = argv[++i];
        } else if (counts < 2 && std::atoi(argv[i]) > 0) {
            (counts++ == 0 ? cycles : runs) = std::atoi(argv[i]);
        } else {
            std::fprintf(
                stderr,
                "usage: %s [battle cycles] [temple runs] [--low-delay] [--flush] [--world-on-loop] [--timeline FILE]\n",
                argv[0]);
            return EXIT_FAILURE;
        }
    }
    PacingRun run(cycles, runs, link, worldOnOwnThread);
    if (!run.worldRunning()) {
        std::fprintf(stderr, "the built-in world did not start\n");
        return EXIT_FAILURE;
    }
    int status = EXIT_FAILURE;
    std::printf("%d battle cycles and %d hero temple runs in real time%s%s\n", cycles, runs,
                link.lowDelay ? ", Nagle's algorithm off" : "", link.flush ? ", each packet flushed" : "");
    RealClock clock;
    JobScope jobs(clock);
    QTimer::singleShot(0, [&] { jobs.run(runAndQuit(run, status)); });
    application.exec();
    if (!timelineFile.empty() && !run.writeTimeline(timelineFile)) {
        std::fprintf(stderr, "cannot write %s\n", timelineFile.c_str());
        return EXIT_FAILURE;
    }
    return status;
}
