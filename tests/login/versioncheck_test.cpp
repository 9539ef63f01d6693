/*
 * Runs the version check against a made-up blog post and records what it does to the label, the
 * messages, the browser and the program. A test builds the post, run() stores it in the fake web
 * client and waits for the verdict, and the callbacks note the opened addresses and the end.
 * Besides the outcome, the records keep how many messages had been shown at certain moments, which
 * is how the order of effects is tested.
 */
#include "login/versioncheck.h"
#include "support/virtualclock.h"

#include "core/gbk.h"
#include "fakewebclient.h"
#include "support/fakeoutput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrel {
namespace {

// Must agree with the blogHost and versionPost set in the fixture: uin=777 and blogid=1 match
// {"777", "1"}. Under any other address the check would not find the body stored by run().
const std::string kVersionPost = "http://blog.example.com/cgi-bin/blognew/blog_output_data?uin=777&blogid=1";

// Both arguments go in as they are, so versionMarkup must already be GBK and link brings its own
// quotes and the blank before "target=". That lets a test choose the quoting of the href.
std::string post(const std::string& versionMarkup, const std::string& link)
{
    return gbk("<p>") + versionMarkup + gbk("</p><p>下载地址[<a href=") + link + gbk("target=\"_blank\">点此</a>]</p>");
}

class VersionCheckTest : public ::testing::Test {
protected:
    VersionCheckTest()
        : check(
              config, "4.3", view, clock, web, output,
              [this](const std::string& address) {
                  opened.push_back(address);
                  labelWhenOpened = view.latestVersionLine.get();
              },
              [this] {
                  ++ended;
                  // The count taken at the end callback tells whether the message came first; the
                  // final count alone could not.
                  messagesBeforeEnd = output.messages.size();
              })
    {
        // These are set after check has been constructed, so the tests rely on it reading config
        // only when versionCheck() runs.
        config.blogHost = "blog.example.com";
        config.versionPost = {"777", "1"};
        // The label is written during the message only if the check did so before showing it.
        QObject::connect(view.latestVersionLine.notifier(), &Notifier::changed, [this] {
            labelWrites.push_back({view.latestVersionLine.get(), output.messages.size()});
        });
    }

    bool run(const std::string& body)
    {
        web.bodies[kVersionPost] = body;
        return QCoro::waitFor(check.versionCheck());
    }

    Config config;
    SignInView view;
    test::VirtualClock clock;
    test::FakeWebClient web;
    test::FakeOutput output;
    std::vector<std::string> opened;
    std::string labelWhenOpened;
    std::vector<std::pair<std::string, size_t>> labelWrites; // text, messages shown before
    int ended = 0;
    size_t messagesBeforeEnd = 0;
    // Declared last because its constructor is handed the members above, which must exist by then
    // and must outlive it.
    VersionCheck check;
};

TEST_F(VersionCheckTest, TheSameVersionShowsTheLatestLabelAndGoesOn)
{
    EXPECT_TRUE(run(post(gbk("版本[Vre：4.3]"), "\"http://dl.example.com/t.zip\" ")));
    EXPECT_EQ(view.latestVersionLine.get(), gbk("最新版本：4.3"));
    EXPECT_TRUE(output.messages.empty());
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(ended, 0);
    // With equal versions the link in the post is left alone, so the download address stays empty
    // although the post has one.
    EXPECT_EQ(check.downloadAddress(), "");
}

TEST_F(VersionCheckTest, AnotherVersionOpensTheDownloadAndEnds)
{
    EXPECT_FALSE(run(post(gbk("版本[Vre：4.4]"), "\"http://dl.example.com/t.zip\" ")));
    ASSERT_EQ(output.messages.size(), 1u);
    EXPECT_EQ(output.messages[0].text, gbk("版本已更新,是否下载最新版本"));
    EXPECT_EQ(output.messages[0].caption, gbk("信息："));
    // Double quotes go, the space before "target=" stays; the browser gets the address alone.
    EXPECT_EQ(check.downloadAddress(), "http://dl.example.com/t.zip ");
    EXPECT_EQ(opened, std::vector<std::string>{"http://dl.example.com/t.zip"});
    EXPECT_EQ(ended, 1);
    // One message had been shown when the end callback ran, so the user is told before the program
    // ends.
    EXPECT_EQ(messagesBeforeEnd, 1u);
    EXPECT_TRUE(labelWrites.empty()); // a 3-byte version is not shown
}

TEST_F(VersionCheckTest, AVersionOfOtherLengthIsShownBareBeforeTheMessage)
{
    // "4.10" has four bytes where "4.3" has three, and this difference in length is what makes the
    // label change, without the usual prefix in front.
    EXPECT_FALSE(run(post(gbk("版本[Vre：4.10]"), "'https://dl.example.com/t.zip' ")));
    ASSERT_EQ(labelWrites.size(), 1u);
    EXPECT_EQ(labelWrites[0], (std::pair<std::string, size_t>{"4.10", 0}));
    EXPECT_EQ(check.downloadAddress(), "'https://dl.example.com/t.zip' "); // single quotes stay
    EXPECT_TRUE(opened.empty());                                           // not an http(s) address as it stands
    EXPECT_EQ(ended, 1);
}

TEST_F(VersionCheckTest, AnUnreachablePostShowsAnEmptyLabelAndEnds)
{
    // The old text makes the final empty label meaningful: a label that was never written would
    // still say "stale".
    view.latestVersionLine.set("stale");
    labelWrites.clear();
    EXPECT_FALSE(run(""));
    EXPECT_EQ(view.latestVersionLine.get(), "");
    ASSERT_EQ(output.messages.size(), 1u);
    EXPECT_TRUE(opened.empty()); // an empty address is not handed to the system
    EXPECT_EQ(ended, 1);
}

TEST_F(VersionCheckTest, OnlyWebAddressesAreOpened)
{
    // The four links share one fixture, so ended grows to 4, while opened is cleared in each round
    // to let a failure name the link that caused it.
    for (const std::string link : {"\"file:///usr/bin/xterm\" ", "\"C:\\Windows\\calc.exe\" ", "\"javascript:x\" ",
                                   "\"/home/player/run.sh\" "}) {
        opened.clear();
        EXPECT_FALSE(run(post(gbk("版本[Vre：5.0]"), link)));
        EXPECT_TRUE(opened.empty()) << link;
    }
    EXPECT_EQ(ended, 4);
    EXPECT_TRUE(isWebAddress("HTTPS://dl.example.com/x"));
    EXPECT_FALSE(isWebAddress("http://dl.example.com/\nx"));
}

} // namespace
} // namespace tavrel
