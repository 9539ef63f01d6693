// A session that survives, measured. Two parts:
//
// 1. Real time on the built-in world: wild-monster battles (solo, coins) while the world drops the
//    connection N times, each in the middle of a battle (with --silence: falls silent instead,
//    its socket open, so that only the battle cycles that hear nothing tell). For each fault: how
//    soon the loss was noticed, the drawn wait before the attempt, the attempt itself (fresh
//    credentials, connect, login, welcome), the time from the fault to the welcome, the pause the
//    resumed cycle owed before its first packet, and the time from the fault to that first job
//    packet. "over" is what the last took beyond the sum of its parts (aim: at most 100 ms).
// 2. A soak on a virtual clock: 100 drops of a battling session, each reconnected; the connections
//    opened and still open, the keep-alive chains (as the pause between two keep-alives), the
//    waiters on the clock and the process's resident memory along the way.
//
// Run: bench_reconnect [drops] [soak drops] [--silence]   defaults 5 and 100.
// Exit status 1 when a drop was not recovered, the world recorded a violation, or the soak ended
// with more than one connection or keep-alive chain.

#include "automation/automation.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/connectiongate.h"
#include "core/gbk.h"
#include "core/jobboard.h"
#include "core/jobscope.h"
#include "core/settings.h"
#include "login/logincgi.h"
#include "protocol/codec.h"
#include "protocol/protocolsession.h"
#include "protocol/sessionkeeper.h"
#include "protocol/zoneconnection.h"
#include "sandbox/websites.h"
#include "sandbox/world.h"
#include "support/fakeoutput.h"
#include "support/virtualclock.h"
#include "web/curlwebclient.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tavrel;
using namespace std::chrono_literals;
using SteadyTime = std::chrono::steady_clock::time_point;
using Ms = std::chrono::duration<double, std::milli>;

constexpr char kAccount[] = "10001";

// The zone connection, with the time each battle packet was written.
class TimedLink final : public PacketLink {
public:
    explicit TimedLink(ZoneConnection& connection) : m_connection(connection) {}
    void send(std::string_view bytes) override
    {
        if (bytes.size() >= 8 && bytes.substr(0, 2) == "\x95\x27" && m_connection.isConnected()) {
            writes.push_back({std::chrono::steady_clock::now(), codec::bytesToHex(bytes.substr(0, 8))});
        }
        m_connection.send(bytes);
    }
    struct Write {
        SteadyTime at;
        std::string header;
    };
    std::vector<Write> writes;

private:
    ZoneConnection& m_connection;
};

struct Drop {
    SteadyTime at;
    std::optional<SteadyTime> noticed;
    std::optional<SteadyTime> attempt; // the attempt that got in
    std::optional<SteadyTime> welcomed;
    Ms drawnWait{0};
    Ms owed{0}; // from the welcome to the resumed cycle's first packet, as required
    std::optional<SteadyTime> firstPacket;
    int attempts = 0;
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p / 100.0 * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

class RealTimeRun {
public:
    RealTimeRun(int drops, bool silence)
        : m_drops(drops), m_silence(silence), m_gate(m_clock), m_web(std::make_shared<CookieJar>()),
          m_loginCgi(m_config, m_owners.session, m_clock, m_web, m_output, [this] { m_ended = true; }),
          m_connection(m_clock), m_link(m_connection),
          m_session(m_config, m_owners, m_names, m_settings, m_clock, m_output, m_web,
                    ProtocolHooks{[this] { m_ended = true; }, [] {},
                                  [this](const PacketView& packet) { m_automation.travel().mapChangeResult(packet); }},
                    m_link, m_connection),
          m_keeper(m_clock, m_output, m_session.handshake(), m_gate, nullptr,
                   SessionKeeper::Hooks{.renewCredentials = [this] { return renew(); },
                                        .closeConnection = [this] { m_connection.close(); },
                                        .offerSignIn = {}}),
          m_automation(m_owners.pets, m_names, m_owners.character, m_session.mapPosition(), m_session.scene(),
                       m_gate.clock(), m_jobs, m_session.battleReports(), m_session.sender(), m_output)
    {
        m_config = m_world.config();
        m_connection.setPacketHandler([this](const PacketView& packet) { m_session.dispatcher().dispatch(packet); });
        QObject::connect(
            &m_connection, &ZoneConnection::lost, &m_connection,
            [this](LossCause cause, const QString& detail) { m_keeper.connectionLost(cause, detail.toStdString()); });
        QObject::connect(m_keeper.status().notifier(), &Notifier::changed, &m_connection, [this] { phaseChanged(); });
        // As the program's own session wires it.
        QObject::connect(&m_session.battleReports(), &BattleReports::serverSilent, &m_connection,
                         [this] { m_connection.abandon(LossCause::Unanswered); });
    }
    ~RealTimeRun() { m_connection.setPacketHandler({}); }

