// The notification settings: the dialog's channels, its refusals at the controls, its 测试 buttons, and
// the 通知… button on page 10 that opens it.
#include "core/gbk.h"
#include "core/goalsview.h"
#include "core/navigation.h"
#include "support/control.h"
#include "ui/mainwindow.h"
#include "ui/notificationdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavrel {
namespace {

// Settings with all three channels on and each event used here given to one channel only, so a
// value or an event that ends up at the wrong channel makes the comparison with the saved settings
// fail. The tests that need a valid starting point open the dialog with these.
NotificationSettings everyChannelSet()
{
    NotificationSettings settings;
    settings.webhook = {
        .on = true,
        .channel = {.address = "https://hooks.example.com/T1/abc", .bodyTemplate = R"({"msg":"{event} {text}"})"},
        .events = {NoticeEvent::RuleStop, NoticeEvent::ServerSilent}};
    settings.telegram = {
        .on = true,
        .channel = {.apiBase = "https://api.telegram.org", .botToken = "123456:ABC-def_gh", .chatId = "-100123"},
        .events = {NoticeEvent::DailySummary}};
    // The password has a space at each end on purpose: it must come through saving unchanged, so
    // trimming it would break the comparison.
    settings.mail = {.on = true,
                     .channel = {.server = "smtp.example.com",
                                 .port = 465,
                                 .tls = MailChannel::Tls::Implicit,
                                 .user = "me@example.com",
                                 .password = gbk(" 秘密 "),
                                 .sender = "me@example.com",
                                 .recipients = {"a@example.com", "b@example.com"}},
                     .events = {NoticeEvent::SignInNeeded, NoticeEvent::ReconnectGaveUp}};
    settings.connectionLostMinutes = 15;
    // Minutes after midnight: 21 * 60 + 30 = 1290, which the dialog shows as 21:30.
    settings.summaryMinute = 21 * 60 + 30;
    return settings;
}

// A dialog and what it saved.
struct Dialog {
    // The signal is connected before the dialog is shown, and each emission adds one entry to
    // saved. A test can therefore tell a refusal (empty) from one save (size 1). The default
    // arguments give a dialog with default settings and an empty test function.
    explicit Dialog(const NotificationSettings& settings = {}, NotificationTest test = {})
        : dialog(settings, std::move(test))
    {
        QObject::connect(&dialog, &NotificationDialog::saved,
                         [this](const NotificationSettings& settings) { saved.push_back(settings); });
        dialog.show();
    }

    // Finds a child control by its object name. The control type cannot be deduced from the
    // arguments, which is why callers write out operator()<W>(name).
    template <class W> W* operator()(const char* name) { return test::control<W>(dialog, name); }
    void type(const char* name, const QString& text)
    {
        auto* edit = (*this).operator()<QLineEdit>(name);
        // Clears the field as an edit by the player would. With an empty text the loop below does
        // nothing, so type(name, "") simply leaves the field empty.
        edit->selectAll();
        edit->del();
        // The test's key table knows ASCII only; other characters arrive as an input method's would.
        for (const QChar ch : text) {
            if (ch.unicode() < 0x80) {
                QTest::keyClick(edit, ch.toLatin1());
            } else {
                edit->insert(ch);
            }
        }
    }
    void setEvents(const QString& prefix, const NoticeEvents& events)
    {
        // Goes through the full list of events and unticks those not in the set as well, so the
        // result does not depend on what was ticked before. The box name is put together from
        // prefix and code, as in "mailEvent-daily-summary".
        for (const NoticeEvent event : kNoticeEvents) {
            const QString name = prefix + "Event-" + noticeEventCode(event);
            test::control<QCheckBox>(dialog, name.toUtf8().constData())->setChecked(events.contains(event));
        }
    }
    void ok() { QTest::mouseClick((*this).operator()<QPushButton>("okButton"), Qt::LeftButton); }

