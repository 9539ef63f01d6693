/*
 * Checks how the show-players setting is loaded from and saved to its one small file, using a
 * fresh temporary directory for each test. Loading returns the file's raw text and writes the
 * default "1" when there is none, and a separate function decides whether that text means on.
 */
#include "app/settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavrel {
namespace {

class Settings : public ::testing::Test {
protected:
    QString dir() const { return tmp.path(); }
    QByteArray file() const
    {
        // The marker keeps a file that can't be opened distinct from an empty one.
        QFile f(settingsFilePath(dir()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    void write(const QByteArray& bytes)
    {
        // Opening for writing only truncates the file, and the destructor closes it before the
        // test reads it back.
        QFile f(settingsFilePath(dir()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir tmp;
};

TEST_F(Settings, MissingOrEmptyFileBecomesOneAndIsWrittenWithoutLineEnd)
{
    EXPECT_EQ(loadSettings(dir()), "1");
    EXPECT_EQ(file(), QByteArray("1"));

    write("");
    EXPECT_EQ(loadSettings(dir()), "1");
    EXPECT_EQ(file(), QByteArray("1"));
}

TEST_F(Settings, AnyOtherContentIsKeptAsItIsAndLeftUntouched)
{
    for (const QByteArray& content : {QByteArray("0"), QByteArray("1\r\n"), QByteArray("yes"), QByteArray("1")}) {
        write(content);
        const std::string setting = loadSettings(dir());
        EXPECT_EQ(setting, content.toStdString());
        EXPECT_EQ(file(), content);
        // Only the exact text "1" counts as on; "1" with a line end is off.
        EXPECT_EQ(showPlayersOn(setting), content == "1") << content.toStdString();
    }
}

TEST_F(Settings, EachClickRewritesTheWholeFile)
{
    // Longer than the new value, so a write that didn't truncate would leave a tail.
    write("1\r\n garbage that is longer");
    ASSERT_TRUE(saveShowPlayersSetting(dir(), false));
    EXPECT_EQ(file(), QByteArray("0"));
    ASSERT_TRUE(saveShowPlayersSetting(dir(), true));
    EXPECT_EQ(file(), QByteArray("1"));
    // Nothing but the settings file is left behind.
    EXPECT_EQ(QDir(dir()).entryList(QDir::Files), QStringList{"PZ_wj.ini"});
}

TEST_F(Settings, MissingWorkDirectoryKeepsTheSettingInMemory)
{
    const QString missing = dir() + "/not/there";
    EXPECT_EQ(loadSettings(missing), "1");
    EXPECT_FALSE(saveShowPlayersSetting(missing, true));
    EXPECT_FALSE(QFile::exists(settingsFilePath(missing)));
}

} // namespace
} // namespace tavrel
