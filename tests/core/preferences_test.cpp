/*
 * Checks the settings store kept in tavrel.ini inside a work directory. Setters write the file
 * straight away and a new Preferences on the same directory reads it back, so the tests often save
 * through one object and read through another, sometimes a temporary. Tests of hand-edited input
 * put raw bytes into the file first and then open it. Values that cannot be read fall back to
 * defaults or are left out, and the file is kept readable and writable by its user alone.
 */
#include "core/gbk.h"
#include "core/preferences.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace tavrel {
namespace {

class PreferencesTest : public ::testing::Test {
protected:
    // Gives a marker when the file cannot be opened, so that a test expecting an empty file does
    // not pass when there is none.
    QByteArray file() const
    {
        QFile f(Preferences::filePath(tmp.path()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QFileDevice::Permissions permissions() const
    {
        // The user, group and other bits only: the owner's "as the user" bits repeat the user's.
        return QFile::permissions(Preferences::filePath(tmp.path())) &
               (QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser | QFileDevice::ReadGroup |
                QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther |
                QFileDevice::ExeOther);
    }
    static constexpr QFileDevice::Permissions kPrivate = QFileDevice::ReadUser | QFileDevice::WriteUser;
    static constexpr QFileDevice::Permissions kShared =
        QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther;

    // Replaces the whole file, since WriteOnly truncates. The bytes are flushed when f goes out of
    // scope, before a test opens the file through Preferences. A failed ASSERT leaves only this
    // helper, not the calling test.
    void write(const QByteArray& bytes)
    {
        QFile f(Preferences::filePath(tmp.path()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir tmp;
};

TEST_F(PreferencesTest, DefaultsWithoutAFileWhichIsMadeEmptyAndPrivate)
{
    Preferences preferences(tmp.path());
    EXPECT_TRUE(preferences.notificationsOn());
    EXPECT_FALSE(preferences.minimizeToTray());
    EXPECT_EQ(preferences.notificationChannels(), NotificationSettings{});
    EXPECT_EQ(file(), QByteArray());
    EXPECT_EQ(permissions(), kPrivate);
    EXPECT_EQ(Preferences::filePath(tmp.path()), tmp.path() + "/tavrel.ini");
}

TEST_F(PreferencesTest, EachChangeIsOnDiskAtOnceAndReadBack)
{
    {
        Preferences preferences(tmp.path());
        preferences.setNotificationsOn(false);
        preferences.setMinimizeToTray(true);
        // Written before the object goes: the program ends without destructors.
        EXPECT_EQ(file(), QByteArray("[desktop]\nminimizeToTray=true\nnotifications=false\n"));
        // Opened while the first object still lives, so these values come from what the setters
        // have already put on disk.
        Preferences reader(tmp.path());
        EXPECT_FALSE(reader.notificationsOn());
        EXPECT_TRUE(reader.minimizeToTray());
    }
    Preferences preferences(tmp.path());
    // Setting one flag must carry the other through: minimizeToTray was set by an earlier object
    // and is still true after this write.
    preferences.setNotificationsOn(true);
    EXPECT_TRUE(Preferences(tmp.path()).notificationsOn());
    EXPECT_TRUE(Preferences(tmp.path()).minimizeToTray());
}

TEST_F(PreferencesTest, OnlyTheWordsTheProgramWritesCountAnythingElseIsTheDefault)
{
    struct Case {
        const char* value;
        bool notifications; // default on
        bool minimize;      // default off
    };
    // Both flags get the same text but differ in their default, which exposes a value that is not
    // understood: "1" gives true for notifications and false for minimizing, while a recognised
    // word gives the same for both. " TRUE " counts because surrounding spaces and letter case
    // make no difference.
    for (const Case& c : {Case{"true", true, true}, Case{"false", false, false}, Case{" TRUE ", true, true},
                          Case{"1", true, false}, Case{"yes", true, false}, Case{"", true, false}}) {
        SCOPED_TRACE(c.value);
        write(QByteArray("[desktop]\nnotifications=") + c.value + "\nminimizeToTray=" + c.value + "\n");
        Preferences preferences(tmp.path());
        EXPECT_EQ(preferences.notificationsOn(), c.notifications);
        EXPECT_EQ(preferences.minimizeToTray(), c.minimize);
    }
}

TEST_F(PreferencesTest, AHandEditedFileReadsAsItIsKeptWhenAnotherValueChanges)
{
    // Keys written as a path outside their section, as a hand may write them: the file is read the
    // way it is written back, so changing one flag never turns another one on or off.
    struct Case {
        const char* file;
        bool minimize;
    };
    // Three ways to write the same key: as a path before any section, as a path under General, and
    // as a path followed by the real section. In the last case the value in the section wins, so
    // the flag is false both before and after the write.
    for (const Case& c : {Case{"desktop/minimizeToTray=true\n", true},
                          Case{"[General]\ndesktop/minimizeToTray=true\n[goals]\nlevel=5\n", true},
                          Case{"desktop/minimizeToTray=true\n[desktop]\nminimizeToTray=false\n", false}}) {
        SCOPED_TRACE(c.file);
        write(c.file);
        {
            Preferences preferences(tmp.path());
            EXPECT_EQ(preferences.minimizeToTray(), c.minimize);
            preferences.setNotificationsOn(false);
        }
        Preferences again(tmp.path());
        EXPECT_EQ(again.minimizeToTray(), c.minimize);
        EXPECT_FALSE(again.notificationsOn());
    }
}

TEST_F(PreferencesTest, WithoutAWritableWorkDirectoryChangesLiveInMemory)
{
    // A plain file where a folder on the way should be.
    QFile blocker(tmp.path() + "/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Two work directories that cannot hold a file: the first has a plain file as its parent, the
    // second is a null path. Changes must be accepted in both cases and read back from the same
    // object.
    for (const QString& workDir : {blocker.fileName() + "/Tavrel", QString()}) {
        SCOPED_TRACE(workDir.toStdString());
        Preferences preferences(workDir);
        preferences.setMinimizeToTray(true);
        preferences.setNotificationsOn(false);
        EXPECT_TRUE(preferences.minimizeToTray());
        EXPECT_FALSE(preferences.notificationsOn());
    }
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"blocker"});
    EXPECT_FALSE(QFile::exists("tavrel.ini")); // nothing in the current directory either
}

TEST_F(PreferencesTest, GoalsAreKeptAndABadValueTurnsItsRuleOff)
{
    EXPECT_EQ(Preferences(tmp.path()).goals(), GoalSettings{});
    // Switches and values are kept independently: count stays 200 although its rule is off. Level
    // 100 is the highest one accepted, as 101 is refused below.
    const GoalSettings goals{.levelOn = true,
                             .level = 100,
                             .countOn = false,
                             .count = 200,
                             .elapsedOn = true,
                             .elapsedMinutes = 150,
                             .clockOn = true,
                             .clockMinute = 0, // midnight is a time like any other
                             .endProgram = true};
    Preferences(tmp.path()).setGoals(goals);
    EXPECT_EQ(Preferences(tmp.path()).goals(), goals);

    // Values edited into the file out of their range: their rules are off, the others stand.
    write("[goals]\nlevelOn=true\nlevel=101\ncountOn=true\ncount=0\nelapsedOn=true\nelapsedMinutes=x\n"
          "clockOn=true\nclockMinute=1440\nendProgram=true\n");
    // Comparing with an otherwise fresh GoalSettings shows that a bad value resets the number as
    // well as the switch: level 101 comes back as the default level with levelOn false. A
    // clockMinute of 1440 is one past the last minute of a day, as 23:59 is 1439.
    EXPECT_EQ(Preferences(tmp.path()).goals(), GoalSettings{.endProgram = true});
}

TEST_F(PreferencesTest, EachAccountKeepsItsOwnGoalsAndStartsFromTheSharedOnes)
{
    const GoalSettings shared{.countOn = true, .count = 50};
    const GoalSettings own{.levelOn = true, .level = 60};
    // Goals saved without an account are the shared ones. A read by account number looks for that
    // account's own set and falls back to the shared one if none was saved.
    Preferences(tmp.path()).setGoals(shared);
    Preferences(tmp.path()).setGoals(own, "10001");
    const Preferences reread(tmp.path());
    EXPECT_EQ(reread.goals("10001"), own);
    EXPECT_EQ(reread.goals("10002"), shared) << "never saved: the rules kept before";
    EXPECT_EQ(reread.goals(), shared);
    // A name that is no account number never makes a section of its own.
    Preferences(tmp.path()).setGoals(GoalSettings{.endProgram = true}, "../x");
    // A save under an unusable name lands in the shared goals, so endProgram has replaced the
    // count rule stored there before.
    EXPECT_EQ(Preferences(tmp.path()).goals(), GoalSettings{.endProgram = true});
}

TEST_F(PreferencesTest, TheSignedInAccountsAreKeptAsNumbersOnly)
{
    {
        Preferences preferences(tmp.path());
        EXPECT_TRUE(preferences.signInAtStart());
        EXPECT_TRUE(preferences.signedInAccounts().empty());
        // The second 10002 and the name that is no number are dropped. The order of first
        // appearance is kept, so 10002 stays ahead of 10001.
        preferences.setSignedInAccounts({"10002", "10001", "10002", "../x"});
        preferences.setSignInAtStart(false);
    }
    Preferences preferences(tmp.path());
    EXPECT_EQ(preferences.signedInAccounts(), (std::vector<std::string>{"10002", "10001"}));
    EXPECT_FALSE(preferences.signInAtStart());
    preferences.setSignedInAccounts({"10001"});
    EXPECT_EQ(Preferences(tmp.path()).signedInAccounts(), std::vector<std::string>{"10001"});
    preferences.setSignedInAccounts({});
    EXPECT_TRUE(Preferences(tmp.path()).signedInAccounts().empty());

    // Edited by hand: anything but an account number is left out.
    write("[accounts]\nsignedIn=10003, 1x, , 10004, 10003\n");
    EXPECT_EQ(Preferences(tmp.path()).signedInAccounts(), (std::vector<std::string>{"10003", "10004"}));
}

TEST_F(PreferencesTest, TheWeeklyScheduleIsKeptAsNumberedLines)
{
    // The first number holds the weekdays as bits: 31 is the five lowest and 96 the next two. The
    // second is the minute of the day, so 20 * 60 + 5 is written as 20:05.
    const std::vector<ScheduleEntry> entries{{31, 8 * 60, ""}, {96, 20 * 60 + 5, "10001"}};
    Preferences(tmp.path()).setSchedule({{1, 0, ""}, {2, 0, ""}, {4, 0, ""}});
    Preferences(tmp.path()).setSchedule(entries);
    EXPECT_EQ(file(), QByteArray("[schedule]\n1=\"days=31;time=08:00;account=\"\n"
                                 "2=\"days=96;time=20:05;account=10001\"\n"));
    const Preferences reread(tmp.path());
    EXPECT_EQ(reread.schedule(), entries);
    EXPECT_TRUE(reread.scheduleProblems().empty());
}

TEST_F(PreferencesTest, AScheduleLineThatCannotBeReadIsLeftOutAndReported)
{
    write("[schedule]\n"
          "1=\"days=31;time=08:00;account=\"\n"
          "2=days=31;time=08:00;account=10002\n" // unquoted: the semicolon begins a comment
          "3=\"days=31;time=25:00;account=\"\n"
          "4=\"days=1;time=08:00;account=10002\"\n"
          "10=\"days=64;time=07:00;account=\"\n"
          "x=\"days=64;time=09:00;account=\"\n");
    const Preferences preferences(tmp.path());
    EXPECT_EQ(preferences.schedule(), (std::vector<ScheduleEntry>{{31, 8 * 60, ""}, {64, 7 * 60, ""}}));
    std::vector<std::string> problems;
    for (const std::string& line : preferences.scheduleProblems()) {
        problems.push_back(gbkToUtf8(line));
    }
    EXPECT_EQ(problems,
              (std::vector<std::string>{"每周任务第 2 行无法读取，已忽略", "每周任务第 3 行无法读取，已忽略",
                                        "每周任务第 4 行与前面的时间重复，已忽略", "每周任务第 x 行无法读取，已忽略"}));
}

// Settings chosen to strain the file format: commas, semicolons, quotes, equals signs and a line
// break inside texts, GBK characters, an empty event list, and the outermost values 1440 and 0 for
// the two times. The telegram channel is off but filled in, so its fields must be kept whether or
// not it is on.
NotificationSettings everyFieldSet()
{
    NotificationSettings settings;
    settings.webhook = {.on = true,
                        .channel = {.address = "https://hooks.example.com/a,b?k=1;x",
                                    .bodyTemplate = gbk("{\"msg\":\"{event}：{text}\",\n \"at\":\"{time}\"}")},
                        .events = {NoticeEvent::RuleStop, NoticeEvent::DailySummary}};
    settings.telegram = {.on = false,
                         .channel = {.apiBase = "http://127.0.0.1:8081", .botToken = "123:AbC-d_e", .chatId = "-1001"},
                         .events = {}};
    settings.mail = {.on = true,
                     .channel = {.server = "smtp.example.com",
                                 .port = 465,
                                 .tls = MailChannel::Tls::Implicit,
                                 .user = "me",
                                 .password = gbk("p,a;s=s \"密码\""),
                                 .sender = "me@example.com",
                                 .recipients = {"a@example.com", "b@example.com"}},
                     .events = {NoticeEvent::SignInNeeded}};
    settings.connectionLostMinutes = 1440;
    settings.summaryMinute = 0;
    return settings;
}

TEST_F(PreferencesTest, TheNotificationChannelsAreKeptFieldByField)
{
    Preferences(tmp.path()).setNotificationChannels(NotificationSettings{});
    EXPECT_EQ(Preferences(tmp.path()).notificationChannels(), NotificationSettings{});
    const NotificationSettings settings = everyFieldSet();
    Preferences(tmp.path()).setNotificationChannels(settings);
    EXPECT_EQ(Preferences(tmp.path()).notificationChannels(), settings);
    EXPECT_TRUE(file().contains("[notifications]"));
    EXPECT_TRUE(file().contains("webhookEvents=\"rule-stop,daily-summary\"")) << file().toStdString();
    // Implicit is stored under the word tls; the word ssl is refused in the next test.
    EXPECT_TRUE(file().contains("mailTls=tls"));

    // A text emptied by the player stays empty, whatever its default.
    NotificationSettings emptied = settings;
    emptied.telegram.channel.apiBase.clear();
    emptied.webhook.channel.bodyTemplate.clear();
    // A key that is absent reads as its default, so an emptied text has to be stored as an empty
    // value.
    Preferences(tmp.path()).setNotificationChannels(emptied);
    EXPECT_EQ(Preferences(tmp.path()).notificationChannels(), emptied);

    for (const auto tls : {MailChannel::Tls::StartTls, MailChannel::Tls::None}) {
        NotificationSettings other = settings;
        other.mail.channel.tls = tls;
        other.mail.channel.recipients = {"c@example.com"};
        Preferences(tmp.path()).setNotificationChannels(other);
        EXPECT_EQ(Preferences(tmp.path()).notificationChannels(), other);
    }
}

TEST_F(PreferencesTest, ANotificationValueThatCannotBeReadIsTheDefault)
{
    const NotificationSettings defaults;
    struct Case {
        const char* line;
        NotificationSettings expected;
    };
    // Event lists are read item by item: bogus is dropped, the two names around it stay, and the
    // space is ignored. An empty value means no events, whatever the default is.
    NotificationSettings someEvents;
    someEvents.webhook.events = {NoticeEvent::RoutineDone, NoticeEvent::ServerSilent};
    NotificationSettings noEvents;
    noEvents.mail.events = {};
    NotificationSettings handList;
    handList.mail.channel.recipients = {"a@example.com", "b@example.com"};
    // The numbers probe the edges: 1441 minutes is refused where 1440 was kept above, and 65536 is
    // one more than a 16-bit port can hold.
    for (const Case& c : {
             Case{"webhookOn=yes", defaults},
             Case{"mailPort=0", defaults},
             Case{"mailPort=65536", defaults},
             Case{"mailPort=smtp", defaults},
             Case{"mailTls=ssl", defaults},
             Case{"connectionLostMinutes=0", defaults},
             Case{"connectionLostMinutes=1441", defaults},
             Case{"summaryMinute=1440", defaults},
             Case{"summaryMinute=-1", defaults},
             // Unquoted commas make a list, which no single text is.
             Case{"webhookTemplate={\"a\":1, \"b\":2}", defaults},
             Case{"webhookEvents=\"routine-done, bogus,server-silent\"", someEvents},
             Case{"mailEvents=", noEvents},
             Case{"mailRecipients=a@example.com, b@example.com", handList},
         }) {
        SCOPED_TRACE(c.line);
        write(QByteArray("[notifications]\n") + c.line + "\n");
        EXPECT_EQ(Preferences(tmp.path()).notificationChannels(), c.expected);
    }
}

TEST_F(PreferencesTest, TheFileIsTheUsersAloneAfterOpeningAndAfterEveryWrite)
{
    write("[desktop]\nnotifications=false\n");
    // Opens the file to group and others before Preferences sees it, so the private mode found
    // next must come from opening it.
    ASSERT_TRUE(QFile::setPermissions(Preferences::filePath(tmp.path()), kShared));
    Preferences preferences(tmp.path());
    EXPECT_EQ(permissions(), kPrivate) << "an existing file";
    EXPECT_FALSE(preferences.notificationsOn());

    // Even when something else opened the file up again between writes.
    const std::vector<std::function<void()>> writes{
        [&] { preferences.setNotificationChannels(everyFieldSet()); },
        [&] { preferences.setMinimizeToTray(true); },
        [&] { preferences.setGoals(GoalSettings{.endProgram = true}, "10001"); },
        [&] { preferences.setSignedInAccounts({"10001"}); },
        [&] {
            preferences.setSchedule({{31, 8 * 60, ""}});
        },
        [&] { preferences.setRoutine(Routine{}, "10001"); },
    };
    // The mode is loosened again before each write, so that one setter's tightening cannot cover
    // for another that leaves the mode alone.
    for (std::size_t i = 0; i < writes.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(QFile::setPermissions(Preferences::filePath(tmp.path()), kShared));
        writes[i]();
        EXPECT_EQ(permissions(), kPrivate);
    }
    // The channels were saved first and must have survived the five writes after them.
    EXPECT_EQ(Preferences(tmp.path()).notificationChannels(), everyFieldSet());
}

} // namespace
} // namespace tavrel