    bool worldRunning() const { return m_world.running(); }

    QCoro::Task<bool> drive()
    {
        co_await m_web.httpRequest(sandbox::signInFormPost(m_config, kAccount, "demo"));
        co_await m_loginCgi.loginCgi();
        co_await m_session.connectToZone();
        BattleChoices& choices = m_automation.battle().choices();
        if (!co_await until(
                [&] { return m_session.scene().wildMonster(0).has_value() && m_owners.pets.pets()[0].skills[0].id; },
                30s)) {
            co_return false;
        }
        choices.monster.pick(0);
        choices.mode.pick(0);
        choices.skill.pick(0);
        choices.heal.pick(0);
        m_automation.battle().click();
        for (int i = 0; i < m_drops; ++i) {
            // Into the battle: 1.2 s after the heal the start is sent, then a packet every 600 ms.
            const std::size_t heals = healCount();
            if (!co_await until([&] { return healCount() > heals; }, 30s)) {
                co_return false;
            }
            co_await m_clock.pause(Milliseconds(1500 + 230 * i % 900));
            Drop drop;
            drop.at = std::chrono::steady_clock::now();
            m_current = m_results.size();
            m_results.push_back(drop);
            if (m_silence) {
                m_world.state().silenceConnection(kAccount, sandbox::Silence::Application);
            } else {
                m_world.state().dropConnection(kAccount);
            }
            if (!co_await until([&] { return m_results.back().firstPacket.has_value(); }, 90s)) {
                co_return false;
            }
        }
        m_automation.battle().click();
        co_await until([&] { return m_automation.battle().state() == JobState::Idle; }, 30s);
        co_return true;
    }

    bool report()
    {
        std::printf("\n%-4s %9s %9s %9s %10s %9s %9s %9s %8s\n", m_silence ? "fault" : "drop", "noticed", "wait",
                    "attempt", "to welcome", "owed", "to packet", "over", "attempts");
        std::vector<double> overs;
        std::vector<double> notices;
        std::vector<double> welcomes;
        for (std::size_t i = 0; i < m_results.size(); ++i) {
            const Drop& d = m_results[i];
            if (!d.noticed || !d.attempt || !d.welcomed || !d.firstPacket) {
                std::printf("%-4zu not recovered\n", i + 1);
                continue;
            }
            const double noticed = Ms(*d.noticed - d.at).count();
            const double attempt = Ms(*d.welcomed - *d.attempt).count();
            const double total = Ms(*d.firstPacket - d.at).count();
            const double over = total - noticed - d.drawnWait.count() - attempt - d.owed.count();
            const double welcome = Ms(*d.welcomed - d.at).count();
            overs.push_back(over);
            notices.push_back(noticed);
            welcomes.push_back(welcome);
            std::printf("%-4zu %9.1f %9.1f %9.1f %10.1f %9.1f %9.1f %9.1f %8d\n", i + 1, noticed, d.drawnWait.count(),
                        attempt, welcome, d.owed.count(), total, over, d.attempts);
        }
        std::printf("noticed (ms): median %.1f max %.1f; fault to welcome (ms): median %.1f max %.1f; over (ms): "
                    "median %.1f max %.1f (aim: at most 100)\n",
                    percentile(notices, 50), percentile(notices, 100), percentile(welcomes, 50),
                    percentile(welcomes, 100), percentile(overs, 50), percentile(overs, 100));
        const auto violations = m_world.timeline().violations();
        std::printf("world violations: %zu\n", violations.size());
        for (const auto& v : violations) {
            std::printf("  %s\n", v.detail.c_str());
        }
        std::printf("written into a dropped connection (world's after-drop entries): %zu\n",
                    m_world.timeline().entriesOf("after-drop").size());
        return overs.size() == m_results.size() && static_cast<int>(overs.size()) == m_drops && violations.empty() &&
               !m_ended && m_output.messages.empty();
    }

private:
    QCoro::Task<CredentialRenewal> renew()
    {
        const LoginCgi::Renewal renewal = co_await m_loginCgi.renew();
        co_return renewal == LoginCgi::Renewal::Renewed ? CredentialRenewal::Renewed : CredentialRenewal::Unreachable;
    }
    std::size_t healCount() const
    {
        return static_cast<std::size_t>(std::count_if(m_link.writes.begin(), m_link.writes.end(),
                                                      [](const auto& w) { return w.header == "95270000000B000F"; }));
    }
    void phaseChanged()
    {
        if (m_current >= m_results.size()) {
            return;
        }
        Drop& drop = m_results[m_current];
        const auto now = std::chrono::steady_clock::now();
        const SessionStatus& status = m_keeper.status().get();
        if (status.phase == m_lastPhase) {
            return; // the status changed within the phase
        }
        m_lastPhase = status.phase;
        switch (status.phase) {
        case SessionPhase::Lost:
            if (!drop.noticed) {
                drop.noticed = now;
            }
            // The wait before the attempt that got in (the last one drawn).
            drop.drawnWait = Ms(status.nextAttempt - now);
            break;
        case SessionPhase::Connecting:
            drop.attempt = now;
            drop.attempts = status.attempt;
            break;
        case SessionPhase::InGame: {
            drop.welcomed = now;
            // The resumed cycle waits what was owed (the cut pause and the cycle's closing 100 ms),
            // then its own 600 ms before the heal.
            const auto owedEnd = std::max(m_gate.owedUntil() + 100ms, now);
            drop.owed = Ms(owedEnd - now) + 600ms;
            const std::size_t writesNow = m_link.writes.size();
            m_watchFrom = writesNow;
            m_watches.run(watchFirstPacket(m_current));
            break;
        }
        default:
            break;
        }
    }
    // The first heal written after the welcome.
    QCoro::Task<> watchFirstPacket(std::size_t index)
    {
        for (;;) {
            for (std::size_t i = m_watchFrom; i < m_link.writes.size(); ++i) {
                if (m_link.writes[i].header == "95270000000B000F") {
                    m_results[index].firstPacket = m_link.writes[i].at;
                    co_return;
                }
            }
            co_await m_clock.pause(1ms);
        }
    }
    QCoro::Task<bool> until(std::function<bool()> done, std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (m_ended || std::chrono::steady_clock::now() > deadline) {
                std::fprintf(stderr, "gave up waiting\n");
                co_return false;
            }
            co_await m_clock.pause(20ms);
        }
        co_return true;
    }

