#include "app/app.h"
#include "app/program.h"
#include "app/settings.h"
#include "app/signinprocess.h"
#include "core/gbk.h"
#include "support/control.h"
#include "support/fakejob.h"
#include "support/virtualclock.h"
#include "ui/mainwindow.h"
#include "ui/signinwindow.h"
#include "ui/tabcontrol.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

namespace tavrel {
namespace {

using namespace std::chrono_literals;

// LoginWindow as App sees it: what App asks of it, and the player closing it.
class FakeLoginWindow : public SignInWindow {
public:
    void start() override { steps.push_back("start"); }
    void navigate(const std::string& address) override { steps.push_back("navigate " + address); }
    void finish() override { steps.push_back("finish"); }
    void runJavaScript(const QString&, ScriptDone done) override { done(QJsonValue()); }
    void closeByPlayer() { emit closed(); }

    std::vector<std::string> steps;
};

class AppTest : public ::testing::Test {
protected:
    AppTest()
    {
        Config config;
        config.workDir = workDir().toStdString();
        app = std::make_unique<App>(config, clock, [this] {
            ++exits;
            exitThread = std::this_thread::get_id();
        });
        app->setLoginWindow(&login);
    }

    QString workDir() const { return tmp.path() + "/Tavrel"; }
    QByteArray settingsFile() const
    {
        QFile f(settingsFilePath(workDir()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    void writeSettings(const QByteArray& bytes)
    {
        QDir().mkpath(workDir());
        QFile f(settingsFilePath(workDir()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    void openMainWindow()
    {
        app->createLoginWindow();
        auto task = app->createMainWindow();
        app->destroyLoginWindow();
    }

    QTemporaryDir tmp;
    std::atomic<int> exits = 0;
    std::thread::id exitThread;
    FakeLoginWindow login;
    RealClock clock;
    std::unique_ptr<App> app;
};

TEST_F(AppTest, LoginWindowCreationPreparesWorkDirVersionAndSignIn)
{
    app->hooks.startSignIn = [&](SignInWindow& window) {
        EXPECT_EQ(&window, &login);
        // The label reads its text before the window opens.
        EXPECT_EQ(app->signInView().currentVersionLine.get(), gbk("当前版本：4.3"));
        window.navigate("sign-in page");
    };
    EXPECT_EQ(app->createLoginWindow(), &login);

    EXPECT_TRUE(QDir(workDir()).exists());
    EXPECT_EQ(settingsFile(), QByteArray("1"));
    EXPECT_EQ(app->settingsFileText(), "1");
    EXPECT_EQ(login.steps, (std::vector<std::string>{"start", "navigate sign-in page"}));
    EXPECT_EQ(app->loginWindow(), &login);
    // Every window takes the grey theme.
    const QColor background = QApplication::palette().color(QPalette::Window);
    EXPECT_EQ(background.red(), background.blue());
    EXPECT_EQ(exits, 0);
}

TEST_F(AppTest, ClosingLoginWindowBeforeSignInEndsTheProgram)
{
    app->createLoginWindow();
    login.closeByPlayer();
    EXPECT_EQ(exits, 1);
}

TEST_F(AppTest, LoginWindowGoingAfterSignInDoesNotEndTheProgram)
{
    app->createLoginWindow();
    auto task = app->createMainWindow();
    login.closeByPlayer(); // while MainWindow is being created
    app->destroyLoginWindow();
    EXPECT_EQ(app->loginWindow(), nullptr);
    EXPECT_EQ(login.steps, (std::vector<std::string>{"start", "finish"}));
    login.closeByPlayer(); // the sign-in process going after it was told to
    EXPECT_EQ(exits, 0);
}

TEST_F(AppTest, LoginWindowOpensAgainForANewSignInWithItsBrowserShown)
{
    app->hooks.startSignIn = [](SignInWindow& window) { window.navigate("sign-in page"); };
    openMainWindow();
    // The first landing hid the browser.
    app->signInView().browserVisible.set(false);
    login.steps.clear();

    app->reopenLoginWindow();
    EXPECT_TRUE(app->signInView().browserVisible.get());
    EXPECT_EQ(login.steps, (std::vector<std::string>{"start", "navigate sign-in page"}));
    EXPECT_EQ(app->loginWindow(), &login);
    // Closed by the player, it only goes: MainWindow is there.
    login.closeByPlayer();
    EXPECT_EQ(exits, 0);
    app->destroyLoginWindow();
    EXPECT_EQ(login.steps.back(), "finish");
    EXPECT_EQ(app->loginWindow(), nullptr);
}

TEST_F(AppTest, OnlyTheProgramsEndPathEndsTheEventLoop)
{
    // MainWindow is being made (the login CGI has not answered) when the player closes
    // LoginWindow: no window is shown for a moment, and the loop must still run.
    test::VirtualClock clock;
    app->hooks.loginCgi = [&]() -> QCoro::Task<> { co_await clock.pause(1000ms); };
    app->createLoginWindow();
    auto task = app->createMainWindow();
    bool loopRanOn = false;
    QObject context; // a timer left over from an early end goes with the test
    QTimer::singleShot(0, &context, [this] { login.closeByPlayer(); });
    QTimer::singleShot(200, &context, [&] {
        loopRanOn = true;
        QCoreApplication::exit(7);
    });
    EXPECT_EQ(QApplication::exec(), 7);
    EXPECT_TRUE(loopRanOn);
    EXPECT_EQ(exits, 0);

    clock.advance(1000ms);
    app->destroyLoginWindow();
    ASSERT_NE(app->mainWindow(), nullptr);
    EXPECT_TRUE(app->mainWindow()->isVisible());
    app->mainWindow()->close();
    EXPECT_EQ(exits, 1);
}

TEST_F(AppTest, MainWindowCreationRunsItsStepsInOrderEachFinishedBeforeTheNext)
{
    test::VirtualClock clock;
    std::vector<std::string> steps;
    app->hooks.loginCgi = [&]() -> QCoro::Task<> {
        steps.push_back("loginCgi");
        co_await clock.pause(100ms);
        steps.push_back("loginCgi done");
    };
    app->hooks.startMapTableLoader = [&] {
        steps.push_back(test::control<TabControl>(*app->mainWindow(), "高级选择夹1")->headersHidden()
                            ? "map loader after layout"
                            : "map loader");
    };
    app->hooks.connectToZone = [&]() -> QCoro::Task<> {
        steps.push_back("connect");
        co_await clock.pause(50ms);
        steps.push_back("connect done");
    };
    app->createLoginWindow();
    bool finished = false;
    auto run = [&]() -> QCoro::Task<> {
        co_await app->createMainWindow();
        finished = true;
    };
    auto task = run();

    MainWindow* window = app->mainWindow();
    ASSERT_NE(window, nullptr);
    auto* showPlayersBox = test::control<QCheckBox>(*window, "选择框2");
    EXPECT_EQ(steps, (std::vector<std::string>{"loginCgi"}));
    EXPECT_FALSE(test::control<TabControl>(*window, "高级选择夹1")->headersHidden());

    clock.advance(100ms);
    EXPECT_EQ(steps, (std::vector<std::string>{"loginCgi", "loginCgi done", "map loader after layout", "connect"}));
    EXPECT_FALSE(showPlayersBox->isChecked());
    EXPECT_FALSE(window->isVisible());

    clock.advance(50ms);
    EXPECT_EQ(steps.back(), "connect done");
    EXPECT_TRUE(showPlayersBox->isChecked()); // the setting is "1"
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(finished);
    EXPECT_EQ(exits, 0);
}

TEST_F(AppTest, ShowPlayersBoxStartsFromTheExactSettingText)
{
    struct Case {
        QByteArray file;
        bool checked;
    };
    for (const auto& c : {Case{"1", true}, Case{"0", false}, Case{"1\r\n", false}, Case{"", true}}) {
        SCOPED_TRACE(c.file.toStdString());
        Config config;
        config.workDir = workDir().toStdString();
        App local(config, clock, [] {});
        writeSettings(c.file);
        local.createLoginWindow();
        auto task = local.createMainWindow();
        EXPECT_EQ(test::control<QCheckBox>(*local.mainWindow(), "选择框2")->isChecked(), c.checked);
        EXPECT_EQ(settingsFile(), c.file.isEmpty() ? QByteArray("1") : c.file); // left untouched
    }
}

TEST_F(AppTest, EachClickOnShowPlayersRewritesTheSettingsFile)
{
    openMainWindow();
    auto* box = test::control<QCheckBox>(*app->mainWindow(), "选择框2");
    ASSERT_TRUE(box->isChecked());
    box->click();
    EXPECT_EQ(settingsFile(), QByteArray("0"));
    EXPECT_FALSE(app->settings().showScenePlayers());
    box->click();
    EXPECT_EQ(settingsFile(), QByteArray("1"));
    EXPECT_EQ(app->settingsFileText(), "1"); // only read at creation
}

TEST_F(AppTest, ClosingMainWindowEndsTheProgramAtOnce)
{
    openMainWindow();
    app->mainWindow()->close();
    EXPECT_EQ(exits, 1);
}

TEST_F(AppTest, DestroyingMainWindowEndsTheProgram)
{
    openMainWindow();
    delete app->mainWindow();
    EXPECT_EQ(exits, 1);
}

TEST_F(AppTest, EndProgramWorksFromAnyThread)
{
    auto endProgram = app->endProgramFunction();
    std::thread::id worker;
    std::thread thread([&] {
        worker = std::this_thread::get_id();
        endProgram();
    });
    thread.join();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(exitThread, worker);
}

TEST_F(AppTest, NavigationReachesTheFirstVisitHook)
{
    std::vector<int> visits;
    app->hooks.firstVisit = [&](int index) { visits.push_back(index); };
    openMainWindow();
    app->navigation().menu().pick(4);
    EXPECT_EQ(visits, std::vector<int>{4});
    EXPECT_EQ(test::control<TabControl>(*app->mainWindow(), "高级选择夹1")->currentIndex(), 4);
}

// Awaits a read on its own and notes that it ended, and with which body; the note outlives a test
// that gives up waiting.
QCoro::Task<> noteEnd(QCoro::Task<std::string> read, std::shared_ptr<std::optional<std::string>> ended)
{
    std::string body = co_await read;
    *ended = std::move(body);
}

TEST(ProgramEnd, TellsEveryWebTransferToStop)
{
    QTcpServer silent; // takes the connection and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QTemporaryDir tmp;
    Config config;
    config.workDir = (tmp.path() + "/Tavrel").toStdString();
    int exits = 0;
    Program program(config, ProgramEnvironment{.exitProcess = [&exits] { ++exits; }});
    auto ended = std::make_shared<std::optional<std::string>>();
    auto read =
        noteEnd(program.web().readUrl("http://127.0.0.1:" + std::to_string(silent.serverPort()) + "/x.png"), ended);
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.hasPendingConnections(); }, 5000));

    program.app().endProgram();
    EXPECT_EQ(exits, 1);
    // The read ends long before its own deadline, and its thread with it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended->has_value(); }, 10000));
    EXPECT_EQ(**ended, "");
    EXPECT_TRUE(QTest::qWaitFor([&] { return program.web().runningTransfers() == 0; }, 5000));
}

TEST(SignInProcessStart, ASignInProgramThatCannotStartCountsAsClosed)
{
    SignInView view;
    SignInProcess window(view, QStringLiteral("/nonexistent/tavrel-signin"));
    int closed = 0;
    QObject::connect(&window, &SignInWindow::closed, [&] { ++closed; });
    window.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed == 1; }, 10000));
    std::optional<QJsonValue> answer;
    window.runJavaScript(QStringLiteral("1"), [&](const QJsonValue& value) { answer = value; });
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->isUndefined());
}

// Takes what QDesktopServices::openUrl would hand to the desktop, for every scheme in play, so
// nothing is launched.
class DesktopOpener : public QObject {
    Q_OBJECT
public:
    DesktopOpener()
    {
        for (const char* scheme : kSchemes) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
        }
    }
    ~DesktopOpener() override
    {
        for (const char* scheme : kSchemes) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    }

