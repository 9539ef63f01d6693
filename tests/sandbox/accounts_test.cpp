// A world that hosts many accounts: each signs in, gets its keys and plays its own character and
// team, many share a scene, and each is refereed on its own.

#include "sandbox/gamedata.h"
#include "sandbox/rawclient.h"
#include "sandbox/world.h"
#include "sandbox/zonegame.h"

#include "core/gbk.h"
#include "protocol/codec.h"

#include <QTemporaryDir>
#include <filesystem>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tavrel::sandbox {
namespace {

using namespace std::chrono_literals;
using codec::bytesToHex;
using codec::hexToBytes;

constexpr int kExtra = 50; // 10004 … 10053

std::string hex4(int value)
{
    std::string out;
    putU16(out, static_cast<std::uint16_t>(value));
    return bytesToHex(out);
}

// Reads a text field of at most `most` bytes and cuts it at the first NUL. Without a NUL, find()
// gives npos and the whole field is kept; an offset beyond the end of bytes makes substr throw.
std::string cString(const std::string& bytes, std::size_t offset, std::size_t most)
{
    const std::string field = bytes.substr(offset, most);
    return field.substr(0, field.find('\0'));
}

// An account number as the 8 hex digits of its 32 bits.
std::string accountHex(std::uint32_t account)
{
    std::string out;
    putU32(out, account);
    return bytesToHex(out);
}

// The accounts a scene snapshot 3.0003 lists.
std::vector<std::uint32_t> listed(const ZonePacket& scene)
{
    std::vector<std::uint32_t> accounts;
    // Records are 124 bytes long and start at 134, each opening with its account. The bound leaves
    // out a record cut short at the end: a payload of 382 bytes gives two accounts, one of 381
    // bytes only the first.
    for (std::size_t base = 134; base + 124 <= scene.payload.size(); base += 124) {
        accounts.push_back(getU32(scene.payload, base));
    }
    return accounts;
}

// Runs a world of its own for each test, with 50 extra accounts, and reaches it the way a client
// does: signIn() gives cookies, gameKey() trades them for a key, and enterZone() logs in to the
// zone with that key. The first two give an empty string when they get nothing, so the key's
// length is checked before it is used.
class WorldAccountsTest : public ::testing::Test {
protected:
    static ZoneOptions quiet()
    {
        ZoneOptions options;
        options.sceneChatter = false;
        options.packetSpacingMs = 2;
        options.checkPauses = false;
        return options;
    }

    // Signs in on the sign-in form as the browser posts it; the cookies it sets, as a Cookie header
    // (empty when refused).
    std::string signIn(const std::string& account, const std::string& password)
    {
        httplib::Client http("http://" + m_world.config().signInHost);
        auto result =
            http.Post("/cgi-bin/login", "u=" + account + "&p=" + password, "application/x-www-form-urlencoded");
        std::string cookies;
        // A failed request has no headers to walk, so an empty set stands in. The conditional
        // yields a copy either way, and the range-for keeps that copy alive for the whole loop.
        for (const auto& [name, value] : result ? result->headers : httplib::Headers{}) {
            if (name == "Set-Cookie") {
                // Only the name=value part before the first semicolon belongs in a Cookie header;
                // with no semicolon substr keeps the whole value.
                cookies += (cookies.empty() ? "" : "; ") + value.substr(0, value.find(';'));
            }
        }
        return cookies;
    }
    // The game key the login CGI issues for these cookies.
    std::string gameKey(const std::string& cookies)
    {
        httplib::Client http("http://" + m_world.config().loginCgiHost);
        auto result = http.Get("/fcgi-bin/login2?platfrom_src=2", {{"Cookie", cookies}});
        const std::string reply = result ? result->body : std::string();
        const auto at = reply.find("&angel_key=");
        // The marker "&angel_key=" is 11 characters long, so the key starts at at + 11. substr may
        // return fewer than 64 characters when the reply ends early, which is why the test asserts
        // the size.
        return at == std::string::npos ? std::string() : reply.substr(at + 11, 64);
    }
    // Connects to the zone and logs in with the key; the login's reply.
    std::unique_ptr<RawClient> enterZone(std::uint32_t account, const std::string& key, ZonePacket& reply)
    {
        auto client = std::make_unique<RawClient>(m_world.config().zonePort);
        EXPECT_TRUE(client->connected());
        client->gateway();
        client->send(kModuleGeneral, 0x0001, account, "08BE" + bytesToHex(key));
        reply = client->expect("3.0001");
        return client;
    }
    std::vector<Timeline::Entry> violations() { return m_world.timeline().violations(); }

