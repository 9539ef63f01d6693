// The whole program, on the built-in world, destroyed in the middle of its work: every job, transfer
// and connection it leaves behind must end without touching what has gone. Run under
// AddressSanitizer, a use after free here is a report.

#include "app/program.h"
#include "core/gbk.h"
#include "login/signin.h"
#include "sandbox/websites.h"
#include "sandbox/world.h"
#include "support/control.h"
#include "ui/mainwindow.h"
#include "ui/statusbar.h"
#include "web/cookiejar.h"
#include "web/curlwebclient.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavrel {
namespace {

constexpr int kTimeoutMs = 90000;

sandbox::ZoneOptions quietZone()
{
    sandbox::ZoneOptions options;
    options.sceneChatter = false;
    return options;
}

class Teardown : public ::testing::Test {
protected:
    Teardown() : world(sandbox::Scenario{}, quietZone()) { makeProgram(world.config()); }

    void makeProgram(Config config)
    {
        config.workDir = workDir.path().toStdString();
        program = std::make_unique<Program>(
            config, ProgramEnvironment{.exitProcess = [this] { ++ended; }, .openAddress = [](const std::string&) {}});
    }

    // The browser's part of the sign-in, without a browser: the form is posted on the program's own
    // cookie jar, then the landing page is reported as the browser would report it.
    void signIn()
    {
        QCoro::waitFor(program->web().httpRequest(sandbox::signInFormPost(world.config(), "10001", "demo")));
        program->signIn().addressReported(signInLandingPages(world.config())[0]);
    }
    Account& account() const { return *program->firstAccount(); }
    // Another account without a window, on cookies of its own from the world's sign-in form.
    Account* addWithoutWindow(const std::string& number, const std::string& password)
    {
        auto jar = std::make_shared<CookieJar>();
        {
            CurlWebClient web(jar);
            QCoro::waitFor(web.httpRequest(sandbox::signInFormPost(world.config(), number, password)));
        }
        Account* made = QCoro::waitFor(program->addAccountWithoutWindow(jar));
        EXPECT_NE(made, nullptr) << number;
        return made;
    }
    void enterGame()
    {
        signIn();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return program->firstAccount() != nullptr && !account().owners().pets.pets()[1].name.empty() &&
                       account().protocol().scene().wildMonster(0).has_value();
            },
            kTimeoutMs));
    }
    // A request the world holds shows in its timeline only once answered: the program's own count
    // of running transfers tells that it is on its way.
    bool transferRunning() const { return program->runningTransfers() > 0; }
    QString status() const
    {
        return test::control<StatusBar>(*program->windowOf(account())->window(), "状态条1")->partText(1);
    }
    void startBattles(int heal)
    {
        BattleChoices& choices = account().automation().battle().choices();
        choices.monster.pick(0);
        choices.mode.pick(0);
        choices.skill.pick(0);
        choices.heal.pick(heal);
        account().automation().battle().click();
        ASSERT_EQ(account().automation().battle().state(), JobState::Running);
    }
    // Destroys the program where it stands, then lets every late event, reply and timer come.
    void destroyAndLinger()
    {
        EXPECT_EQ(ended, 0);
        program.reset();
        QTest::qWait(1500);
    }

    sandbox::World world;
    QTemporaryDir workDir;
    int ended = 0;
    std::unique_ptr<Program> program;
};

TEST_F(Teardown, MidSignIn)
{
    world.state().updateScenario([](sandbox::Scenario& s) { s.stalls.loginCgi = true; });
    signIn();
    // The landing asks the login CGI who signed in, and waits.
    ASSERT_TRUE(QTest::qWaitFor([&] { return transferRunning(); }, kTimeoutMs));
    EXPECT_EQ(program->firstAccount(), nullptr);
    destroyAndLinger();
}

