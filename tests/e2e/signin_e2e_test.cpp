// The whole web sign-in on the built-in world: LoginWindow's browser shows the world's sign-in
// form, the player's account and password are typed in and sent, the landing is detected, the
// version check passes, MainWindow opens, and the login CGI has read the sign-in cookies that the
// browser received: they travelled through the cookie mirror into the web client's jar.

#include "app/app.h"
#include "app/configfile.h"
#include "core/gbk.h"
#include "core/jobs.h"
#include "login/logincgi.h"
#include "login/remotedata.h"
#include "login/signin.h"
#include "login/versioncheck.h"
#include "sandbox/world.h"
#include "ui/browserbridge.h"
#include "ui/loginwindow.h"
#include "ui/mainwindow.h"
#include "web/curlwebclient.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tavrel {
namespace {

// One run of the program against `world`, wired as the application wires it.
struct ProgramRun {
    ProgramRun(sandbox::World& world, const QString& workDir)
        : app(configFor(world, workDir), [this] { ++ended; }), cookies(std::make_shared<CookieJar>()), web(cookies),
          loginCgi(app.state(), web, app.output(), app.endProgramFunction()),
          versionCheck(
              app.state(), web, app.output(), [this](const std::string& address) { opened.push_back(address); },
              app.endProgramFunction()),
          remoteData(app.state(), web,
                     [](const std::string& text) {
                         if (QClipboard* clipboard = QGuiApplication::clipboard()) {
                             clipboard->setText(toQString(text));
                         }
                     }),
          signIn(app.state().config, app.state().view,
                 {.startRemoteData = [this] { remoteData.start(); },
                  .versionCheck = [this] { return versionCheck.versionCheck(); },
                  .createMainWindow = [this] { return app.createMainWindow(); },
                  .destroyLoginWindow = [this] { app.destroyLoginWindow(); }})
    {
        app.hooks.startSignIn = [this](LoginWindow& window) {
            browser = window.互联网浏览器1;
            QObject::connect(browser, &QWebEngineView::loadFinished, [this](bool) { ++loadsFinished; });
            auto* bridge = new BrowserBridge(*window.互联网浏览器1, cookies, [this](const std::string& address) {
                addresses.push_back(address);
                spawn(signIn.onAddressReported(address));
            });
            bridge->navigate(signIn.address());
        };
        app.hooks.loginCgi = loginCgi.function();
    }

    static Config configFor(sandbox::World& world, const QString& workDir)
    {
        Config config = world.config();
        config.workDir = workDir.toStdString();
        return config;
    }

    App app;
    int ended = 0;
    std::shared_ptr<CookieJar> cookies;
    CurlWebClient web;
    std::vector<std::string> opened;
    std::vector<std::string> addresses;
    QPointer<QWebEngineView> browser;
    int loadsFinished = 0;
    LoginCgi loginCgi;
    VersionCheck versionCheck;
    RemoteData remoteData;
    SignIn signIn;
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

    // Loads the sign-in form, types the account and password in and sends the form.
    void signInThroughTheBrowser(ProgramRun& run, const QString& account, const QString& password)
    {
        run.app.createLoginWindow();
        ASSERT_TRUE(run.browser);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return run.loadsFinished >= 1 && run.browser &&
                       run.browser->url().toString(QUrl::FullyEncoded).toStdString() == run.signIn.address();
            },
            60000));
        run.browser->page()->runJavaScript(QStringLiteral("document.getElementById('u').value = '%1';"
                                                          "document.getElementById('p').value = '%2';"
                                                          "document.getElementById('login_button').click();")
                                               .arg(account, password));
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.app.mainWindow() && run.app.mainWindow()->isVisible(); }, 60000))
        << "messages: " << messages.size();

    const SessionCredentials& credentials = run.app.state().credentials;
    EXPECT_EQ(credentials.accountNumber, "10001");
    EXPECT_EQ(credentials.gameKey.size(), 64u);
    EXPECT_TRUE(world.state().gameKeyValid("10001", credentials.gameKey));
    EXPECT_EQ(credentials.accountQuery, "&angel_uin=10001&angel_key=" + credentials.gameKey);
    EXPECT_EQ(run.app.state().view.标签_版本2.get(), gbk("最新版本：4.3"));
    EXPECT_FALSE(run.app.state().view.browserVisible.get());
    EXPECT_TRUE(QTest::qWaitFor([&] { return run.app.loginWindow() == nullptr; }, 5000));
    EXPECT_EQ(run.ended, 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(run.opened.empty());
    // The sign-in cookies were mirrored; the landing address was reported.
    EXPECT_EQ(
        std::count(run.addresses.begin(), run.addresses.end(), "http://" + world.config().gameWebHost + "/iframe.html"),
        1);
    EXPECT_FALSE(run.cookies->cookieKeys().empty());

    // The name tables: the skill names are on the clipboard, the pet names in the cache file.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !run.app.state().remoteSkillNames.empty(); }, 30000));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), toQString(run.app.state().remoteSkillNames));
    EXPECT_FALSE(run.app.state().remotePetNames.empty());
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
        EXPECT_EQ(first.app.mainWindow(), nullptr);
        EXPECT_FALSE(first.signIn.landing());
        EXPECT_TRUE(first.app.state().view.browserVisible.get());

        first.browser->page()->runJavaScript(QStringLiteral("document.getElementById('u').value = '10002';"
                                                            "document.getElementById('p').value = 'demo';"
                                                            "document.getElementById('login_button').click();"));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return first.app.mainWindow() && first.app.mainWindow()->isVisible(); }, 60000));
        EXPECT_EQ(first.app.state().credentials.accountNumber, "10002");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !first.app.state().remoteSkillNames.empty(); }, 30000));
    }
    EXPECT_EQ(petPostFetches(), 1u);

    ProgramRun second(world, workDir.path());
    signInThroughTheBrowser(second, QStringLiteral("20001"), QStringLiteral("vip"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return second.app.mainWindow() && second.app.mainWindow()->isVisible(); }, 60000));
    EXPECT_EQ(second.app.state().credentials.accountNumber, "20001");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !second.app.state().remoteSkillNames.empty(); }, 30000));
    EXPECT_FALSE(second.app.state().remotePetNames.empty());
    EXPECT_EQ(petPostFetches(), 1u); // served from the cache file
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
