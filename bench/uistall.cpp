// The longest stall of the UI thread's event loop while a pet list (six icons) and a character
// reply (nine avatar layers) are handled and shown, with the pictures fetched from the built-in
// world's resource server. Each round is a fresh connection with empty picture caches: it logs in
// on the world's zone server, whose welcome asks for the character and the pets, and ends when the
// six icons and the nine layers are on the window. The aim is no stall above 16 ms (one frame).
//
// With the argument 1 the run history is on as in the program: the welcome and the pet list go
// through the journal, each round also writes a battle and an award (committed on the history's
// writer thread), and the statistics view, shown on page 11's place, reads and draws the history
// again.
//
// Counters: longest_stall_ms, the longest time between two ticks of a 1 ms timer on the UI thread
// (wall time, so it includes any time the system gave the thread's core to other work);
// longest_event_cpu_ms, the most CPU time the UI thread spent in one event (the program's own
// work, whatever the machine's load); mean_round_stall_ms is the mean of the rounds' longest
// stalls.

#include "app/historyjournal.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/gbk.h"
#include "core/goalsview.h"
#include "core/jobscope.h"
#include "core/navigation.h"
#include "history/history.h"
#include "protocol/protocolsession.h"
#include "sandbox/gamedata.h"
#include "sandbox/world.h"
#include "support/findcontrol.h"
#include "support/quietoutput.h"
#include "ui/animationbox.h"
#include "ui/mainwindow.h"
#include "ui/picturebox.h"
#include "ui/statisticsview.h"
#include "web/curlwebclient.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>

namespace {

constexpr const char* kAccount = "10001";

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The application object, noting the CPU time of each outermost event while asked to.
class MeasuredApplication final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!m_measuring || m_depth > 0) {
            return QApplication::notify(receiver, event);
        }
        ++m_depth;
        const double started = threadCpuMs();
        const bool handled = QApplication::notify(receiver, event);
        m_longest = std::max(m_longest, threadCpuMs() - started);
        --m_depth;
        return handled;
    }

    void startMeasuring()
    {
        m_longest = 0;
        m_measuring = true;
    }
    // Milliseconds.
    double stopMeasuring()
    {
        m_measuring = false;
        return m_longest;
    }

private:
    bool m_measuring = false;
    int m_depth = 0;
    double m_longest = 0;
};

// The longest time between two ticks of a 1 ms timer on the UI thread.
class StallWatch {
public:
    StallWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_sinceTick.nsecsElapsed());
            m_sinceTick.restart();
        });
    }
    void start()
    {
        m_longest = 0;
        m_sinceTick.start();
        m_timer.start();
    }
    // Milliseconds.
    double stop()
    {
        m_timer.stop();
        m_longest = std::max(m_longest, m_sinceTick.nsecsElapsed());
        return static_cast<double>(m_longest) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_longest = 0;
};

// The world, the window and the player's state, shared by every round.
struct Stage {
    Stage() : web(std::make_shared<tavrel::CookieJar>()), window(navigation, goals)
    {
        config = world.config();
        owners.session.setCredentials({kAccount, world.state().issueGameKey(kAccount), ""});
        // The name tables as the sign-in would have downloaded them.
        namespace data = tavrel::sandbox::gamedata;
        names.setMapNames(tavrel::utf8ToGbk(data::mapNamesText()));
        names.setPetNames(tavrel::utf8ToGbk(data::petNamesText()));
        names.setSkillNames(tavrel::utf8ToGbk(data::skillNamesText()));
        window.bindCharacter(owners.character);
        window.bindPets(
            owners.pets, [] {}, [] {});
        window.layoutStep();
        window.show();
        navigation.showPage(2);
        avatar = tavrel::test::requireControl<tavrel::AnimationBox>(window, "组件_动画框");
        pictures = {tavrel::test::requireControl<tavrel::PictureBox>(window, "图片框2"),
                    tavrel::test::requireControl<tavrel::PictureBox>(window, "图片框3"),
                    tavrel::test::requireControl<tavrel::PictureBox>(window, "图片框4"),
                    tavrel::test::requireControl<tavrel::PictureBox>(window, "图片框5"),
                    tavrel::test::requireControl<tavrel::PictureBox>(window, "图片框6"),
                    tavrel::test::requireControl<tavrel::PictureBox>(window, "图片框7")};
    }

    bool picturesShown() const
    {
        return avatar->objectCount() == 9 && std::all_of(pictures.begin(), pictures.end(), [](tavrel::PictureBox* box) {
                   return !box->image().isNull();
               });
    }