    std::vector<std::string> opened;

public slots:
    void open(const QUrl& url) { opened.push_back(url.toString().toStdString()); }

private:
    static constexpr const char* kSchemes[] = {"http", "https", "file", "javascript"};
};

TEST(OpenInSystemBrowser, OpensOnlyWebAddressesWithoutTheBlanksAround)
{
    struct Case {
        std::string address;
        std::string opened; // empty: nothing
    };
    const Case cases[] = {
        {"http://dl.example.com/t.zip ", "http://dl.example.com/t.zip"},
        {" \thttps://dl.example.com/t.zip\r\n", "https://dl.example.com/t.zip"},
        {"https://dl.example.com/new?v=4.4", "https://dl.example.com/new?v=4.4"},
        {"javascript:alert(1)", ""},
        {" javascript:alert(1) ", ""},
        {"http://dl.example.com/\x01t.zip", ""},
        {"http://dl.example.com/a b.zip", ""},
        {"file:///usr/bin/xterm", ""},
        {"   ", ""},
    };
    DesktopOpener opener;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        opener.opened.clear();
        openInSystemBrowser(c.address);
        EXPECT_EQ(opener.opened, c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opened});
    }
}

TEST_F(AppTest, RunLogLinesAlsoGoToTheDailyFileInTheWorkDirectory)
{
    Config config;
    config.workDir = workDir().toStdString();
    QDateTime now(QDate(2026, 12, 13), QTime(9, 5, 7));
    App local(
        config, clock, [] {}, [&now] { return now; });
    local.createLoginWindow();
    auto task = local.createMainWindow();
    local.output().appendRunLog(gbk("已经停止"));
    now = now.addDays(1);
    local.output().appendRunLog("b");

    EXPECT_EQ(local.logFolder(), workDir() + "/logs");
    const auto read = [&](const QString& name) {
        QFile file(local.logFolder() + '/' + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };
    EXPECT_EQ(read("2026-12-13.log"), QByteArray("2026-12-13 09:05:07 已经停止\n"));
    EXPECT_EQ(read("2026-12-14.log"), QByteArray("2026-12-14 09:05:07 b\n"));
    // The window's run log reads the same clock.
    EXPECT_EQ(test::control<QPlainTextEdit>(*local.mainWindow(), "编辑框3")->toPlainText(),
              QStringLiteral("9：5：7：已经停止\n9：5：7：b\n"));
}

TEST_F(AppTest, ALogFolderThatCannotBeMadeIsReportedOnceAndTheProgramGoesOn)
{
    QDir().mkpath(workDir());
    QFile blocker(workDir() + "/logs");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    openMainWindow();
    app->output().appendRunLog("a");
    app->output().appendRunLog("b");
    const QStringList lines =
        test::control<QPlainTextEdit>(*app->mainWindow(), "编辑框3")->toPlainText().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("纪录文件无法写入："))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("：a")));
    EXPECT_EQ(exits, 0);
}

