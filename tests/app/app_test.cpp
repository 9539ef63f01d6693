/*
 * Checks App and one account's main window on a fresh temporary work directory: the sign-in
 * window's life, the settings files, the daily logs, the tray menu and the ways the program ends.
 * The AppTest fixture gives App a recording sign-in window and an exit function that only counts,
 * so an ended program can be looked at afterwards. openMainWindow runs the start in its fixed
 * order: sign-in window, account, view, layout step, showing. Tests that need other file content
 * or another clock prepare it and call makeApp again, so that a new App starts from it. The plain
 * tests at the side cover a Program ending during a web transfer, the sign-in process, the system
 * browser and terminateProcess.
 */
#include "app/account.h"
#include "app/accountwindow.h"
#include "app/app.h"
#include "app/program.h"
#include "app/settings.h"
#include "app/signinprocess.h"
#include "core/gbk.h"
#include "support/control.h"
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
    void startSilently(const std::vector<BrowserCookie>&) override { steps.push_back("startSilently"); }
    void navigate(const std::string& address) override { steps.push_back("navigate " + address); }
    void finish() override { steps.push_back("finish"); }
    // Answers with a JSON null before the call returns and leaves no entry in steps.
    void runJavaScript(const QString&, ScriptDone done) override { done(QJsonValue()); }
    // Only the signal goes out and nothing is recorded, so steps holds App's calls alone.
    void closeByPlayer() { emit closed(); }

    // Kept in call order and compared as a whole list, so an extra, lost or swapped call fails the
    // test.
    std::vector<std::string> steps;
};

// Each test starts with an App already made on a work directory that does not exist yet; windows
// and files appear only when the test asks for them.
class AppTest : public ::testing::Test {
protected:
    AppTest() { makeApp(); }

    // Can be called again in the middle of a test: the files in the work directory and the
    // counters stay, and only the objects are replaced.
    void makeApp(LocalTimeSource now = &QDateTime::currentDateTime)
    {
        // The view was made from the account and the App, and the account from the App, so they go
        // in this order before the old App does.
        view.reset();
        account.reset();
        Config config;
        config.workDir = workDir().toStdString();
        // The new App is complete before the assignment destroys the old one, so for a moment both
        // exist on the same work directory.
        app = std::make_unique<App>(config, AppEnvironment{.exitProcess =
                                                               [this] {
                                                                   ++exits;
                                                                   exitThread = std::this_thread::get_id();
                                                               },
                                                           .now = std::move(now),
                                                           .stopAllJobs = [this] { ++stopAlls; }});
        // App gets only the address. The fixture keeps the object, so steps recorded under an
        // earlier App are still there after makeApp.
        app->setLoginWindow(&login);
    }

