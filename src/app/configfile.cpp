/*
 * Turns the configuration file and the command line into checked values or one error message. For
 * the file, loadConfigFile reads a bounded amount and hands the text to parseConfigText, which
 * looks up each key in a table, checks the value by the key's kind and stores it in a Config. The
 * command line is parsed separately and only yields the file's name and the other options. Both
 * parsers stop at the first problem and drop what they had gathered, so a caller never sees half a
 * configuration beside an error.
 */
#include "app/configfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <string>

namespace tavrel {

namespace {

// A configuration file is a few hundred bytes; anything far larger is not one.
constexpr qint64 kMaxConfigSize = 1 << 20;

// The kind picks the check in isValid and the wording in requirement; a new kind needs a case in
// both. Port is also the one kind that may be left out of the file and that is stored as a number.
enum class Kind { Host, Identifier, Address, Port };

// The name is a view, which is fine for the string literals in the table below.
struct KeySpec {
    std::string_view name;
    Kind kind;
};

// The keys a file may hold. Every entry that is not a Port is also required. A new text key needs
// its field in textField as well, because parseConfigText dereferences that result without a
// check, and the help text lists the keys by hand.
constexpr std::array<KeySpec, 16> kKeys = {{
    {"signInHost", Kind::Host},
    {"gameWebHost", Kind::Host},
    {"loginCgiHost", Kind::Host},
    {"blogHost", Kind::Host},
    {"versionPost.uin", Kind::Identifier},
    {"versionPost.blogid", Kind::Identifier},
    {"mapPost.uin", Kind::Identifier},
    {"mapPost.blogid", Kind::Identifier},
    {"petPost.uin", Kind::Identifier},
    {"petPost.blogid", Kind::Identifier},
    {"skillPost.uin", Kind::Identifier},
    {"skillPost.blogid", Kind::Identifier},
    {"resourceHost", Kind::Host},
    {"zoneAddress", Kind::Address},
    {"zonePort", Kind::Port},
    {"zoneHostName", Kind::Host},
}};

// Names match exactly, including case. The pointer leads into the constant table and stays valid;
// null means an unknown key.
const KeySpec* findKey(std::string_view name)
{
    for (const KeySpec& key : kKeys) {
        if (key.name == name) {
            return &key;
        }
    }
    return nullptr;
}

// Gives the place in `config` where a text key is stored, or null for a name without one, such as
// zonePort. The pointer is into the caller's object and lives only as long as that does.
std::string* textField(Config& config, std::string_view name)
{
    if (name == "signInHost") {
        return &config.signInHost;
    }
    if (name == "gameWebHost") {
        return &config.gameWebHost;
    }
    if (name == "loginCgiHost") {
        return &config.loginCgiHost;
    }
    if (name == "blogHost") {
        return &config.blogHost;
    }
    if (name == "resourceHost") {
        return &config.resourceHost;
    }
    if (name == "zoneAddress") {
        return &config.zoneAddress;
    }
    if (name == "zoneHostName") {
        return &config.zoneHostName;
    }
    const std::pair<std::string_view, BlogPost*> posts[] = {
        {"versionPost.", &config.versionPost},
        {"mapPost.", &config.mapPost},
        {"petPost.", &config.petPost},
        {"skillPost.", &config.skillPost},
    };
    // For "mapPost.uin" the prefix "mapPost." matches and the rest, "uin", picks that post's uin.
    // Any other rest picks blogId, so the name must have passed findKey first.
    for (const auto& [prefix, post] : posts) {
        if (name.starts_with(prefix)) {
            return name.substr(prefix.size()) == "uin" ? &post->uin : &post->blogId;
        }
    }
    return nullptr;
}

// Strips spaces and tabs only. In "  a b\t" the first kept character is at 2 and the last at 4, so
// three characters from 2 remain: "a b". The result is a view into the argument's text.
std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Plain ASCII comparison, so the locale has no say and a negative char is simply not a digit.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isAlnum(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A decimal number of at most `maxDigits` digits within [low, high].
bool isNumberIn(std::string_view text, size_t maxDigits, int low, int high)
{
    // The length limit comes before the conversion and keeps the callers' numbers, at most five
    // digits, well inside an int.
    if (text.empty() || text.size() > maxDigits) {
        return false;
    }
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end must be reached, or "12x" would count as 12. from_chars also takes a leading minus,
    // so "-0" would pass with a low bound of 0; the callers therefore check for digits first.
    return error == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

// Four decimal parts 0..255 without leading zeros (which some readers take as octal).
bool isIpv4(std::string_view text)
{
    int parts = 0;
    while (true) {
        const auto dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        // A lone "0" is a valid part; "01" is not.
        if (part.size() > 1 && part[0] == '0') {
            return false;
        }
        for (const char c : part) {
            if (!isDigit(c)) {
                return false;
            }
        }
        if (!isNumberIn(part, 3, 0, 255)) {
            return false;
        }
        ++parts;
        if (dot == std::string_view::npos) {
            break;
        }
        text.remove_prefix(dot + 1);
    }
    return parts == 4;
}

// The digit loop refuses signs. Empty text passes the loop and is refused by isNumberIn. Leading
// zeros are allowed within the five digits.
bool isPort(std::string_view text)
{
    for (const char c : text) {
        if (!isDigit(c)) {
            return false;
        }
    }
    return isNumberIn(text, 5, 1, 65535);
}

// "name", "name:port", "[v6]" or "[v6]:port"; no scheme, path, user or whitespace.
bool isHost(std::string_view text)
{
    // `host` starts as a view of the whole text. The bracketed form moves it inside the brackets
    // and leaves `text` with what follows them; the plain form is cut at the colon further down.
    std::string_view host = text;
    std::string_view allowed = ".-_";
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        host = text.substr(1, close - 1);
        allowed = ".:";
        text.remove_prefix(close + 1);
        // After the bracket only a port may follow: "[::1]:443" leaves ":443", while "[::1]x" is
        // refused.
        if (!text.empty() && !text.starts_with(':')) {
            return false;
        }
    }
    // The first colon starts the port, so an IPv6 address without brackets fails here: "::1" would
    // have the port ":1".
    if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        if (!isPort(text.substr(colon + 1))) {
            return false;
        }
        // Both views still start at the same character only in the plain form, where the port has
        // yet to be cut off: "name:80" becomes "name". In the bracketed form `host` is already
        // right.
        if (host.data() == text.data()) {
            host = text.substr(0, colon);
        }
    }
    // Reached with ":443" or "[]", which leave nothing before the port or between the brackets.
    if (host.empty()) {
        return false;
    }
    // Only the characters are checked, not the structure of the name or address.
    for (const char c : host) {
        if (!isAlnum(c) && allowed.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// The loop accepts empty text, so the last line has to refuse it.
bool isIdentifier(std::string_view text)
{
    for (const char c : text) {
        if (!isAlnum(c) && c != '-' && c != '_') {
            return false;
        }
    }
    return !text.empty();
}

// The phrase completes the sentence that parseConfigText begins with the refused value, so it
// starts with a verb.
const char* requirement(Kind kind)
{
    switch (kind) {
    case Kind::Host:
        return "must be a host name or address, optionally with \":port\", without scheme or path";
    case Kind::Identifier:
        return "must be letters, digits, '-' or '_'";
    case Kind::Address:
        return "must be a dotted IPv4 address such as 192.0.2.10";
    case Kind::Port:
        return "must be a port number from 1 to 65535";
    }
    return "";
}

bool isValid(Kind kind, std::string_view value)
{
    switch (kind) {
    case Kind::Host:
        return isHost(value);
    case Kind::Identifier:
        return isIdentifier(value);
    case Kind::Address:
        return isIpv4(value);
    case Kind::Port:
        return isPort(value);
    }
    return false;
}

// A view need not end in a null character, so its length is passed along.
QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// Parses the whole text; `fileName` serves only for the messages. A line such as "zonePort = 8080
// # test" loses its comment, splits at '=' into "zonePort" and "8080", passes as a Port and sets
// the number.
ConfigResult parseConfigText(std::string_view text, const QString& fileName)
{
    ConfigResult result;
    // Some editors put a UTF-8 byte order mark first; left in place it would become part of the
    // first key.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    // Every error inside a line ends here. The Config is reset, so the values of earlier lines do
    // not leave with the error.
    const auto fail = [&](int line, std::string_view key, const QString& problem) {
        result.config = Config{};
        result.error = QStringLiteral("%1:%2: key \"%3\": %4").arg(fileName).arg(line).arg(fromUtf8(key), problem);
        return result;
    };

    // Remembers the line of each key, for the duplicate message and for the check of missing keys
    // at the end. The transparent comparison lets a string_view be looked up without making a
    // string.
    std::map<std::string, int, std::less<>> seenOnLine;
    int lineNumber = 0;
    // Each round removes one line from the front of `text`, so the loop ends even when the last
    // line has no newline. Blank and comment lines are counted too, which keeps the numbers in
    // messages equal to an editor's.
    while (!text.empty()) {
        ++lineNumber;
        const auto newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        // Files with Windows line ends leave a '\r' here, which trimmed would not remove.
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        // No value contains '#', so a comment may also follow a value.
        line = trimmed(line.substr(0, line.find('#')));
        if (line.empty()) {
            continue;
        }
        // The first '=' divides the line; a further one belongs to the value, where no kind
        // accepts it.
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) {
            return fail(lineNumber, line, QStringLiteral("the line is not \"key = value\""));
        }
        const std::string_view key = trimmed(line.substr(0, equals));
        const std::string_view value = trimmed(line.substr(equals + 1));
        if (key.empty()) {
            return fail(lineNumber, key, QStringLiteral("the line has no key before '='"));
        }
        const KeySpec* spec = findKey(key);
        if (spec == nullptr) {
            return fail(lineNumber, key, QStringLiteral("unknown key"));
        }
        // A repeated key is an error even with the same value, so no line silently overrides
        // another.
        if (const auto seen = seenOnLine.find(key); seen != seenOnLine.end()) {
            return fail(lineNumber, key, QStringLiteral("given again (first on line %1)").arg(seen->second));
        }
        seenOnLine.emplace(std::string(key), lineNumber);
        if (value.empty()) {
            return fail(lineNumber, key, QStringLiteral("no value"));
        }
        if (!isValid(spec->kind, value)) {
            return fail(lineNumber, key,
                        QStringLiteral("value \"%1\" %2").arg(fromUtf8(value), QLatin1String(requirement(spec->kind))));
        }
        // isValid has limited the value to 1 to 65535, so stoi cannot throw and the cast loses
        // nothing; "0443" is read as decimal 443. In the other branch the key is known and is not
        // the port, so textField finds its field.
        if (spec->kind == Kind::Port) {
            result.config.zonePort = static_cast<std::uint16_t>(std::stoi(std::string(value)));
        } else {
            *textField(result.config, key) = std::string(value);
        }
    }

    // Only a missing port is accepted, and it keeps the default from Config. The first missing key
    // in table order is reported, without a line number, as there is none to point to.
    for (const KeySpec& key : kKeys) {
        if (key.kind != Kind::Port && !seenOnLine.contains(key.name)) {
            result.config = Config{};
            result.error = QStringLiteral("%1: key \"%2\" is missing").arg(fileName, fromUtf8(key.name));
            return result;
        }
    }
    return result;
}

ConfigResult loadConfigFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ConfigResult result;
        result.error = QStringLiteral("%1: cannot be read: %2").arg(path, file.errorString());
        return result;
    }
    // One byte more than the limit is asked for: a file of exactly 1048576 bytes passes, a larger
    // one shows itself by the extra byte, and a huge one is never read whole.
    const QByteArray content = file.read(kMaxConfigSize + 1);
    if (content.size() > kMaxConfigSize) {
        ConfigResult result;
        result.error = QStringLiteral("%1: too large for a configuration file").arg(path);
        return result;
    }
    // A failed read can return empty or short content, which would otherwise be reported as
    // missing keys.
    if (file.error() != QFileDevice::NoError) {
        ConfigResult result;
        result.error = QStringLiteral("%1: cannot be read: %2").arg(path, file.errorString());
        return result;
    }
    return parseConfigText(std::string_view(content.constData(), static_cast<size_t>(content.size())), path);
}

// The first error ends the parsing and resets the options, but the work directory is filled in
// either way.
CommandLineResult parseCommandLine(const QStringList& arguments)
{
    CommandLineResult result;
    QString workDir;
    bool workDirGiven = false;
    bool configGiven = false;

    // Reads the value of `--name VALUE` or `--name=VALUE` at `i`; false when `arg` is not `name`.
    const auto optionValue = [&](qsizetype& i, const QString& name, QString& value) {
        const QString& arg = arguments[i];
        if (arg == name) {
            // True here means that the option was recognised, not that it has a value; callers
            // must look at result.error before they use `value`. Otherwise it would fall through
            // to "unknown argument".
            if (i + 1 >= arguments.size()) {
                result.error = QStringLiteral("option %1 needs a value").arg(name);
                return true;
            }
            // Moves the caller's index onto the value, so the loop does not read it as an argument
            // of its own.
            value = arguments[++i];
            return true;
        }
        // The '=' is part of the comparison, so "--configs" is not taken for "--config".
        // Everything after it is the value, further '=' included.
        if (arg.startsWith(name + QLatin1Char('='))) {
            value = arg.mid(name.size() + 1);
            return true;
        }
        return false;
    };

    // Argument 0 is the program's name.
    for (qsizetype i = 1; i < arguments.size() && result.error.isEmpty(); ++i) {
        const QString& arg = arguments[i];
        QString value;
        // Parsing goes on after --help, and an error in a later argument clears the flag again.
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            result.options.showHelp = true;
        } else if (optionValue(i, QStringLiteral("--config"), value)) {
            if (!result.error.isEmpty()) {
                break;
            }
            // The assignments below still run after an error, but the reset after the loop
            // discards them.
            if (configGiven) {
                result.error = QStringLiteral("option --config is given twice");
            } else if (value.isEmpty()) {
                result.error = QStringLiteral("option --config needs a file name");
            }
            configGiven = true;
            result.options.configFile = value;
            result.options.useBuiltInWorld = false;
        } else if (optionValue(i, QStringLiteral("--work-dir"), value)) {
            if (!result.error.isEmpty()) {
                break;
            }
            if (workDirGiven) {
                result.error = QStringLiteral("option --work-dir is given twice");
            } else if (value.isEmpty()) {
                result.error = QStringLiteral("option --work-dir needs a folder");
            }
            workDirGiven = true;
            workDir = value;
        } else if (arg == QLatin1String("--routine")) {
            result.options.routine = true;
        } else if (arg == QLatin1String("--exit-when-done")) {
            result.options.exitWhenDone = true;
        } else if (optionValue(i, QStringLiteral("--account"), value)) {
            if (!result.error.isEmpty()) {
                break;
            }
            // The number stays text, so leading zeros count: "007" and "7" are two accounts.
            // Naming the same account again is ignored, unlike a repeated --config.
            const std::string number = value.toStdString();
            if (number.empty() || number.size() > 20 || number.find_first_not_of("0123456789") != std::string::npos) {
                result.error = QStringLiteral("option --account needs an account number, not \"%1\"").arg(value);
            } else if (std::find(result.options.routineAccounts.begin(), result.options.routineAccounts.end(),
                                 number) == result.options.routineAccounts.end()) {
                result.options.routineAccounts.push_back(number);
            }
        } else {
            result.error = QStringLiteral("unknown argument \"%1\"; see --help").arg(arg);
        }
    }
    // Checked only after the loop, because --routine may come after the options that depend on it.
    if (result.error.isEmpty() && !result.options.routine &&
        (result.options.exitWhenDone || !result.options.routineAccounts.empty())) {
        result.error = QStringLiteral("options --account and --exit-when-done go with --routine");
    }
    if (!result.error.isEmpty()) {
        result.options = CommandLineOptions{};
    }
    // An absolute path keeps the folder the same if the current directory changes later. The
    // default must match the one named in commandLineHelp.
    const QString dir = workDirGiven ? workDir : QDir(QDir::homePath()).filePath(QStringLiteral("Tavrel"));
    result.options.workDir = QFileInfo(dir).absoluteFilePath();
    return result;
}

// Both placeholders are filled in one call, so a '%' sequence in the program's name is not taken
// for a placeholder.
QString commandLineHelp(const QString& programName)
{
    return QStringLiteral("Usage: %1 [--config FILE] [--work-dir DIR] [--routine [--account N]... [--exit-when-done]]\n"
                          "\n"
                          "  --config FILE   play in the game world the file describes; without it the\n"
                          "                  program plays in its built-in local world\n"
                          "  --work-dir DIR  folder for the settings and the cached name table\n"
                          "                  (default: %2)\n"
                          "  --routine       sign in the accounts signed in last time (as at every start)\n"
                          "                  and start their routines (page 一键操作) at once; a routine\n"
                          "                  the program could not finish last time goes on where it was\n"
                          "  --account N     with --routine: only the routine of account N (repeatable)\n"
                          "  --exit-when-done  with --routine: end the program when every routine is\n"
                          "                  done, for the system's scheduler (cron, systemd timers,\n"
                          "                  the task scheduler)\n"
                          "  --help          show this text\n"
                          "\n"
                          "The configuration file is UTF-8 text with one \"key = value\" per line; '#' starts\n"
                          "a comment. Keys: signInHost, gameWebHost, loginCgiHost, blogHost,\n"
                          "versionPost.uin, versionPost.blogid, mapPost.uin, mapPost.blogid, petPost.uin,\n"
                          "petPost.blogid, skillPost.uin, skillPost.blogid, resourceHost, zoneAddress,\n"
                          "zonePort (default 443), zoneHostName.\n")
        .arg(programName, QDir(QDir::homePath()).filePath(QStringLiteral("Tavrel")));
}

} // namespace tavrel
