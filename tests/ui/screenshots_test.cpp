// Grabs both windows, every page of MainWindow and the program's icon into PNG files next to the
// test program, for looking at the layout.
#include "core/gbk.h"
#include "core/goalsview.h"
#include "core/navigation.h"
#include "core/routine.h"
#include "core/schedule.h"
#include "protocol/character.h"
#include "support/control.h"
#include "support/pageowners.h"
#include "ui/accountsoverview.h"
#include "ui/mainwindow.h"
#include "ui/notificationdialog.h"
#include "ui/programicon.h"
#include "ui/tabcontrol.h"
#include "windowfixture.h"

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>

namespace tavrel {
namespace {

// Fills the program's windows with sample content and saves pictures of them in a directory beside
// the executable. Each test sets the views or settings a window is bound to, opens the wanted page
// and calls save(), which shows the widget, lets it lay itself out and grabs it. The tests fail
// when a picture cannot be written; whether it looks right is for a person to judge. File names
// are fixed, so a new run replaces the pictures of the last one.
QString shotDir()
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    // mkpath() also succeeds when the directory is there already, so this can run for each
    // picture.
    QDir().mkpath(dir);
    return dir;
}

// Handling the pending events after show() lets layout and painting catch up, so that the grab
// does not catch a half-arranged window. The result is false when the PNG cannot be written. The
// window stays open afterwards, and hiding it is left to the caller.
bool save(QWidget* window, const QString& name)
{
    window->show();
    QApplication::processEvents();
    return window->grab().save(shotDir() + '/' + name);
}

TEST(Screenshots, BothWindowsAndEveryPage)
{
    test::BuiltWindows windows;
    // A little content so the pictures show the controls at work.
    windows.output().showStatus(gbk("正在进入到游戏..."));
    windows.output().showDuration(gbk("0时1分"));
    windows.output().appendRunLog(gbk("账号：10001 昵称：小明 |进入地图"));
    // Enough run-log lines to fill the log page down to its button row.
    for (int i = 1; i <= 30; ++i) {
        // The division drops the remainder, so the number after the pet's name rises once in ten
        // lines: 12 up to i = 9, 13 from i = 10, and 15 at i = 30.
        windows.output().appendRunLog(gbk("和 小火龙 进行战斗 | 火焰狮 ") + std::to_string(12 + i / 10) + "|" +
                                      std::to_string(i) + "/40");
    }
    Character character;
    CharacterDetails details;
    details.name = gbk("小明");
    character.setDetails(details);
    windows.main->bindCharacter(character);
    test::PageOwners owners;
    owners.bindTo(*windows.main);
    // Only the first slot is filled; the other five keep their defaults, so the picture has both
    // kinds.
    std::array<PetSlot, 6> pets;
    pets[0].species = 7;
    pets[0].name = gbk("火焰狮");
    pets[0].level = 12;
    pets[0].stripValue = 30;
    pets[0].stripMax = 40;
    owners.roster.publish(pets, true);
    owners.roster.select(1);

    EXPECT_TRUE(save(windows.login, "login.png"));
    // Running up to kPageCount includes a page added to MainWindow later without a change here.
    for (int i = 0; i < MainWindow::kPageCount; ++i) {
        windows.navigation().showPage(i);
        // The number is padded to two digits, so page 7 becomes main-page07.png and the files sort
        // in page order.
        EXPECT_TRUE(save(windows.main, QStringLiteral("main-page%1.png").arg(i, 2, 10, QChar('0'))));
    }
    // The loop ends on the last page, so page 0 has to be opened again before 分组框4 is shown for a
    // second picture of it.
    windows.navigation().showPage(0);
    test::control<QGroupBox>(*windows.main, "分组框4")->show();
    EXPECT_TRUE(save(windows.main, "main-page00-map.png"));
    windows.main->hide();
    windows.login->hide();
    // The icon of the windows and the tray, large and as small as a tray shows it.
    EXPECT_TRUE(programIcon().pixmap(64).save(shotDir() + "/icon-64.png"));
    // Enlarged four times from the 16-pixel icon instead of drawn at 64, so that the file shows
    // the small version's own pixels.
    EXPECT_TRUE(programIcon().pixmap(16).scaled(64, 64).save(shotDir() + "/icon-16.png"));
}

// Takes the routine page twice from one bound view, running and then open for editing, and the
// schedule page once. The steps cover the four kinds, different limits and a step that is off.
TEST(Screenshots, TheRoutineAndTheWeeklyPages)
{
    test::BuiltWindows windows;
    RoutineView routine;
    // A step of `kind` with `change` made to it.
    const auto step = [](StepKind kind, auto change) {
        RoutineStep made;
        made.kind = kind;
        change(made);
        return made;
    };
    const RoutineStep travel = step(StepKind::Travel, [](RoutineStep& s) {
        s.map = 22;
        s.mapName = gbk("彼得大道");
    });
    const RoutineStep battle = step(StepKind::Battle, [](RoutineStep& s) {
        s.monster = 12;
        s.monsterName = gbk("小火龙");
        s.until.level = 45;
        s.until.minutes = 90;
    });
    const RoutineStep temple = step(StepKind::Temple, [](RoutineStep& s) { s.until.count = 10; });
    // The same kind as the step before it, but with another temple and a reason in `off`, so the
    // two rows can be compared side by side.
    const RoutineStep pantheon = step(StepKind::Temple, [](RoutineStep& s) {
        s.temple = 1;
        s.until.count = 5;
        s.off = gbk("还没有通过万神殿");
    });
    const RoutineStep farming = step(StepKind::Farming, [](RoutineStep& s) {
        s.project = 1;
        s.until.minutes = 120;
    });
    routine.routine.set({{travel, battle, temple, pantheon, farming}, RoutineEnding::SignOut});
    // One outcome for each step, in the same order. The running one is at index 2, which has to
    // agree with runningStep and the progress text set after it.
    routine.steps.set({{StepOutcome::Done, {}},
                       {StepOutcome::Done, gbk("到达 45 级")},
                       {StepOutcome::Running, {}},
                       {StepOutcome::Waiting, {}},
                       {StepOutcome::Waiting, {}}});
    routine.runningStep.set(2);
    // Built from the index and step that are marked as running, so that the label and the
    // highlighted row tell the same story.
    routine.progress.set(stepProgressText(2, temple, 4));
    routine.running.set(true);
    routine.monsters.set({{11, gbk("绒绒兔")}, {12, gbk("小火龙")}});
    routine.soloSkills.set({gbk("火焰喷发"), gbk("烈焰冲锋")});
    windows.main->bindRoutine(routine);
    ScheduleView schedule;
    schedule.entries.set({{0b0011111, 8 * 60, ""}, {0b1100000, 20 * 60, "10001"}});
    schedule.accounts.set({"10001", "10002"});
    schedule.next.set(gbk("下次开始：12月17日 周四 08:00 全部账号"));
    // Set although the entries are valid, only to give the refusal its place in the picture.
    schedule.refusal.set(gbk("请至少选择一天"));
    windows.main->bindSchedule(schedule);

    windows.navigation().menu().pick(7); // as the player picks it, so the menu shows it
    EXPECT_TRUE(save(windows.main, "routine-page.png"));
    // Leaving the running state opens the editing controls again, so the second picture shows them
    // enabled, together with a refusal.
    routine.running.set(false);
    routine.refusal.set(gbk("至少要有一个结束条件"));
    EXPECT_TRUE(save(windows.main, "routine-page-editing.png"));
    windows.navigation().menu().pick(8);
    EXPECT_TRUE(save(windows.main, "schedule-page.png"));
    windows.main->hide();
    windows.login->hide();
}

// Sets one fully filled row beside three that hold little more than a number and a state, to show
// how the columns cope with both.
TEST(Screenshots, TheOverviewWhileTheLastRunsAccountsSignIn)
{
    AccountsView view;
    AccountRow playing;
    playing.account = "10001";
    playing.character = gbk("小林");
    playing.leadPet = gbk("火焰狮 12级");
    playing.map = gbk("王国城堡");
    playing.job = gbk("没有任务");
    playing.connection = gbk("游戏中");
    playing.lastLine = gbk("欢迎来到奇林王国");
    std::vector<AccountRow> rows = {playing};
    for (const auto& [number, state] :
         {std::pair{"10002", "需要登录"}, std::pair{"10004", "登录中"}, std::pair{"10005", "等待登录"}}) {
        AccountRow waiting;
        waiting.account = number;
        waiting.connection = gbk(state);
        // Set by hand for the waiting rows, while `playing` keeps the default, so the flag tells
        // the two kinds of row apart.
        waiting.signedIn = false;
        rows.push_back(waiting);
    }
    view.rows.set(rows);
    view.signInProgress.set(gbk("登录中 3/4"));
    // Declared after the view it is given, so it is destroyed first.
    AccountsOverview overview(view);
    EXPECT_TRUE(save(&overview, "overview-signing-in.png"));
    overview.hide();
}

// Puts several states of the dialog into one picture: channels on and off, a test message that was
// delivered, and a field that is refused. A second picture shows the settings page.
TEST(Screenshots, TheNotificationSettings)
{
    NotificationSettings settings;
    // Designated initializers have to follow the order in which the members are declared, and
    // members left out take their defaults.
    settings.webhook = {.on = true,
                        .channel = {.address = "https://oapi.example.com/robot/send?access_token=3f9a1c",
                                    .bodyTemplate = kDefaultWebhookTemplate},
                        .events = {NoticeEvent::RuleStop, NoticeEvent::RoutineDone, NoticeEvent::SignInNeeded,
                                   NoticeEvent::DailySummary}};
    settings.telegram = {.on = false,
                         .channel = {.apiBase = "https://api.telegram.org", .botToken = "", .chatId = ""},
                         .events = {NoticeEvent::ConnectionLost, NoticeEvent::ReconnectGaveUp}};
    settings.mail = {.on = true,
                     .channel = {.server = "192.168.1.20",
                                 .port = 25,
                                 .tls = MailChannel::Tls::None,
                                 .user = "xiaolin",
                                 .password = "secret",
                                 .sender = "tavrel@home.lan",
                                 .recipients = {"xiaolin@example.com", "me@example.com"}},
                     .events = {NoticeEvent::ReconnectGaveUp, NoticeEvent::SignInNeeded, NoticeEvent::DailySummary}};
    settings.connectionLostMinutes = 10;
    // The minute of the day: 21 * 60 + 30 = 1290 is 21:30.
    settings.summaryMinute = 21 * 60 + 30;
    // Keeps the dialog's callback where a sender would do its work. The test answers it by hand,
    // so no message is sent.
    std::function<void(const Delivery&)> pending;
    NotificationDialog dialog(settings, [&](const NotificationSettings&, NoticeChannel,
                                            std::function<void(const Delivery&)> done) { pending = std::move(done); });
    dialog.show();
    // One delivered test, one refusal at its field.
    test::control<QPushButton>(dialog, "webhookTest")->click();
    Delivery delivered;
    delivered.delivered = true;
    // The click on webhookTest must have filled `pending` by now; calling an empty std::function
    // throws std::bad_function_call.
    pending(delivered);
    // The second address breaks off after its @, which gives the OK button something to refuse, so
    // the dialog is still there to be grabbed.
    test::control<QLineEdit>(dialog, "mailRecipients")->setText(QStringLiteral("xiaolin@example.com, me@"));
    test::control<QPushButton>(dialog, "okButton")->click();
    EXPECT_TRUE(save(&dialog, "notification-dialog.png"));
    dialog.hide();

    // Where it opens from: 通知… beside the desktop settings.
    Navigation navigation;
    GoalsView goals;
    MainWindow window(navigation, goals);
    // The first lambda hands out a copy of the settings and the second drops what it is given, so
    // this window cannot change the values used above.
    window.bindNotificationChannels([&] { return settings; }, [](const NotificationSettings&) {}, {});
    navigation.showPage(10);
    EXPECT_TRUE(save(&window, "settings-page-notifications.png"));
    window.hide();
}

} // namespace
} // namespace tavrel
