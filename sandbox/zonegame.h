#pragma once

#include "sandbox/gamedata.h"
#include "sandbox/referee.h"
#include "sandbox/worldstate.h"
#include "sandbox/zonepacket.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace tavrel::sandbox {

struct ZoneOptions {
    // Simulated players arrive, leave, speak and send short codes now and then.
    bool sceneChatter = true;
    int chatterIntervalMs = 4000;
    // Replies go out one at a time with this much time between them, so that a client reading one
    // packet per receive event still sees each.
    int packetSpacingMs = 50;
    // Replies as a server behind a gateway writes them: now and then two in one write, now and then
    // one split across two writes a little apart. The client must frame by the length field.
    bool gatewayDelivery = false;
    // The required pauses between the packets of each job (see Referee). Off for scripted clients
    // that test what the world answers, not the pace.
    bool checkPauses = true;
    // The least time between the end of a battle and the next battle start; a battle started sooner
    // is refused as too frequent (a rule breach of its own only while the pauses are not checked,
    // as those already report it). 0 turns the refusal off (a client on a virtual clock).
    int minBattlePauseMs = 1000;
    // A partly received packet older than this is reported as shorter than its length field.
    int incompletePacketMs = 2000;
    // How long a connection dropped with FIN is still read for what the client writes after the
    // drop (recorded as "after-drop"), unless the client closes its end sooner.
    int afterDropWatchMs = 10000;
    unsigned seed = 2238;
};

// The game rules of the zone server: signs players in, answers each packet as the real server
// does, runs battles and keeps each account's map, character and pets. Not thread-safe: the zone
// server calls it from its one thread. It never reads a clock: every time comes from its caller,
// so its rules run as well on a virtual clock. Rule breaks are recorded as "violation" in the
// timeline; besides the shape of each packet and the rules of its Referee:
// - 3.0004 moves from the character's current map;
// - B.0001 opens a battle; B.0002, B.0003 and B.0006 only inside one, the first action the first
//   attack or the switch to slot 2, every later one a further attack; after the battle is won one
//   B.0006 may close the turn. Packets after a refused battle start are ignored;
// - B.0018 heals a VIP anywhere and anybody in the pet hospital (map 57), nobody else;
// - the after-login scene entry (map 0x000D) shows the scene of the character's own map.
// A character is signed in on one connection at a time: a welcome ends the older sessions of its
// account, and a battle open when its session ends is over; the next connection starts a fresh
// battle, paced from that one's last packet.
class ZoneGame {
public:
    using Clock = std::chrono::steady_clock;

    struct Outgoing {
        int connection = 0;
        ZonePacket packet;
    };
    struct Result {
        std::vector<Outgoing> sends;
        bool close = false; // end the connection (a login the world refuses outright)
        // Older connections signed in as the same account, ended by this welcome (the server
        // closes them; their sessions are over already).
        std::vector<int> replaced;
    };

    ZoneGame(WorldState& world, ZoneOptions options);

    void connected(int connection, Clock::time_point now);
    std::vector<Outgoing> disconnected(int connection);
    // A whole packet whose framing was checked by the server.
    Result handle(int connection, const ZonePacket& packet, const Arrival& arrival);
    // Scene chatter; due at nextTick().
    std::vector<Outgoing> tick(Clock::time_point now);
    std::optional<Clock::time_point> nextTick() const;

