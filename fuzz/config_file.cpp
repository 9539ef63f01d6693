// The configuration file given with --config: accepted whole or refused whole, and what it
// accepts it reads back the same when written again.

#include "app/configfile.h"
#include "fuzzcheck.h"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace {

using namespace tavrel;
using fuzz::check;

// Every key with its value in `config`, in the order of the file the world writes.
std::array<std::pair<std::string, std::string>, 16> linesOf(const Config& c)
{
    return {{
        {"signInHost", c.signInHost},
        {"gameWebHost", c.gameWebHost},
        {"loginCgiHost", c.loginCgiHost},
        {"blogHost", c.blogHost},
        {"versionPost.uin", c.versionPost.uin},
        {"versionPost.blogid", c.versionPost.blogId},
        {"mapPost.uin", c.mapPost.uin},
        {"mapPost.blogid", c.mapPost.blogId},
        {"petPost.uin", c.petPost.uin},
        {"petPost.blogid", c.petPost.blogId},
        {"skillPost.uin", c.skillPost.uin},
        {"skillPost.blogid", c.skillPost.blogId},
        {"resourceHost", c.resourceHost},
        {"zoneAddress", c.zoneAddress},
        {"zonePort", std::to_string(c.zonePort)},
        {"zoneHostName", c.zoneHostName},
    }};
}

bool sameConfig(const Config& a, const Config& b)
{
    return linesOf(a) == linesOf(b) && a.workDir == b.workDir;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silenceQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString fileName = QStringLiteral("tavrel.conf");
    const ConfigResult result = parseConfigText(fuzz::bytesOf(data, size), fileName);

    if (!result.error.isEmpty()) {
        check(sameConfig(result.config, Config{}), "a refused file configures nothing");
        check(result.error.startsWith(fileName + QLatin1Char(':')), "a refusal names the file");
        return 0;
    }
    check(result.config.workDir.empty(), "the work directory is not the file's");
    for (const auto& [key, value] : linesOf(result.config)) {
        check(!value.empty(), "an accepted file gives every value");
        check(value.find_first_of(" \t\r\n#=") == std::string::npos, "a value is one word");
    }
    check(result.config.zonePort != 0, "the zone port is a port");

    // Written again, with a comment after each value and Windows line ends, it reads the same.
    std::string again = "\xEF\xBB\xBF# written again\r\n";
    for (const auto& [key, value] : linesOf(result.config)) {
        again += key + " = " + value + " # " + key + "\r\n";
    }
    const ConfigResult read = parseConfigText(again, fileName);
    check(read.error.isEmpty(), "a written file is accepted");
    check(sameConfig(read.config, result.config), "a written file reads back the same");
    return 0;
}
