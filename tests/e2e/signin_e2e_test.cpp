// The whole web sign-in on the built-in world: LoginWindow's browser, in the sign-in process,
// shows the world's sign-in form, the player's account and password are filled in and sent, the
// landing is detected, the version check passes, MainWindow opens, and the login CGI has read the
// sign-in cookies that the browser received: they travelled over the sign-in channel into the web
// client's jar.

#include "app/app.h"
#include "app/configfile.h"
#include "app/program.h"
#include "app/signinprocess.h"
#include "core/gbk.h"
#include "e2e/e2efixture.h"
#include "login/logincgi.h"
#include "login/remotedata.h"
#include "login/signin.h"
#include "login/versioncheck.h"
#include "sandbox/world.h"
#include "ui/mainwindow.h"
#include "web/curlwebclient.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace tavrel {
namespace {

// One run of the program against `world`, what it reaches and what it asks of the system noted.
struct ProgramRun {
    ProgramRun(sandbox::World& world, const QString& workDir)
        : program(configFor(world, workDir),
                  ProgramEnvironment{.exitProcess = [this] { ++ended; },
                                     .openAddress = [this](const std::string& address) { opened.push_back(address); },
                                     .signInProgram = e2e::kSignInProgram}),
          app(program.app()), loginWindow(program.loginWindow()), signIn(program.signIn()), names(program.names())
    {
        QObject::connect(&loginWindow, &SignInWindow::addressReached,
                         [this](const std::string& address) { addresses.push_back(address); });
        QObject::connect(&loginWindow, &SignInWindow::pageLoaded, [this](bool) { ++loadsFinished; });
    }

    static Config configFor(sandbox::World& world, const QString& workDir)
    {
        Config config = world.config();
        config.workDir = workDir.toStdString();
        return config;
    }
    MainWindow* mainWindow() const
    {
        Account* account = program.firstAccount();
        AccountWindow* view = account != nullptr ? program.windowOf(*account) : nullptr;
        return view != nullptr ? view->window() : nullptr;
    }
    const Session& session() const { return program.firstAccount()->owners().session; }

    int ended = 0;
    std::vector<std::string> opened;
    std::vector<std::string> addresses;
    int loadsFinished = 0;
    Program program;
    App& app;
    SignInProcess& loginWindow;
    SignIn& signIn;
    const NameTables& names;
};

class SignInEndToEnd : public ::testing::Test {
protected:
    SignInEndToEnd()
    {
        // A message box would wait for a click forever: note its text and close it.
        QObject::connect(&modalWatch, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                messages.push_back(box->text().toStdString());
                box->done(QMessageBox::Ok);
            }
        });
        modalWatch.start(200);
    }

    // Loads the sign-in form, fills in the account and password and sends the form.
    void signInThroughTheBrowser(ProgramRun& run, const QString& account, const QString& password)
    {
        ASSERT_EQ(run.app.createLoginWindow(), &run.loginWindow);
        ASSERT_NO_FATAL_FAILURE(e2e::sendSignInForm(run.loginWindow, account, password));
    }

    size_t petPostFetches()
    {
        size_t count = 0;
        for (const auto& entry : world.timeline().entriesOf("http")) {
            count += entry.detail.find(std::string("blogid=") + sandbox::WebSites::kPetPostId) != std::string::npos;
        }
        return count;
    }

    sandbox::World world;
    QTemporaryDir workDir;
    QTimer modalWatch;
    std::vector<std::string> messages;
};

TEST_F(SignInEndToEnd, TheBrowserSignInReachesTheLoginCgiAndOpensMainWindow)
{
    ASSERT_TRUE(world.running());
    ProgramRun run(world, workDir.path());
    signInThroughTheBrowser(run, QStringLiteral("10001"), QStringLiteral("demo"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.mainWindow() && run.mainWindow()->isVisible(); }, 60000))
        << "messages: " << messages.size();

    const SessionCredentials& credentials = run.session().credentials();
    EXPECT_EQ(credentials.accountNumber, "10001");
    EXPECT_EQ(credentials.gameKey.size(), 64u);
    EXPECT_TRUE(world.state().gameKeyValid("10001", credentials.gameKey));
    EXPECT_EQ(credentials.accountQuery, "&angel_uin=10001&angel_key=" + credentials.gameKey);
    EXPECT_EQ(run.app.signInView().latestVersionLine.get(), gbk("最新版本：4.3"));
    EXPECT_FALSE(run.app.signInView().browserVisible.get());
    EXPECT_TRUE(QTest::qWaitFor([&] { return run.app.loginWindow() == nullptr; }, 5000));
    EXPECT_EQ(run.ended, 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(run.opened.empty());
    // The sign-in cookies were mirrored; the landing address was reported.
    EXPECT_EQ(
        std::count(run.addresses.begin(), run.addresses.end(), "http://" + world.config().gameWebHost + "/iframe.html"),
        1);
    EXPECT_FALSE(run.program.signInCookies().cookieKeys().empty());

    // The name tables: the skill names are on the clipboard, the pet names in the cache file.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !run.names.skillNames().empty(); }, 30000));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), toQString(run.names.skillNames()));
    EXPECT_FALSE(run.names.petNames().empty());
    EXPECT_GT(QFileInfo(workDir.filePath(QStringLiteral("xinxi_cw.dll"))).size(), 0);
    EXPECT_EQ(petPostFetches(), 1u);
}

