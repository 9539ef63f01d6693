/*
 * Checks the two sources of the program's configuration: the text of a configuration file and the
 * command line. The file tests start from one complete text, kGoodFile, and change, drop or append
 * a single line, so an error can be tied to its exact file, line and key. They use parseConfigText
 * for text in memory and loadConfigFile where a real file matters. Both parsers return a result
 * with an error text that is empty on success, so a test looks at the error before it relies on
 * the values.
 */
#include "app/configfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrel {
namespace {

const std::string kGoodFile = "# zone of the test world\n"
                              "signInHost = signin.example.net\n"
                              "gameWebHost=game.example.net\n"
                              "loginCgiHost = cgi.example.net:8080\n"
                              "blogHost = blog.example.net\n"
                              "\n"
                              "versionPost.uin = 10001\n"
                              "versionPost.blogid = 1196322113\n"
                              "mapPost.uin = 10001\n"
                              "mapPost.blogid = 1196322114\n"
                              "petPost.uin = 10001\n"
                              "petPost.blogid = 1196322115\n"
                              "skillPost.uin = 10001\n"
                              "skillPost.blogid = 1196322116\n"
                              "   resourceHost =\tres.example.net   # pictures\n"
                              "zoneAddress = 192.0.2.10\n"
                              "zoneHostName = zone.example.net\n";

class ConfigFileTest : public ::testing::Test {
protected:
    // Writes the bytes as they are and returns the full path. The file is closed when the function
    // returns, so the caller can load it at once.
    QString write(const std::string& content, const QString& name = QStringLiteral("tavrel.conf"))
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content.data(), static_cast<qint64>(content.size()));
        return path;
    }

    QTemporaryDir m_dir;
};

TEST_F(ConfigFileTest, ReadsEveryKey)
{
    const ConfigResult result = loadConfigFile(write(kGoodFile));
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    const Config& c = result.config;
    EXPECT_EQ(c.signInHost, "signin.example.net");
    EXPECT_EQ(c.gameWebHost, "game.example.net");
    EXPECT_EQ(c.loginCgiHost, "cgi.example.net:8080");
    EXPECT_EQ(c.blogHost, "blog.example.net");
    EXPECT_EQ(c.versionPost.uin, "10001");
    EXPECT_EQ(c.versionPost.blogId, "1196322113");
    EXPECT_EQ(c.mapPost.blogId, "1196322114");
    EXPECT_EQ(c.petPost.uin, "10001");
    EXPECT_EQ(c.petPost.blogId, "1196322115");
    EXPECT_EQ(c.skillPost.uin, "10001");
    EXPECT_EQ(c.skillPost.blogId, "1196322116");
    // Its line has blanks before the key, a tab after the equals sign and a comment behind the
    // value; none of these may end up in the host.
    EXPECT_EQ(c.resourceHost, "res.example.net");
    EXPECT_EQ(c.zoneAddress, "192.0.2.10");
    EXPECT_EQ(c.zonePort, 443); // default
    EXPECT_EQ(c.zoneHostName, "zone.example.net");
    // The file has no key for the work directory, so it stays empty here; it is an option of the
    // command line.
    EXPECT_TRUE(c.workDir.empty());
}

TEST_F(ConfigFileTest, AcceptsPortBomCrLfAndBracketedHosts)
{
    // The byte order mark stands directly before the first line's comment sign, and only the added
    // line ends with CR LF, so a file with mixed line ends is covered too.
    std::string text = "\xEF\xBB\xBF" + kGoodFile + "zonePort = 8443\r\n";
    // 15 is the length of "res.example.net". The brackets keep the colons of the IPv6 address
    // apart from the one before port 81.
    text.replace(text.find("res.example.net"), 15, "[2001:db8::1]:81");
    const ConfigResult result = parseConfigText(text, QStringLiteral("a.conf"));
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    EXPECT_EQ(result.config.zonePort, 8443);
    EXPECT_EQ(result.config.resourceHost, "[2001:db8::1]:81");
}