    // The signed-in account of a connection, if the login was welcomed.
    std::optional<std::uint32_t> accountOf(int connection) const;

private:
    struct Pet {
        int species = 0;
        int level = 0;
        int exp = 0;
        int gender = 1;
        int hpMax = 0;
        int hp = 0;
        std::vector<int> skills;
    };
    struct Battle {
        bool open = false;
        bool refused = false; // its start was refused: the rest of the cycle is ignored
        bool won = false;
        bool turnClosed = false; // the B.0006 after the winning attack came
        int actions = 0;         // B.0003 accepted
        int monster = 0;
        int monsterLevel = 0;
        int monsterHp = 0;
        int attacks = 0;
        std::size_t fighter = 0; // pet index
        Clock::time_point last;
    };
    struct Character {
        std::string number;
        std::uint32_t account = 0;
        std::string nickname; // GBK
        bool vip = false;
        int map = gamedata::kStartMap;
        int level = 18;
        int credits = 0;
        int creditsMax = 0;
        int stamina = 0;
        int wisdom = 0;
        int charm = 0;
        int coins = 0;
        std::array<int, 9> avatar{};
        std::vector<Pet> pets;
        std::vector<Pet> storage;
        Battle battle;
        std::optional<Clock::time_point> lastBattleEnd;
        // The rules of the character's sessions, from its first welcome on: the pace of its jobs
        // carries over from one connection to the next.
        std::optional<Referee> referee;
    };
    struct Session {
        bool signedIn = false;
        std::uint32_t account = 0;
        int scene = 0; // the map whose scene the connection is in, 0 before any
        Clock::time_point since;
    };

    void violation(std::uint32_t account, const std::string& reason);
    bool checkShape(const Session& session, const ZonePacket& packet);
    Character& character(const std::string& number);
    Character* characterOf(int connection);
    void place(Character& who, int map);
    // A battle still open when its session ends is over at its last packet.
    void abandonBattle(Character& who);

    Result login(int connection, Session& session, const ZonePacket& packet, Clock::time_point now);
    void enterScene(int connection, Session& session, int map, std::vector<Outgoing>& out);
    void leaveScene(int connection, Session& session, std::vector<Outgoing>& out);
    void changeMap(int connection, Session& session, const ZonePacket& packet, std::vector<Outgoing>& out);
    void say(int connection, Session& session, const ZonePacket& packet, std::vector<Outgoing>& out);
    void battle(int connection, Session& session, const ZonePacket& packet, Clock::time_point now,
                std::vector<Outgoing>& out);
    void battleStart(int connection, Session& session, const ZonePacket& packet, Clock::time_point now,
                     std::vector<Outgoing>& out);
    void attack(int connection, Character& who, int skill, std::vector<Outgoing>& out);
    void petAction(int connection, Session& session, const ZonePacket& packet, std::vector<Outgoing>& out);

    ZonePacket reply(const Session& session, std::uint32_t module, std::uint16_t command) const;
    ZonePacket snapshot(const Session& session, int map);
    ZonePacket monsters(const Session& session, int map) const;
    ZonePacket characterInfo(const Session& session, const Character& who) const;
    ZonePacket petList(const Session& session, const Character& who) const;
    void broadcast(int map, int except, std::uint32_t module, std::uint16_t command, const std::string& payload,
                   std::vector<Outgoing>& out) const;
    std::vector<std::size_t>& population(int map);

    WorldState& m_world;
    ZoneOptions m_options;
    std::mt19937 m_random;
    std::map<int, Session> m_sessions;
    // Indexes, so that a packet costs no scan of every connection however many accounts play:
    // the connections in each map's scene, and the signed-in connection of each account.
    std::map<int, std::set<int>> m_scenes;
    std::map<std::uint32_t, int> m_connectionOf;
    std::map<std::string, Character> m_characters;
    std::map<int, std::vector<std::size_t>> m_population; // map → simulated players present
    std::optional<Clock::time_point> m_nextChatter;
};

// Payload builders with the offsets the client reads; exposed for the tests.
namespace zonereply {
std::string welcome(std::uint32_t account, int map);
std::string roomFull();
std::string loginTooFrequent();
std::string battleTooFrequent();
std::string mapChanged(std::uint32_t account, int map, const std::string& nameGbk);
std::string templeEntered(std::uint32_t account, int map);
std::string mapRefused(std::uint32_t account, const std::string& textGbk);
std::string duration(int seconds);
} // namespace zonereply

} // namespace tavrel::sandbox