TEST_F(Teardown, MidConnect)
{
    // A zone server whose accept queue is full: the kernel drops the program's SYN and its connect
    // waits (the queue of a backlog of 0 holds one connection, which the test makes first).
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 2; ++i) {
        fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        (void)::connect(fillers.back(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    Config config = world.config();
    config.zonePort = ntohs(address.sin_port);
    makeProgram(config);
    signIn();
    // The login CGI has answered (the account is made), and the connect follows at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return program->firstAccount() != nullptr; }, kTimeoutMs));
    QTest::qWait(300);
    ASSERT_FALSE(account().protocol().connection()->isConnected());
    destroyAndLinger();
    for (const int fd : fillers) {
        ::close(fd);
    }
    ::close(listener);
}

TEST_F(Teardown, MidMapLoad)
{
    // The map menus are filled a row per pass of the event loop: the program goes after the first.
    int rows = 0;
    int rowsAtTheEnd = -1;
    QObject::connect(program.get(), &Program::accountAdded, [&](Account* account) {
        QObject::connect(&account->automation().travel().regionColumn(0), &MenuState::entryChanged, [&] {
            if (++rows == 1) {
                QTimer::singleShot(0, [&] {
                    rowsAtTheEnd = rows;
                    destroyAndLinger();
                });
            }
        });
    });
    signIn();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowsAtTheEnd >= 0; }, kTimeoutMs));
    EXPECT_LT(rowsAtTheEnd, 15) << "destroyed while the menus were still being filled";
    QTest::qWait(500);
}

TEST_F(Teardown, MidBattle)
{
    ASSERT_NO_FATAL_FAILURE(enterGame());
    ASSERT_NO_FATAL_FAILURE(startBattles(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !world.timeline().entriesOf("battle").empty(); }, kTimeoutMs));
    destroyAndLinger();
}

TEST_F(Teardown, MidHospitalTrip)
{
    ASSERT_NO_FATAL_FAILURE(enterGame());
    ASSERT_NO_FATAL_FAILURE(startBattles(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return status() == QStringLiteral("正在医院回血,请等待10秒"); }, kTimeoutMs));
    destroyAndLinger();
}

TEST_F(Teardown, MidEventClaim)
{
    world.state().updateScenario([](sandbox::Scenario& s) { s.stalls.event = true; });
    ASSERT_NO_FATAL_FAILURE(enterGame());
    ASSERT_TRUE(QTest::qWaitFor([&] { return transferRunning(); }, kTimeoutMs));
    destroyAndLinger();
}

TEST_F(Teardown, MidAwardClaim)
{
    world.state().updateScenario([](sandbox::Scenario& s) { s.stalls.award = true; });
    ASSERT_NO_FATAL_FAILURE(enterGame());
    account().farming().projectChoice().setSelection(0);
    account().farming().click();
    ASSERT_EQ(account().farming().state(), JobState::Running);
    // A whole farming cycle passes before its claim.
    ASSERT_TRUE(QTest::qWaitFor([&] { return account().farming().cycleSecondsPassed() == 38 && transferRunning(); },
                                kTimeoutMs));
    destroyAndLinger();
}

TEST_F(Teardown, ThreeAccountsMidBattleMidTempleRunAndMidFarmingOneOfThemReconnecting)
{
    ASSERT_NO_FATAL_FAILURE(enterGame());
    Account* vip = addWithoutWindow("20001", "vip");
    Account* farmer = addWithoutWindow("10002", "demo");
    ASSERT_TRUE(vip != nullptr && farmer != nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return vip->session().status().get().phase == SessionPhase::InGame &&
                   farmer->session().status().get().phase == SessionPhase::InGame &&
                   !vip->owners().pets.pets()[1].name.empty() && farmer->protocol().mapPosition().isKnown();
        },
        kTimeoutMs));
    ASSERT_NO_FATAL_FAILURE(startBattles(0));
    vip->automation().temple().templeChoice().setSelection(0);
    vip->automation().temple().click();
    ASSERT_EQ(vip->automation().temple().state(), JobState::Running);
    farmer->farming().projectChoice().setSelection(0);
    farmer->farming().click();
    ASSERT_EQ(farmer->farming().state(), JobState::Running);
    const auto seen = [&](const std::string& kind, const std::string& number, const std::string& prefix) {
        for (const auto& entry : world.timeline().entriesOf(kind, number)) {
            if (entry.detail.starts_with(prefix)) {
                return true;
            }
        }
        return false;
    };
    // In the temple's battle, in a battle of the wild and in a farming cycle.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return seen("battle", "20001", "start ") && seen("battle", "10001", "start ") &&
                   seen("farm", "10002", "start ");
        },
        kTimeoutMs));
    // The farmer loses its connection and reconnects; the login CGI holds the renewal it asks for.
    world.state().updateScenario([](sandbox::Scenario& s) { s.stalls.loginCgi = true; });
    world.state().dropConnection("10002");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return farmer->session().status().get().phase != SessionPhase::InGame && transferRunning(); },
        kTimeoutMs));
    EXPECT_EQ(vip->automation().temple().state(), JobState::Running);
    EXPECT_EQ(account().automation().battle().state(), JobState::Running);
    destroyAndLinger();
}

} // namespace
} // namespace tavrel