TEST_F(ConfigFileTest, RefusesBadFilesNamingFileLineAndKey)
{
    struct Row {
        std::string extra; // appended as line 18
        // The text expected in quotes in the message. A line without an equals sign is quoted
        // whole, and a line with nothing before the sign gives an empty pair of quotes.
        std::string key;
    };
    // The port rows sit around the range 1 to 65535: 0 and 65536 are just outside, and the
    // twenty-digit number does not fit into 64 bits, so it must be refused and not wrap round.
    // Signs, inner blanks and hexadecimal are refused as well. The host rows show that a scheme, a
    // path, a blank or a port above 65535 is not part of a host.
    const std::vector<Row> rows = {
        {"zonPort = 443", "zonPort"},
        {"zonePort 443", "zonePort 443"},
        {"= 443", ""},
        {"zonePort = 0", "zonePort"},
        {"zonePort = 65536", "zonePort"},
        {"zonePort = 99999999999999999999", "zonePort"},
        {"zonePort = -1", "zonePort"},
        {"zonePort = 44 3", "zonePort"},
        {"zonePort = 0x1BB", "zonePort"},
        {"zonePort =", "zonePort"},
        {"zoneAddress = 192.0.2.11", "zoneAddress"}, // given twice
        {"signInHost = http://signin.example.net", "signInHost"},
        {"gameWebHost = game.example.net/path", "gameWebHost"},
        {"blogHost = blog example net", "blogHost"},
        {"loginCgiHost = cgi.example.net:70000", "loginCgiHost"},
        {"mapPost.blogid = 1&uin=2", "mapPost.blogid"},
        {"versionPost.title = x", "versionPost.title"},
    };
    for (const Row& row : rows) {
        std::string text = kGoodFile;
        // Re-giving a key that the good file has would be a duplicate; drop it first.
        const auto keyEnd = row.extra.find(" =");
        // Without " =" in the row, find gives npos and substr takes the whole row, which matches
        // none of the keys below.
        const std::string key = row.extra.substr(0, keyEnd);
        // zoneAddress is missing from this list on purpose: in its row, the second giving of the
        // key is the error wanted.
        if (key == "signInHost" || key == "gameWebHost" || key == "blogHost" || key == "loginCgiHost" ||
            key == "mapPost.blogid") {
            const auto at = text.find(key);
            // Removes the line together with its line break: the break's position plus one, minus
            // the start, is the length.
            text.erase(at, text.find('\n', at) + 1 - at);
            text.insert(at, "# moved\n");
        }
        const QString path = write(text + row.extra + "\n");
        const ConfigResult result = loadConfigFile(path);
        const std::string message = result.error.toStdString();
        ASSERT_FALSE(message.empty()) << row.extra;
        EXPECT_NE(message.find(path.toStdString() + ":18:"), std::string::npos) << message;
        EXPECT_NE(message.find("\"" + row.key + "\""), std::string::npos) << message;
        EXPECT_TRUE(result.config.zoneAddress.empty()) << "nothing half-configured: " << message;
    }
}

