/*
 * Loads the map, pet and skill name tables from three blog posts and checks the tables, the
 * addresses asked for and the cache file. Each table lies between markers in its post; the skill
 * table is hex text as well and is also handed to the clipboard callback. The pet names are cached
 * in the work directory, and a filled cache saves the request for that post.
 */
#include "login/remotedata.h"
#include "support/virtualclock.h"

#include "core/gbk.h"
#include "fakewebclient.h"
#include "protocol/codec.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrel {
namespace {

const std::string kBlog = "http://blog.example.com/cgi-bin/blognew/blog_output_data?uin=777&blogid=";

// A missing file gives a text of its own, so that it cannot be mistaken for an empty one.
std::string readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return "<missing>";
    }
    return file.readAll().toStdString();
}

class RemoteDataTest : public ::testing::Test {
protected:
    RemoteDataTest() : remote(config, names, clock, web, [this](const std::string& text) { clipboard.push_back(text); })
    {
        config.blogHost = "blog.example.com";
        config.mapPost = {"777", "2"};
        config.petPost = {"777", "3"};
        config.skillPost = {"777", "4"};
        config.workDir = dir.path().toStdString();
        // The table ends at the second marker; the text between the second and the third must not
        // get into it.
        web.bodies[kBlog + "2"] = gbk("<div>【地图】=13-王国城堡-=57-宠物医院-【地图】旧【地图】</div>");
        web.bodies[kBlog + "3"] = gbk("x【宠】[1小火龙][7水精灵]【宠】y");
        web.bodies[kBlog + "4"] =
            "<p>PFHWAPFHWAPFWHAFHAPFH" + codec::bytesToHex(gbk("0001-撞击=0A0B-水枪=")) + "LKXYNBWDL</p>";
    }

    QString cacheFile() const { return dir.filePath(QStringLiteral("xinxi_cw.dll")); }
    void run() { QCoro::waitFor(remote.remoteDataWorker()); }

    QTemporaryDir dir;
    Config config;
    NameTables names;
    test::VirtualClock clock;
    test::FakeWebClient web;
    std::vector<std::string> clipboard;
    RemoteData remote;
};

TEST_F(RemoteDataTest, FetchesTheThreeTablesAndCachesThePetNames)
{
    run();
    EXPECT_EQ(web.requested, (std::vector<std::string>{kBlog + "2", kBlog + "3", kBlog + "4"}));
    EXPECT_EQ(names.mapNames(), gbk("=13-王国城堡-=57-宠物医院-"));
    EXPECT_EQ(names.petNames(), gbk("[1小火龙][7水精灵]"));
    EXPECT_EQ(names.skillNames(), gbk("0001-撞击=0A0B-水枪="));
    EXPECT_EQ(clipboard, std::vector<std::string>{names.skillNames()});
    EXPECT_EQ(readFile(cacheFile()), codec::bytesToHex(gbk("[1小火龙][7水精灵]")));
    EXPECT_EQ(codec::textBetweenFrom(names.petNames(), "[7", "]"), gbk("水精灵"));
}

TEST_F(RemoteDataTest, ACachedTableIsUsedWithoutFetchingThePetPost)
{
    {
        QFile file(cacheFile());
        // The file is closed at the end of this block, which puts its content on disk before the
        // worker looks for it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(codec::bytesToHex(gbk("[3缓存]"))));
    }
    run();
    EXPECT_EQ(web.requested, (std::vector<std::string>{kBlog + "2", kBlog + "4"}));
    EXPECT_EQ(names.petNames(), gbk("[3缓存]"));
}

TEST_F(RemoteDataTest, APetPostWithoutItsSecondMarkerWritesAnEmptyCache)
{
    web.bodies[kBlog + "3"] = gbk("【宠】[1小火龙]");
    run();
    EXPECT_EQ(names.petNames(), "");
    // The cache file exists but is empty, and an empty cache does not count as one, so a failed
    // fetch does not block later ones.
    EXPECT_EQ(readFile(cacheFile()), "");
    // The next run fetches again.
    web.bodies[kBlog + "3"] = gbk("【宠】[1小火龙]【宠】");
    web.requested.clear();
    run();
    EXPECT_EQ(web.requested, (std::vector<std::string>{kBlog + "2", kBlog + "3", kBlog + "4"}));
    EXPECT_EQ(names.petNames(), gbk("[1小火龙]"));
}

TEST_F(RemoteDataTest, UnreachablePostsLeaveEmptyTables)
{
    web.bodies.clear();
    // The cache can be neither read nor written here, and the run still has to finish, with the
    // clipboard callback called once with empty text.
    config.workDir = dir.filePath(QStringLiteral("missing/dir")).toStdString(); // not writable
    run();
    EXPECT_EQ(names.mapNames(), "");
    EXPECT_EQ(names.petNames(), "");
    EXPECT_EQ(names.skillNames(), "");
    EXPECT_EQ(clipboard, std::vector<std::string>{""});
}

} // namespace
} // namespace tavrel
