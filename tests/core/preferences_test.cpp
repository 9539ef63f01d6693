#include "core/preferences.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavrel {
namespace {

class PreferencesTest : public ::testing::Test {
protected:
    QByteArray file() const
    {
        QFile f(Preferences::filePath(tmp.path()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    void write(const QByteArray& bytes)
    {
        QFile f(Preferences::filePath(tmp.path()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir tmp;
};

TEST_F(PreferencesTest, DefaultsWithoutAFileAndNoFileUntilSomethingChanges)
{
    Preferences preferences(tmp.path());
    EXPECT_TRUE(preferences.notificationsOn());
    EXPECT_FALSE(preferences.minimizeToTray());
    EXPECT_EQ(file(), QByteArray("<missing>"));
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
        Preferences reader(tmp.path());
        EXPECT_FALSE(reader.notificationsOn());
        EXPECT_TRUE(reader.minimizeToTray());
    }
    Preferences preferences(tmp.path());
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
    EXPECT_EQ(Preferences(tmp.path()).goals(), GoalSettings{.endProgram = true});
}

TEST_F(PreferencesTest, EachAccountKeepsItsOwnGoalsAndStartsFromTheSharedOnes)
{
    const GoalSettings shared{.countOn = true, .count = 50};
    const GoalSettings own{.levelOn = true, .level = 60};
    Preferences(tmp.path()).setGoals(shared);
    Preferences(tmp.path()).setGoals(own, "10001");
    const Preferences reread(tmp.path());
    EXPECT_EQ(reread.goals("10001"), own);
    EXPECT_EQ(reread.goals("10002"), shared) << "never saved: the rules kept before";
    EXPECT_EQ(reread.goals(), shared);
    // A name that is no account number never makes a section of its own.
    Preferences(tmp.path()).setGoals(GoalSettings{.endProgram = true}, "../x");
    EXPECT_EQ(Preferences(tmp.path()).goals(), GoalSettings{.endProgram = true});
}

TEST_F(PreferencesTest, TheSignedInAccountsAreKeptAsNumbersOnly)
{
    {
        Preferences preferences(tmp.path());
        EXPECT_TRUE(preferences.signInAtStart());
        EXPECT_TRUE(preferences.signedInAccounts().empty());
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

} // namespace
} // namespace tavrel
