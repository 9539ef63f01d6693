// From the program's start to the game without a click: N accounts signed in with 下次自动登录 in an
// earlier run sign in by themselves, one after another in the hidden sign-in window, and each
// enters the game. The world runs in this process; the sign-in window in its own (tavrel-signin),
// as in the program. One line per N:
//
//   remembered N | runs R | first in game median A s | all in game median B s, max C s |
//   per further account D s | sign-in window shown W | violations V
//
// - a run starts when the Program is made and ends when every account is in the game (its map,
//   pets and the wild monsters of its map known);
// - per further account: (all in game - first in game) / (N - 1), the median over the runs;
// - the sign-in window must never show, and the world must see no violation.
// Each run is a new program on the same work directory, as a player starts it again; the accounts'
// profiles and the list of accounts are made once, by posting the world's sign-in form with the box
// ticked, as the browser does.
//
// Run: bench_signinstart [--accounts 1,10] [--runs 5]
// Aims: at most 2 s for one account, at most 1 s more for each further account.

#include "app/program.h"
#include "core/preferences.h"
#include "sandbox/websites.h"
#include "sandbox/world.h"
#include "sandbox/worldstate.h"
#include "web/cookieprofile.h"
#include "web/curlwebclient.h"

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace tavrel;

constexpr int kRunLimitMs = 120000;

std::vector<std::string> accountNumbers(int count)
{
    // The world's own two accounts without a password of their own, then the extra ones (10004 on).
    std::vector<std::string> numbers = {"10001", "10002"};
    for (int extra = 0; static_cast<int>(numbers.size()) < count; ++extra) {
        numbers.push_back(std::to_string(10004 + extra));
    }
    numbers.resize(static_cast<std::size_t>(count));
    return numbers;
}

bool inGame(Account& account)
{
    return account.session().status().get().phase == SessionPhase::InGame &&
           account.protocol().mapPosition().isKnown() && !account.owners().pets.pets()[0].name.empty() &&
           account.protocol().scene().wildMonster(0).has_value();
}

// The world's sign-in form with 下次自动登录, posted into a jar of the account's own; the jar's
// lasting cookies become the account's profile.
bool remember(const Config& config, const QString& workDir, const std::string& number)
{
    auto jar = std::make_shared<CookieJar>();
    {
        CurlWebClient browser(jar);
        std::stop_source never;
        QCoro::waitFor(browser.httpRequest(sandbox::signInFormPost(config, number, "demo", true), never.get_token()));
    }
    return CookieProfile::of(workDir, number)->save(*jar).empty();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Run {
    double firstSeconds = 0;
    double allSeconds = 0;
    bool complete = false;
    bool windowShown = false;
};

Run startOnce(sandbox::World& world, const Config& config, std::size_t accounts)
{
    // A new run of the program claims the event once more.
    world.state().programRestarted();
    Run run;
    QElapsedTimer since;
    since.start();
    int ended = 0;
    Program program(config, ProgramEnvironment{.exitProcess = [&ended] { ++ended; },
                                               .openAddress = [](const std::string&) {},
                                               .signInProgram = QStringLiteral(TAVREL_SIGNIN_PROGRAM)});
    program.start();
    std::map<std::string, double> entered;
    while (since.elapsed() < kRunLimitMs && ended == 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        run.windowShown = run.windowShown || program.app().loginWindow() != nullptr;
        for (const auto& account : program.accounts()) {
            if (!entered.contains(account->number()) && inGame(*account)) {
                entered[account->number()] = static_cast<double>(since.nsecsElapsed()) / 1e9;
            }
        }
        if (entered.size() == accounts) {
            break;
        }
    }
    run.complete = entered.size() == accounts;
    for (const auto& [number, seconds] : entered) {
        run.firstSeconds = run.firstSeconds == 0 ? seconds : std::min(run.firstSeconds, seconds);
        run.allSeconds = std::max(run.allSeconds, seconds);
    }
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    std::vector<int> counts = {1, 10};
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--accounts") == 0) {
            counts.clear();
            for (const QString& each : QString::fromLatin1(argv[i + 1]).split(QLatin1Char(','))) {
                counts.push_back(std::max(1, each.toInt()));
            }
        } else if (std::strcmp(argv[i], "--runs") == 0) {
            runs = std::max(1, std::atoi(argv[i + 1]));
        }
    }

    for (const int count : counts) {
        sandbox::ZoneOptions zone;
        zone.sceneChatter = false;
        zone.gatewayDelivery = true;
        sandbox::World world(sandbox::Scenario{}, zone, std::max(0, count - 2));
        QTemporaryDir workDir;
        Config config = world.config();
        config.workDir = workDir.path().toStdString();
        const std::vector<std::string> numbers = accountNumbers(count);
        for (const std::string& number : numbers) {
            if (!remember(config, workDir.path(), number)) {
                std::fprintf(stderr, "no profile for %s\n", number.c_str());
                return 1;
            }
        }
        Preferences(workDir.path()).setSignedInAccounts(numbers);

        std::vector<double> first;
        std::vector<double> all;
        std::vector<double> further;
        int shown = 0;
        int incomplete = 0;
        for (int r = 0; r < runs; ++r) {
            const Run run = startOnce(world, config, numbers.size());
            shown += run.windowShown ? 1 : 0;
            if (!run.complete) {
                ++incomplete;
                continue;
            }
            first.push_back(run.firstSeconds);
            all.push_back(run.allSeconds);
            if (count > 1) {
                further.push_back((run.allSeconds - run.firstSeconds) / (count - 1));
            }
        }
        std::printf("remembered %d | runs %d (%d incomplete) | first in game median %.2f s | all in game median %.2f "
                    "s, max %.2f s | per further account %.2f s | sign-in window shown %d | violations %zu\n",
                    count, runs, incomplete, median(first), median(all),
                    all.empty() ? 0.0 : *std::max_element(all.begin(), all.end()), median(further), shown,
                    world.timeline().violations().size());
        // What the world found, each kind once.
        std::map<std::string, int> found;
        for (const auto& violation : world.timeline().violations()) {
            ++found[violation.account + " " + violation.detail];
        }
        for (const auto& [what, times] : found) {
            std::printf("# violation x%d: %s\n", times, what.c_str());
        }
        std::fflush(stdout);
    }
    return 0;
}