    World m_world{Scenario{}, quiet(), kExtra};
};

TEST_F(WorldAccountsTest, AccountsFarApartSignInGetKeysAndPlayTheirOwnCharactersAndTeams)
{
    ASSERT_TRUE(m_world.running());
    // Beyond the last extra account, and a wrong password, nobody signs in.
    EXPECT_EQ(signIn("10054", "demo"), "");
    EXPECT_EQ(signIn("10004", "vip"), "");

    struct Case {
        std::uint32_t account;
        const char* password;
    };
    const Case cases[] = {{10001, "demo"}, {10004, "demo"}, {10029, "demo"}, {10053, "demo"}, {20001, "vip"}};
    std::vector<std::unique_ptr<RawClient>> playing; // all stay in the scene
    std::vector<std::uint32_t> before;
    std::set<std::vector<int>> teams;
    for (const Case& c : cases) {
        const std::string number = std::to_string(c.account);
        SCOPED_TRACE(number);
        const auto account = m_world.state().account(number);
        ASSERT_TRUE(account);
        const std::string key = gameKey(signIn(number, c.password));
        ASSERT_EQ(key.size(), 64u);
        ZonePacket welcome;
        auto client = enterZone(c.account, key, welcome);
        EXPECT_EQ(getU32(welcome.payload, 2), c.account);
        EXPECT_EQ(getU16(welcome.payload, 8), gamedata::kStartMap);

        // The scene lists the character first, then every account already in it.
        client->send(kModuleGeneral, 0x0003, c.account, "000D");
        const ZonePacket scene = client->expect("3.0003");
        const auto accounts = listed(scene);
        ASSERT_FALSE(accounts.empty());
        EXPECT_EQ(accounts[0], c.account);
        // The first record starts at 134 and the name follows the four account bytes, hence 138.
        EXPECT_EQ(cString(scene.payload, 138, 17), gbk(account->nickname));
        // `before` holds the accounts whose clients are kept in `playing`, so each later scene has
        // to list all of them: the fifth round looks for four.
        for (const std::uint32_t other : before) {
            EXPECT_NE(std::find(accounts.begin(), accounts.end(), other), accounts.end()) << other;
        }
        client->expect("F.0004");

        client->send(kModuleGeneral, 0x0015, c.account, accountHex(c.account), 0x1C);
        const ZonePacket info = client->expect("3.0015");
        EXPECT_EQ(getU32(info.payload, 6), c.account);
        EXPECT_EQ(cString(info.payload, 10, 16), gbk(account->nickname));
        EXPECT_FALSE(account->nickname.empty());

        client->send(kModuleBattle, 0x0069, c.account, "00000000");
        const ZonePacket list = client->expect("B.0069");
        const auto team = gamedata::startingPets(number);
        // The low four bits of byte 8 hold the number of pets. The check is fatal because the loop
        // below walks the payload by the expected team and would read past a shorter list.
        ASSERT_EQ(list.payload[8] & 0xF, static_cast<int>(team.size()));
        std::vector<int> seen;
        std::size_t base = 32;
        for (const auto& pet : team) {
            EXPECT_EQ(getU16(list.payload, base), pet.species);
            EXPECT_EQ(static_cast<unsigned char>(list.payload[base + 2]), pet.level);
            seen.push_back(pet.species * 1000 + pet.level);
            // Records vary in length: 80 bytes plus four for each item counted in the low four
            // bits of byte 48. With a count of 4 the record takes 96 bytes and the next one starts
            // at 32 + 96 = 128.
            base += 80 + 4 * static_cast<std::size_t>(list.payload[base + 48] & 0xF);
        }
        teams.insert(seen);
        before.push_back(c.account);
        playing.push_back(std::move(client));
    }
    EXPECT_GE(teams.size(), 3u) << "the extra accounts have teams of their own";

    // One account's key opens no other account's character.
    const std::string key = gameKey(signIn("10004", "demo"));
    RawClient stranger(m_world.config().zonePort);
    stranger.gateway();
    // The key was issued to 10004, but the login names 10029. The zone closes the connection, and
    // the violation is filed under the account that was named, not the one that owns the key.
    stranger.send(kModuleGeneral, 0x0001, 10029, "08BE" + bytesToHex(key));
    EXPECT_TRUE(stranger.closedByServer());
    const auto breaches = violations();
    ASSERT_EQ(breaches.size(), 1u);
    EXPECT_EQ(breaches[0].account, "10029");
    EXPECT_NE(breaches[0].detail.find("game key"), std::string::npos);
}

TEST_F(WorldAccountsTest, ManyAccountsShareTheCastleSceneEachOnItsOwnConnection)
{
    ASSERT_TRUE(m_world.running());
    const std::uint16_t port = m_world.config().zonePort;
    std::map<std::uint32_t, std::unique_ptr<RawClient>> clients;
    for (std::uint32_t account = 10004; account < 10004 + 20; ++account) {
        clients[account] = RawClient::signIn(m_world.state(), port, account);
        clients[account]->send(kModuleGeneral, 0x0003, account, "000D");
        clients[account]->expect("F.0004");
    }
    // Whoever says something, everybody in the scene hears it, with the speaker's account.
    const std::uint32_t speaker = 10015;
    clients[speaker]->send(kModuleGeneral, 0x0010, speaker, "000D0004" + bytesToHex(gbk("你好")));
    for (auto& [account, client] : clients) {
        const ZonePacket said = client->expect("3.0011");
        EXPECT_EQ(getU32(said.payload, 0), speaker) << account;
    }

    // A drop ends that account's connection only; the others see it leave.
    m_world.state().dropConnection("10010");
    EXPECT_TRUE(clients[10010]->closedByServer());
    // Taken out before the loop, which would otherwise wait for a packet on a closed connection.
    clients.erase(10010);
    for (auto& [account, client] : clients) {
        EXPECT_EQ(getU32(client->expect("3.000E").payload, 0), 10010u) << account;
    }
    // A second login of one account replaces its own older connection, no other.
    auto again = RawClient::signIn(m_world.state(), port, 10020);
    EXPECT_TRUE(clients[10020]->closedByServer());
    clients.erase(10020);
    for (auto& [account, client] : clients) {
        client->send(kModuleGeneral, 0x0033, account, "");
        client->expect("3.0033");
    }
    EXPECT_TRUE(violations().empty());
}

TEST(WorldAccountsDataTest, ExtraAccountsAreNumberedOnWithNicknamesAndTeamsFitForTheJobs)
{
    const WorldState world(200);
    EXPECT_EQ(world.extraAccounts(), 200);
    std::set<std::string> nicknames;
    for (int number = kFirstExtraAccount; number < kFirstExtraAccount + 200; ++number) {
        const auto account = world.account(std::to_string(number));
        ASSERT_TRUE(account) << number;
        EXPECT_EQ(account->password, "demo");
        EXPECT_FALSE(account->vip || account->introduced);
        EXPECT_FALSE(account->nickname.empty());
        // Fifteen bytes leave room for a NUL in the 16 bytes the first test reads as the nickname
        // in 3.0015. The length is counted in GBK, the encoding that test finds in the packet, not
        // in the string's own.
        EXPECT_LE(gbk(account->nickname).size(), 15u);
        if (number < kFirstExtraAccount + 143) {
            EXPECT_TRUE(nicknames.insert(account->nickname).second) << account->nickname;
        }
    }
    EXPECT_FALSE(world.account("10204"));
    // The world's own accounts as they were.
    EXPECT_EQ(world.account("10001")->nickname, "小林");
    EXPECT_EQ(world.account("10002")->password, "demo");
    EXPECT_TRUE(world.account("20001")->vip);
    // Never as far as the VIP's number.
    const WorldState crowded(kMaxExtraAccounts + 10);
    // Asking for ten more than allowed is cut to the limit instead of failing, so the extras end
    // at 20000 and 20001 keeps its own nickname.
    EXPECT_EQ(crowded.extraAccounts(), kMaxExtraAccounts);
    EXPECT_TRUE(crowded.account("20000"));
    EXPECT_EQ(crowded.account("20001")->nickname, "金卡玩家");

    constexpr int kFlameBurst = 0x012E;
    constexpr int kFlameCharge = 0x0130;
    std::set<int> leadLevels;
    std::set<int> leadSpecies;
    for (int number = kFirstExtraAccount; number < kFirstExtraAccount + 200; ++number) {
        const std::string text = std::to_string(number);
        SCOPED_TRACE(text);
        const auto team = gamedata::startingPets(text);
        ASSERT_EQ(team.size(), 6u);
        EXPECT_GT(team[0].level, 40);
        EXPECT_LT(team[0].level, 100);
        EXPECT_GT(team[1].level, 90);
        for (const int skill : {kFlameBurst, kFlameCharge}) {
            EXPECT_NE(std::find(team[1].skills.begin(), team[1].skills.end(), skill), team[1].skills.end());
        }
        for (const auto& pet : team) {
            EXPECT_TRUE(gamedata::findSpecies(pet.species)) << pet.species;
            EXPECT_GE(pet.level, 1);
            EXPECT_LE(pet.level, 100);
            // Below level 100 the experience has to stay under the level's threshold; level 100
            // takes 0 here, which turns the check below into exp being exactly 0.
            const int threshold = pet.level < 100 ? gamedata::levelThreshold(pet.level) : 0;
            EXPECT_TRUE(threshold > 0 ? pet.exp < threshold : pet.exp == 0) << pet.level << " " << pet.exp;
            ASSERT_GE(pet.skills.size(), 1u);
            ASSERT_LE(pet.skills.size(), 4u);
            EXPECT_EQ(std::set<int>(pet.skills.begin(), pet.skills.end()).size(), pet.skills.size());
            for (const int skill : pet.skills) {
                EXPECT_TRUE(gamedata::findSkill(skill)) << skill;
            }
        }
        // The same team every time the account is made.
        const auto again = gamedata::startingPets(text);
        // Other tests call startingPets() themselves to learn what the world gave an account,
        // which works only if equal numbers give equal teams.
        for (std::size_t slot = 0; slot < team.size(); ++slot) {
            EXPECT_EQ(again[slot].species, team[slot].species);
            EXPECT_EQ(again[slot].level, team[slot].level);
            EXPECT_EQ(again[slot].exp, team[slot].exp);
            EXPECT_EQ(again[slot].skills, team[slot].skills);
        }
        leadLevels.insert(team[0].level);
        leadSpecies.insert(team[0].species);
    }
    EXPECT_GE(leadLevels.size(), 30u);
    EXPECT_GE(leadSpecies.size(), 8u);
}

// A packet of a scripted session, `at` ms after the start.
struct Step {
    int at;
    int connection;
    std::uint32_t account;
    std::uint32_t module;
    std::uint16_t command;
    std::string payload;
    std::uint32_t param = 0;
};

// Two wild solo cycles at their pauses (heal, start, step, first attack, turn; 1,300 ms to the next
// heal), from `start` on.
std::vector<Step> twoCycles(int connection, std::uint32_t account, int start, int skill)
{
    const std::string heal = "000000060102000000000001";
    // Each pause is the wait before its packet. From a start of 1,000 the first cycle falls at
    // 1,000, 1,600, 2,200, 2,800 and 3,400; adding 1,300 puts the next heal at 4,700, that is
    // 3,700 after the first.
    const std::vector<std::pair<int, std::pair<std::uint16_t, std::string>>> cycle = {
        {0, {0x000F, heal}},         {600, {0x0001, "010000" + hex4(12) + "00000000"}},
        {600, {0x0002, "00000000"}}, {600, {0x0003, "01010000" + hex4(skill)}},
        {600, {0x0006, "00000000"}},
    };
    std::vector<Step> steps;
    int at = start;
    for (int round = 0; round < 2; ++round) {
        for (const auto& [pause, packet] : cycle) {
            at += pause;
            steps.push_back({at, connection, account, kModuleBattle, packet.first, packet.second});
        }
        at += 1300;
    }
    return steps;
}

// Replays the scripts of two accounts straight through ZoneGame::handle() with computed arrival
// times, so the test itself needs no sockets and no sleeping. In each case only the second
// account's script is changed; every violation has to name that account, and at least one the
// expected reason.
TEST(WorldAccountsRefereeTest, TwoAccountsPlayingAtOnceAreRefereedApart)
{
    constexpr std::uint32_t kFirst = 10001;
    constexpr std::uint32_t kSecond = 10040;
    const int secondSkill = gamedata::startingPets(std::to_string(kSecond))[0].skills[0];
    struct Case {
        const char* name;
        // Changes the second account's script.
        std::function<void(std::vector<Step>&)> breach;
        const char* reason; // nullptr: none
    };
    // Steps 0 to 4 are the first cycle and 5 to 9 the second. In the cut pause, step 7 comes at
    // 2,500 + 3,700 + 1,200 = 7,400, so the attack at index 8 moves from 8,000 to 7,600.
    const std::vector<Case> cases = {
        {"both at their pauses", [](std::vector<Step>&) {}, nullptr},
        {"the second cuts a pause to 200 ms",
         [](std::vector<Step>& steps) {
             // Its second cycle's first attack, 200 ms after the step.
             steps[8].at = steps[7].at + 200;
         },
         "wild pause B.0002"},
        {"the second attacks before its first attack",
         [&](std::vector<Step>& steps) { steps[3].payload = "01020000" + hex4(secondSkill); },
         "a further attack before the battle's first"},
        {"the second asks for its character twice",
         [](std::vector<Step>& steps) {
             // Both are appended at the end of the script at 2,300 and 2,400 ms; the sort by time
             // below moves them ahead of the first heal at 2,500.
             for (int offset : {-200, -100}) {
                 steps.push_back({steps[0].at + offset, 2, kSecond, kModuleGeneral, 0x0015, accountHex(kSecond), 0x1C});
             }
         },
         "3.0015 asked again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorldState world(kExtra);
        // The script has one attack per battle, so one has to be enough to win.
        world.updateScenario([](Scenario& s) { s.attacksToWin = 1; });
        ZoneOptions options;
        options.sceneChatter = false;
        ZoneGame game(world, options);
        const SteadyTime zero = std::chrono::steady_clock::now() + 24h;
        // Counts arrivals per connection; operator[] starts each new one at 0, so the two
        // sequences stay independent.
        std::map<int, std::size_t> indices;
        auto handle = [&](const Step& step) {
            const ZonePacket packet{step.module, step.command, step.account, step.param, hexToBytes(step.payload)};
            return game.handle(step.connection, packet,
                               Arrival::exact(zero + std::chrono::milliseconds(step.at), indices[step.connection]++));
        };
        // The connection numbers have to match those given to twoCycles() below, or the steps
        // would arrive on a connection that never logged in.
        for (const auto& [connection, account] : {std::pair{1, kFirst}, std::pair{2, kSecond}}) {
            const std::string key = world.issueGameKey(std::to_string(account));
            handle({0, connection, account, kModuleGeneral, 0x0001, "08BE" + bytesToHex(key)});
            handle({0, connection, account, kModuleGeneral, 0x0003, "000D"});
        }
        // The second account starts 1,500 ms later: its battles start 300 ms after the first's end,
        // and between the two the other's packets come far sooner than any pause allows.
        std::vector<Step> steps = twoCycles(1, kFirst, 1000, 0x0063);
        std::vector<Step> second = twoCycles(2, kSecond, 2500, secondSkill);
        c.breach(second);
        steps.insert(steps.end(), second.begin(), second.end());
        // Merges both scripts by time. Being stable, the sort keeps steps with equal times in the
        // order they were added, so no account's own packets change places.
        std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.at < b.at; });
        int started = 0;
        for (const Step& step : steps) {
            const auto result = handle(step);
            // The size is tested before sends[0] is touched, so a step answered with nothing adds
            // 0. Two accounts with two cycles each give the 4 expected below, also in the cases
            // with a breach.
            started += step.command == 0x0001 && step.module == kModuleBattle && result.sends.size() == 1 &&
                       result.sends[0].packet.payload[0] == 1;
        }
        EXPECT_EQ(started, 4) << "no battle start is refused for the other's battle";
        // The message is built only when the check fails, so entry 0 exists whenever it is read.
        EXPECT_TRUE(world.timeline().entriesOf("violation", std::to_string(kFirst)).empty())
            << world.timeline().entriesOf("violation", std::to_string(kFirst))[0].detail;
        const auto breaches = world.timeline().violations();
        for (const auto& breach : breaches) {
            EXPECT_EQ(breach.account, std::to_string(kSecond)) << breach.detail;
        }
        if (!c.reason) {
            EXPECT_TRUE(breaches.empty());
            continue;
        }
        ASSERT_FALSE(breaches.empty());
        EXPECT_TRUE(std::any_of(breaches.begin(), breaches.end(), [&](const Timeline::Entry& breach) {
            return breach.detail.find(c.reason) != std::string::npos;
        })) << breaches[0].detail;
    }
}

