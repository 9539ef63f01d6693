// Notifications on the built-in world's webhook, Bot API and mail server: a stop by a rule reaches
// all three with its text, the daily summary's figures are the history's, and a webhook that is down
// is tried again and logged once while battles go on at their pace through a server that fell
// silent. No message, log or history holds a token, a password or the hook's key.

#include "core/gbk.h"
#include "e2e/e2efixture.h"
#include "ui/goalspage.h"
#include "ui/mainwindow.h"
#include "web/notificationsender.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tavrel::e2e {
namespace {

constexpr const char* kAccount = "10001";
constexpr int kJobTimeoutMs = 120000;

class NotificationsEndToEnd : public ProgramOnWorld {
protected:
    // Every channel on, pointed at the world, carrying every event.
    NotificationSettings worldChannels()
    {
        const sandbox::NotificationAddresses to = world.notificationAddresses();
        NotificationSettings settings;
        settings.webhook.on = true;
        settings.webhook.channel.address = to.webhook;
        settings.telegram.on = true;
        settings.telegram.channel = {.apiBase = to.telegramApiBase, .botToken = to.botToken, .chatId = to.chatId};
        settings.mail.on = true;
        settings.mail.channel = {.server = to.mailServer,
                                 .port = to.mailPort,
                                 .tls = MailChannel::Tls::None,
                                 .user = to.mailUser,
                                 .password = to.mailPassword,
                                 .sender = "tavrel@example.com",
                                 .recipients = {"player@example.com"}};
        return settings;
    }

    std::vector<sandbox::ReceivedNotification> received(const std::string& kind, const std::string& about)
    {
        std::vector<sandbox::ReceivedNotification> found;
        for (const auto& one : world.state().receivedNotifications()) {
            if (one.kind == kind && (one.subject + one.text).find(about) != std::string::npos) {
                found.push_back(one);
            }
        }
        return found;
    }

    // Waits until each of `kinds` received a message that mentions `about` (UTF-8).
    bool waitForMessages(const std::vector<std::string>& kinds, const std::string& about, int timeoutMs)
    {
        return waitNotingStatus(
            [&] {
                return std::all_of(kinds.begin(), kinds.end(),
                                   [&](const std::string& kind) { return !received(kind, about).empty(); });
            },
            timeoutMs);
    }

    // The day's log file (UTF-8).
    std::string programLogFile()
    {
        QFile file(program.app().logFile().currentPath());
        file.open(QIODevice::ReadOnly);
        return file.readAll().toStdString();
    }

    // A count rule typed and applied on the goals page.
    void setCountRule(int count)
    {
        ASSERT_NO_FATAL_FAILURE(openPage(9));
        GoalsPage* goals = control<GoalsPage>("goalsPage");
        if (!goals->countBox->isChecked()) {
            ASSERT_NO_FATAL_FAILURE(click(goals->countBox));
        }
        goals->countEdit->setFocus();
        goals->countEdit->clear();
        QTest::keyClicks(goals->countEdit, QString::number(count));
        ASSERT_NO_FATAL_FAILURE(click(goals->applyButton));
        ASSERT_EQ(goals->refusalLabel->text(), QString());
    }

    // The secrets the channels were given, and every place the program's words went: each message the
    // world received, the run log, the day's log file and the history's file.
    void expectNoChannelSecretAnywhere()
    {
        const sandbox::NotificationAddresses to = world.notificationAddresses();
        const std::string hookKey = to.webhook.substr(to.webhook.rfind('/') + 1);
        ASSERT_GE(hookKey.size(), 8u);
        const std::vector<std::string> secrets{to.botToken, to.mailPassword, hookKey};
        std::vector<std::pair<std::string, std::string>> places;
        for (const auto& one : world.state().receivedNotifications()) {
            places.emplace_back(one.kind + " message", one.subject + "\n" + one.text + "\n" + one.raw);
        }
        places.emplace_back("the run log", runLog().toStdString());
        places.emplace_back("the day's log file", programLogFile());
        ASSERT_TRUE(program.history()->flush(std::chrono::seconds(5)));
        QFile history(historyFile());
        ASSERT_TRUE(history.open(QIODevice::ReadOnly));
        places.emplace_back("the history", history.readAll().toStdString());
        for (const auto& [where, text] : places) {
            for (const std::string& secret : secrets) {
                EXPECT_EQ(text.find(secret), std::string::npos) << where << " holds a channel's secret";
            }
        }
        // The settings file holds them, for the user's eyes only.
        const QFileInfo settingsFile(QDir(workDir.path()).filePath(QStringLiteral("tavrel.ini")));
        EXPECT_EQ(settingsFile.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther |
                                                QFile::WriteOther | QFile::ExeGroup | QFile::ExeOther),
                  QFile::Permissions());
    }

