/*
 * Drives the reconnect logic through losses, refusals and expired sign-ins on a virtual clock, so
 * that minutes of waiting run at once and each step has an exact time. A test reports a loss to
 * the keeper, advances the clock and hands the login reply to the handshake itself, since no
 * server answers. The keeper's outward actions, from renewing credentials and connecting to
 * packets and desktop notices, land in one recorder, which makes their order and times comparable
 * as text. What the player is told is read from the fake output, and the state from the keeper's
 * status, its reconnect offer and the gate.
 */
#include "protocol/sessionkeeper.h"

#include "protocolfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace tavrel::test {
namespace {

using namespace std::chrono_literals;
using Log = std::vector<std::string>;

// A whole packet for account 123456. Recorder compares complete packets with it, so under another
// account a keep-alive would be logged as a plain send.
const std::string kKeepAlive = "95270000000300330001E2400000000000000000";
const std::string kEnterScene = "95270000000300030001E2400000000000000002000D";
const std::string kCharacterRequest = "95270000000300150001E2400000001C000000040001E240";
const std::string kPetRequest = "95270000000B00690001E240000000000000000400000000";

// The server's answer to the login. With neither flag it lets the player in; text at offset 10
// marks a full room and text at offset 22 a login refused as too frequent.
std::string welcome(bool full = false, bool tooFrequent = false)
{
    Payload payload(30);
    payload.hex(8, "000D");
    if (full) {
        payload.hex(10, "D2D1C2FA");
    }
    if (tooFrequent) {
        payload.hex(22, "C6B5B7B1");
    }
    return packetHex("9527000000030001", payload.str(), "0001E240");
}

// Everything the keeper does, on one timeline with the virtual time: "<ms> <what>".
class Recorder final : public PacketLink, public ZoneConnector, public DesktopNotifier {
public:
    explicit Recorder(VirtualClock& clock) : m_clock(clock) {}

    void note(const std::string& what) { log.push_back(std::to_string(m_clock.elapsed().count()) + " " + what); }
    void send(std::string_view bytes) override
    {
        const std::string hex = codec::bytesToHex(bytes);
        sent.push_back({m_clock.elapsed(), hex});
        // The log keeps just marker, module and command of a packet; the full hex is in `sent`.
        // 7467775F is "tgw_", the start of the gateway header, which goes through the same link
        // but isn't a packet.
        note(hex == kKeepAlive ? "keep-alive" : hex.starts_with("7467775F") ? "gateway" : "send " + hex.substr(0, 16));
    }
    QCoro::Task<bool> open(std::string, std::uint16_t) override
    {
        note("connect");
        // Answers without suspending, so a connect takes no virtual time and what follows it bears
        // the same time stamp.
        co_return connects;
    }
    void notify(const std::string& title, const std::string&) override { note("notify " + title); }

    std::vector<Milliseconds> keepAlives() const
    {
        std::vector<Milliseconds> times;
        for (const auto& [at, hex] : sent) {
            if (hex == kKeepAlive) {
                times.push_back(at);
            }
        }
        return times;
    }

    Log log;
    std::vector<std::pair<Milliseconds, std::string>> sent;
    // Read at each connect, so a test can switch it between two attempts.
    bool connects = true;

private:
    VirtualClock& m_clock;
};

class SessionKeeperTest : public ::testing::Test {
protected:
    // In the game, or with `welcomed` false still in the first entry: connected, the login sent.
    explicit SessionKeeperTest(bool welcomed = true)
    {
        config.zoneAddress = "10.1.2.3";
        // Needed before the connect, which sends the login in the same run with this account in
        // it.
        session.setCredentials({"123456", std::string(64, 'k'), ""});
        jobs.run(handshake.connectToZone());
        if (welcomed) {
            handshake.onLoginReply(HexPacket(welcome()));
        }
        // Drops the traces of the first entry; the clock still stands at 0, so the times in the
        // tests count from here.
        recorder.log.clear();
        recorder.sent.clear();
    }