    int m_drops;
    bool m_silence;
    sandbox::World m_world;
    Config m_config;
    ProtocolOwners m_owners;
    NameTables m_names;
    Settings m_settings;
    JobBoard m_jobs;
    RealClock m_clock;
    ConnectionGate m_gate;
    test::FakeOutput m_output; // message boxes are noted and closed
    CurlWebClient m_web;
    LoginCgi m_loginCgi;
    ZoneConnection m_connection;
    TimedLink m_link;
    ProtocolSession m_session;
    SessionKeeper m_keeper;
    Automation m_automation;
    std::vector<Drop> m_results;
    std::size_t m_current = 0;
    std::size_t m_watchFrom = 0;
    SessionPhase m_lastPhase = SessionPhase::Connecting;
    bool m_ended = false;
    // Last: a watch still waiting ends before what it reads goes.
    JobScope m_watches{m_clock};
};

// The soak's zone side: connections that open at once and are answered by the test.
class SoakZone final : public PacketLink, public ZoneConnector {
public:
    void send(std::string_view bytes) override
    {
        if (live && bytes.size() >= 8 && codec::bytesToHex(bytes.substr(0, 8)) == "9527000000030033") {
            keepAlives.push_back(clock->elapsed());
        }
    }
    QCoro::Task<bool> open(std::string, std::uint16_t) override
    {
        ++opened;
        live = 1; // a new connection replaces the one before
        co_return true;
    }
    test::VirtualClock* clock = nullptr;
    int opened = 0;
    int live = 0;
    std::vector<Milliseconds> keepAlives;
};

long residentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return 0;
}