    // A folder below the temporary one, not the temporary one itself, so that a test can see App
    // create it.
    QString workDir() const { return tmp.path() + "/Tavrel"; }
    QByteArray settingsFile() const
    {
        // The marker keeps a file that is absent apart from one that is empty, which the settings
        // tests treat differently.
        QFile f(settingsFilePath(workDir()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    void writeSettings(const QByteArray& bytes)
    {
        // QFile creates files but no folders, and at this point App may not have made the work
        // directory yet.
        QDir().mkpath(workDir());
        QFile f(settingsFilePath(workDir()));
        // A failed ASSERT leaves only this helper; the calling test would run on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // An account that never signed in, with its main window as the program makes it: made after
    // the sign-in, its layout step, then shown.
    void openMainWindow()
    {
        app->createLoginWindow();
        account = std::make_unique<Account>(environmentFrom(*app, clock, names), std::make_shared<CookieJar>(),
                                            SessionCredentials{});
        view = std::make_unique<AccountWindow>(*account, *app, nullptr);
        // Has to come before the sign-in window is let go: from here on, that window closing no
        // longer ends the program.
        app->setMainWindowMade();
        view->layoutStep();
        view->showAfterStart();
        app->destroyLoginWindow();
    }
    // Null until openMainWindow has made a view, and again after makeApp.
    MainWindow* window() const { return view ? view->window() : nullptr; }

    // Members are destroyed from the last to the first: view, account, App, and only then the
    // names, clock and sign-in window they were given. Moving a declaration changes that order.
    QTemporaryDir tmp;
    // Atomic because the exit function may run on a worker thread.
    std::atomic<int> exits = 0;
    int stopAlls = 0;
    // A plain field, so a test must join the worker before reading it.
    std::thread::id exitThread;
    FakeLoginWindow login;
    RealClock clock;
    NameTables names;
    std::unique_ptr<App> app;
    std::unique_ptr<Account> account;
    std::unique_ptr<AccountWindow> view;
};

TEST_F(AppTest, LoginWindowCreationPreparesWorkDirVersionAndSignIn)
{
    EXPECT_EQ(app->createLoginWindow(), &login);
    // The label has its text before the window opens.
    EXPECT_EQ(app->signInView().currentVersionLine.get(), gbk("当前版本：4.3"));

    EXPECT_TRUE(QDir(workDir()).exists());
    // There was no settings file, so creating the sign-in window wrote the default "1", and the
    // same text is what App holds as read.
    EXPECT_EQ(settingsFile(), QByteArray("1"));
    EXPECT_EQ(app->settingsFileText(), "1");
    EXPECT_EQ(login.steps, (std::vector<std::string>{"start", "navigate " + signInAddress(app->config())}));
    EXPECT_EQ(app->loginWindow(), &login);
    // Every window takes the grey theme.
    const QColor background = QApplication::palette().color(QPalette::Window);
    // Equal red and blue is the sign of grey looked for here; a tinted theme would normally break
    // it.
    EXPECT_EQ(background.red(), background.blue());
    EXPECT_EQ(exits, 0);
}

TEST_F(AppTest, ClosingLoginWindowBeforeSignInEndsTheProgram)
{
    // setMainWindowMade is left out on purpose: without a main window, the closed sign-in window
    // is the end of the program.
    app->createLoginWindow();
    login.closeByPlayer();
    EXPECT_EQ(exits, 1);
}

TEST_F(AppTest, LoginWindowGoingAfterSignInDoesNotEndTheProgram)
{
    app->createLoginWindow();
    app->setMainWindowMade();
    login.closeByPlayer(); // while MainWindow is being created
    app->destroyLoginWindow();
    EXPECT_EQ(app->loginWindow(), nullptr);
    // The close in between added no step, so finish is asked for exactly once.
    EXPECT_EQ(login.steps, (std::vector<std::string>{"start", "navigate " + signInAddress(app->config()), "finish"}));
    login.closeByPlayer(); // the sign-in process going after it was told to
    EXPECT_EQ(exits, 0);
}

TEST_F(AppTest, LoginWindowOpensAgainForANewSignInWithItsBrowserShown)
{
    openMainWindow();
    // The first landing hid the browser.
    app->signInView().browserVisible.set(false);
    // Drops the steps of the first sign-in, so the list below shows what reopening alone does.
    login.steps.clear();

    // Reopening uses the same window object and repeats the full start, including the navigation
    // to the sign-in address.
    app->reopenLoginWindow();
    EXPECT_TRUE(app->signInView().browserVisible.get());
    EXPECT_EQ(login.steps, (std::vector<std::string>{"start", "navigate " + signInAddress(app->config())}));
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
    // The first main window is being made (the login CGI has not answered) when the player closes
    // LoginWindow: no window is shown for a moment, and the loop must still run.
    app->createLoginWindow();
    // Marks the main window as made although none exists, which gives the moment with no window on
    // screen.
    app->setMainWindowMade();
    bool loopRanOn = false;
    QObject context; // a timer left over from an early end goes with the test
    QTimer::singleShot(0, &context, [this] { login.closeByPlayer(); });
    // Leaves 200 ms in which a wrong early quit could end the loop. A quit would make exec return
    // 0, so the 7 proves that this timer ended it.
    QTimer::singleShot(200, &context, [&] {
        loopRanOn = true;
        QCoreApplication::exit(7);
    });
    EXPECT_EQ(QApplication::exec(), 7);
    EXPECT_TRUE(loopRanOn);
    EXPECT_EQ(exits, 0);
}

TEST_F(AppTest, TheWindowsPartOfTheStartLaysOutFirstAndShowsItLast)
{
    // Goes through openMainWindow's steps by hand, because the checks belong between them.
    app->createLoginWindow();
    account = std::make_unique<Account>(environmentFrom(*app, clock, names), std::make_shared<CookieJar>(),
                                        SessionCredentials{});
    view = std::make_unique<AccountWindow>(*account, *app, nullptr);
    auto* tabs = test::control<TabControl>(*window(), "高级选择夹1");
    auto* box = test::control<QCheckBox>(*window(), "选择框2");
    EXPECT_FALSE(tabs->headersHidden());
    view->layoutStep();
    EXPECT_TRUE(tabs->headersHidden());
    // The layout step leaves the box alone; its value arrives with showAfterStart, before the test
    // sees the window shown.
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(window()->isVisible());
    view->showAfterStart();
    EXPECT_TRUE(box->isChecked()); // the setting is "1"
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(exits, 0);
}

TEST_F(AppTest, ShowPlayersBoxStartsFromTheExactSettingText)
{
    // A file content and the box state it must lead to.
    struct Case {
        QByteArray file;
        bool checked;
    };
    // The text is compared as it stands: "1" checks the box, while "1\r\n" does not, because the
    // line end counts. An empty file is handled like an absent one: it is filled with "1" and the
    // box is checked.
    for (const auto& c : {Case{"1", true}, Case{"0", false}, Case{"1\r\n", false}, Case{"", true}}) {
        SCOPED_TRACE(c.file.toStdString());
        writeSettings(c.file);
        // The file must be written before this, so that the new App meets it at its start.
        makeApp();
        openMainWindow();
        EXPECT_EQ(test::control<QCheckBox>(*window(), "选择框2")->isChecked(), c.checked);
        EXPECT_EQ(settingsFile(), c.file.isEmpty() ? QByteArray("1") : c.file); // left untouched
    }
}

TEST_F(AppTest, EachClickOnShowPlayersRewritesTheSettingsFile)
{
    openMainWindow();
    auto* box = test::control<QCheckBox>(*window(), "选择框2");
    ASSERT_TRUE(box->isChecked());
    // The box starts at "1", so the first click must store "0" and the second "1" again; the file
    // is looked at after each click to show that nothing waits for the program's end.
    box->click();
    EXPECT_EQ(settingsFile(), QByteArray("0"));
    EXPECT_FALSE(app->settings().showScenePlayers());
    box->click();
    EXPECT_EQ(settingsFile(), QByteArray("1"));
    EXPECT_EQ(app->settingsFileText(), "1"); // only read at creation
}

TEST_F(AppTest, ClosingOrDestroyingTheMainWindowIsTheProgramsToDecide)
{
    // With one account the program ends (see Program); the window only says what happened.
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "closed");
        openMainWindow();
        // The spy belongs to this turn's view, so the count starts at zero for both ways of going.
        QSignalSpy closed(view.get(), &AccountWindow::closedByPlayer);
        if (destroy) {
            // The window is deleted behind the view's back; the view must notice and report it
            // once, just like a close.
            delete window();
        } else {
            window()->close();
        }
        EXPECT_EQ(closed.count(), 1);
        // Also needed for the next turn: openMainWindow replaces the account before the view, so
        // no old view may still stand on the old account.
        view.reset();
        EXPECT_EQ(closed.count(), 1) << "the view going is no close by the player";
    }
    EXPECT_EQ(exits, 0);
}

TEST_F(AppTest, EndProgramWorksFromAnyThread)
{
    auto endProgram = app->endProgramFunction();
    std::thread::id worker;
    std::thread thread([&] {
        worker = std::this_thread::get_id();
        endProgram();
    });
    // After the join, the worker's writes to exitThread and worker can be read here without a
    // race.
    thread.join();
    EXPECT_EQ(exits, 1);
    // Equal ids mean that the exit function ran inside the call on the worker, not handed over to
    // the main thread's event loop.
    EXPECT_EQ(exitThread, worker);
}

TEST_F(AppTest, NavigationShowsThePagePicked)
{
    openMainWindow();
    view->navigation().menu().pick(4);
    EXPECT_EQ(test::control<TabControl>(*window(), "高级选择夹1")->currentIndex(), 4);
}

// Awaits a read on its own and notes that it ended, and with which body; the note outlives a test
// that gives up waiting.
QCoro::Task<> noteEnd(QCoro::Task<std::string> read, std::shared_ptr<std::optional<std::string>> ended)
{
    // The coroutine owns its task and its share of the note, so both last until the read ends,
    // even if the test has already returned.
    std::string body = co_await read;
    *ended = std::move(body);
}

TEST(ProgramEnd, TellsEveryWebTransferToStop)
{
    // The system completes the connection for a listening socket, so the client sends its request
    // and then waits for an answer that never comes.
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
    // Ending the program before the connection exists would not show that a transfer under way is
    // stopped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.hasPendingConnections(); }, 5000));

    program.app().endProgram();
    EXPECT_EQ(exits, 1);
    // The read ends long before its own deadline, and its thread with it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended->has_value(); }, 10000));
    // A stopped read ends normally with an empty body, so its awaiting code goes on without an
    // exception.
    EXPECT_EQ(**ended, "");
    // Waited for separately, since a transfer may be counted a little longer than its read takes
    // to end.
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
    // The optional keeps "not answered" apart from "answered with undefined".
    std::optional<QJsonValue> answer;
    window.runJavaScript(QStringLiteral("1"), [&](const QJsonValue& value) { answer = value; });
    // Checked without waiting: with no process to ask, the answer must come within the call, or
    // the caller's callback would be left hanging.
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->isUndefined());
}

// Takes what QDesktopServices::openUrl would hand to the desktop, for every scheme in play, so
// nothing is launched.
class DesktopOpener : public QObject {
    Q_OBJECT
public:
    // openUrl finds the handler by scheme and calls the slot by its name, which is why the class
    // needs Q_OBJECT and the moc include at the end.
    DesktopOpener()
    {
        for (const char* scheme : kSchemes) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
        }
    }
    // The handlers hold a pointer to this object, so they are taken back before it goes.
    ~DesktopOpener() override
    {
        for (const char* scheme : kSchemes) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    }