TEST_F(ConfigFileTest, RefusesMalformedZoneAddresses)
{
    // Only four decimal numbers from 0 to 255 with single dots between them pass. "010" is refused
    // for its leading zero, which some readers take as octal, and host names, IPv6 and an added
    // port are refused as well.
    const std::vector<std::string> addresses = {
        "192.0.2",  "192.0.2.10.1", "192.0.2.256", "192.0.2.010",        "192.0.2.-1",
        "192.0.2.", ".192.0.2.10",  "192.0.2.1x",  "192..2.10",          "localhost",
        "::1",      "1.2.3.4:443",  "19 2.0.2.10", "\xEF\xBC\x91.2.3.4", // full-width digit
    };
    for (const std::string& address : addresses) {
        std::string text = kGoodFile;
        text.replace(text.find("192.0.2.10"), 10, address);
        const ConfigResult result = parseConfigText(text, QStringLiteral("zone.conf"));
        const std::string message = result.error.toStdString();
        EXPECT_NE(message.find("zone.conf:16:"), std::string::npos) << address << ": " << message;
        EXPECT_NE(message.find("\"zoneAddress\""), std::string::npos) << message;
    }
    // Both ends of the range are valid in every place, so a check that is too strict fails here.
    for (const std::string address : {"0.0.0.0", "255.255.255.255", "10.0.0.1"}) {
        std::string text = kGoodFile;
        text.replace(text.find("192.0.2.10"), 10, address);
        EXPECT_TRUE(parseConfigText(text, QStringLiteral("zone.conf")).error.isEmpty()) << address;
    }
}

TEST_F(ConfigFileTest, RefusesMissingKeysAndUnreadableFiles)
{
    std::string text = kGoodFile;
    const auto at = text.find("zoneHostName");
    // Erases to the end of the text. A missing key has no line, so the message names only the file
    // and the key.
    text.erase(at);
    const ConfigResult missing = parseConfigText(text, QStringLiteral("short.conf"));
    EXPECT_EQ(missing.error.toStdString(), "short.conf: key \"zoneHostName\" is missing");

    // With nothing in the text, the error names signInHost, the first key of the good file.
    const ConfigResult empty = parseConfigText("", QStringLiteral("empty.conf"));
    EXPECT_NE(empty.error.toStdString().find("empty.conf: key \"signInHost\" is missing"), std::string::npos);

    const QString absent = m_dir.filePath(QStringLiteral("absent.conf"));
    const ConfigResult unreadable = loadConfigFile(absent);
    EXPECT_NE(unreadable.error.toStdString().find(absent.toStdString() + ": cannot be read"), std::string::npos)
        << unreadable.error.toStdString();

    // A path that exists but is a directory must give an error as well, not an empty
    // configuration.
    const ConfigResult directory = loadConfigFile(m_dir.path());
    EXPECT_FALSE(directory.error.isEmpty());

    // 2 << 20 is 2097152 bytes, all of it one comment line, so the size is the reason looked for
    // and not a syntax error.
    const ConfigResult huge = loadConfigFile(write(std::string(2 << 20, '#')));
    EXPECT_NE(huge.error.toStdString().find("too large"), std::string::npos) << huge.error.toStdString();
}

TEST(CommandLine, OptionsAndDefaults)
{
    const QString defaultDir = QDir(QDir::homePath()).filePath(QStringLiteral("Tavrel"));

    // The first argument is the program's name and is not read as an option.
    const CommandLineResult none = parseCommandLine({QStringLiteral("tavrel")});
    EXPECT_TRUE(none.error.isEmpty());
    EXPECT_TRUE(none.options.useBuiltInWorld);
    EXPECT_TRUE(none.options.configFile.isEmpty());
    EXPECT_EQ(none.options.workDir, defaultDir);
    EXPECT_FALSE(none.options.showHelp);

    // One option has its value as the next argument and the other behind an equals sign; both
    // forms must work. Naming a file also turns the built-in world off.
    const CommandLineResult both =
        parseCommandLine({QStringLiteral("tavrel"), QStringLiteral("--config"), QStringLiteral("/etc/tavrel.conf"),
                          QStringLiteral("--work-dir=/tmp/tavrel-work")});
    EXPECT_TRUE(both.error.isEmpty());
    EXPECT_FALSE(both.options.useBuiltInWorld);
    EXPECT_EQ(both.options.configFile, QStringLiteral("/etc/tavrel.conf"));
    EXPECT_EQ(both.options.workDir, QStringLiteral("/tmp/tavrel-work"));

    // A relative directory is resolved against the current one during parsing, so changing
    // directory later does not move it.
    const CommandLineResult relative =
        parseCommandLine({QStringLiteral("tavrel"), QStringLiteral("--work-dir"), QStringLiteral("work")});
    EXPECT_EQ(relative.options.workDir, QDir::current().filePath(QStringLiteral("work")));

    // Asking for help is no error; the caller has to look at showHelp itself.
    const CommandLineResult help = parseCommandLine({QStringLiteral("tavrel"), QStringLiteral("--help")});
    EXPECT_TRUE(help.error.isEmpty());
    EXPECT_TRUE(help.options.showHelp);
    EXPECT_TRUE(commandLineHelp(QStringLiteral("tavrel")).contains(QStringLiteral("--work-dir DIR")));
}