    NotificationDialog dialog;
    std::vector<NotificationSettings> saved;
};

TEST(NotificationDialog, WhatIsFilledInIsSavedAndShownAgain)
{
    Dialog d;
    EXPECT_EQ(d.dialog.windowTitle(), QStringLiteral("通知设置"));
    EXPECT_FALSE(d.dialog.isModal());
    EXPECT_EQ(d.operator()<QPlainTextEdit>("webhookTemplate")->toPlainText(), kDefaultWebhookTemplate);
    EXPECT_EQ(d.operator()<QLineEdit>("telegramApiBase")->text(), QStringLiteral("https://api.telegram.org"));
    EXPECT_EQ(d.operator()<QCheckBox>("mailEvent-daily-summary")->text(), QStringLiteral("每日汇总"));

    const NotificationSettings expected = everyChannelSet();
    // click() toggles, so this turns the channel on only because a dialog with default settings
    // starts with it off.
    d.operator()<QCheckBox>("webhookOn")->click();
    d.type("webhookAddress", "https://hooks.example.com/T1/abc");
    d.operator()<QPlainTextEdit>("webhookTemplate")->setPlainText(R"({"msg":"{event} {text}"})");
    d.setEvents("webhook", expected.webhook.events);
    d.operator()<QCheckBox>("telegramOn")->click();
    d.type("telegramToken", "123456:ABC-def_gh");
    // The spaces around the chat ID must be gone in the saved value, which is expected to be
    // "-100123". The password below gets the opposite treatment.
    d.type("telegramChatId", " -100123 ");
    d.setEvents("telegram", expected.telegram.events);
    d.operator()<QCheckBox>("mailOn")->click();
    d.type("mailServer", "smtp.example.com");
    d.type("mailPort", "465");
    // Entry 1 has to be saved as Tls::Implicit, the value in the expected settings. The order of
    // the entries matters to this test and to the one on plain-text marks, which uses 0 and 2.
    d.operator()<QComboBox>("mailTls")->setCurrentIndex(1);
    d.type("mailUser", "me@example.com");
    d.type("mailPassword", QStringLiteral(" 秘密 "));
    d.type("mailSender", "me@example.com");
    // A full-width comma and an ASCII comma both separate addresses, and the blank piece after the
    // last comma is dropped, leaving exactly two recipients.
    d.type("mailRecipients", QStringLiteral("a@example.com，b@example.com, "));
    d.setEvents("mail", expected.mail.events);
    d.type("connectionLostMinutes", "15");
    // The full-width colon is accepted like the ASCII one and gives 1290 minutes. When the dialog
    // is opened again the time is written with the ASCII colon.
    d.type("summaryTime", QStringLiteral("21：30"));
    d.ok();
    ASSERT_EQ(d.saved.size(), 1u);
    EXPECT_EQ(d.saved[0], expected);
    EXPECT_FALSE(d.dialog.isVisible());

    // Opened again with what was saved, it shows the same and saves it unchanged.
    Dialog again(d.saved[0]);
    // The list is shown in one uniform form, joined with a comma and a space, whatever separators
    // were typed the first time.
    EXPECT_EQ(again.operator()<QLineEdit>("mailRecipients")->text(), QStringLiteral("a@example.com, b@example.com"));
    EXPECT_EQ(again.operator()<QLineEdit>("summaryTime")->text(), QStringLiteral("21:30"));
    again.ok();
    ASSERT_EQ(again.saved.size(), 1u);
    EXPECT_EQ(again.saved[0], expected);
}

TEST(NotificationDialog, BadInputIsRefusedAtItsControlWithTheReason)
{
    // One bad entry: the control it is typed into, the text, the label that must report it, and a
    // piece of the reason. The two times share the label timesResult, while the other fields
    // report at their channel's label.
    struct Case {
        const char* field;
        QString typed;
        const char* result;
        QString reason;
    };
    // The ports probe both sides of the range 1 to 65535 and a text that is no number. The two
    // templates fail for different reasons: {user} is not a known placeholder, and {text} without
    // quotes around it does not leave valid JSON.
    for (const Case& c : {
             Case{"webhookAddress", "hooks.example.com/abc", "webhookResult", "Webhook "},
             Case{"mailPort", "0", "mailResult", "端口必须是 1 到 65535 之间的数"},
             Case{"mailPort", "70000", "mailResult", "端口必须是 1 到 65535 之间的数"},
             Case{"mailPort", "abc", "mailResult", "端口必须是 1 到 65535 之间的数"},
             Case{"mailSender", "me.example.com", "mailResult", "发件人“me.example.com”不是有效的邮箱地址"},
             Case{"mailRecipients", "a@example.com, b@", "mailResult", "收件人“b@”不是有效的邮箱地址"},
             Case{"mailServer", "smtp://smtp.example.com", "mailResult", "邮件服务器只写主机名"},
             Case{"telegramChatId", "someone", "telegramResult", "聊天 ID 应是数字"},
             Case{"webhookTemplate", R"({"who":"{user}"})", "webhookResult", "{user} 不认识"},
             Case{"webhookTemplate", R"({"text":{text}})", "webhookResult", "不是有效的 JSON"},
             Case{"connectionLostMinutes", "0", "timesResult", "连接中断的分钟数要在 1 到 1440 之间"},
             Case{"summaryTime", "25:00", "timesResult", "每日汇总时间要写成 时:分"},
         }) {
        SCOPED_TRACE(c.field + (" " + c.typed.toStdString()));
        // Each case starts from a new dialog full of valid settings, so the one field changed
        // below is the only possible cause of the refusal.
        Dialog d(everyChannelSet());
        QWidget* field = d.operator()<QWidget>(c.field);
        // type() works on a QLineEdit only. The template is a QPlainTextEdit, so its text is set
        // directly.
        if (auto* edit = qobject_cast<QPlainTextEdit*>(field)) {
            edit->setPlainText(c.typed);
        } else {
            d.type(c.field, c.typed);
        }
        d.ok();
        EXPECT_TRUE(d.saved.empty());
        EXPECT_TRUE(d.dialog.isVisible());
        // The refused control is marked through the dynamic property "problem". On a control where
        // it was never set, property() gives an invalid value that toBool() turns into false.
        EXPECT_TRUE(field->property("problem").toBool());
        // Contains rather than equals, because some cases give only the part of the message that
        // matters, such as "{user} 不认识".
        EXPECT_TRUE(d.operator()<QLabel>(c.result)->text().contains(c.reason))
            << d.operator()<QLabel>(c.result)->text().toStdString();
    }
}

TEST(NotificationDialog, AChannelThatIsOffIsKeptAsTypedAndTheRefusalGoesWithIt)
{
    Dialog d(everyChannelSet());
    d.type("mailSender", "me.example.com");
    d.ok();
    EXPECT_TRUE(d.saved.empty());
    // everyChannelSet() has mail on, so this click turns it off. The bad sender is still in its
    // field but no longer blocks saving, since the channel is not in use.
    d.operator()<QCheckBox>("mailOn")->click();
    d.ok();
    ASSERT_EQ(d.saved.size(), 1u);
    EXPECT_FALSE(d.saved[0].mail.on);
    // The text that was refused a moment ago is saved as it stands, so the player finds it again
    // on turning the channel back on.
    EXPECT_EQ(d.saved[0].mail.channel.sender, "me.example.com");
    EXPECT_FALSE(d.operator()<QLineEdit>("mailSender")->property("problem").toBool());
    EXPECT_TRUE(d.operator()<QLabel>("mailResult")->text().isEmpty());
}

TEST(NotificationDialog, SecretsAreMaskedUntilShown)
{
    Dialog d(everyChannelSet());
    for (const auto& [secret, reveal] :
         {std::pair{"webhookAddress", "webhookReveal"}, std::pair{"telegramToken", "telegramReveal"},
          std::pair{"mailPassword", "mailReveal"}}) {
        SCOPED_TRACE(secret);
        auto* edit = d.operator()<QLineEdit>(secret);
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        // The first click reveals the text and the second hides it again, so the box has to work
        // in both directions.
        d.operator()<QCheckBox>(reveal)->click();
        EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
        d.operator()<QCheckBox>(reveal)->click();
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    }
}

TEST(NotificationDialog, WhatSendsInTheClearIsMarked)
{
    Dialog d(everyChannelSet());
    auto* webhookMark = d.operator()<QLabel>("webhookPlainMark");
    auto* mailMark = d.operator()<QLabel>("mailPlainMark");
    EXPECT_FALSE(webhookMark->isVisible());
    EXPECT_FALSE(mailMark->isVisible());
    EXPECT_EQ(webhookMark->text(), QStringLiteral("未加密"));
    // The mark follows the address as it is typed; OK is not pressed anywhere in this test.
    d.type("webhookAddress", "http://192.168.1.5:8080/hook");
    EXPECT_TRUE(webhookMark->isVisible());
    // Entry 2 is the one without encryption. Going back to entry 0 must clear the mark again.
    d.operator()<QComboBox>("mailTls")->setCurrentIndex(2);
    EXPECT_EQ(d.operator()<QComboBox>("mailTls")->currentText(), QStringLiteral("不加密"));
    EXPECT_TRUE(mailMark->isVisible());
    d.operator()<QComboBox>("mailTls")->setCurrentIndex(0);
    EXPECT_FALSE(mailMark->isVisible());

    NotificationSettings plain = everyChannelSet();
    // The scheme is in capitals because it must be recognised whatever its case. This dialog is
    // not edited after opening, so the marks have to be worked out from the settings it is given
    // and not only on a change.
    plain.webhook.channel.address = "HTTP://hooks.example.com/abc";
    plain.mail.channel.tls = MailChannel::Tls::None;
    Dialog opened(plain);
    EXPECT_TRUE(opened.operator()<QLabel>("webhookPlainMark")->isVisible());
    EXPECT_TRUE(opened.operator()<QLabel>("mailPlainMark")->isVisible());
}

Delivery delivered()
{
    Delivery result;
    result.delivered = true;
    return result;
}

// A tester that keeps each request for the test to answer.
struct FakeTester {
    struct Request {
        NotificationSettings settings;
        NoticeChannel channel;
        std::function<void(const Delivery&)> done;
    };
    // The returned function holds a pointer to this tester, so the tester has to outlive the
    // dialog or window it is given to. Each call only stores the request. Nothing is answered
    // until the test calls done itself, which lets it look at the state in between.
    NotificationTest test()
    {
        return [this](const NotificationSettings& settings, NoticeChannel channel,
                      std::function<void(const Delivery&)> done) {
            requests.push_back({settings, channel, std::move(done)});
        };
    }
    std::vector<Request> requests;
};

TEST(NotificationDialog, TestSendsTheUnsavedSettingsAndShowsTheOutcome)
{
    // Declared before the dialog so that it is destroyed after it, as the dialog holds a function
    // that refers to the tester.
    FakeTester tester;
    Dialog d(everyChannelSet(), tester.test());
    auto* button = d.operator()<QPushButton>("webhookTest");
    auto* result = d.operator()<QLabel>("webhookResult");
    d.type("webhookAddress", "https://hooks.example.com/new");
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(tester.requests.size(), 1u);
    EXPECT_EQ(tester.requests[0].channel, NoticeChannel::Webhook);
    EXPECT_EQ(tester.requests[0].settings.webhook.channel.address, "https://hooks.example.com/new");
    // The request is still unanswered here: the label shows that it is under way and the button is
    // disabled, so a second click cannot send another.
    EXPECT_EQ(result->text(), QStringLiteral("正在发送测试消息…"));
    EXPECT_FALSE(button->isEnabled());
    // The answer is given directly, without the event loop, so the label and the button have to be
    // up to date as soon as done returns.
    tester.requests[0].done(delivered());
    EXPECT_EQ(result->text(), QStringLiteral("测试消息已送达"));
    EXPECT_TRUE(button->isEnabled());

    QTest::mouseClick(d.operator()<QPushButton>("mailTest"), Qt::LeftButton);
    ASSERT_EQ(tester.requests.size(), 2u);
    EXPECT_EQ(tester.requests[1].channel, NoticeChannel::Mail);
    // On failure the error text of the delivery is shown at the mail channel's own label, word for
    // word.
    tester.requests[1].done(
        Delivery{.delivered = false, .error = gbk("邮件服务器拒绝登录：535 认证失败"), .worthRetrying = false});
    EXPECT_EQ(d.operator()<QLabel>("mailResult")->text(), QStringLiteral("邮件服务器拒绝登录：535 认证失败"));
    EXPECT_TRUE(d.saved.empty()) << "a test saves nothing";

    // Settings that cannot be used are refused before anything is sent.
    d.type("telegramToken", "");
    QTest::mouseClick(d.operator()<QPushButton>("telegramTest"), Qt::LeftButton);
    // Still the two earlier requests: the missing token is reported at the control and the tester
    // is not called.
    EXPECT_EQ(tester.requests.size(), 2u);
    EXPECT_EQ(d.operator()<QLabel>("telegramResult")->text(), QStringLiteral("请填写机器人令牌（bot token）"));
}

TEST(NotificationButton, HiddenUntilBoundThenOpensTheSettingsAndSavesThem)
{
    Navigation navigation;
    GoalsView goals;
    auto window = std::make_unique<MainWindow>(navigation, goals);
    // isVisible() is true only if all parents are visible too. Page 10 and the window are shown
    // first, so that the button being hidden can only come from its not being bound yet.
    navigation.showPage(10);
    window->show();
    auto* button = test::control<QPushButton>(*window, "notificationChannelsButton");
    EXPECT_FALSE(button->isVisible());

    std::vector<NotificationSettings> saved;
    // The first function supplies the settings each time the dialog needs them, the second
    // receives what is saved, and the empty third one leaves the dialog without a tester.
    window->bindNotificationChannels([] { return everyChannelSet(); },
                                     [&](const NotificationSettings& settings) { saved.push_back(settings); }, {});
    ASSERT_TRUE(button->isVisible());
    EXPECT_EQ(button->text(), QStringLiteral("通知…"));
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    const auto dialogs = window->findChildren<NotificationDialog*>();
    ASSERT_EQ(dialogs.size(), 1) << "a second click brings the open one forward";
    NotificationDialog* dialog = dialogs[0];
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(test::control<QLineEdit>(*dialog, "mailServer")->text(), QStringLiteral("smtp.example.com"));
    QTest::mouseClick(test::control<QPushButton>(*dialog, "okButton"), Qt::LeftButton);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], everyChannelSet());
    // The closed dialog is deleted through a deferred delete, which plain event processing does
    // not carry out at this level, so it is asked for explicitly. The pointer dialog must not be
    // used after this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window->findChildren<NotificationDialog*>().isEmpty());
}