    void clearPictures()
    {
        std::array<tavrel::PetSlot, 6> none;
        owners.pets.publish(none, true);
        owners.character.setAvatarLayers({});
        // Each round's session asks for the character and the pets again after its welcome.
        owners.session.setLoginAccount(std::nullopt);
        QApplication::processEvents();
    }

    tavrel::sandbox::World world{tavrel::sandbox::Scenario{}, [] {
                                     tavrel::sandbox::ZoneOptions options;
                                     options.sceneChatter = false;
                                     return options;
                                 }()};
    tavrel::Config config;
    tavrel::Navigation navigation;
    tavrel::GoalsView goals;
    tavrel::ProtocolOwners owners;
    tavrel::NameTables names;
    tavrel::Settings settings;
    tavrel::RealClock clock;
    tavrel::QuietOutput output;
    tavrel::CurlWebClient web;
    tavrel::MainWindow window;
    // Looked up once: the rounds poll them between events.
    tavrel::AnimationBox* avatar = nullptr;
    std::array<tavrel::PictureBox*, 6> pictures{}; // the strip, slot 1 first
    QTemporaryDir historyDir;
    tavrel::history::History history{tavrel::history::History::pathIn(historyDir.path())};
    tavrel::HistoryJournal journal{clock, [this](tavrel::history::Record record) { history.record(std::move(record)); },
                                   [] { return std::string(kAccount); }, &tavrel::history::History::now};
    std::unique_ptr<tavrel::StatisticsView> statistics;
};

// What the history hears in one round of the program: the welcome and the pet list, a battle that
// the pet list closes, and an award.
tavrel::ProtocolHooks historyHooks(Stage& s)
{
    tavrel::ProtocolHooks hooks;
    hooks.welcomed = [&s] {
        s.journal.welcomed();
        tavrel::BattleBegin battle;
        battle.mapId = "13";
        battle.fighter = battle.lead = tavrel::snapshotOf(s.owners.pets.pets()[0]);
        s.journal.battleBegan(battle);
        s.journal.battleEnded(true);
        tavrel::AwardClaim award;
        award.coins = 30;
        award.credits = 5;
        s.journal.awardClaimed(award);
    };
    hooks.petListArrived = [&s](const auto& pets) { s.journal.petListArrived(pets); };
    return hooks;
}

// Made in main, after the application object, and gone before it.
Stage* g_stage = nullptr;

Stage& stage()
{
    return *g_stage;
}

void petListAndCharacterPictures(benchmark::State& bench)
{
    Stage& s = stage();
    if (!s.world.running()) {
        bench.SkipWithError("the built-in world did not start");
        return;
    }
    auto* application = static_cast<MeasuredApplication*>(QCoreApplication::instance());
    StallWatch watch;
    double longest = 0;
    double longestEvent = 0;
    double total = 0;
    int rounds = 0;
    const bool historyOn = bench.range(0) == 1;
    if (historyOn && !s.statistics) {
        // Shown beside the window, so its charts are laid out and painted each round.
        s.statistics = std::make_unique<tavrel::StatisticsView>(s.history);
        s.statistics->resize(784, 344);
        s.statistics->show();
    }
    for (auto _ : bench) {
        s.clearPictures();
        // A new session each round: its picture caches start empty, as after a program start.
        auto session =
            std::make_unique<tavrel::ProtocolSession>(s.config, s.owners, s.names, s.settings, s.clock, s.output, s.web,
                                                      historyOn ? historyHooks(s) : tavrel::ProtocolHooks{});
        watch.start();
        application->startMeasuring();
        if (historyOn) {
            s.statistics->refresh();
        }
        tavrel::JobScope connects(s.clock);
        connects.run(session->connectToZone());
        QElapsedTimer deadline;
        deadline.start();
        while (!s.picturesShown() && deadline.elapsed() < 30000) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        // Let the last pictures be painted.
        QApplication::processEvents();
        const double stall = watch.stop();
        longestEvent = std::max(longestEvent, application->stopMeasuring());
        if (!s.picturesShown()) {
            bench.SkipWithError("the pictures did not arrive");
            return;
        }
        longest = std::max(longest, stall);
        total += stall;
        ++rounds;
        session.reset();
        QApplication::processEvents();
    }
    bench.counters["longest_stall_ms"] = longest;
    bench.counters["mean_round_stall_ms"] = rounds > 0 ? total / rounds : 0.0;
    bench.counters["longest_event_cpu_ms"] = longestEvent;
}
BENCHMARK(petListAndCharacterPictures)
    ->ArgName("history")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    MeasuredApplication application(argc, argv);
    auto shared = std::make_unique<Stage>();
    g_stage = shared.get();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_stage = nullptr;
    shared.reset();
    return 0;
}