bool soak(int drops)
{
    test::VirtualClock clock;
    ConnectionGate gate(clock);
    SoakZone zone;
    zone.clock = &clock;
    Config config;
    ProtocolOwners owners;
    NameTables names;
    owners.session.setCredentials({"10001", std::string(64, 'k'), ""});
    test::FakeOutput output;
    struct NoWeb final : WebClient {
        QCoro::Task<std::string> httpRequest(HttpRequest, std::stop_token) override { co_return std::string(); }
        QCoro::Task<std::string> readUrl(std::string, std::stop_token) override { co_return std::string(); }
    } web;
    Settings settings;
    JobBoard jobs;
    ProtocolSession session(config, owners, names, settings, clock, output, web, ProtocolHooks{}, zone, zone);
    SessionKeeper keeper(clock, output, session.handshake(), gate, nullptr,
                         SessionKeeper::Hooks{.renewCredentials = []() -> QCoro::Task<CredentialRenewal> {
                                                  co_return CredentialRenewal::Renewed;
                                              },
                                              .closeConnection = [&zone] { zone.live = 0; },
                                              .offerSignIn = {}});
    Automation automation(owners.pets, names, owners.character, session.mapPosition(), session.scene(), gate.clock(),
                          jobs, session.battleReports(), session.sender(), output);
    const std::string welcome =
        codec::hexToBytes("95270000000300010000271100000000000000200000000000000000000D" + std::string(44, '0'));
    JobScope connects(clock);
    connects.run(session.connectToZone());
    session.receive(welcome);
    // A battle job to cut: the pets, the monster and the choices it needs.
    std::array<PetSlot, 6> pets;
    pets[0].name = "a";
    pets[0].skills[0] = PetSkill{0x0063, 1, "s"};
    owners.pets.publish(pets, true);
    session.scene().reportWildMonsters({WildMonster{0x00A1, "m"}}, 1);
    BattleChoices& choices = automation.battle().choices();
    choices.mode.pick(0);
    choices.monster.pick(0);
    choices.skill.pick(0);
    choices.heal.pick(0);
    automation.battle().click();

    std::printf("\nsoak: %d drops on a virtual clock\n%6s %10s %8s %9s\n", drops, "drops", "rss (kB)", "waiters",
                "opened");
    long firstRss = 0;
    for (int i = 1; i <= drops; ++i) {
        clock.advance(Milliseconds(3000 + 137 * i % 5000));
        zone.live = 0;
        keeper.connectionLost(LossCause::ServerClosed);
        clock.advance(ReconnectSchedule::kFirst * 12 / 10);
        session.receive(welcome);
        if (i == 10) {
            firstRss = residentKb();
        }
        if (i % 20 == 0 || i == 10) {
            std::printf("%6d %10ld %8zu %9d\n", i, residentKb(), clock.waiting(), zone.opened);
        }
    }
    zone.keepAlives.clear();
    clock.advance(60s);
    bool oneChain = zone.keepAlives.size() == 6;
    for (std::size_t i = 1; i < zone.keepAlives.size(); ++i) {
        oneChain = oneChain && zone.keepAlives[i] - zone.keepAlives[i - 1] == 10s;
    }
    const long lastRss = residentKb();
    std::printf("after %d drops: in game %s, connections open %d (opened %d), keep-alives in 60 s %zu (%s), battle "
                "cycles %d, waiters %zu (the keep-alive and the battle), rss %ld kB (%+ld kB since drop 10)\n",
                drops, keeper.status().get().phase == SessionPhase::InGame ? "yes" : "no", zone.live, zone.opened,
                zone.keepAlives.size(), oneChain ? "one chain" : "NOT one chain", automation.battle().battleCount(),
                clock.waiting(), lastRss, lastRss - firstRss);
    automation.battle().click();
    clock.runUntilIdle(60s);
    return oneChain && zone.live == 1 && keeper.status().get().phase == SessionPhase::InGame;
}

QCoro::Task<> runAndQuit(RealTimeRun& run, int soakDrops, int& status)
{
    const bool driven = co_await run.drive();
    const bool reported = run.report();
    const bool soaked = soak(soakDrops);
    status = driven && reported && soaked ? EXIT_SUCCESS : EXIT_FAILURE;
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    bool silence = false;
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--silence") {
            silence = true;
        } else {
            counts.push_back(std::max(1, std::atoi(argv[i])));
        }
    }
    const int drops = counts.size() > 0 ? counts[0] : 5;
    const int soakDrops = counts.size() > 1 ? counts[1] : 100;
    RealTimeRun run(drops, silence);
    if (!run.worldRunning()) {
        std::fprintf(stderr, "the built-in world did not start\n");
        return EXIT_FAILURE;
    }
    std::printf("%d %s in the middle of a battle, in real time on the built-in world\n", drops,
                silence ? "silences" : "drops");
    int status = EXIT_FAILURE;
    RealClock clock;
    JobScope jobs(clock);
    QTimer::singleShot(0, [&] { jobs.run(runAndQuit(run, soakDrops, status)); });
    application.exec();
    return status;
}
