/*
 * Checks how the cookies of one account are stored under a work directory and read back. A test
 * either saves a jar or writes the JSON file by hand, then calls load() and looks at the cookies,
 * the returned note and what is left on disk. An empty note means that there was nothing to
 * report. Notes are GBK text, so expected fragments go through gbk() before the search.
 */
#include "core/gbk.h"
#include "web/cookieprofile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ctime>
#include <sys/stat.h>

namespace tavrel {
namespace {

// Seconds since the epoch, read once at start-up, plus 604800, so these cookies stay valid
// throughout a run.
const std::int64_t kNextWeek = static_cast<std::int64_t>(std::time(nullptr)) + 7 * 24 * 3600;

// The secure and httpOnly flags keep their defaults unless a test sets them. An expiry of 0 marks
// a cookie that ends with the browser.
BrowserCookie cookie(std::string domain, std::string name, std::string value, std::int64_t expiry)
{
    BrowserCookie made;
    made.domain = std::move(domain);
    made.path = "/";
    made.name = std::move(name);
    made.value = std::move(value);
    made.expiry = expiry;
    return made;
}

// The mask drops the file type bits, so the result compares directly with rights such as 0600. If
// stat fails, the zeroed struct gives 0, which matches no expected mode.
unsigned mode(const QString& path)
{
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777u;
}

// Every test gets its own temporary directory. It must be declared before the profile, because
// members are initialised in this order and the profile is built from its path.
class CookieProfileTest : public ::testing::Test {
protected:
    QTemporaryDir work;
    CookieProfile profile = *CookieProfile::of(work.path(), "10001");
};

TEST_F(CookieProfileTest, KeepsTheLastingCookiesExactlyAndPrivately)
{
    CookieJar jar;
    BrowserCookie remembered = cookie("signin.example", "remember", "r-secret", kNextWeek);
    remembered.httpOnly = true;
    BrowserCookie shared = cookie(".example", "pref", "p", kNextWeek);
    // Each flag is set on a different cookie, so a lost or swapped flag shows in the comparison
    // below.
    shared.secure = true;
    ASSERT_TRUE(jar.setCookie(remembered));
    ASSERT_TRUE(jar.setCookie(shared));
    ASSERT_TRUE(jar.setCookie(cookie("signin.example", "session", "s-secret", 0))); // ends with the browser

    EXPECT_EQ(profile.save(jar), "");
    EXPECT_EQ(profile.directory(), work.path() + "/accounts/10001/browser");
    EXPECT_EQ(mode(profile.directory()), 0700u);
    EXPECT_EQ(mode(profile.filePath()), 0600u);

    const CookieProfile::Loaded loaded = profile.load();
    EXPECT_EQ(loaded.note, "");
    // Three cookies went in, but the one with expiry 0 is not kept.
    ASSERT_EQ(loaded.cookies.size(), 2u);
    for (const BrowserCookie& kept : loaded.cookies) {
        // Matching by name keeps the test independent of the order in which cookies are loaded.
        const BrowserCookie& wanted = kept.name == "remember" ? remembered : shared;
        EXPECT_EQ(kept.domain, wanted.domain);
        EXPECT_EQ(kept.path, wanted.path);
        EXPECT_EQ(kept.value, wanted.value);
        EXPECT_EQ(kept.secure, wanted.secure);
        EXPECT_EQ(kept.httpOnly, wanted.httpOnly);
        EXPECT_EQ(kept.expiry, wanted.expiry);
    }
}

TEST_F(CookieProfileTest, AProfileOthersCanReadIsTightenedAndSaidSoWithoutItsValues)
{
    CookieJar jar;
    ASSERT_TRUE(jar.setCookie(cookie("signin.example", "remember", "r-secret", kNextWeek)));
    ASSERT_EQ(profile.save(jar), "");
    // Loosens both modes after the save: 0755 lets others list the directory and 0644 lets them
    // read the file. load() must still return the cookie while it restores 0700 and 0600.
    ASSERT_EQ(::chmod(QFile::encodeName(profile.directory()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(profile.filePath()).constData(), 0644), 0);

    const CookieProfile::Loaded loaded = profile.load();
    EXPECT_EQ(loaded.cookies.size(), 1u);
    EXPECT_NE(loaded.note.find(gbk("已改为仅本用户可用")), std::string::npos);
    EXPECT_EQ(loaded.note.find("r-secret"), std::string::npos);
    EXPECT_EQ(mode(profile.directory()), 0700u);
    EXPECT_EQ(mode(profile.filePath()), 0600u);
}

TEST_F(CookieProfileTest, ADamagedProfileIsSetAsideAndNothingIsLoaded)
{
    // Text that is not JSON, another format number, a cookie with missing fields and one with an
    // empty domain. The last three are well-formed JSON, so parsing alone does not reject them.
    const std::vector<QByteArray> damaged = {
        "{not json",
        R"({"format":2,"cookies":[]})",
        R"({"format":1,"cookies":[{"domain":"a","path":"/","name":"n","value":"v"}]})", // no flags
        R"({"format":1,"cookies":[{"domain":"","path":"/","name":"n","value":"v","secure":false,"httpOnly":false,"expiry":1}]})",
    };
    for (const QByteArray& text : damaged) {
        SCOPED_TRACE(text.toStdString());
        QDir().mkpath(profile.directory());
        QFile file(profile.filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();

        const CookieProfile::Loaded loaded = profile.load();
        EXPECT_TRUE(loaded.cookies.empty());
        EXPECT_NE(loaded.note.find(gbk("已损坏")), std::string::npos);
        // The damaged file no longer has the profile's name, but its content survives under
        // another one.
        EXPECT_FALSE(profile.exists());
        const QStringList aside = QDir(profile.directory()).entryList({"cookies.json.damaged-*"});
        ASSERT_FALSE(aside.isEmpty());
        // Cleared so that the next round cannot pass on a file set aside in this one.
        for (const QString& name : aside) {
            QFile::remove(profile.directory() + "/" + name);
        }
    }
}

TEST_F(CookieProfileTest, AnExpiredCookieIsNotLoaded)
{
    QDir().mkpath(profile.directory());
    QFile file(profile.filePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Expiry 1000 lies in 1970. The entry is otherwise complete, so only its age keeps it out, and
    // the file stays in place.
    file.write(R"({"format":1,"cookies":[{"domain":"a","path":"/","name":"old","value":"v","secure":false,)"
               R"("httpOnly":false,"expiry":1000}]})");
    file.close();
    const CookieProfile::Loaded loaded = profile.load();
    EXPECT_TRUE(loaded.cookies.empty());
    EXPECT_EQ(loaded.note.find(gbk("已损坏")), std::string::npos) << "an old cookie is no damage";
    EXPECT_TRUE(profile.exists());
}

TEST_F(CookieProfileTest, ADirectoryThatCannotBeWrittenIsSaidSo)
{
    if (::geteuid() == 0) {
        // Root writes through any permission: a file where the directory must be stands in.
        QFile blocker(work.path() + "/accounts");
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    } else {
        // Mode 0500 allows listing and entering but not creating, so the account's directory
        // cannot be made here.
        QDir().mkpath(work.path() + "/accounts");
        ::chmod(QFile::encodeName(work.path() + "/accounts").constData(), 0500);
    }
    CookieJar jar;
    ASSERT_TRUE(jar.setCookie(cookie("signin.example", "remember", "r-secret", kNextWeek)));
    const std::string note = profile.save(jar);
    EXPECT_NE(note.find(gbk("无法保存账号 10001 的登录资料")), std::string::npos) << gbkToUtf8(note);
    EXPECT_EQ(note.find("r-secret"), std::string::npos);
    EXPECT_TRUE(profile.load().cookies.empty());
}

TEST_F(CookieProfileTest, OnlyAnAccountNumberNamesAProfileAndRemoveTakesItAll)
{
    // The number becomes a directory name: with ../10001 or 10001/../.. the path would leave the
    // accounts directory.
    for (const char* bad : {"", "../10001", "10001/../..", "abc", "1 2"}) {
        EXPECT_FALSE(CookieProfile::of(work.path(), bad).has_value()) << bad;
    }
    EXPECT_FALSE(CookieProfile::of(QString(), "10001").has_value());

    CookieJar jar;
    ASSERT_TRUE(jar.setCookie(cookie("signin.example", "remember", "r", kNextWeek)));
    ASSERT_EQ(profile.save(jar), "");
    EXPECT_TRUE(profile.exists());
    EXPECT_EQ(profile.remove(), "");
    // The whole account directory is gone, not just the browser directory inside it.
    EXPECT_FALSE(QFileInfo::exists(work.path() + "/accounts/10001"));
    EXPECT_EQ(profile.remove(), "") << "nothing left to remove";
}

} // namespace
} // namespace tavrel
