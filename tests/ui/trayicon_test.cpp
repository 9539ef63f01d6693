/*
 * Drives the tray icon through its menu actions, notify() and the window's state, and reads the
 * outcome from hook counters, the messageShown signal and the window itself. Whether a tray exists
 * is passed in, so the cases do not depend on the desktop. Each case builds a fresh fixture, which
 * keeps counters and window state apart.
 */
#include "core/gbk.h"
#include "ui/trayicon.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <thread>

namespace tavrel {
namespace {

// A tray icon on a stand-in main window; the desktop's tray is there or not as the test says.
struct TrayFixture {
    // The hooks capture this and read the two options when called, so a test can set them after
    // construction.
    explicit TrayFixture(bool trayAvailable)
        : tray(TrayIcon::Hooks{.stopAllJobs = [this] { ++stops; },
                               .endProgram = [this] { ++ends; },
                               .notificationsOn = [this] { return notificationsOn; },
                               .minimizeToTray = [this] { return minimizeToTray; },
                               .showOverview = [this] { ++overviews; },
                               .addAccount = [this] { ++additions; }},
               trayAvailable),
          shown(&tray, &TrayIcon::messageShown)
    {
        window.resize(200, 100);
        other.resize(100, 50);
        tray.setWindow(&window);
    }

    bool notificationsOn = true;
    bool minimizeToTray = false;
    int stops = 0;
    int ends = 0;
    int overviews = 0;
    int additions = 0;
    // Order matters here: members are built from top to bottom and destroyed in reverse. The spy
    // needs the finished tray, and the tray goes before the windows and counters its hooks and
    // setWindow refer to.
    QWidget window;
    QWidget other;
    TrayIcon tray;
    QSignalSpy shown;
};

TEST(TrayIcon, MenuShowsTheWindowAndTheAccountsStopsEveryJobAndEndsTheProgram)
{
    // The menu has to work without a tray as well.
    TrayFixture f(false);
    QStringList texts;
    for (QAction* action : f.tray.menu()->actions()) {
        if (!action->isSeparator()) {
            texts << action->text();
        }
    }
    EXPECT_EQ(texts, (QStringList{"显示主窗口", "账号总览", "添加账号", "停止所有任务", "退出程序"}));

    f.tray.showOverviewAction()->trigger();
    f.tray.addAccountAction()->trigger();
    f.tray.stopAllJobsAction()->trigger();
    EXPECT_EQ(f.overviews, 1);
    EXPECT_EQ(f.additions, 1);
    EXPECT_EQ(f.stops, 1);
    EXPECT_EQ(f.ends, 0);
    f.tray.endProgramAction()->trigger();
    EXPECT_EQ(f.ends, 1);

    // Hidden or minimized, the window comes back in its normal state.
    f.window.showMinimized();
    // Leaves the window both minimized and hidden, so showing it again must undo both.
    f.window.hide();
    f.tray.showWindowAction()->trigger();
    EXPECT_TRUE(f.window.isVisible());
    EXPECT_FALSE(f.window.isMinimized());
}

TEST(TrayIcon, NotificationsGoOutOnlyWhenOnWithATrayAndTheWindowNotInFront)
{
    enum class Window { Hidden, Minimized, Behind, InFront };
    struct Case {
        const char* name;
        bool trayAvailable;
        bool notificationsOn;
        Window window;
        bool shown;
    };
    const std::vector<Case> cases{
        {"window hidden", true, true, Window::Hidden, true},
        {"window minimized", true, true, Window::Minimized, true},
        {"another window in front", true, true, Window::Behind, true},
        {"window in front", true, true, Window::InFront, false},
        {"notifications off", true, false, Window::Hidden, false},
        {"no tray", false, true, Window::Hidden, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrayFixture f(c.trayAvailable);
        f.notificationsOn = c.notificationsOn;
        EXPECT_EQ(f.tray.available(), c.trayAvailable);
        switch (c.window) {
        // The fixture never shows its window, so it is hidden already.
        case Window::Hidden:
            break;
        case Window::Minimized:
            f.window.showMinimized();
            break;
        case Window::Behind:
            f.window.show();
            f.other.show();
            f.other.activateWindow();
            // Activation is settled by the window system later, so notifying without this wait
            // could meet the wrong window in front.
            ASSERT_TRUE(QTest::qWaitForWindowActive(&f.other));
            break;
        case Window::InFront:
            f.window.show();
            f.window.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
            break;
        }
        f.tray.notify(gbk("战斗已停止"), gbk("宠物体力不足"));
        // Must stop the test on a wrong count, as the lines below index the first message.
        ASSERT_EQ(f.shown.size(), c.shown ? 1 : 0);
        if (c.shown) {
            EXPECT_EQ(f.shown[0][0].toString(), QStringLiteral("战斗已停止"));
            EXPECT_EQ(f.shown[0][1].toString(), QStringLiteral("宠物体力不足"));
        }
    }
}

TEST(TrayIcon, ANotificationFromAnotherThreadIsShownOnTheWindowsThread)
{
    TrayFixture f(true);
    // After join() the call has returned, yet nothing was emitted: the message waits in the event
    // queue of the tray's thread until processEvents() delivers it.
    std::thread([&] { f.tray.notify("a", "b"); }).join();
    EXPECT_EQ(f.shown.size(), 0);
    QApplication::processEvents();
    EXPECT_EQ(f.shown.size(), 1);
}

TEST(TrayIcon, MinimizingHidesTheWindowOnlyWhenAskedAndATrayExists)
{
    struct Case {
        bool trayAvailable;
        bool minimizeToTray;
        bool hidden;
    };
    for (const Case& c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
        SCOPED_TRACE(testing::Message() << "tray " << c.trayAvailable << ", option " << c.minimizeToTray);
        TrayFixture f(c.trayAvailable);
        f.minimizeToTray = c.minimizeToTray;
        f.window.show();
        f.window.showMinimized();
        // Lets the reaction to the minimizing run before the state is checked.
        QApplication::processEvents();
        EXPECT_EQ(f.window.isHidden(), c.hidden);
        // Hiding keeps the minimized state, so showWindow() has to clear it too, or the window
        // would come back minimized.
        EXPECT_TRUE(f.window.isMinimized());
        // From the tray it comes back as it was before.
        f.tray.showWindow();
        EXPECT_TRUE(f.window.isVisible());
        EXPECT_FALSE(f.window.isMinimized());
    }
}

} // namespace
} // namespace tavrel
