// No secret anywhere: a whole session on the built-in world (sign-in, the game, a battle, a
// farming award, a reconnect that renews the keys), then every text the program showed or wrote is
// searched for the password, the sign-in cookie, the game keys and the skeys the world handed out.

#include "e2e/e2efixture.h"
#include "ui/mainwindow.h"
#include "ui/rollupmenu.h"

#include <QDirIterator>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrel::e2e {
namespace {

constexpr const char* kAccount = "10003";
constexpr const char* kPassword = "Qk7-pass-Vw39";
constexpr int kJobTimeoutMs = 90000;

using SecretsEndToEnd = ProgramOnWorld;

// Names each place of `places` that holds one of `secrets`.
void expectNoSecretIn(const std::vector<std::pair<std::string, std::string>>& places,
                      const std::vector<std::string>& secrets)
{
    for (const auto& [where, text] : places) {
        for (const auto& secret : secrets) {
            EXPECT_EQ(text.find(secret), std::string::npos) << where << " holds the secret " << secret;
        }
    }
}

TEST_F(SecretsEndToEnd, NothingTheProgramWritesHoldsAPasswordKeyOrCookie)
{
    ASSERT_NO_FATAL_FAILURE(signInAndEnter(QString::fromLatin1(kAccount), QString::fromLatin1(kPassword)));

    // One battle cycle.
    ASSERT_NO_FATAL_FAILURE(startSoloBattles());
    ASSERT_TRUE(waitNotingStatus([&] { return count("battle", kAccount, "won ") >= 1; }, kJobTimeoutMs));
    ASSERT_NO_FATAL_FAILURE(click(control<QPushButton>("按钮3")));
    ASSERT_TRUE(waitNotingStatus([&] { return control<QPushButton>("按钮3")->isEnabled(); }, kJobTimeoutMs));

    // One farming award.
    ASSERT_NO_FATAL_FAILURE(openPage(3));
    ASSERT_NO_FATAL_FAILURE(pick(control<RollUpMenu>("组件_列表_学分"), 2));
    ASSERT_NO_FATAL_FAILURE(click(control<QPushButton>("按钮4")));
    ASSERT_TRUE(waitNotingStatus([&] { return count("claim", kAccount, "2017 paid") >= 1; }, kJobTimeoutMs));
    ASSERT_NO_FATAL_FAILURE(click(control<QPushButton>("按钮4")));
    ASSERT_TRUE(waitNotingStatus([&] { return control<QPushButton>("按钮4")->isEnabled(); }, kJobTimeoutMs));

    // A lost connection and the reconnect, with the credentials renewed.
    const std::size_t welcomes = count("login", kAccount, "welcome");
    world.state().dropConnection(kAccount);
    ASSERT_TRUE(waitNotingStatus([&] { return count("login", kAccount, "welcome") > welcomes; }, kJobTimeoutMs))
        << status().toStdString();
    ASSERT_TRUE(
        waitNotingStatus([&] { return runLog().contains(QStringLiteral("已重新连接到服务器")); }, kReplyTimeoutMs));
    expectCleanRun(kAccount);

    std::vector<std::string> secrets = world.state().secretsIssued();
    ASSERT_GE(secrets.size(), 5u); // a session cookie, a game key and an skey, both renewed
    secrets.emplace_back(kPassword);

    std::vector<std::pair<std::string, std::string>> places;
    places.emplace_back("the run log", runLog().toStdString());
    places.emplace_back("the scene box", control<QPlainTextEdit>("编辑框4")->toPlainText().toStdString());
    std::string statuses;
    for (const auto& text : statusSeen) {
        statuses += text.toStdString() + "\n";
    }
    places.emplace_back("the status bar", statuses);
    std::string timeline;
    for (const auto& entry : world.timeline().entries()) {
        timeline += entry.kind + " " + entry.account + " " + entry.detail + "\n";
    }
    places.emplace_back("the world's timeline", timeline);
    // Every file of the work directory: log files, settings, history, caches.
    QDirIterator files(workDir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int fileCount = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        places.emplace_back(file.fileName().toStdString(), file.readAll().toStdString());
        ++fileCount;
    }
    EXPECT_GE(fileCount, 1); // at least the day's log file
    expectNoSecretIn(places, secrets);
}

} // namespace
} // namespace tavrel::e2e