    std::vector<std::string> opened;

public slots:
    // The name must match the "open" string given to setUrlHandler.
    void open(const QUrl& url) { opened.push_back(url.toString().toStdString()); }

private:
    // Includes schemes that must be refused: if one got through, it would be recorded here and
    // fail the test instead of starting something.
    static constexpr const char* kSchemes[] = {"http", "https", "file", "javascript"};
};

TEST(OpenInSystemBrowser, OpensOnlyWebAddressesWithoutTheBlanksAround)
{
    struct Case {
        std::string address;
        std::string opened; // empty: nothing
    };
    // Blanks, tabs and line ends around an address are cut off, but a blank or control character
    // inside it refuses the whole address, as does a scheme other than http or https.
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
    QDateTime now(QDate(2026, 12, 13), QTime(9, 5, 7));
    // The clock reads the local variable by reference, so changing now later moves App's time.
    makeApp([&now] { return now; });
    openMainWindow();
    account->output().appendRunLog(gbk("已经停止"));
    // Exactly one day on, with the same time of day, so only the date can be the reason for a
    // second file.
    now = now.addDays(1);
    account->output().appendRunLog("b");

    EXPECT_EQ(app->logFolder(), workDir() + "/logs");
    const auto read = [&](const QString& name) {
        QFile file(app->logFolder() + '/' + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };
    // The file has the full date and two-digit times, 09:05:07, where the window shows 9：5：7
    // without a date.
    EXPECT_EQ(read("2026-12-13.log"), QByteArray("2026-12-13 09:05:07 已经停止\n"));
    EXPECT_EQ(read("2026-12-14.log"), QByteArray("2026-12-14 09:05:07 b\n"));
    // The window's run log reads the same clock.
    EXPECT_EQ(test::control<QPlainTextEdit>(*window(), "编辑框3")->toPlainText(),
              QStringLiteral("9：5：7：已经停止\n9：5：7：b\n"));
}

TEST_F(AppTest, ALogFolderThatCannotBeMadeIsReportedOnceAndTheProgramGoesOn)
{
    QDir().mkpath(workDir());
    // A plain file takes the name of the log folder, so the folder cannot be created.
    QFile blocker(workDir() + "/logs");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    openMainWindow();
    account->output().appendRunLog("a");
    account->output().appendRunLog("b");
    // The text ends with a line break, and skipping empty parts drops the empty piece after it.
    const QStringList lines =
        test::control<QPlainTextEdit>(*window(), "编辑框3")->toPlainText().split('\n', Qt::SkipEmptyParts);
    // One notice and the two log lines: the notice comes ahead of "a", and the second failure adds
    // none.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("纪录文件无法写入："))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("：a")));
    EXPECT_EQ(exits, 0);
}

TEST_F(AppTest, LogFolderButtonShowsTheFolderOfTheDailyFiles)
{
    std::vector<QString> opened;
    // Replaces the function that opens a folder, so the click is recorded and no file manager
    // starts.
    app->openFolder = [&](const QString& path) { opened.push_back(path); };
    openMainWindow();
    // The click must therefore create the folder again before it hands over the path.
    QDir(app->logFolder()).removeRecursively(); // the player removed it
    test::control<QPushButton>(*window(), "openLogFolderButton")->click();
    EXPECT_EQ(opened, std::vector<QString>{workDir() + "/logs"});
    EXPECT_TRUE(QDir(workDir() + "/logs").exists());
}

TEST_F(AppTest, DesktopSettingsStartFromTheirFileAndEachClickIsSaved)
{
    QDir().mkpath(workDir());
    {
        // The inner block closes the file, which puts its content on disk before the new App reads
        // it.
        QFile file(Preferences::filePath(workDir()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[desktop]\nnotifications=false\nminimizeToTray=true\n");
    }
    // A fresh App reads the file the test just wrote.
    makeApp();
    openMainWindow();
    auto* notificationsBox = test::control<QCheckBox>(*window(), "notificationsBox");
    auto* minimizeToTrayBox = test::control<QCheckBox>(*window(), "minimizeToTrayBox");
    EXPECT_FALSE(notificationsBox->isChecked());
    EXPECT_TRUE(minimizeToTrayBox->isChecked());

    notificationsBox->click();
    minimizeToTrayBox->click();
    // Read from disk by a separate object, so the values prove that the clicks were saved and not
    // just kept in memory.
    const Preferences reread(workDir());
    EXPECT_TRUE(reread.notificationsOn());
    EXPECT_FALSE(reread.minimizeToTray());
    EXPECT_EQ(settingsFile(), QByteArray("1")); // PZ_wj.ini keeps its one value
}

TEST_F(AppTest, TrayMenuStopsEveryRunningJobAndEndsTheProgram)
{
    openMainWindow();
    // Reaches the stopAllJobs function given to App; stopping the jobs must not end the program as
    // well.
    app->tray().stopAllJobsAction()->trigger();
    EXPECT_EQ(stopAlls, 1);
    EXPECT_EQ(exits, 0);
    app->tray().endProgramAction()->trigger();
    EXPECT_EQ(exits, 1);
}

TEST(TerminateProcess, EndsTheProcessImmediatelyFromAWorkerThread)
{
    // Runs the child as a new start of the test binary instead of a bare fork, which is unreliable
    // once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 0 rules out the abort, and the empty pattern accepts whatever is on the error
    // output.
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