TEST(WorldRememberMe, KeptInAFileTheyOutliveTheWorldUntilRefusedOrExpired)
{
    QTemporaryDir dir;
    // The directory world does not exist yet in the fresh temporary directory, so
    // keepRememberMeIn() has to create it.
    const std::string path = dir.filePath("world/remember-me").toStdString();
    const auto now = std::chrono::system_clock::now();
    std::string kept;
    std::string refused;
    {
        // The inner scope destroys the first world before the second reads the file, so nothing
        // but the file can carry the tokens over.
        WorldState first;
        ASSERT_TRUE(first.keepRememberMeIn(path));
        kept = first.issueRememberMe("10001", now + std::chrono::hours(1));
        refused = first.issueRememberMe("10002", now + std::chrono::hours(1));
        first.issueRememberMe("20001", now - std::chrono::seconds(1)); // expired already
        first.refuseRememberMe("10002");
    }
    // Masked with perms::all, the comparison is exact: read and write for the owner, and no bit
    // for group or others.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    WorldState second;
    EXPECT_FALSE(second.accountOfRememberMe(kept, now)) << "not before it is told where they are";
    ASSERT_TRUE(second.keepRememberMeIn(path));
    EXPECT_EQ(second.accountOfRememberMe(kept, now), "10001");
    EXPECT_FALSE(second.accountOfRememberMe(refused, now));
    const auto secrets = second.secretsIssued();
    EXPECT_NE(std::find(secrets.begin(), secrets.end(), kept), secrets.end()) << "a secret the scans look for";

    // A file that cannot be written is said.
    WorldState third;
    // The path goes through remember-me, which is a regular file by now, so no file can be created
    // below it.
    EXPECT_FALSE(third.keepRememberMeIn(dir.filePath("world/remember-me/inside").toStdString()));
}

} // namespace
} // namespace tavrel::sandbox