    QCoro::Task<CredentialRenewal> renew()
    {
        // Noted before any waiting, so the log has the time of the call and not of its answer.
        recorder.note("renew");
        if (holdRenewal) {
            co_await holdRenewal->wait();
        }
        CredentialRenewal renewal = CredentialRenewal::Renewed;
        // An exhausted list means success: a test scripts just the failures at the start, and
        // later calls renew.
        if (!renewals.empty()) {
            renewal = renewals.front();
            renewals.pop_front();
        }
        co_return renewal;
    }
    void reply(bool full = false, bool tooFrequent = false)
    {
        handshake.onLoginReply(HexPacket(welcome(full, tooFrequent)));
    }
    SessionPhase phase() const { return keeper.status().get().phase; }
    bool logged(const std::string& text) const
    {
        // Looks for a part of a line in the whole log, so earlier lines match too unless the test
        // clears them.
        for (const auto& line : output.logLines) {
            if (line.find(gbk(text)) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    Config config;
    Session session;
    NameTables names;
    VirtualClock clock;
    Recorder recorder{clock};
    FakeOutput output;
    PacketSender sender{session, recorder};
    MapPosition position;
    Handshake handshake{
        config, session, position, names, clock, output, sender, recorder, [this] { recorder.note("event claim"); },
        nullptr};
    ConnectionGate gate{clock};
    std::deque<CredentialRenewal> renewals;
    Wakeup* holdRenewal = nullptr; // when set, a renewal answers once it is woken
    bool signsInByItself = false;  // the program's answer to an offered sign-in
    // Declared after everything it is built from. The closures in its hooks read other members
    // through `this`.
    SessionKeeper keeper{clock,
                         output,
                         handshake,
                         gate,
                         &recorder,
                         SessionKeeper::Hooks{.renewCredentials = [this] { return renew(); },
                                              .closeConnection = [this] { recorder.note("close"); },
                                              .offerSignIn =
                                                  [this] {
                                                      recorder.note("sign-in window");
                                                      return signsInByItself;
                                                  }},
                         ReconnectSchedule([] { return 0.5; })};
    // Declared last and so destroyed first, before the objects that its coroutines use.
    JobScope jobs{clock};
};

TEST_F(SessionKeeperTest, ALossClosesTheGateAndTellsThePlayerWhatHappensNext)
{
    EXPECT_EQ(phase(), SessionPhase::InGame);
    EXPECT_FALSE(keeper.reconnectOffered().get());
    clock.advance(3000ms);
    keeper.connectionLost(LossCause::ServerClosed);

    EXPECT_FALSE(gate.isUp());
    EXPECT_TRUE(keeper.reconnectOffered().get());
    EXPECT_EQ(phase(), SessionPhase::Lost);
    // The status holds a point in time and the message a countdown, rewritten as the seconds pass.
    EXPECT_EQ(keeper.status().get().nextAttempt, clock.now() + 2s);
    EXPECT_EQ(output.statuses.back(), gbk("与服务器的连接已断开，2 秒后重新连接（第 1 次）"));
    EXPECT_TRUE(logged("与服务器的连接已断开：服务器关闭了连接"));
    clock.advance(1000ms);
    EXPECT_EQ(output.statuses.back(), gbk("与服务器的连接已断开，1 秒后重新连接（第 1 次）"));
    // The keep-alive chain went with the connection.
    EXPECT_TRUE(recorder.keepAlives().empty());
    // A second report of the same loss changes nothing.
    keeper.connectionLost(LossCause::SocketError, "reset");
    // Still the time set by the first report: 3000 + 2000 = 4000 + 1000. A restarted wait would
    // end at 6000.
    EXPECT_EQ(keeper.status().get().nextAttempt, clock.now() + 1s);
}

TEST_F(SessionKeeperTest, AttemptsFollowTheScheduleEachAfterFreshCredentials)
{
    recorder.connects = false;
    keeper.connectionLost(LossCause::ServerClosed);
    // Three attempts, at 2000, 6000 and 14000. A refused connect fails at once, so each next wait
    // runs from the attempt itself.
    clock.advance(2000ms + 4000ms + 8000ms);
    recorder.connects = true;
    clock.advance(16000ms);
    EXPECT_EQ(recorder.log,
              (Log{"2000 renew", "2000 connect", "6000 renew", "6000 connect", "14000 renew", "14000 connect",
                   "30000 renew", "30000 connect", "30000 gateway", "30000 send 9527000000030001"}));
    // The login is out but unanswered, so the player is not in the game yet, and the attempt
    // counted is the fourth.
    EXPECT_EQ(phase(), SessionPhase::Entering);
    EXPECT_EQ(keeper.status().get().attempt, 4);
    EXPECT_TRUE(logged("重新连接失败（第 1 次）：无法连接服务器"));

    // The welcome: the scene entered, the character and pets asked for again, one keep-alive
    // chain, no second event claim; the gate opens and the next loss starts at 2 s again.
    recorder.log.clear();
    // Emptied too, so that index 2 below is the third packet after the welcome.
    recorder.sent.clear();
    reply();
    EXPECT_EQ(recorder.log, (Log{"30000 send 9527000000030003", "30000 keep-alive", "30000 send 9527000000030015",
                                 "30000 send 95270000000B0069"}));
    EXPECT_EQ(recorder.sent[2].second, kCharacterRequest);
    EXPECT_TRUE(gate.isUp());
    EXPECT_EQ(phase(), SessionPhase::InGame);
    EXPECT_FALSE(keeper.reconnectOffered().get());
    EXPECT_TRUE(logged("已重新连接到服务器，连接中断了 30 秒"));
    keeper.connectionLost(LossCause::ServerClosed);
    EXPECT_EQ(keeper.status().get().nextAttempt, clock.now() + 2s);
}

// The attempt fails in a different way in each case, yet the outcome is the same: the failure is
// logged with its reason and the second attempt follows 4 s later.
TEST_F(SessionKeeperTest, FailuresOfAnAttemptEachCountAndEndInTheNextWait)
{
    struct Case {
        const char* name;
        std::deque<CredentialRenewal> renewals; // the first attempt's, and only its
        Log log;
        const char* why;
    };
    // In the third case the login goes out at 2000 and waits 30 s for its answer. The connection
    // is closed at 32000, and 4 s later the next attempt starts. The login CGI failures never get
    // as far as a connect, so there is nothing to close.
    const Case cases[] = {
        {"the login CGI does not answer",
         {CredentialRenewal::Unreachable},
         {"2000 renew", "6000 renew", "6000 connect", "6000 gateway", "6000 send 9527000000030001"},
         "登录服务器没有回应"},
        {"the login CGI answers without the keys",
         {CredentialRenewal::Keyless},
         {"2000 renew", "6000 renew", "6000 connect", "6000 gateway", "6000 send 9527000000030001"},
         "登录服务器没有给出登录信息"},
        {"the login goes unanswered",
         {},
         {"2000 renew", "2000 connect", "2000 gateway", "2000 send 9527000000030001", "32000 close", "36000 renew",
          "36000 connect", "36000 gateway", "36000 send 9527000000030001"},
         "服务器没有回应登录"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renewals = c.renewals;
        // The clock runs on from case to case, so the times are made relative to this loss before
        // they are compared.
        const auto start = clock.elapsed();
        keeper.connectionLost(LossCause::ServerClosed);
        recorder.log.clear();
        // Times from the loss.
        clock.advance(c.log.back().starts_with("36000") ? 36000ms : 6000ms);
        Log relative;
        for (const auto& line : recorder.log) {
            const long long at = std::stoll(line.substr(0, line.find(' '))) - start.count();
            relative.push_back(std::to_string(at) + line.substr(line.find(' ')));
        }
        EXPECT_EQ(relative, c.log);
        EXPECT_TRUE(logged(std::string("重新连接失败（第 1 次）：") + c.why));
        EXPECT_EQ(keeper.status().get().attempt, 2);
        // Getting back into the game resets the attempt count; without it the next case wouldn't
        // start at attempt 1 with a 2 s wait.
        reply();
        ASSERT_EQ(phase(), SessionPhase::InGame);
        // Otherwise logged() could find a line of an earlier case.
        output.logLines.clear();
    }
}

TEST_F(SessionKeeperTest, AFullRoomIsTriedAgainAtOnceWithTheSameKey)
{
    keeper.connectionLost(LossCause::ServerClosed);
    clock.advance(2000ms);
    recorder.log.clear();
    reply(/*full=*/true);
    EXPECT_EQ(output.statuses.end()[-2], gbk("房间已满，正在重新尝试。"));
    EXPECT_EQ(output.statuses.back(), gbk("正在重新连接服务器……（第 2 次）"));
    // No "renew" and still 2000: a full room costs neither a wait nor a new key, though the retry
    // counts as attempt 2.
    EXPECT_EQ(recorder.log, (Log{"2000 connect", "2000 gateway", "2000 send 9527000000030001"}));
    reply();
    EXPECT_TRUE(gate.isUp());
}

TEST_F(SessionKeeperTest, ALoginRefusedAsTooFrequentEndsTheAttemptsUntilThePlayerAsks)
{
    keeper.connectionLost(LossCause::ServerClosed);
    clock.advance(2000ms);
    reply(false, /*tooFrequent=*/true);
    EXPECT_EQ(phase(), SessionPhase::GivenUp);
    EXPECT_EQ(keeper.status().get().reason, GiveUpReason::TooFrequent);
    EXPECT_EQ(output.statuses.back(), gbk("服务器认为登录过于频繁，已停止重新连接；请稍后点击“立即重连”"));
    EXPECT_TRUE(keeper.reconnectOffered().get());
    recorder.log.clear();
    // Far beyond the longest wait of the schedule, so an attempt still planned would show up here.
    clock.advance(30min);
    for (const auto& line : recorder.log) {
        EXPECT_EQ(line.find("connect"), std::string::npos) << line;
    }
    // Giving up stops the automatic attempts but not the player's: this one runs up to the sent
    // login before the call returns.
    keeper.reconnectNow();
    EXPECT_EQ(phase(), SessionPhase::Entering);
    reply();
    EXPECT_TRUE(gate.isUp());
}

TEST_F(SessionKeeperTest, AnExpiredSignInEndsTheAttemptsAndOffersTheSignInWindow)
{
    using R = CredentialRenewal;
    // An unanswered call neither counts nor breaks the row; a renewal does.
    renewals = {R::Keyless, R::Renewed, R::Keyless, R::Unreachable, R::Keyless, R::Keyless};
    // Keeps the renewed second attempt from getting into the game, which would end the run of
    // failures.
    recorder.connects = false;
    keeper.connectionLost(LossCause::ServerClosed);
    clock.runUntilIdle(10min);
    EXPECT_EQ(phase(), SessionPhase::GivenUp);
    EXPECT_EQ(keeper.status().get().reason, GiveUpReason::SignInExpired);
    EXPECT_EQ(keeper.status().get().attempt, 6);
    EXPECT_EQ(std::count_if(recorder.log.begin(), recorder.log.end(),
                            [](const std::string& l) { return l.ends_with(" sign-in window"); }),
              1);
    EXPECT_TRUE(recorder.log.back().ends_with(" sign-in window"));
    EXPECT_EQ(output.statuses.back(), gbk("平台登录已失效，已停止重新连接；请在登录窗口重新登录"));
    EXPECT_TRUE(output.messages.empty()) << "the program goes on";

    // Signed in again: an attempt at once.
    recorder.connects = true;
    recorder.log.clear();
    keeper.signedInAgain();
    // Renew, connect, gateway and login, all without a wait.
    EXPECT_EQ(recorder.log.size(), 4u);
    EXPECT_TRUE(recorder.log[0].ends_with(" renew"));
    reply();
    EXPECT_TRUE(gate.isUp());
}

TEST_F(SessionKeeperTest, TheRunLogNamesTheCauseOfEachLoss)
{
    const std::pair<LossCause, const char*> causes[] = {
        {LossCause::ServerClosed, "服务器关闭了连接"},
        {LossCause::WriteFailed, "发送失败"},
        {LossCause::Unanswered, "服务器无响应"},
    };
    for (const auto& [cause, text] : causes) {
        SCOPED_TRACE(text);
        keeper.connectionLost(cause);
        // Checked right at the loss, before the reconnect adds lines of its own.
        EXPECT_EQ(output.logLines.back(), gbk("与服务器的连接已断开：") + gbk(text));
        clock.advance(2000ms);
        // Each loss has to start from the game, since a report made while already lost is ignored.
        reply();
        ASSERT_EQ(phase(), SessionPhase::InGame);
    }
}

TEST_F(SessionKeeperTest, ARenewalForTheJobsAsksAgainOnTheWaitsAndOffersTheSignInOnceExpired)
{
    using R = CredentialRenewal;
    std::vector<bool> results;
    // A coroutine lambda reads its captures through the closure object, so the closure is a named
    // local that must outlive the coroutines started from it.
    auto renew = [&](bool untilSignedIn) -> QCoro::Task<> {
        results.push_back(co_await keeper.renewCredentials(untilSignedIn));
    };
    renewals = {R::Keyless, R::Keyless, R::Keyless};
    jobs.run(renew(false));
    // The waits are those of the reconnects, 2 s and 4 s, so the third Keyless comes at 6000 and
    // ends the request with false. It stops short of the keep-alive at 10000, which would
    // otherwise be in the log.
    clock.advance(6s);
    EXPECT_EQ(results, std::vector<bool>{false});
    EXPECT_EQ(recorder.log, (Log{"0 renew", "2000 renew", "6000 renew", "6000 sign-in window"}));
    EXPECT_TRUE(keeper.status().get().signInNeeded);
    EXPECT_EQ(phase(), SessionPhase::InGame) << "the connection itself is fine";
    EXPECT_TRUE(gate.isUp());
    EXPECT_EQ(output.statuses.back(), gbk("平台登录已失效，请在登录窗口重新登录"));

    // Until the player has signed in, the login CGI is not asked again and no second window opens;
    // a renewal that must succeed waits for the sign-in.
    recorder.log.clear();
    jobs.run(renew(false));
    jobs.run(renew(true));
    clock.advance(10min);
    // The second false is the call that may fail, answered without asking the login CGI; the call
    // with true is still waiting.
    EXPECT_EQ(results, (std::vector<bool>{false, false}));
    for (const auto& line : recorder.log) {
        EXPECT_EQ(line.find("renew"), std::string::npos) << line;
    }
    // Wakes the waiting renewal, which asks the login CGI once more. The script is used up, so
    // that call succeeds.
    keeper.signedInAgain();
    EXPECT_EQ(results, (std::vector<bool>{false, false, true}));
    EXPECT_FALSE(keeper.status().get().signInNeeded);
    ASSERT_FALSE(recorder.log.empty());
    EXPECT_TRUE(recorder.log.back().ends_with(" renew")) << "and no reconnect: the connection is up";
    EXPECT_TRUE(output.messages.empty()) << "the program goes on";
}

TEST_F(SessionKeeperTest, ASignInTheProgramMakesByItselfIsSaidSoAndNotAskedOfThePlayer)
{
    using R = CredentialRenewal;
    signsInByItself = true;
    std::vector<bool> results;
    auto renew = [&]() -> QCoro::Task<> { results.push_back(co_await keeper.renewCredentials(true)); };
    renewals = {R::Keyless, R::Keyless, R::Keyless};
    jobs.run(renew());
    clock.advance(6s);
    // The sign-in is still missing, even though the player isn't asked for it; the hook's true
    // changes just the wording.
    EXPECT_TRUE(keeper.status().get().signInNeeded);
    EXPECT_EQ(output.statuses.back(), gbk("平台登录已失效，正在自动重新登录"));
    EXPECT_EQ(output.logLines.back(), gbk("平台登录已失效，正在自动重新登录"));
    keeper.signedInAgain();
    EXPECT_EQ(results, std::vector<bool>{true});
}

TEST_F(SessionKeeperTest, RenewalsAskedForTogetherShareOneCallOfTheLoginCgi)
{
    // Each call issues a new key and voids the last: a second call would void the key a request
    // of the first caller is carrying.
    Wakeup answer;
    // The first renewal stays open until `answer` is woken, which leaves time for the others to
    // arrive while it runs.
    holdRenewal = &answer;
    std::vector<bool> results;
    auto renew = [&]() -> QCoro::Task<> { results.push_back(co_await keeper.renewCredentials(false)); };
    jobs.run(renew());
    jobs.run(renew());
    keeper.connectionLost(LossCause::ServerClosed);
    clock.advance(2000ms); // the reconnect's renewal joins too
    // Three callers, the two jobs and the reconnect, and one call of the login CGI.
    EXPECT_EQ(recorder.log, (Log{"0 renew"}));
    // The running call is already waiting on `answer`, so clearing the pointer just lets later
    // calls answer at once.
    holdRenewal = nullptr;
    answer.wake();
    EXPECT_EQ(results, (std::vector<bool>{true, true}));
    // The reconnect goes on to its connect as soon as the shared answer is there, without a
    // "renew" of its own.
    EXPECT_EQ(recorder.log, (Log{"0 renew", "2000 connect", "2000 gateway", "2000 send 9527000000030001"}));
}

TEST_F(SessionKeeperTest, ThePlayerMayReconnectAtOnceWhileLostButNotWhileInTheGame)
{
    // In the game the request is ignored: a healthy connection is not dropped for it.
    keeper.reconnectNow();
    EXPECT_TRUE(recorder.log.empty());
    keeper.connectionLost(LossCause::WriteFailed);
    EXPECT_TRUE(logged("与服务器的连接已断开：发送失败"));
    clock.advance(500ms);
    keeper.reconnectNow();
    EXPECT_EQ(recorder.log, (Log{"500 renew", "500 connect", "500 gateway", "500 send 9527000000030001"}));
    // The countdown it replaced is gone: nothing more at 2 s.
    clock.advance(5000ms);
    EXPECT_EQ(recorder.log.size(), 4u);
}

TEST_F(SessionKeeperTest, ALossThatLastsAMinuteIsToldOnTheDesktopOnce)
{
    recorder.connects = false;
    keeper.connectionLost(LossCause::ServerClosed);
    // One millisecond short of the minute, to fix the limit exactly.
    clock.advance(59999ms);
    EXPECT_EQ(std::count_if(recorder.log.begin(), recorder.log.end(),
                            [](const std::string& l) { return l.find("notify") != std::string::npos; }),
              0);
    // Attempts keep failing all this time, yet the notice counts once per loss and not per
    // attempt.
    clock.advance(10min);
    EXPECT_EQ(std::count_if(recorder.log.begin(), recorder.log.end(),
                            [](const std::string& l) { return l.find("notify") != std::string::npos; }),
              1);
    EXPECT_NE(std::find(recorder.log.begin(), recorder.log.end(), "60000 notify " + gbk("与服务器的连接已断开")),
              recorder.log.end());

    // Back within the minute: no notice.
    recorder.connects = true;
    keeper.reconnectNow();
    reply();
    recorder.log.clear();
    keeper.connectionLost(LossCause::ServerClosed);
    clock.advance(2000ms);
    reply();
    // The minute is long over, so a timer left running after the return would have given its
    // notice by now.
    clock.advance(5min);
    for (const auto& line : recorder.log) {
        EXPECT_EQ(line.find("notify"), std::string::npos) << line;
    }
}

TEST_F(SessionKeeperTest, SeveralReconnectsKeepOneKeepAliveChainAtItsPace)
{
    for (int loss = 0; loss < 5; ++loss) {
        // The gaps run from 3000 to 9800 ms, each below the 10 s pace, so every loss catches the
        // chain in the middle of a pause and at a different point.
        clock.advance(Milliseconds(3000 + 1700 * loss));
        keeper.connectionLost(LossCause::SocketError);
        clock.advance(2000ms);
        reply();
    }
    // The keep-alive sent with the last welcome is dropped here, which leaves those after 10, 20,
    // 30, 40, 50 and 60 s. A chain surviving from an earlier connection would add more in between.
    recorder.sent.clear();
    clock.advance(60000ms);
    const auto times = recorder.keepAlives();
    ASSERT_EQ(times.size(), 6u);
    for (std::size_t i = 1; i < times.size(); ++i) {
        EXPECT_EQ(times[i] - times[i - 1], 10000ms);
    }
    // Countdown, login wait and minute notice must be gone as well, or they would be counted here.
    EXPECT_EQ(clock.waiting(), 1u) << "the keep-alive's pause alone";
    // The log was last emptied after the first entry, so this covers all five reconnects: the
    // event claim belongs to the first welcome.
    for (const auto& line : recorder.log) {
        EXPECT_EQ(line.find("event claim"), std::string::npos) << line;
    }
}

// Runs the same fixture without the first welcome, so a loss hits a login that has been sent but
// not answered.
class FirstEntryTest : public SessionKeeperTest {
protected:
    FirstEntryTest() : SessionKeeperTest(false) {}
};

TEST_F(FirstEntryTest, ALossBeforeTheFirstWelcomeIsRetriedWithTheSameBackOff)
{
    // The phase tells a first entry from a reconnect, which shows Entering at the same point.
    EXPECT_EQ(phase(), SessionPhase::Connecting);
    keeper.connectionLost(LossCause::ServerClosed);
    EXPECT_EQ(phase(), SessionPhase::Lost);
    EXPECT_FALSE(gate.isUp());
    EXPECT_EQ(keeper.status().get().nextAttempt, clock.now() + 2s);
    EXPECT_TRUE(logged("与服务器的连接已断开：服务器关闭了连接"));
    clock.advance(2000ms);
    EXPECT_EQ(recorder.log, (Log{"2000 renew", "2000 connect", "2000 gateway", "2000 send 9527000000030001"}));
    reply();
    EXPECT_EQ(phase(), SessionPhase::InGame);
    EXPECT_TRUE(gate.isUp());
    // The first welcome, late as it is, starts what a first welcome starts.
    EXPECT_NE(std::find(recorder.log.begin(), recorder.log.end(), "2000 event claim"), recorder.log.end());
}

} // namespace
} // namespace tavrel::test