TEST(CommandLine, RoutinesForTheSystemsScheduler)
{
    // Without any --account the list stays empty, and that is accepted.
    const CommandLineResult all = parseCommandLine({QStringLiteral("tavrel"), QStringLiteral("--routine")});
    EXPECT_TRUE(all.error.isEmpty());
    EXPECT_TRUE(all.options.routine);
    EXPECT_TRUE(all.options.routineAccounts.empty());
    EXPECT_FALSE(all.options.exitWhenDone);

    const CommandLineResult some = parseCommandLine(
        {QStringLiteral("tavrel"), QStringLiteral("--routine"), QStringLiteral("--account"), QStringLiteral("10001"),
         QStringLiteral("--account=10004"), QStringLiteral("--account=10001"), QStringLiteral("--exit-when-done")});
    EXPECT_TRUE(some.error.isEmpty()) << some.error.toStdString();
    // 10001 was given twice and is kept once, at its first place, so the order of the command line
    // is preserved.
    EXPECT_EQ(some.options.routineAccounts, (std::vector<std::string>{"10001", "10004"}));
    EXPECT_TRUE(some.options.exitWhenDone);
    EXPECT_TRUE(commandLineHelp(QStringLiteral("tavrel")).contains(QStringLiteral("--exit-when-done")));
}

TEST(CommandLine, RefusesBadArguments)
{
    // Covers a value that is absent or empty, an option given twice in its two forms, and unknown
    // words. "--configfile" must not pass as "--config" with something attached, and "10001;rm"
    // fails because it is not only digits.
    const std::vector<QStringList> bad = {
        {QStringLiteral("tavrel"), QStringLiteral("--config")},
        {QStringLiteral("tavrel"), QStringLiteral("--config=")},
        {QStringLiteral("tavrel"), QStringLiteral("--work-dir")},
        {QStringLiteral("tavrel"), QStringLiteral("--work-dir=")},
        {QStringLiteral("tavrel"), QStringLiteral("--config"), QStringLiteral("a"), QStringLiteral("--config=b")},
        {QStringLiteral("tavrel"), QStringLiteral("--verbose")},
        {QStringLiteral("tavrel"), QStringLiteral("extra")},
        {QStringLiteral("tavrel"), QStringLiteral("--configfile")},
        // The routine's options: an account is a number, and both go with --routine.
        {QStringLiteral("tavrel"), QStringLiteral("--routine"), QStringLiteral("--account")},
        {QStringLiteral("tavrel"), QStringLiteral("--routine"), QStringLiteral("--account=10001;rm")},
        {QStringLiteral("tavrel"), QStringLiteral("--account"), QStringLiteral("10001")},
        {QStringLiteral("tavrel"), QStringLiteral("--exit-when-done")},
    };
    for (const QStringList& arguments : bad) {
        const CommandLineResult result = parseCommandLine(arguments);
        EXPECT_FALSE(result.error.isEmpty()) << arguments.join(QLatin1Char(' ')).toStdString();
        // A refused command line leaves the default in place, even in the row where "--config a"
        // was fine and only the second one failed.
        EXPECT_TRUE(result.options.useBuiltInWorld);
    }
}

} // namespace
} // namespace tavrel