    // The whole number after `label` in `text` (UTF-8), or -1.
    static long long figure(const std::string& text, const QString& label)
    {
        const QRegularExpression pattern(QRegularExpression::escape(label) + QStringLiteral(" ?(\\d+)"));
        const QRegularExpressionMatch match = pattern.match(QString::fromStdString(text));
        return match.hasMatch() ? match.captured(1).toLongLong() : -1;
    }
};

TEST_F(NotificationsEndToEnd, AStopByARuleReachesEveryChannelAndTheDailySummaryTellsTheHistorysFigures)
{
    ASSERT_NO_FATAL_FAILURE(signInAndEnter(QString::fromUtf8(kAccount), QStringLiteral("demo")));
    program.saveNotificationChannels(worldChannels());

    ASSERT_NO_FATAL_FAILURE(setCountRule(2));
    ASSERT_NO_FATAL_FAILURE(startSoloBattles());
    ASSERT_TRUE(
        waitNotingStatus([&] { return account().automation().battle().state() == JobState::Idle; }, kJobTimeoutMs))
        << status().toStdString();
    const std::string rule = "定时停止：已完成 2 次战斗";
    ASSERT_TRUE(waitForMessages({"webhook", "telegram", "mail"}, rule, kReplyTimeoutMs));

    const std::string name = account().owners().character.details()->name;
    Notification told{.account = gbkToUtf8(std::string(kAccount) + " " + name),
                      .event = "任务已按设定停止",
                      .text = rule,
                      .time = {}};
    // The hook's JSON carries each field as it is.
    const auto hooks = received("webhook", rule);
    ASSERT_EQ(hooks.size(), 1u);
    const QJsonObject hook = QJsonDocument::fromJson(QByteArray::fromStdString(hooks[0].text)).object();
    EXPECT_EQ(hook.value(QStringLiteral("account")).toString().toStdString(), told.account);
    EXPECT_EQ(hook.value(QStringLiteral("event")).toString().toStdString(), told.event);
    EXPECT_EQ(hook.value(QStringLiteral("text")).toString().toStdString(), told.text);
    EXPECT_TRUE(
        QDateTime::fromString(hook.value(QStringLiteral("time")).toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"))
            .isValid());
    // The bot's message and the mail: who and what first, then the rule.
    const auto bot = received("telegram", rule);
    ASSERT_EQ(bot.size(), 1u);
    EXPECT_EQ(bot[0].text.rfind(told.account + " " + told.event + "\n" + told.text + "\n", 0), 0u) << bot[0].text;
    const auto mails = received("mail", rule);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].subject, told.account + " " + told.event);
    EXPECT_EQ(mails[0].to, "player@example.com");
    EXPECT_EQ(mails[0].text.rfind(told.text, 0), 0u) << mails[0].text;

    // A disconnect for the summary to count.
    const std::size_t welcomes = count("login", kAccount, "welcome");
    world.state().dropConnection(kAccount);
    ASSERT_TRUE(waitNotingStatus([&] { return count("login", kAccount, "welcome") > welcomes; }, kJobTimeoutMs));
    ASSERT_TRUE(waitNotingStatus([&] { return inGame(account()); }, kReplyTimeoutMs));

    // The summary's time set to the coming minute, a few seconds ahead on the program's local clock.
    const QDateTime now = QDateTime::currentDateTime().addMSecs(localShiftMs);
    const QDateTime minute(now.date(), QTime(now.time().hour(), now.time().minute()));
    localShiftMs += now.msecsTo(minute.addSecs(57));
    NotificationSettings settings = worldChannels();
    const QTime at = minute.addSecs(60).time();
    settings.summaryMinute = at.hour() * 60 + at.minute();
    program.saveNotificationChannels(settings);
    ASSERT_TRUE(waitForMessages({"webhook", "telegram", "mail"}, "每日汇总", kReplyTimeoutMs));

    ASSERT_TRUE(program.history()->flush(std::chrono::seconds(5)));
    const history::Statistics history =
        program.history()
            ->statistics({.account = kAccount, .range = history::Range::All, .now = history::History::now()})
            .result();
    ASSERT_TRUE(history.ok);
    int disconnects = 0;
    for (const auto& session : history.sessions) {
        disconnects += session.disconnects;
    }
    EXPECT_EQ(disconnects, 1);
    for (const char* kind : {"webhook", "telegram", "mail"}) {
        const auto summaries = received(kind, "每日汇总");
        ASSERT_EQ(summaries.size(), 1u) << kind;
        const std::string& text = summaries[0].text;
        EXPECT_EQ(figure(text, QStringLiteral("战斗")), history.totals.battles) << kind << ": " << text;
        EXPECT_EQ(figure(text, QStringLiteral("神殿")), history.totals.templeRuns) << kind;
        EXPECT_EQ(figure(text, QStringLiteral("经验")), history.totals.experience) << kind;
        EXPECT_EQ(figure(text, QStringLiteral("奖励")), history.totals.awards) << kind;
        EXPECT_EQ(figure(text, QStringLiteral("断线")), disconnects) << kind;
        EXPECT_NE(text.find("游戏时间 0 小时"), std::string::npos) << kind << ": " << text;
    }
    EXPECT_EQ(history.totals.battles, 2);

    expectNoChannelSecretAnywhere();
    expectCleanRun(kAccount);
}