TEST(NotificationButton, AnAnswerAfterTheDialogClosedIsDropped)
{
    Navigation navigation;
    GoalsView goals;
    auto window = std::make_unique<MainWindow>(navigation, goals);
    navigation.showPage(10);
    FakeTester tester;
    std::vector<NotificationSettings> saved;
    window->bindNotificationChannels([] { return everyChannelSet(); },
                                     [&](const NotificationSettings& settings) { saved.push_back(settings); },
                                     tester.test());
    window->show();
    QTest::mouseClick(test::control<QPushButton>(*window, "notificationChannelsButton"), Qt::LeftButton);
    auto* dialog = window->findChild<NotificationDialog*>();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(test::control<QPushButton>(*dialog, "telegramTest"), Qt::LeftButton);
    // Closes the dialog while its test request is still open, so that the tester is left holding a
    // callback made for a dialog that is about to go.
    QTest::mouseClick(test::control<QPushButton>(*dialog, "cancelButton"), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(window->findChildren<NotificationDialog*>().isEmpty());
    ASSERT_EQ(tester.requests.size(), 1u);
    // The dialog has been deleted by now. The late answer must do nothing: it may not touch the
    // old controls, and no settings are saved.
    tester.requests[0].done(delivered());
    EXPECT_TRUE(saved.empty());
}

} // namespace
} // namespace tavrel