TEST_F(SignInEndToEnd, AWrongPasswordStaysOnTheFormAndTheNextRunUsesTheCache)
{
    {
        ProgramRun first(world, workDir.path());
        signInThroughTheBrowser(first, QStringLiteral("10002"), QStringLiteral("nope"));
        // The form comes back with its error; nothing lands.
        ASSERT_TRUE(QTest::qWaitFor([&] { return first.loadsFinished >= 2; }, 30000));
        QTest::qWait(300);
        EXPECT_EQ(first.mainWindow(), nullptr);
        EXPECT_FALSE(first.signIn.landing());
        EXPECT_TRUE(first.app.signInView().browserVisible.get());

        ASSERT_NO_FATAL_FAILURE(
            e2e::sendSignInForm(first.loginWindow, QStringLiteral("10002"), QStringLiteral("demo")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return first.mainWindow() && first.mainWindow()->isVisible(); }, 60000));
        EXPECT_EQ(first.session().accountNumber(), "10002");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !first.names.skillNames().empty(); }, 30000));
    }
    EXPECT_EQ(petPostFetches(), 1u);

    ProgramRun second(world, workDir.path());
    signInThroughTheBrowser(second, QStringLiteral("20001"), QStringLiteral("vip"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.mainWindow() && second.mainWindow()->isVisible(); }, 60000));
    EXPECT_EQ(second.session().accountNumber(), "20001");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !second.names.skillNames().empty(); }, 30000));
    EXPECT_FALSE(second.names.petNames().empty());
    EXPECT_EQ(petPostFetches(), 1u); // served from the cache file
}

// Whether the process is there and not a zombie.
bool running(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray text = stat.readAll();
    const qsizetype state = text.lastIndexOf(')') + 2;
    return state < text.size() && text[state] != 'Z';
}

TEST(SignInProcessLife, TheSignInProcessDiesWithTheProgram)
{
    // The program here is a fresh copy of this test program, which ends at once as the program's
    // end path ends it: no destructor runs, nothing tells the sign-in process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto pidFile = [](qint64 program) {
        return QDir::temp().filePath(QStringLiteral("tavrel-signin-of-%1").arg(program));
    };
    EXPECT_EXIT(
        {
            // Nothing of the test's own pipes reaches the sign-in process: one that outlived the
            // program would keep this test waiting for their end instead of failing it.
            ::dup2(::open("/dev/null", O_WRONLY), STDERR_FILENO);
            for (int descriptor = STDERR_FILENO + 1; descriptor < 1024; ++descriptor) {
                ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
            }
            SignInView view;
            SignInProcess window(view, e2e::kSignInProgram);
            window.start();
            bool answered = false;
            window.runJavaScript(QStringLiteral("1"), [&](const QJsonValue&) { answered = true; });
            if (!QTest::qWaitFor([&] { return answered; }, 60000)) {
                std::_Exit(1);
            }
            QFile file(pidFile(getppid()));
            if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(window.processId())) <= 0) {
                std::_Exit(1);
            }
            file.close();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");

    QFile file(pidFile(QCoreApplication::applicationPid()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const qint64 signInProcess = file.readAll().toLongLong();
    file.remove();
    ASSERT_GT(signInProcess, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !running(signInProcess); }, 10000));
}

TEST(WorldConfigFile, TheWorldsConfigurationTextIsAcceptedByTheProgram)
{
    sandbox::World world;
    const ConfigResult loaded = parseConfigText(world.configFileText(), QStringLiteral("world.conf"));
    ASSERT_TRUE(loaded.error.isEmpty()) << loaded.error.toStdString();
    const Config expected = world.config();
    EXPECT_EQ(loaded.config.signInHost, expected.signInHost);
    EXPECT_EQ(loaded.config.gameWebHost, expected.gameWebHost);
    EXPECT_EQ(loaded.config.loginCgiHost, expected.loginCgiHost);
    EXPECT_EQ(loaded.config.blogHost, expected.blogHost);
    EXPECT_EQ(loaded.config.petPost.uin, expected.petPost.uin);
    EXPECT_EQ(loaded.config.skillPost.blogId, expected.skillPost.blogId);
    EXPECT_EQ(loaded.config.resourceHost, expected.resourceHost);
    EXPECT_EQ(loaded.config.zoneAddress, expected.zoneAddress);
    EXPECT_EQ(loaded.config.zonePort, expected.zonePort);
    EXPECT_EQ(loaded.config.zoneHostName, expected.zoneHostName);
}

} // namespace
} // namespace tavrel