TEST_F(AppTest, LogFolderButtonShowsTheFolderOfTheDailyFiles)
{
    std::vector<QString> opened;
    app->openFolder = [&](const QString& path) { opened.push_back(path); };
    openMainWindow();
    QDir(app->logFolder()).removeRecursively(); // the player removed it
    test::control<QPushButton>(*app->mainWindow(), "openLogFolderButton")->click();
    EXPECT_EQ(opened, std::vector<QString>{workDir() + "/logs"});
    EXPECT_TRUE(QDir(workDir() + "/logs").exists());
}

TEST_F(AppTest, DesktopSettingsStartFromTheirFileAndEachClickIsSaved)
{
    QDir().mkpath(workDir());
    {
        QFile file(Preferences::filePath(workDir()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[desktop]\nnotifications=false\nminimizeToTray=true\n");
    }
    // A fresh App reads the file the test just wrote.
    Config config;
    config.workDir = workDir().toStdString();
    app = std::make_unique<App>(config, clock, [] {});
    openMainWindow();
    auto* notificationsBox = test::control<QCheckBox>(*app->mainWindow(), "notificationsBox");
    auto* minimizeToTrayBox = test::control<QCheckBox>(*app->mainWindow(), "minimizeToTrayBox");
    EXPECT_FALSE(notificationsBox->isChecked());
    EXPECT_TRUE(minimizeToTrayBox->isChecked());

    notificationsBox->click();
    minimizeToTrayBox->click();
    const Preferences reread(workDir());
    EXPECT_TRUE(reread.notificationsOn());
    EXPECT_FALSE(reread.minimizeToTray());
    EXPECT_EQ(settingsFile(), QByteArray("1")); // PZ_wj.ini keeps its one value
}

TEST_F(AppTest, TrayMenuStopsEveryRunningJobAndEndsTheProgram)
{
    openMainWindow();
    test::FakeJob battle;
    test::FakeJob farming;
    test::FakeJob temple;
    for (test::FakeJob* job : {&battle, &farming, &temple}) {
        app->jobs().add(*job);
    }
    battle.set(JobState::Running);
    farming.set(JobState::Stopping);
    temple.set(JobState::Running);
    app->tray().stopAllJobsAction()->trigger();
    EXPECT_EQ(battle.stopRequests, std::vector<StopReason>{StopReason::Click});
    EXPECT_TRUE(farming.stopRequests.empty()); // already stopping
    EXPECT_EQ(temple.stopRequests, std::vector<StopReason>{StopReason::Click});

    EXPECT_EQ(exits, 0);
    app->tray().endProgramAction()->trigger();
    EXPECT_EQ(exits, 1);
}

TEST(TerminateProcess, EndsTheProcessImmediatelyFromAWorkerThread)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::thread([] { terminateProcess(); }).join();
            std::abort(); // never reached
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace tavrel

#include "app_test.moc"
