// tavrel-world: the built-in game world as a program of its own. It prints the configuration that
// points Tavrel at it and runs until interrupted.

#include "sandbox/world.h"

#include <charconv>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

namespace {

void usage()
{
    // The account limit is streamed in from its constant, so the help text follows when the
    // constant changes.
    std::cout << "usage: tavrel-world [options]\n"
                 "  --config-out FILE         write the configuration file for tavrel --config\n"
                 "  --timeline-out FILE       write what the world received as JSON lines on exit\n"
                 "  --timeline-kinds LIST     keep only these kinds of entries, comma-separated\n"
                 "                            (e.g. violation,login,battle; default every kind)\n"
                 "  --published-version TEXT  the version the version post publishes (default 4.3)\n"
                 "  --drop-version-marker     the version post without its version marker\n"
                 "  --hang-login-cgi          the login CGI never answers\n"
                 "  --huge-headers            every web reply carries more than 1,024 header bytes\n"
                 "  --world-accounts N        host N extra accounts, 10004 to 10003+N (at most "
              << tavrel::sandbox::kMaxExtraAccounts
              << "),\n"
                 "                            each with the password demo and a team of its own\n"
                 "  --remember-me-seconds N   how long 下次自动登录 keeps a sign-in (default a week)\n"
                 "  --help\n";
}

// A whole decimal number from 0 to `most`.
std::optional<int> count(const std::string& text, int most)
{
    int value = 0;
    // from_chars takes no leading blank or plus sign and reports a number too large for int as an
    // error. It stops quietly at the first foreign character, so `end` must be compared with the
    // end of the text: "12x" leaves it at "x" and is refused. "-1" parses and is then refused by
    // the range test.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0 || value > most) {
        return std::nullopt;
    }
    return value;
}

} // namespace

int main(int argc, char** argv)
{
    tavrel::sandbox::Scenario scenario;
    std::string configOut;
    std::string timelineOut;
    int extraAccounts = 0;
    std::set<std::string> timelineKinds;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // An option that needs a value but stands last matches no branch and ends in the final
        // else with its error. The next argument is taken as the value whatever it looks like,
        // even if it starts with "--".
        const bool hasValue = i + 1 < argc;
        if (option == "--config-out" && hasValue) {
            configOut = argv[++i];
        } else if (option == "--timeline-out" && hasValue) {
            timelineOut = argv[++i];
        } else if (option == "--timeline-kinds" && hasValue) {
            std::stringstream list(argv[++i]);
            // Empty pieces are skipped, so "login,,battle" gives two kinds. Giving the option
            // again adds to the set.
            for (std::string kind; std::getline(list, kind, ',');) {
                if (!kind.empty()) {
                    timelineKinds.insert(kind);
                }
            }
        } else if (option == "--published-version" && hasValue) {
            scenario.publishedVersion = argv[++i];
        } else if (option == "--drop-version-marker") {
            scenario.dropVersionMarker = true;
        } else if (option == "--hang-login-cgi") {
            scenario.stalls.loginCgi = true;
        } else if (option == "--huge-headers") {
            scenario.hugeHeaders = true;
        } else if (option == "--world-accounts" && hasValue) {
            // `++i` has already moved to the value, so argv[i] in the message below names the text
            // that was refused.
            const auto accounts = count(argv[++i], tavrel::sandbox::kMaxExtraAccounts);
            if (!accounts) {
                std::cerr << "tavrel-world: --world-accounts takes a number from 0 to "
                          << tavrel::sandbox::kMaxExtraAccounts << ", not " << argv[i] << "\n";
                return 2;
            }
            extraAccounts = *accounts;
        } else if (option == "--remember-me-seconds" && hasValue) {
            // The upper limit is 31,536,000 seconds, 365 days. count lets 0 through, so it is
            // refused separately here.
            const auto seconds = count(argv[++i], 365 * 24 * 3600);
            if (!seconds || *seconds == 0) {
                std::cerr << "tavrel-world: --remember-me-seconds takes a number of seconds, not " << argv[i] << "\n";
                return 2;
            }
            scenario.rememberMeLifetime = std::chrono::seconds(*seconds);
        } else if (option == "--help") {
            usage();
            return 0;
        } else {
            std::cerr << "tavrel-world: unknown option or missing value: " << option << "\n";
            usage();
            return 2;
        }
    }

    // Block the stop signals before any server thread starts, so only sigwait sees them.
    sigset_t signals;
    // Threads inherit the signal mask of the thread that creates them, so blocking in main covers
    // those started later. Moved below the world, this would leave its threads open to the default
    // action, which ends the process at once and skips the timeline.
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    tavrel::sandbox::World world(scenario, {}, extraAccounts);
    // The set stays empty when the option is not given, which by the help text keeps every kind.
    world.timeline().keepOnly(timelineKinds);
    // Exit status 1 stands for a failure while starting up, 2 for a wrong command line.
    if (!world.running()) {
        std::cerr << "tavrel-world: a server could not be started\n";
        return 1;
    }
    const std::string text = world.configFileText();
    // The flush matters because the program now sleeps until a signal: when the output goes to a
    // pipe, the text could otherwise sit in the buffer all that time.
    std::cout << text << std::flush;
    if (!configOut.empty()) {
        std::ofstream file(configOut, std::ios::binary | std::ios::trunc);
        file << text;
        // A failed open leaves the stream in its failed state, so this test after the write
        // catches that as well.
        if (!file) {
            std::cerr << "tavrel-world: cannot write " << configOut << "\n";
            return 1;
        }
    }

    int received = 0;
    // Main sleeps here while the world's own threads do the work. Either signal wakes it, and both
    // lead to the same orderly end with status 0.
    sigwait(&signals, &received);
    // The world stops before its timeline is read, so entries made up to the stop are in the file.
    world.stop();
    if (!timelineOut.empty()) {
        std::ofstream file(timelineOut, std::ios::binary | std::ios::trunc);
        file << world.timeline().toJsonLines();
    }
    return 0;
}
