/*
 * Plays the server side of a game zone: it takes decoded client packets, checks and applies them,
 * and hands back the packets to send instead of sending them itself. handle() passes a packet
 * through checkShape(), then lets login() bind the connection to an account, and only after that
 * welcome dispatches to the scene, chat, battle and pet handlers. Sessions belong to connections
 * and vanish with them, while characters are keyed by account number and keep their map, pets and
 * last battle end across logins. Scenes map a map id to the connections standing in it, so a
 * session has to leave its scene before it is erased. Accounts, game keys and scenario switches
 * come from the shared WorldState, whose timeline also receives the violations and events.
 */
#include "sandbox/zonegame.h"

#include "core/gbk.h"
#include "protocol/codec.h"

#include <algorithm>
#include <cstdio>

namespace tavrel::sandbox {

namespace {

using gamedata::findMap;

// The decimal text is the key of m_characters and of the WorldState calls; character() turns it
// back into a number with std::stoul.
std::string number(std::uint32_t account)
{
    return std::to_string(account);
}

// The mask keeps the value to 16 bits, so four digits and the terminator always fit the buffer; a
// negative value prints as its low 16 bits.
std::string hex4(int value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
    return text;
}

// One row per accepted command. A length of -1 skips the fixed-length test, so checkShape() has to
// test the size of such a payload itself.
struct Rule {
    std::uint32_t module;
    std::uint16_t command;
    int length; // -1: computed (chat)
    std::uint32_t param;
};

// Every command the client sends, with its fixed length and param.
const Rule kRules[] = {
    {kModuleGeneral, 0x0001, 66, 0}, {kModuleGeneral, 0x0003, 2, 0},  {kModuleGeneral, 0x0004, 10, 0},
    {kModuleGeneral, 0x0005, 13, 0}, {kModuleGeneral, 0x0010, -1, 0}, {kModuleGeneral, 0x0015, 4, 0x1C},
    {kModuleGeneral, 0x0025, 4, 0},  {kModuleGeneral, 0x0033, 0, 0},  {kModuleGeneral, 0x008D, 2, 0x71},
    {kModuleBattle, 0x0001, 9, 0},   {kModuleBattle, 0x0002, 4, 0},   {kModuleBattle, 0x0003, 6, 0},
    {kModuleBattle, 0x0006, 4, 0},   {kModuleBattle, 0x000C, 2, 0},   {kModuleBattle, 0x000F, 12, 0},
    {kModuleBattle, 0x0014, 1, 0},   {kModuleBattle, 0x0018, 4, 0},   {kModuleBattle, 0x0069, 4, 0},
};

// Returns a pointer into the static table, so it stays valid; null means the command is unknown
// and the packet gets dropped.
const Rule* ruleOf(const ZonePacket& packet)
{
    for (const auto& rule : kRules) {
        if (rule.module == packet.module && rule.command == packet.command) {
            return &rule;
        }
    }
    return nullptr;
}

// Compares hex.size() / 2 bytes from offset with the given digits. The size test runs first, so a
// short payload yields false instead of an exception from substr. The digits must be in the letter
// case that bytesToHex produces, because the comparison is textual.
bool hexIs(const std::string& bytes, std::size_t offset, std::string_view hex)
{
    return bytes.size() >= offset + hex.size() / 2 && codec::bytesToHex(bytes.substr(offset, hex.size() / 2)) == hex;
}

// Seven digits, so a search in hex text can also match across byte borders, starting at a half
// byte. The win report of attack() contains it through its bytes 00300021; round reports must not
// contain it.
const char kBattleOverMarker[] = "0030002";

} // namespace

namespace zonereply {

// The first two bytes stay 0, which tells a welcome from the refusals below: those carry 1 or 2 in
// the same place.
std::string welcome(std::uint32_t account, int map)
{
    std::string payload(32, '\0');
    setU32(payload, 2, account);
    setU16(payload, 6, gamedata::kZoneNumber);
    setU16(payload, 8, static_cast<std::uint16_t>(map));
    return payload;
}

std::string roomFull()
{
    std::string payload(6, '\0');
    setU16(payload, 0, 1);
    payload += gbk("房间已满，请稍后再试");
    payload += '\0';
    return payload;
}

std::string loginTooFrequent()
{
    std::string payload(6, '\0');
    setU16(payload, 0, 2);
    payload += gbk("您的登录请求过于频繁，请稍后再试");
    payload += '\0';
    return payload;
}

// The leading byte stays 0, where an accepted battle start has 1; the text follows the six-byte
// head and ends with a zero byte.
std::string battleTooFrequent()
{
    std::string payload(6, '\0');
    payload += gbk("过于频繁，小宠物们也会累的哦！");
    payload += '\0';
    return payload;
}

// Answer to an ordinary move. Its first two bytes stay 0, while templeEntered() puts 1 there and
// mapRefused() puts 2, so the three answers to one command can be told apart.
std::string mapChanged(std::uint32_t account, int map, const std::string& nameGbk)
{
    std::string payload(0x8A, '\0');
    setU32(payload, 2, account);
    setU16(payload, 6, static_cast<std::uint16_t>(map));
    setU16(payload, 8, 480);
    setU16(payload, 10, 360);
    setBytes(payload, 12, gbkField(nameGbk, 32));
    return payload;
}

std::string templeEntered(std::uint32_t account, int map)
{
    std::string payload(32, '\0');
    setU16(payload, 0, 1);
    setU32(payload, 2, account);
    // Four GBK characters take 8 bytes, so the text fills offsets 6 to 13 and stays clear of the
    // map id at 22.
    setBytes(payload, 6, gbk("施法成功"));
    setU16(payload, 22, static_cast<std::uint16_t>(map));
    return payload;
}

std::string mapRefused(std::uint32_t account, const std::string& textGbk)
{
    std::string payload(6, '\0');
    setU16(payload, 0, 2);
    setU32(payload, 2, account);
    // Cutting to 100 bytes bounds the answer at 6 + 100 + 1 = 107 bytes, however long the text is.
    payload += gbkCut(textGbk, 100);
    payload += '\0';
    return payload;
}

std::string duration(int seconds)
{
    std::string payload(8, '\0');
    // The value is appended behind the eight zero bytes, which makes a payload of ten. Clamping
    // avoids wrap-around: 70000 seconds are reported as 65535, not as 4464.
    putU16(payload, static_cast<std::uint16_t>(std::clamp(seconds, 0, 0xFFFF)));
    return payload;
}

} // namespace zonereply

// Seeding from the options makes the random choices of tick() repeat for the same seed and the
// same sequence of calls.
ZoneGame::ZoneGame(WorldState& world, ZoneOptions options) : m_world(world), m_options(options), m_random(options.seed)
{
}

// Only records; whether the packet is dropped is up to the caller. Account 0 is written as an
// empty string, so a packet without an account is not filed under "0".
void ZoneGame::violation(std::uint32_t account, const std::string& reason)
{
    m_world.timeline().record("violation", account ? number(account) : std::string(), reason);
}

// Yields nothing both for an unknown connection and for one that has not been welcomed yet.
std::optional<std::uint32_t> ZoneGame::accountOf(int connection) const
{
    auto it = m_sessions.find(connection);
    if (it == m_sessions.end() || !it->second.signedIn) {
        return std::nullopt;
    }
    return it->second.account;
}

// Starts an unsigned session, replacing whatever was stored under the same connection number.
// handle() also calls this for a connection it has not met.
void ZoneGame::connected(int connection, Clock::time_point now)
{
    Session session;
    session.since = now;
    m_sessions[connection] = std::move(session);
    // Only the first connection starts the chatter clock; later ones must not push the next event
    // back.
    if (!m_nextChatter) {
        m_nextChatter = now + std::chrono::milliseconds(m_options.chatterIntervalMs);
    }
}

// Returns the farewells for the others in the scene. A connection replaced by a newer login has no
// session any more and ends at the first test, so it cannot disturb the battle or the index entry
// of its successor.
std::vector<ZoneGame::Outgoing> ZoneGame::disconnected(int connection)
{
    std::vector<Outgoing> out;
    auto it = m_sessions.find(connection);
    if (it == m_sessions.end()) {
        return out;
    }
    // Must come before the session is erased: leaving reads the session's scene and removes the
    // connection from it, and broadcast() expects a session for each connection in a scene.
    leaveScene(connection, it->second, out);
    if (it->second.signedIn) {
        abandonBattle(character(number(it->second.account)));
        // The index entry is removed only while it still names this connection; otherwise it
        // belongs to another login of the same account.
        if (auto signedIn = m_connectionOf.find(it->second.account);
            signedIn != m_connectionOf.end() && signedIn->second == connection) {
            m_connectionOf.erase(signedIn);
        }
    }
    m_sessions.erase(it);
    return out;
}

// Finds the character or creates it on first use, so the caller always gets one. The text must be
// a decimal number, since std::stoul throws on anything else.
ZoneGame::Character& ZoneGame::character(const std::string& accountNumber)
{
    auto it = m_characters.find(accountNumber);
    if (it != m_characters.end()) {
        return it->second;
    }
    Character who;
    who.number = accountNumber;
    who.account = static_cast<std::uint32_t>(std::stoul(accountNumber));
    // An account the world does not know still gets a character, just without a nickname or VIP
    // state from there.
    if (auto demo = m_world.account(accountNumber)) {
        who.nickname = gbk(demo->nickname);
        who.vip = demo->vip;
    }
    who.credits = who.vip ? 1860 : 420;
    who.creditsMax = 5000;
    who.stamina = 36;
    who.wisdom = 52;
    who.charm = 28;
    who.coins = who.vip ? 98000 : 12500;
    who.avatar = gamedata::avatarOf(accountNumber);
    for (const auto& pet : gamedata::startingPets(accountNumber)) {
        // The maximum is passed twice because the first is the current value: pets start at full
        // health.
        who.pets.push_back({pet.species, pet.level, pet.exp, pet.gender, pet.hpMax, pet.hpMax, pet.skills});
    }
    Character& created = m_characters.emplace(accountNumber, std::move(who)).first->second;
    // Tells the world the starting map, so that it knows the character's place before any move.
    place(created, created.map);
    return created;
}

// The map is held twice, in the character and in the world. Changing it through this method keeps
// the two in step.
void ZoneGame::place(Character& who, int map)
{
    who.map = map;
    m_world.setCharacterMap(who.number, map);
}

// Null means the connection is not signed in; a signed-in one gets its character, created if need
// be.
ZoneGame::Character* ZoneGame::characterOf(int connection)
{
    auto account = accountOf(connection);
    if (!account) {
        return nullptr;
    }
    return &character(number(*account));
}

// The header carries the account of the session that receives the packet. That field is set only
// by a welcomed login, which is why login() fills its own answer by hand.
ZonePacket ZoneGame::reply(const Session& session, std::uint32_t module, std::uint16_t command) const
{
    ZonePacket packet;
    packet.module = module;
    packet.command = command;
    packet.account = session.account;
    return packet;
}

// Tests run from general to specific: known command, param, length, then content. The order
// matters, because the content tests read fixed offsets that the length test has secured. A
// failure is recorded, and handle() then drops the packet without an answer.
bool ZoneGame::checkShape(const Session& session, const ZonePacket& packet)
{
    // Before the login the session has no account, so the report uses the one the packet claims.
    const std::uint32_t account = session.signedIn ? session.account : packet.account;
    const Rule* rule = ruleOf(packet);
    if (!rule) {
        violation(account, "unknown command " + packet.name());
        return false;
    }
    const std::string& p = packet.payload;
    if (packet.param != rule->param) {
        violation(account, packet.name() + " with param " + std::to_string(packet.param));
        return false;
    }
    if (rule->length >= 0 && p.size() != static_cast<std::size_t>(rule->length)) {
        violation(account, packet.name() + " with length " + std::to_string(p.size()) + ", expected " +
                               std::to_string(rule->length));
        return false;
    }
    bool ok = true;
    // Module and command share one number: module 0xB with command 0x0069 gives 0xB0069.
    const std::uint32_t key = (packet.module << 16) | packet.command;
    // Commands 0x30003 and 0x30033 have no case here; the table settles their length, and handle()
    // looks up the map named by the former.
    switch (key) {
    case 0x30001:
        ok = getU16(p, 0) == gamedata::kZoneNumber;
        break;
    case 0x30004:
        ok = hexIs(p, 4, "000000000001");
        break;
    case 0x30005:
        ok = hexIs(p, 2, "0000020001022D");
        break;
    case 0x30010:
        // Chat has no fixed length, so the size is tested before the length field is read. That
        // field must cover exactly the rest: 10 bytes of text need a payload of 14.
        ok = p.size() >= 4 && getU16(p, 2) + 4u == p.size();
        break;
    case 0x30015:
        // Without a login there is no account to compare with, so the packet passes here and
        // handle() reports it as coming before the welcome.
        ok = !session.signedIn || getU32(p, 0) == session.account;
        break;
    case 0x30025:
        ok = getU16(p, 0) == 0;
        break;
    case 0x3008D:
        ok = hexIs(p, 0, "0801");
        break;
    case 0xB0001:
        ok = hexIs(p, 0, "010000") && hexIs(p, 5, "00000000");
        break;
    case 0xB0002:
    case 0xB0006:
    case 0xB0018:
    case 0xB0069:
        ok = hexIs(p, 0, "00000000");
        break;
    case 0xB0003:
        // The three forms are first attack, further attack and switch to slot 2. Which of them is
        // allowed at the moment depends on the battle and is decided in battle().
        ok = hexIs(p, 0, "01010000") || hexIs(p, 0, "01020000") || hexIs(p, 0, "020100000002");
        break;
    case 0xB000C:
        // Slots count from 1, and slot 1 is already first, so only 2 to 6 make sense. petAction()
        // relies on the slot not being 0, as it subtracts 1.
        ok = p.size() == 2 && p[0] >= 2 && p[0] <= 6 && p[1] == 1;
        break;
    case 0xB000F:
        // The fifth byte is the slot, 1 or 2, which petAction() reads at offset 4. Together the
        // two patterns cover all 12 bytes.
        ok = (hexIs(p, 0, "0000000601") || hexIs(p, 0, "0000000602")) && hexIs(p, 5, "02000000000001");
        break;
    case 0xB0014:
        ok = p.size() == 1 && p[0] >= 1 && p[0] <= 6;
        break;
    default:
        break;
    }
    if (!ok) {
        // A login payload holds the game key, so it is kept out of the timeline; other payloads
        // are written in hex.
        violation(account, packet.name() + " with an unexpected payload " +
                               (key == 0x30001 ? std::string("(login)") : codec::bytesToHex(p)));
    }
    return ok;
}

// Entry point for each received packet. The result holds the packets to send in order, the
// connections replaced by a login and whether to close this one. An empty result is normal for
// rejected packets and for commands without an answer.
ZoneGame::Result ZoneGame::handle(int connection, const ZonePacket& packet, const Arrival& arrival)
{
    Result result;
    const Clock::time_point now = arrival.at;
    auto it = m_sessions.find(connection);
    // A packet may arrive on a connection that was never announced; it gets a session first, so
    // the code below can rely on one.
    if (it == m_sessions.end()) {
        connected(connection, now);
        it = m_sessions.find(connection);
    }
    Session& session = it->second;
    if (!checkShape(session, packet)) {
        return result;
    }
    const std::uint32_t key = (packet.module << 16) | packet.command;
    // The login is handled before the signed-in test, since it is the one command allowed without
    // a welcome.
    if (key == 0x30001) {
        return login(connection, session, packet, now);
    }
    if (!session.signedIn) {
        violation(packet.account, packet.name() + " before the login was welcomed");
        return result;
    }
    Character& who = character(number(session.account));
    // The referee exists here because login() creates it in the same branch that sets signedIn. It
    // sees the packet before the handler does, so its state is current when sceneEntry() or
    // battleOver() is called.
    who.referee->packet(packet, arrival, who.vip);
    auto& out = result.sends;
    switch (key) {
    case 0x30003: {
        const int map = getU16(packet.payload, 0);
        if (!findMap(map)) {
            violation(session.account, "entering the scene of unknown map " + std::to_string(map));
            break;
        }
        // The after-login entry names a fixed map, the temple entry the floor just entered: either
        // way the scene is the one the character stands in.
        if (who.referee->sceneEntry(map)) {
            enterScene(connection, session, who.map, out);
        }
        break;
    }
    case 0x30004:
        changeMap(connection, session, packet, out);
        break;
    case 0x30005:
        break; // walking: recorded by the server, nothing to answer
    case 0x30010:
        say(connection, session, packet, out);
        break;
    case 0x30015:
        out.push_back({connection, characterInfo(session, who)});
        break;
    case 0x30025: {
        const int gameId = getU16(packet.payload, 2);
        // The cycle counts from the earliest its start can have arrived: never too short a cycle.
        m_world.recordFarmStart(who.number, gameId, arrival.earliest);
        m_world.timeline().record("farm", who.number, "start " + std::to_string(gameId));
        break;
    }
    case 0x30033: {
        ZonePacket answer = reply(session, kModuleGeneral, 0x0033);
        // login() resets the start time at the welcome, so the duration counts from there and not
        // from the moment the connection opened.
        const auto online = std::chrono::duration_cast<std::chrono::seconds>(now - session.since).count();
        answer.payload = zonereply::duration(static_cast<int>(online));
        out.push_back({connection, answer});
        break;
    }
    case 0x3008D:
        m_world.recordFarmEnd(who.number);
        m_world.timeline().record("farm", who.number, "end");
        break;
    case 0xB0001:
        battleStart(connection, session, packet, now, out);
        break;
    case 0xB0002:
    case 0xB0003:
    case 0xB0006:
        battle(connection, session, packet, now, out);
        break;
    // Pet commands change the character without an answer; the new order and health show up in the
    // next pet list.
    case 0xB000C:
    case 0xB000F:
    case 0xB0014:
    case 0xB0018:
        petAction(connection, session, packet, out);
        break;
    case 0xB0069:
        out.push_back({connection, petList(session, who)});
        break;
    default:
        break;
    }
    return result;
}

// Checks for a repeated login, then the key, then a refusal set up by the scenario, and only then
// binds the account. The refusals leave this session unsigned and the account's older session
// untouched.
ZoneGame::Result ZoneGame::login(int connection, Session& session, const ZonePacket& packet, Clock::time_point now)
{
    Result result;
    const std::string accountNumber = number(packet.account);
    // A repeated login is recorded and dropped; the existing session goes on and the connection
    // stays open.
    if (session.signedIn) {
        violation(session.account, "a second login on one connection");
        return result;
    }
    // Skips the zone number that checkShape() has verified; of the 66 bytes, 64 remain as the key.
    const std::string key = packet.payload.substr(2);
    if (!m_world.gameKeyValid(accountNumber, key)) {
        violation(packet.account, "login with a game key the login CGI did not issue");
        m_world.timeline().record("login", accountNumber, "refused: game key");
        // A bad key is the one case that asks the caller to close the connection; the refusals
        // below send an answer instead.
        result.close = true;
        return result;
    }
    ZonePacket answer;
    answer.module = kModuleGeneral;
    answer.command = 0x0001;
    answer.account = packet.account;
    const auto refusal = m_world.takeLoginRefusal(accountNumber);
    if (refusal == WorldState::LoginRefusal::RoomFull) {
        answer.payload = zonereply::roomFull();
        m_world.timeline().record("login", accountNumber, "room full");
    } else if (refusal == WorldState::LoginRefusal::TooFrequent) {
        answer.payload = zonereply::loginTooFrequent();
        m_world.timeline().record("login", accountNumber, "too frequent");
    } else {
        // The account's older session, found through the index: a login looks at no other account's.
        if (auto older = m_connectionOf.find(packet.account); older != m_connectionOf.end()) {
            const int replaced = older->second;
            if (auto it = m_sessions.find(replaced); it != m_sessions.end()) {
                // The farewell has to be built while the older session still exists, and it
                // precedes the welcome in the list of sends.
                leaveScene(replaced, it->second, result.sends);
                m_sessions.erase(it);
            }
            result.replaced.push_back(replaced);
            m_world.timeline().record("login", accountNumber, "connection " + std::to_string(replaced) + " replaced");
        }
        m_connectionOf[packet.account] = connection;
        session.signedIn = true;
        session.account = packet.account;
        session.since = now;
        Character& who = character(accountNumber);
        // Ends a battle left open by the older session. A disconnect of the replaced connection
        // will not do it, because its session is already gone.
        abandonBattle(who);
        // The referee is created at the character's first welcome and kept for later ones. Its
        // callback holds its own copy of the account number, as the local one ends with this call.
        if (!who.referee) {
            who.referee.emplace(
                [this, accountNumber](const std::string& kind, const std::string& detail) {
                    m_world.timeline().record(kind, accountNumber, detail);
                },
                m_options.checkPauses);
        }
        who.referee->welcomed();
        answer.payload = zonereply::welcome(packet.account, who.map);
        m_world.timeline().record("login", accountNumber, "welcome, map " + std::to_string(who.map));
    }
    result.sends.push_back({connection, answer});
    return result;
}

// An unfinished battle is taken to have ended with its last packet, so the pause before the next
// start still counts after a reconnect. A won battle has stored its end already. Both are then
// reset.
void ZoneGame::abandonBattle(Character& who)
{
    Battle& fight = who.battle;
    if (fight.open && !fight.won) {
        who.lastBattleEnd = fight.last;
        m_world.timeline().record("battle", who.number, "abandoned with its session");
    }
    fight = Battle{};
}

// The list is made on first use and then kept. The reference lets tick() add and remove players
// for good, so later snapshots show the change.
std::vector<std::size_t>& ZoneGame::population(int map)
{
    auto it = m_population.find(map);
    if (it != m_population.end()) {
        return it->second;
    }
    // A few regulars per map, chosen by the map id so every run looks the same.
    const std::size_t pool = gamedata::simulatedPlayers().size();
    // Gives two to four players. Map 10 has 2 + 10 % 3 = 3, with the indices 50, 57 and 64, each
    // taken modulo the pool size.
    const std::size_t count = 2 + static_cast<std::size_t>(map) % 3;
    std::vector<std::size_t> present;
    for (std::size_t i = 0; i < count; ++i) {
        present.push_back((static_cast<std::size_t>(map) * 5 + i * 7) % pool);
    }
    return m_population.emplace(map, std::move(present)).first->second;
}

// Sends one payload to each connection in the scene except the given one; -1 excludes nobody. The
// header names each receiver's own account, so the acting player must be named in the payload.
void ZoneGame::broadcast(int map, int except, std::uint32_t module, std::uint16_t command, const std::string& payload,
                         std::vector<Outgoing>& out) const
{
    auto scene = m_scenes.find(map);
    if (scene == m_scenes.end()) {
        return;
    }
    for (const int connection : scene->second) {
        if (connection == except) {
            continue;
        }
        // at() throws if a scene lists a connection without a session. That is why sessions pass
        // through leaveScene() before they are erased.
        ZonePacket packet = reply(m_sessions.at(connection), module, command);
        packet.payload = payload;
        out.push_back({connection, packet});
    }
}

// Scene 0 stands for no scene, so a second call does nothing.
void ZoneGame::leaveScene(int connection, Session& session, std::vector<Outgoing>& out)
{
    if (!session.signedIn || session.scene == 0) {
        return;
    }
    std::string payload;
    putU32(payload, session.account);
    putU32(payload, 0);
    const int old = session.scene;
    session.scene = 0;
    if (auto scene = m_scenes.find(old); scene != m_scenes.end()) {
        // The connection leaves the set before the others are told.
        scene->second.erase(connection);
        // Empty scenes are removed, so tick() picks only among maps where somebody is listening.
        if (scene->second.empty()) {
            m_scenes.erase(scene);
        }
    }
    broadcast(old, connection, kModuleGeneral, 0x000E, payload, out);
}

void ZoneGame::enterScene(int connection, Session& session, int map, std::vector<Outgoing>& out)
{
    // Entering the scene one already stands in announces nothing and only repeats the two lists.
    // The client can therefore ask for the scene after a move without appearing twice to the
    // others.
    if (session.scene != map) {
        leaveScene(connection, session, out);
        session.scene = map;
        m_scenes[map].insert(connection);
        Character& who = character(number(session.account));
        std::string payload;
        putU32(payload, session.account);
        payload += gbkField(who.nickname, 16);
        putU8(payload, static_cast<std::uint8_t>(who.level));
        // Account, name and level take 4 + 16 + 1 = 21 bytes; zeros fill the rest up to 32.
        payload.resize(32, '\0');
        broadcast(map, connection, kModuleGeneral, 0x000D, payload, out);
    }
    out.push_back({connection, snapshot(session, map)});
    out.push_back({connection, monsters(session, map)});
}

// Lists the asking player first, then the other connected players, then the simulated ones of the
// map. The entries are gathered before the packet is built because the header needs their number.
ZonePacket ZoneGame::snapshot(const Session& session, int map)
{
    struct Entry {
        std::uint32_t account;
        std::string nickname;
        int level;
        std::array<int, 9> avatar;
    };
    std::vector<Entry> entries;
    const Character& self = character(number(session.account));
    entries.push_back({self.account, self.nickname, self.level, self.avatar});
    if (auto scene = m_scenes.find(map); scene != m_scenes.end()) {
        for (const int connection : scene->second) {
            const std::uint32_t account = m_sessions.at(connection).account;
            // The asking player is normally in the scene already and was added above; without the
            // test the entry would appear twice.
            if (account != self.account) {
                const Character& who = character(number(account));
                entries.push_back({who.account, who.nickname, who.level, who.avatar});
            }
        }
    }
    for (std::size_t index : population(map)) {
        const auto& simulated = gamedata::simulatedPlayers()[index];
        entries.push_back({simulated.account, gbk(simulated.nickname), simulated.level,
                           gamedata::avatarOf(std::to_string(simulated.account))});
    }
    ZonePacket packet = reply(session, kModuleGeneral, 0x0003);
    std::string& p = packet.payload;
    p.assign(134, '\0');
    setU16(p, 0, static_cast<std::uint16_t>(map));
    setU16(p, 2, static_cast<std::uint16_t>(entries.size()));
    for (std::size_t k = 0; k < entries.size(); ++k) {
        // Records follow the 134-byte head without gaps: entry 0 starts at 134, entry 1 at 258,
        // entry 2 at 382.
        const std::size_t base = 134 + 124 * k;
        std::string entry(124, '\0');
        setU32(entry, 0, entries[k].account);
        // The 17-byte name field from offset 4 ends exactly where the level begins, at 21.
        setBytes(entry, 4, gbkField(entries[k].nickname, 17));
        setU8(entry, 21, static_cast<std::uint8_t>(entries[k].level));
        setU16(entry, 22, static_cast<std::uint16_t>(200 + 40 * k));
        setU16(entry, 24, static_cast<std::uint16_t>(300 + 10 * k));
        for (std::size_t part = 0; part < 9; ++part) {
            setU32(entry, 26 + 4 * part, static_cast<std::uint32_t>(entries[k].avatar[part]));
        }
        setBytes(p, base, entry);
    }
    return packet;
}

// A six-byte head followed by seven bytes per monster. The count in the head and the loop share
// the limit of 10, so the packet ends at 76 bytes at most.
ZonePacket ZoneGame::monsters(const Session& session, int map) const
{
    ZonePacket packet;
    packet.module = kModuleMonsters;
    packet.command = 0x0004;
    packet.account = session.account;
    const auto list = gamedata::monstersOf(map);
    std::string& p = packet.payload;
    p.assign(6, '\0');
    setU16(p, 0, static_cast<std::uint16_t>(map));
    setU8(p, 2, static_cast<std::uint8_t>(std::min<std::size_t>(list.size(), 10)));
    for (std::size_t i = 0; i < list.size() && i < 10; ++i) {
        std::string entry;
        putU16(entry, static_cast<std::uint16_t>(list[i].species));
        putU8(entry, static_cast<std::uint8_t>(list[i].level));
        // Must match the health that battleStart() gives the monster: level 5 has 20 + 12 * 5 = 80
        // in both places.
        putU16(entry, static_cast<std::uint16_t>(20 + 12 * list[i].level));
        putU16(entry, 0);
        p += entry;
    }
    return packet;
}

void ZoneGame::changeMap(int connection, Session& session, const ZonePacket& packet, std::vector<Outgoing>& out)
{
    Character& who = character(number(session.account));
    const int from = getU16(packet.payload, 0);
    const int target = getU16(packet.payload, 2);
    // A wrong starting map is recorded but does not stop the move; what follows goes by the
    // character's own map.
    if (from != who.map) {
        violation(session.account, "3.0004 moves from map " + std::to_string(from) + ", the character is on map " +
                                       std::to_string(who.map));
    }
    ZonePacket answer = reply(session, kModuleGeneral, 0x0004);
    const auto map = findMap(target);
    if (!map) {
        answer.payload = zonereply::mapRefused(session.account, gbk("目标地图不存在"));
        m_world.timeline().record("map", who.number, "refused " + std::to_string(target));
        out.push_back({connection, answer});
        return;
    }
    if (gamedata::isTempleFloor(target)) {
        // Temple floors can be entered only from the arena hall or from another floor. A refusal
        // leaves the character where it stands.
        if (who.map != gamedata::kArenaHallMap && !gamedata::isTempleFloor(who.map)) {
            answer.payload = zonereply::mapRefused(session.account, gbk("请先前往竞技场大厅"));
            m_world.timeline().record("map", who.number,
                                      "refused " + std::to_string(target) + " from " + std::to_string(who.map));
            out.push_back({connection, answer});
            return;
        }
        // The client asks for the scene itself after this form.
        place(who, target);
        who.referee->templeEntered(target);
        answer.payload = zonereply::templeEntered(session.account, target);
        m_world.timeline().record("map", who.number, "temple " + std::to_string(target));
        out.push_back({connection, answer});
        return;
    }
    place(who, target);
    answer.payload = zonereply::mapChanged(session.account, target, gbk(map->name));
    m_world.timeline().record("map", who.number, "moved " + std::to_string(target));
    out.push_back({connection, answer});
    // The answer to the move is queued first; farewells, arrival, player list and monsters follow
    // in this order.
    enterScene(connection, session, target, out);
}

// Drops the four-byte head of the request and limits the text to 255 bytes. The new length field
// is taken after the cut, so it matches what is sent.
void ZoneGame::say(int connection, Session& session, const ZonePacket& packet, std::vector<Outgoing>& out)
{
    const std::string text = gbkCut(packet.payload.substr(4), 255);
    std::string payload;
    putU32(payload, session.account);
    putU16(payload, static_cast<std::uint16_t>(session.scene));
    putU16(payload, static_cast<std::uint16_t>(text.size()));
    payload += text;
    m_world.timeline().record("chat", number(session.account), codec::bytesToHex(text));
    // Everybody in the scene hears it, the speaker included (alone while in no scene yet).
    if (session.scene == 0) {
        ZonePacket echo = reply(session, kModuleGeneral, 0x0011);
        echo.payload = payload;
        out.push_back({connection, echo});
        return;
    }
    broadcast(session.scene, -1, kModuleGeneral, 0x0011, payload, out);
}

// Tests the pause first, then whether the monster lives on the character's map, and opens the
// battle only if both pass.
void ZoneGame::battleStart(int connection, Session& session, const ZonePacket& packet, Clock::time_point now,
                           std::vector<Outgoing>& out)
{
    Character& who = character(number(session.account));
    Battle& fight = who.battle;
    const int monster = getU16(packet.payload, 3);
    // Sends the refusal and marks the battle as refused, so that battle() merely notes the packets
    // the client still sends for it instead of calling them violations.
    auto refuse = [&](std::string payload) {
        ZonePacket answer = reply(session, kModuleBattle, 0x0001);
        answer.payload = std::move(payload);
        out.push_back({connection, answer});
        fight = Battle{};
        fight.refused = true;
    };
    // A battle that was never won ends with its last packet.
    std::optional<Clock::time_point> end = who.lastBattleEnd;
    if (fight.open && !fight.won) {
        end = fight.last;
    }
    const Scenario scenario = m_world.scenario();
    // The -1 is only a filler for a character without an earlier battle; tooSoon tests the end
    // first and never takes it for a short pause. With a minimum of 1000 ms, 999 is refused and
    // 1000 accepted.
    const auto since = end ? std::chrono::duration_cast<std::chrono::milliseconds>(now - *end).count() : -1;
    const bool tooSoon = end && since < m_options.minBattlePauseMs;
    if (scenario.forceTooFrequentBattle || tooSoon) {
        // A refusal forced by the scenario is not the client's doing and gives no violation. With
        // checkPauses on, this method reports none either; the same option is handed to the
        // referee.
        if (tooSoon && !scenario.forceTooFrequentBattle && !m_options.checkPauses) {
            violation(session.account, "battle started " + std::to_string(since) + " ms after the previous one");
        }
        m_world.timeline().record("battle", who.number, "refused: too frequent");
        refuse(zonereply::battleTooFrequent());
        return;
    }
    const auto list = gamedata::monstersOf(who.map);
    auto found = std::find_if(list.begin(), list.end(), [&](const auto& m) { return m.species == monster; });
    if (found == list.end()) {
        violation(session.account,
                  "battle with monster " + std::to_string(monster) + ", not on map " + std::to_string(who.map));
        refuse(std::string(6, '\0') + gbk("这里没有这只野怪") + '\0');
        return;
    }
    fight = Battle{};
    fight.open = true;
    fight.monster = monster;
    fight.monsterLevel = found->level;
    // Health follows from the level: level 5 gives 80. The value stays fixed during the battle;
    // attack() works out the remainder from the number of attacks.
    fight.monsterHp = 20 + 12 * found->level;
    fight.last = now;
    m_world.timeline().record("battle", who.number, "start " + hex4(monster) + " on map " + std::to_string(who.map));
    ZonePacket answer = reply(session, kModuleBattle, 0x0001);
    std::string& a = answer.payload;
    a.assign(16, '\0');
    // 1 marks an accepted start, where a refusal has 0.
    setU8(a, 0, 1);
    setU16(a, 1, static_cast<std::uint16_t>(monster));
    setU8(a, 3, static_cast<std::uint8_t>(found->level));
    setU16(a, 4, static_cast<std::uint16_t>(fight.monsterHp));
    // Without a pet the battle still opens, and the pet fields stay zero.
    if (!who.pets.empty()) {
        setU16(a, 6, static_cast<std::uint16_t>(who.pets[0].species));
        setU8(a, 8, static_cast<std::uint8_t>(who.pets[0].level));
        setU16(a, 9, static_cast<std::uint16_t>(who.pets[0].hp));
    }
    out.push_back({connection, answer});
}

// Sorts a packet by the state of the battle: not open, won, or running. Only in a running battle
// does command 0x0003 act; the other two merely move the time of the last packet.
void ZoneGame::battle(int connection, Session& session, const ZonePacket& packet, Clock::time_point now,
                      std::vector<Outgoing>& out)
{
    Character& who = character(number(session.account));
    Battle& fight = who.battle;
    const std::string& p = packet.payload;
    if (!fight.open) {
        // The rest of a cycle whose start was refused: the refusal was the answer.
        if (fight.refused) {
            m_world.timeline().record("battle", who.number, packet.name() + " after a refused start");
        } else {
            violation(session.account, packet.name() + " outside a battle");
        }
        return;
    }
    if (fight.won) {
        // The turn of the winning attack may still be closed; nothing else belongs to the battle.
        if (packet.command == 0x0006 && !fight.turnClosed) {
            fight.turnClosed = true;
            fight.last = now;
            return;
        }
        violation(session.account, packet.name() + " after the battle was over");
        return;
    }
    // Updated for each packet of a running battle, because a battle that is never won ends, for
    // the pause, with its last packet.
    fight.last = now;
    if (packet.command != 0x0003) {
        return;
    }
    const bool switchToSlot2 = hexIs(p, 0, "020100000002");
    const bool firstAttack = hexIs(p, 0, "01010000");
    // An opening move is required as the first action and forbidden later. With 0 actions a
    // further attack makes the two sides differ, and so does a first attack after 2 actions; both
    // are violations.
    if ((fight.actions == 0) != (switchToSlot2 || firstAttack)) {
        violation(session.account, fight.actions == 0 ? "a further attack before the battle's first attack or switch"
                                                      : std::string(switchToSlot2 ? "a switch" : "a first attack") +
                                                            " after the battle's first action");
        return;
    }
    // A switch counts as an action but not as an attack, so the attack after it must use the
    // further form 01020000.
    ++fight.actions;
    if (switchToSlot2) {
        if (who.pets.size() < 2) {
            violation(session.account, "switch to slot 2 without a second pet");
            return;
        }
        fight.fighter = 1;
        m_world.timeline().record("battle", who.number, "switch to slot 2");
        return;
    }
    // The skill number follows the four bytes that name the kind of attack.
    attack(connection, who, getU16(p, 4), out);
}

// Checks the pet and its skill, then sends either a round report or, once enough attacks were
// made, the win with its rewards. Rejected attacks do not count.
void ZoneGame::attack(int connection, Character& who, int skill, std::vector<Outgoing>& out)
{
    Battle& fight = who.battle;
    // The pets can change during a battle, since storing one is a separate command; the test keeps
    // the index inside the list.
    if (fight.fighter >= who.pets.size()) {
        violation(who.account, "attack without a pet");
        return;
    }
    Pet& fighter = who.pets[fight.fighter];
    if (std::find(fighter.skills.begin(), fighter.skills.end(), skill) == fighter.skills.end()) {
        violation(who.account, "attack with skill " + hex4(skill) + ", which the fighting pet does not have");
        return;
    }
    ++fight.attacks;
    Session& session = m_sessions.at(connection);
    ZonePacket answer = reply(session, kModuleBattle, 0x0004);
    // At least one attack is needed, even if the scenario says 0 or less, which also rules out a
    // division by zero below.
    const int toWin = std::max(1, m_world.scenario().attacksToWin);
    // The fighter loses the monster's level in health at each attack, the winning one included,
    // but never falls below 1.
    fighter.hp = std::max(1, fighter.hp - fight.monsterLevel);
    if (fight.attacks < toWin) {
        // A round report: the client must not take it for the end of the battle.
        int damage = fight.monsterHp / toWin;
        for (;;) {
            std::string& a = answer.payload;
            a.assign(12, '\0');
            setU8(a, 0, 1);
            setU8(a, 1, static_cast<std::uint8_t>(fight.attacks));
            setU16(a, 2, static_cast<std::uint16_t>(skill));
            setU16(a, 4, static_cast<std::uint16_t>(damage));
            setU16(a, 6, static_cast<std::uint16_t>(std::max(1, fight.monsterHp - damage * fight.attacks)));
            setU16(a, 8, static_cast<std::uint16_t>(fighter.hp));
            // Searches the hex text of the complete packet, header included. On a hit the report
            // is rebuilt with one more point of damage, which alters both the damage and the
            // remaining health.
            if (codec::bytesToHex(answer.bytes()).find(kBattleOverMarker) == std::string::npos) {
                break;
            }
            ++damage;
        }
        out.push_back({connection, answer});
        return;
    }
    // The battle stays open although it is won, so battle() can still accept the packet that
    // closes this turn.
    fight.won = true;
    // battle() has just set this time, so the pause runs from the winning attack; the closing
    // packet does not move it.
    who.lastBattleEnd = fight.last;
    if (who.referee) {
        who.referee->battleOver();
    }
    // The pet in slot 1 learns from every won battle; a pet fighting in its place learns a little.
    auto grow = [](Pet& pet, int amount) {
        if (pet.level >= 100) {
            return;
        }
        pet.exp += amount;
        // Experience counts within the level. If a level needs 100 and the next 150, a pet at 90
        // that gains 80 rises once and keeps 70.
        while (pet.level < 100) {
            const int threshold = gamedata::levelThreshold(pet.level);
            if (pet.level < 100 && threshold > 0 && pet.exp < threshold) {
                break;
            }
            pet.exp -= threshold;
            ++pet.level;
        }
        // At level 100 growth ends and the leftover experience is dropped.
        if (pet.level >= 100) {
            pet.level = 100;
            pet.exp = 0;
        }
    };
    // A level 5 monster gives 80 points to the pet in slot 1, even if it did not fight, and 80 / 4
    // = 20 to the one fighting in its place.
    const int gained = 20 + 12 * fight.monsterLevel;
    grow(who.pets[0], gained);
    if (fight.fighter != 0) {
        grow(who.pets[fight.fighter], gained / 4);
    }
    // Each win adds one credit until the character's maximum is reached.
    who.credits = std::min(who.creditsMax, who.credits + 1);
    m_world.timeline().record("battle", who.number,
                              "won " + hex4(fight.monster) + " after " + std::to_string(fight.attacks) + " attacks");
    std::string& a = answer.payload;
    a.assign(20, '\0');
    // 2 marks the end of the battle, 1 a round report. The experience and level sent are those of
    // the pet in slot 1.
    setU8(a, 0, 2);
    setU16(a, 1, static_cast<std::uint16_t>(fight.monster));
    setBytes(a, 3, codec::hexToBytes("00300021")); // result: battle over, side 1 won
    setU32(a, 7, static_cast<std::uint32_t>(gained));
    setU8(a, 11, static_cast<std::uint8_t>(who.pets[0].level));
    setU32(a, 12, static_cast<std::uint32_t>(who.pets[0].exp));
    out.push_back({connection, answer});
}

// Slots count from 1 and have passed checkShape(), which excludes 0; here they are compared with
// the number of pets the character really has. A slot beyond it changes no pet.
void ZoneGame::petAction(int connection, Session& session, const ZonePacket& packet, std::vector<Outgoing>& out)
{
    Character& who = character(number(session.account));
    const std::string& p = packet.payload;
    (void)connection;
    (void)out;
    switch (packet.command) {
    case 0x000C: { // make first
        const std::size_t slot = static_cast<unsigned char>(p[0]);
        if (slot <= who.pets.size()) {
            std::swap(who.pets[0], who.pets[slot - 1]);
            m_world.timeline().record("pet", who.number, "make first " + std::to_string(slot));
        }
        break;
    }
    case 0x0014: { // store
        const std::size_t slot = static_cast<unsigned char>(p[0]);
        // The last pet cannot be stored, so the character keeps at least one.
        if (slot <= who.pets.size() && who.pets.size() > 1) {
            // The pet is copied into storage before it is erased. Later pets move up one slot:
            // after storing slot 2, the former slot 3 is slot 2.
            who.storage.push_back(who.pets[slot - 1]);
            who.pets.erase(who.pets.begin() + static_cast<long>(slot - 1));
            m_world.timeline().record("pet", who.number, "store " + std::to_string(slot));
        }
        break;
    }
    case 0x000F: { // healing with coins
        const std::size_t slot = static_cast<unsigned char>(p[4]);
        if (slot <= who.pets.size()) {
            who.pets[slot - 1].hp = who.pets[slot - 1].hpMax;
            // Healing costs 10 coins, whatever health was missing, and the balance stops at 0.
            who.coins = std::max(0, who.coins - 10);
        }
        m_world.timeline().record("heal", who.number, "coins, slot " + std::to_string(slot));
        break;
    }
    case 0x0018: // healing in place
        // A VIP heals anywhere, others only on the hospital map. All carried pets are healed;
        // stored ones are not.
        if (!who.vip && who.map != gamedata::kHospitalMap) {
            violation(who.account, "B.0018 on map " + std::to_string(who.map) +
                                       ": only a VIP heals outside the pet hospital (map 57)");
            m_world.timeline().record("heal", who.number, "refused on map " + std::to_string(who.map));
            break;
        }
        for (auto& pet : who.pets) {
            pet.hp = pet.hpMax;
        }
        m_world.timeline().record("heal", who.number, who.vip ? "in place" : "in the hospital");
        break;
    default:
        break;
    }
}

// 98 bytes: the nine avatar values of four bytes from offset 62 end exactly there. Fields that are
// not set stay zero.
ZonePacket ZoneGame::characterInfo(const Session& session, const Character& who) const
{
    ZonePacket packet = reply(session, kModuleGeneral, 0x0015);
    std::string& p = packet.payload;
    p.assign(98, '\0');
    setU32(p, 6, who.account);
    // A name of at most 15 bytes leaves at least one byte of the 16-byte field unused.
    setBytes(p, 10, gbkField(gbkCut(who.nickname, 15), 16));
    setU8(p, 31, static_cast<std::uint8_t>(who.level));
    // The mask clears the top four bits of the field; the 24-bit masks below clear its whole top
    // byte.
    setU32(p, 32, static_cast<std::uint32_t>(who.credits) & 0x0FFFFFFF);
    setU32(p, 36, static_cast<std::uint32_t>(who.creditsMax) & 0x0FFFFFFF);
    setU32(p, 44, static_cast<std::uint32_t>(who.stamina) & 0xFFFFFF);
    setU32(p, 48, static_cast<std::uint32_t>(who.wisdom) & 0xFFFFFF);
    setU32(p, 52, static_cast<std::uint32_t>(who.charm) & 0xFFFFFF);
    setU32(p, 56, static_cast<std::uint32_t>(who.coins) & 0x0FFFFFFF);
    for (std::size_t k = 0; k < 9; ++k) {
        setU32(p, 62 + 4 * k, static_cast<std::uint32_t>(who.avatar[k]) & 0x0FFFFFFF);
    }
    return packet;
}

ZonePacket ZoneGame::petList(const Session& session, const Character& who) const
{
    ZonePacket packet = reply(session, kModuleBattle, 0x0069);
    std::string& p = packet.payload;
    p.assign(32, '\0');
    setU32(p, 0, who.account);
    setU8(p, 8, static_cast<std::uint8_t>(who.pets.size()));
    for (const Pet& pet : who.pets) {
        // Records differ in length, and the byte at offset 48 tells how many skills to expect. The
        // number is held between 1 and 4: three skills make 92 bytes, and a pet without skills
        // still gets one empty place.
        const std::size_t k = std::clamp<std::size_t>(pet.skills.size(), 1, 4);
        std::string record(80 + 4 * k, '\0');
        setU16(record, 0, static_cast<std::uint16_t>(pet.species));
        setU8(record, 2, static_cast<std::uint8_t>(pet.level));
        setU32(record, 3, static_cast<std::uint32_t>(pet.exp));
        setU8(record, 8, static_cast<std::uint8_t>(pet.gender));
        setU16(record, 21, static_cast<std::uint16_t>(pet.hpMax));
        // The three battle values follow from the level: level 10 shows 40, 28 and 29.
        setU16(record, 23, static_cast<std::uint16_t>(10 + pet.level * 3)); // attack
        setU16(record, 25, static_cast<std::uint16_t>(8 + pet.level * 2));  // defence
        setU16(record, 27, static_cast<std::uint16_t>(9 + pet.level * 2));  // speed
        setU16(record, 33, static_cast<std::uint16_t>(pet.hp));
        setU8(record, 48, static_cast<std::uint8_t>(k));
        for (std::size_t s = 0; s < k && s < pet.skills.size(); ++s) {
            setU16(record, 49 + 4 * s, static_cast<std::uint16_t>(pet.skills[s]));
            setU8(record, 51 + 4 * s, 20);
            setU8(record, 52 + 4 * s, 20);
        }
        p += record;
    }
    return packet;
}

// Yields nothing when chatter is off, and also until the first connection has started the clock.
std::optional<ZoneGame::Clock::time_point> ZoneGame::nextTick() const
{
    if (!m_options.sceneChatter) {
        return std::nullopt;
    }
    return m_nextChatter;
}

// Plays one random event of the simulated players on one occupied map: an arrival, a departure, a
// line of chat or a 0x0013 packet.
std::vector<ZoneGame::Outgoing> ZoneGame::tick(Clock::time_point now)
{
    std::vector<Outgoing> out;
    if (!m_options.sceneChatter || !m_nextChatter || now < *m_nextChatter) {
        return out;
    }
    // Counted from now and not from the missed time, so a late call causes one event and not a
    // burst. The clock runs on even when no scene is occupied.
    m_nextChatter = now + std::chrono::milliseconds(m_options.chatterIntervalMs);
    if (m_scenes.empty()) {
        return out;
    }
    const int map = std::next(m_scenes.begin(), static_cast<long>(m_random() % m_scenes.size()))->first;
    auto& present = population(map);
    const auto& pool = gamedata::simulatedPlayers();
    std::vector<std::size_t> absent;
    for (std::size_t i = 0; i < pool.size(); ++i) {
        if (std::find(present.begin(), present.end(), i) == present.end()) {
            absent.push_back(i);
        }
    }
    // 0 is an arrival, 1 a departure, 3 the 0x0013 packet. The value 2, as well as 0 or 1 when
    // they cannot be carried out, ends in chat.
    const int event = static_cast<int>(m_random() % 4);
    std::string payload;
    // An empty map gets an arrival whatever was drawn, because the code below needs somebody to
    // pick.
    if ((event == 0 && !absent.empty()) || present.empty()) {
        const std::size_t who = absent[m_random() % absent.size()];
        present.push_back(who);
        putU32(payload, pool[who].account);
        payload += gbkField(gbk(pool[who].nickname), 16);
        putU8(payload, static_cast<std::uint8_t>(pool[who].level));
        payload.resize(32, '\0');
        broadcast(map, -1, kModuleGeneral, 0x000D, payload, out);
        return out;
    }
    const std::size_t slot = m_random() % present.size();
    // Refers to the pool and not to the list of those present, so it stays valid when the entry is
    // erased below.
    const auto& who = pool[present[slot]];
    putU32(payload, who.account);
    // The last simulated player does not leave.
    if (event == 1 && present.size() > 1) {
        putU32(payload, 0);
        present.erase(present.begin() + static_cast<long>(slot));
        broadcast(map, -1, kModuleGeneral, 0x000E, payload, out);
    } else if (event == 3) {
        putU16(payload, static_cast<std::uint16_t>(map));
        payload.resize(12, '\0');
        // A 12-bit number, sent high part first: 0xABC becomes the bytes 0x0A and 0xBC at offsets
        // 12 and 13.
        const unsigned code = m_random() % 0x1000;
        putU8(payload, static_cast<std::uint8_t>(code >> 8));
        putU8(payload, static_cast<std::uint8_t>(code & 0xFF));
        payload.resize(16, '\0');
        broadcast(map, -1, kModuleGeneral, 0x0013, payload, out);
    } else {
        const auto& lines = gamedata::chatterLines();
        const std::string text = gbk(lines[m_random() % lines.size()]);
        // The same layout as in say(): account, map, text length, text.
        putU16(payload, static_cast<std::uint16_t>(map));
        putU16(payload, static_cast<std::uint16_t>(text.size()));
        payload += text;
        broadcast(map, -1, kModuleGeneral, 0x0011, payload, out);
    }
    return out;
}

} // namespace tavrel::sandbox