TEST_F(NotificationsEndToEnd, AWebhookThatIsDownIsTriedThreeTimesAndLoggedOnceWhileBattlesKeepTheirPace)
{
    ASSERT_NO_FATAL_FAILURE(signInAndEnter(QString::fromUtf8(kAccount), QStringLiteral("demo")));
    program.saveNotificationChannels(worldChannels());
    world.takeDown(sandbox::NotificationEndpoint::Webhook);

    ASSERT_NO_FATAL_FAILURE(startSoloBattles());
    ASSERT_TRUE(waitNotingStatus([&] { return count("battle", kAccount, "won ") >= 1; }, kJobTimeoutMs));
    // The game falls silent: the battles find it gone, the player is told, the session comes back and
    // the battles go on.
    world.state().silenceConnection(kAccount, sandbox::Silence::Application);
    ASSERT_TRUE(waitForMessages({"telegram", "mail"}, "服务器无响应", 3 * kReplyTimeoutMs));
    const std::size_t wonBefore = count("battle", kAccount, "won ");
    ASSERT_TRUE(waitNotingStatus([&] { return count("battle", kAccount, "won ") >= wonBefore + 2; }, kJobTimeoutMs));
    ASSERT_TRUE(waitNotingStatus(
        [&] { return programLogFile().find("通知未能送达（Webhook）") != std::string::npos; }, kReplyTimeoutMs))
        << programLogFile();
    // One more battle after the last try: nothing more is logged.
    const std::size_t wonLater = count("battle", kAccount, "won ");
    ASSERT_TRUE(waitNotingStatus([&] { return count("battle", kAccount, "won ") > wonLater; }, kJobTimeoutMs));
    ASSERT_NO_FATAL_FAILURE(click(control<QPushButton>("按钮3")));
    ASSERT_TRUE(
        waitNotingStatus([&] { return account().automation().battle().state() == JobState::Idle; }, kJobTimeoutMs));

    const std::string log = programLogFile();
    const std::string failed = "通知未能送达（Webhook）";
    const std::size_t first = log.find(failed);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find(failed, first + 1), std::string::npos) << "logged once";
    EXPECT_NE(log.find("（已尝试 3 次）", first), std::string::npos);
    EXPECT_TRUE(received("webhook", "").empty());
    EXPECT_EQ(received("telegram", "服务器无响应").size(), 1u);
    EXPECT_EQ(received("mail", "服务器无响应").size(), 1u);

    expectNoChannelSecretAnywhere();
    expectCleanRun(kAccount);
}

} // namespace
} // namespace tavrel::e2e
