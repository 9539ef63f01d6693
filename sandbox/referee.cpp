/*
 * Judges the timing and order of the packets a client sends and reports its findings through a
 * callback. packet() turns each packet into a Mark and passes it to the check for battles,
 * farming, pets or keep-alives. Heals and the moves around them wait in m_opener until a battle
 * start or a move into a temple floor shows which job they belong to; resolveOpener() then
 * measures their pauses. welcomed(), battleOver() and templeEntered() grant one-time permissions
 * that later requests use up, so they must be called before the requests they allow.
 */
#include "sandbox/referee.h"

#include "sandbox/gamedata.h"

#include <algorithm>
#include <cstdio>

namespace tavrel::sandbox {

namespace {

// These waits are in milliseconds and are minimums: require() objects to shorter pauses, not to
// longer ones.
constexpr int kStepDelay = 600;     // wild battles: after every battle packet
constexpr int kCycleEndWait = 100;  // wild battles: after the attack loop
constexpr int kProxyHealWait = 100; // wild battles: slot 1's coin heal → slot 2's
constexpr int kHospitalWait = 1000; // the move to the hospital → B.0018
// From B.0018 to the move out of the hospital.
constexpr int kHospitalStay = 10000;
constexpr int kTempleRunWait = 1000; // temple runs: after the run, before the next, after the move to 72
// From the last heal to the move into the temple.
constexpr int kTempleHealWait = 800;
// Between the opening packets of a temple battle, up to its first attack.
constexpr int kTempleStep = 400;
// From B.0006 to the next attack, once the first attack is done.
constexpr int kTempleLoopTurn = 200;
// From the second or a later attack to the next B.0006.
constexpr int kTempleLoopAttack = 600;
constexpr int kFarmMoveWait = 2000;
constexpr int kFarmCycle = 38000;
constexpr int kFarmCycleGap = 200;
constexpr int kPetListWait = 100;
constexpr int kKeepAliveInterval = 10000;
constexpr int kAfterLoginScene = 0x000D; // the scene the client enters right after the welcome

// The farming projects: the mini-game id in 3.0025 and the map it is played on.
struct Project {
    int gameId;
    int map;
};
constexpr Project kProjects[] = {{0x0806, 50}, {0x080A, 99}, {0x07E1, 16}};

// An id outside the table gives 0, which farmPacket() then compares with the target of the last
// move.
int projectMap(int gameId)
{
    for (const Project& project : kProjects) {
        if (project.gameId == gameId) {
            return project.map;
        }
    }
    return 0;
}

bool isHeal(Referee::Kind kind)
{
    return kind == Referee::Kind::CoinHeal1 || kind == Referee::Kind::CoinHeal2 || kind == Referee::Kind::FreeHeal;
}

double millisecondsBetween(SteadyTime from, SteadyTime to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

} // namespace

Referee::Referee(Report report, bool checkPauses) : m_report(std::move(report)), m_checkPauses(checkPauses)
{
}

// The key puts the module above the 16-bit command, so B.0018 becomes 0xB0018. Payloads too short
// for the byte looked at fall back to a default kind instead of being read past their end.
Referee::Kind Referee::kindOf(const ZonePacket& packet)
{
    const std::string& p = packet.payload;
    const std::uint32_t key = (packet.module << 16) | packet.command;
    switch (key) {
    case 0xB000F:
        return p.size() > 4 && p[4] == 2 ? Kind::CoinHeal2 : Kind::CoinHeal1;
    case 0xB0018:
        return Kind::FreeHeal;
    case 0x30004:
        return Kind::Move;
    case 0xB0001:
        return Kind::Start;
    case 0xB0002:
        return Kind::Step;
    case 0xB0003:
        // The first byte is tested before the second: bytes 2, 1 are a switch, 0, 1 a first attack
        // and 0, 0 a plain attack.
        if (p.size() >= 2 && p[0] == 2) {
            return Kind::Switch;
        }
        return p.size() >= 2 && p[1] == 1 ? Kind::FirstAttack : Kind::Attack;
    case 0xB0006:
        return Kind::Turn;
    case 0x30025:
        return Kind::FarmStart;
    case 0x3008D:
        return Kind::FarmEnd;
    case 0xB000C:
    case 0xB0014:
        return Kind::PetCommand;
    case 0xB0069:
        return Kind::PetList;
    case 0x30033:
        return Kind::KeepAlive;
    default:
        return Kind::Other;
    }
}

// For moves the order of the tests decides: one from the hospital to the arena hall is named
// from57, not to72.
std::string Referee::labelOf(const Mark& mark)
{
    switch (mark.kind) {
    case Kind::CoinHeal1:
        return "heal1";
    case Kind::CoinHeal2:
        return "heal2";
    case Kind::FreeHeal:
        return "B.0018";
    case Kind::Move:
        if (mark.to == gamedata::kHospitalMap) {
            return "to57";
        }
        if (mark.from == gamedata::kHospitalMap) {
            return "from57";
        }
        if (mark.to == gamedata::kArenaHallMap) {
            return "to72";
        }
        return gamedata::isTempleFloor(mark.to) ? "temple" : "to" + std::to_string(mark.to);
    case Kind::Start:
        return "B.0001";
    case Kind::Step:
        return "B.0002";
    case Kind::FirstAttack:
        return "first";
    case Kind::Switch:
        return "switch";
    case Kind::Attack:
        return "attack";
    case Kind::Turn:
        return "B.0006";
    case Kind::FarmStart:
        return "3.0025";
    case Kind::FarmEnd:
        return "3.008D";
    case Kind::PetCommand:
        return "petcommand";
    case Kind::PetList:
        return "B.0069";
    case Kind::KeepAlive:
        return "3.0033";
    case Kind::Other:
        break;
    }
    return "other";
}

// Measures from the `earliest` time of the first packet to the `at` time of the second and adds
// the allowance before comparing. A pause that then equals the requirement is long enough.
bool Referee::isShort(const Mark& from, const Mark& to, double requiredMs)
{
    const double allowance = std::chrono::duration<double, std::milli>(kArrivalAllowance).count();
    return millisecondsBetween(from.arrival.earliest, to.arrival.at) + allowance < requiredMs;
}

// Reports every pause it is given, for example "12 15 600 612.4 wild B.0001>B.0002": both packet
// indexes, the required and the measured time, the job and the labels. A violation follows only if
// pause checking is on and `judge` is set. The measured time leaves out the allowance, so a figure
// slightly under the requirement need not be a violation.
bool Referee::require(const std::string& job, const Mark& from, const Mark& to, double requiredMs, bool judge)
{
    const double measured = millisecondsBetween(from.arrival.earliest, to.arrival.at);
    const char* across = from.connection != to.connection ? " across a reconnect" : "";
    char detail[200];
    std::snprintf(detail, sizeof detail, "%zu %zu %.0f %.1f %s %s>%s%s", from.arrival.index, to.arrival.index,
                  requiredMs, measured, job.c_str(), labelOf(from).c_str(), labelOf(to).c_str(), across);
    m_report("pause", detail);
    const bool tooShort = isShort(from, to, requiredMs);
    if (m_checkPauses && judge && tooShort) {
        std::snprintf(detail, sizeof detail, "%s pause %s (packet %zu) → %s (packet %zu): %.1f ms, %.0f ms required%s",
                      job.c_str(), labelOf(from).c_str(), from.arrival.index, labelOf(to).c_str(), to.arrival.index,
                      measured, requiredMs, across);
        m_report("violation", detail);
    }
    return tooShort;
}

void Referee::packet(const ZonePacket& packet, const Arrival& arrival, bool vip)
{
    Mark mark;
    mark.kind = kindOf(packet);
    mark.arrival = arrival;
    mark.order = m_packets++;
    mark.connection = m_connection;
    const std::string& p = packet.payload;
    switch (mark.kind) {
    case Kind::Move:
        mark.from = getU16(p, 0);
        mark.to = getU16(p, 2);
        // Remembered for every move, wherever it leads, because farmPacket() needs the latest one.
        m_lastMove = mark;
        // Other moves are ordinary travel and would only clutter the opener.
        if (mark.to == gamedata::kHospitalMap || mark.from == gamedata::kHospitalMap ||
            mark.to == gamedata::kArenaHallMap || gamedata::isTempleFloor(mark.to)) {
            openerPacket(mark);
        }
        break;
    case Kind::CoinHeal1:
    case Kind::CoinHeal2:
    case Kind::FreeHeal:
        // Without VIP the free heal is tied to the hospital, which brings in the waits for going
        // there, staying and leaving.
        mark.hospital = mark.kind == Kind::FreeHeal && !vip;
        openerPacket(mark);
        break;
    case Kind::Start:
    case Kind::Step:
    case Kind::FirstAttack:
    case Kind::Switch:
    case Kind::Attack:
    case Kind::Turn:
        battlePacket(mark);
        break;
    case Kind::FarmStart:
        mark.gameId = getU16(p, 2);
        farmPacket(mark);
        break;
    case Kind::FarmEnd:
        farmPacket(mark);
        break;
    case Kind::PetCommand:
        m_petCommand = mark;
        break;
    case Kind::PetList:
        petListRequest(mark);
        break;
    case Kind::KeepAlive:
        // The first keep-alive of a connection has nothing to be measured from, as welcomed()
        // clears the last one.
        if (m_lastKeepAlive) {
            require("keepalive", *m_lastKeepAlive, mark, kKeepAliveInterval);
        }
        m_lastKeepAlive = mark;
        break;
    case Kind::Other:
        // One request is allowed per grant. This is reported even when pause checking is off.
        if (packet.module == kModuleGeneral && packet.command == 0x0015) {
            if (!m_characterInfoAllowed) {
                m_report("violation", "3.0015 asked again before a battle was reported over");
            }
            m_characterInfoAllowed = false;
        }
        break;
    }
}

void Referee::petListRequest(const Mark& mark)
{
    // The pet list after a pet command is that action's; a refresh after a battle may overtake it.
    if (m_petCommand) {
        // Say a battle is over and a pet command came at 0 ms. A list request at 40 ms counts as
        // the battle's refresh: it uses up that permission and leaves the command waiting, so a
        // request at 120 ms is still measured against it. Without the permission, the one at 40 ms
        // would be the command's and too short.
        const bool overtaken =
            m_petListAllowed && millisecondsBetween(m_petCommand->arrival.earliest, mark.arrival.at) < kPetListWait;
        if (!overtaken) {
            require("pet", *m_petCommand, mark, kPetListWait);
            m_petCommand.reset();
            return;
        }
    }
    if (!m_petListAllowed) {
        m_report("violation", "B.0069 asked again before a battle was reported over or a pet command");
    }
    m_petListAllowed = false;
}

void Referee::farmPacket(const Mark& mark)
{
    if (mark.kind == Kind::FarmStart) {
        // Only the first start after the move is measured from it. With the move as packet 10, a
        // start at 11 is checked, but one at 13 is not, since a farm packet has come in between.
        if (m_lastMove && m_lastMove->to == projectMap(mark.gameId) &&
            (!m_lastFarm || m_lastFarm->order < m_lastMove->order)) {
            require("farm", *m_lastMove, mark, kFarmMoveWait);
        }
        if (m_lastFarm && m_lastFarm->kind == Kind::FarmEnd) {
            require("farm", *m_lastFarm, mark, kFarmCycleGap);
        }
    } else if (m_lastFarm && m_lastFarm->kind == Kind::FarmStart) {
        require("farm", *m_lastFarm, mark, kFarmCycle);
    } else {
        m_report("violation", "3.008D without a farming cycle start");
    }
    // Stored even after a violation, and kept by welcomed(), so a cycle can be measured across a
    // reconnect.
    m_lastFarm = mark;
}

void Referee::openerPacket(const Mark& mark)
{
    if (mark.kind != Kind::Move || !gamedata::isTempleFloor(mark.to)) {
        m_opener.push_back(mark);
        return;
    }
    // The move into a temple floor ends a temple run's opening and names its variant.
    TempleWaits waits{1000, kTempleStep, 1000}; // the shortest of both for a temple no run enters
    if (mark.to == 20101) {
        waits = {1000, 400, 6000}; // 英雄神殿
    } else if (mark.to == 20901) {
        waits = {1500, 600, 1000}; // 万神殿
    }
    // Must run before m_fightWaits is replaced: trailingPause() still needs the waits of the
    // battle that came before.
    resolveOpener(Job::Temple, mark);
    m_templeMove = mark;
    m_fightWaits = waits;
}

void Referee::battlePacket(const Mark& mark)
{
    // A start after a move into a temple belongs to that run, whose opener was resolved at the
    // move. Any other start closes the opener of a wild cycle.
    if (mark.kind == Kind::Start) {
        if (m_templeMove) {
            require("temple", *m_templeMove, mark, m_fightWaits.afterMove);
            m_fightJob = Job::Temple;
            m_opener.clear();
        } else {
            // The job, the attack count and m_lastFight still describe the previous battle here,
            // as trailingPause() expects. Setting them earlier would judge the old battle by the
            // rules of the new one.
            resolveOpener(Job::Wild, mark);
            m_fightJob = Job::Wild;
        }
        m_templeMove.reset();
        m_fightAttacks = 0;
        m_lastFight = mark;
        return;
    }
    // Heals or moves inside a battle belong to no job this world knows: forget them.
    m_opener.clear();
    m_templeMove.reset();
    if (m_lastFight) {
        require(m_fightJob == Job::Temple ? "temple" : "wild", *m_lastFight, mark, fightPause(*m_lastFight, mark));
    }
    // Counted after the pause is judged, so fightPause() sees the number of attacks before this
    // packet.
    if (mark.kind == Kind::FirstAttack || mark.kind == Kind::Attack) {
        ++m_fightAttacks;
    }
    m_lastFight = mark;
}

// Wild battles use one flat delay. A run in temple 20101 needs 400 ms for each step up to the
// first attack, 6000 ms after it, and from then on 200 ms before an attack and 600 ms after it.
double Referee::fightPause(const Mark& from, const Mark& to) const
{
    if (m_fightJob != Job::Temple) {
        return kStepDelay;
    }
    const Kind a = from.kind;
    const Kind b = to.kind;
    if (a == Kind::Start && b == Kind::Step) {
        return m_fightWaits.afterStart;
    }
    if ((a == Kind::Step && b == Kind::Switch) || (a == Kind::Switch && b == Kind::Turn)) {
        return kTempleStep;
    }
    if (a == Kind::Turn && b == Kind::Attack) {
        return m_fightAttacks == 0 ? kTempleStep : kTempleLoopTurn;
    }
    if (a == Kind::Attack && b == Kind::Turn) {
        return m_fightAttacks == 1 ? m_fightWaits.afterFirstAttack : kTempleLoopAttack;
    }
    return kTempleLoopTurn; // an order no run sends: at least the shortest pause of a run
}

// The wait owed after the last packet of a battle, before the next cycle adds its own. Wild gives
// 600 + 100 = 700 ms; a temple battle of several attacks that ends on one gives 600 + 1000 = 1600
// ms.
double Referee::trailingPause(const Mark& last) const
{
    if (m_fightJob != Job::Temple) {
        return kStepDelay + kCycleEndWait;
    }
    if (last.kind == Kind::Attack || last.kind == Kind::FirstAttack) {
        return (m_fightAttacks == 1 ? m_fightWaits.afterFirstAttack : kTempleLoopAttack) + kTempleRunWait;
    }
    return kTempleLoopTurn + kTempleRunWait;
}

// Keeps the marks that belong to the job, adds `end` as the last one and measures each
// neighbouring pair. `end` is the battle start for a wild cycle and the move into the temple for a
// run.
void Referee::resolveOpener(Job job, const Mark& end)
{
    const std::vector<Mark> opener = std::move(m_opener);
    m_opener.clear();
    const auto firstHeal =
        std::find_if(opener.begin(), opener.end(), [](const Mark& mark) { return isHeal(mark.kind); });

    // The moves of the job; others were the player's travel.
    std::vector<Mark> kept;
    if (job == Job::Temple) {
        // The move to the arena hall right before the heals.
        std::optional<Mark> toArena;
        // The last such move before the first heal wins; without a heal, the last of all.
        for (auto it = opener.begin(); it != firstHeal; ++it) {
            if (it->to == gamedata::kArenaHallMap) {
                toArena = *it;
            }
        }
        if (toArena) {
            kept.push_back(*toArena);
        }
        for (auto it = firstHeal; it != opener.end(); ++it) {
            if (isHeal(it->kind)) {
                kept.push_back(*it);
            }
        }
    } else {
        // In hospital mode: the move to 57 right before B.0018 and the move from 57 after it.
        bool afterHospital = false;
        bool movedBack = false;
        for (std::size_t i = 0; i < opener.size(); ++i) {
            const Mark& mark = opener[i];
            if (isHeal(mark.kind)) {
                kept.push_back(mark);
                afterHospital = mark.hospital;
                continue;
            }
            const bool beforeHospital = i + 1 < opener.size() && opener[i + 1].kind == Kind::FreeHeal &&
                                        opener[i + 1].hospital && mark.to == gamedata::kHospitalMap;
            // Only the first move out of the hospital after its heal is kept; later ones count as
            // travel.
            if (beforeHospital || (afterHospital && !movedBack && mark.from == gamedata::kHospitalMap)) {
                movedBack = movedBack || afterHospital;
                kept.push_back(mark);
            }
        }
    }

    const std::string name = job == Job::Temple ? "temple" : "wild";
    kept.push_back(end);
    // The least pause between two neighbours in `kept`. A temple run without heals owes both waits
    // between its two moves, 1000 + 800 = 1800 ms.
    const auto pauseBetween = [&](const Mark& a, const Mark& b) -> std::optional<double> {
        if (job == Job::Temple) {
            if (a.kind == Kind::Move) {
                return isHeal(b.kind) ? kTempleRunWait : kTempleRunWait + kTempleHealWait;
            }
            return b.kind == Kind::Move ? kTempleHealWait : 0; // two heals: back to back
        }
        if (a.kind == Kind::CoinHeal1 && b.kind == Kind::CoinHeal2) {
            return kProxyHealWait;
        }
        if (a.kind == Kind::Move && b.kind == Kind::FreeHeal) {
            return kHospitalWait;
        }
        // Must come before the test for the battle start: a start straight after a hospital heal
        // still owes the whole stay, 10600 ms and not 600.
        if (a.kind == Kind::FreeHeal && a.hospital) {
            return b.kind == Kind::Move ? kHospitalStay : kHospitalStay + kStepDelay;
        }
        if (b.kind == Kind::Start) {
            return kStepDelay;
        }
        return std::nullopt; // an order no cycle sends: nothing to require
    };

    // From the last battle packet to the first heal: the end of the last battle and the start of
    // this cycle. Measured to the heal, as a move before it may have been the player's; a short
    // pause between that move and the heal is the breach to report, not this sum.
    if (m_lastFight) {
        const auto heal = std::find_if(kept.begin(), kept.end(), [](const Mark& mark) { return isHeal(mark.kind); });
        // Without a heal the pause is measured to `end`.
        const std::size_t first = heal == kept.end() ? kept.size() - 1 : static_cast<std::size_t>(heal - kept.begin());
        double leading = kStepDelay;
        // A wild cycle after a wild battle owes 700 + 600 = 1300 ms, or 2300 ms by way of the
        // hospital. A temple run adds the wait before a run and the one after the move to the
        // arena hall, so 1600 grows to 3600 ms.
        if (job == Job::Temple) {
            leading = 2 * kTempleRunWait;
        } else if (kept[first].kind == Kind::FreeHeal && kept[first].hospital) {
            leading = kStepDelay + kHospitalWait;
        }
        bool shortBefore = false;
        for (std::size_t i = 1; i <= first; ++i) {
            const auto pause = pauseBetween(kept[i - 1], kept[i]);
            shortBefore = shortBefore || (pause && isShort(kept[i - 1], kept[i], *pause));
        }
        // If an earlier pair is already short, this sum is still reported as a pause but not as a
        // violation; the loop below reports the pair itself.
        require(name, *m_lastFight, kept[first], trailingPause(*m_lastFight) + leading, !shortBefore);
    }
    for (std::size_t i = 1; i < kept.size(); ++i) {
        if (const auto pause = pauseBetween(kept[i - 1], kept[i])) {
            require(name, kept[i - 1], kept[i], *pause);
        }
    }
}

void Referee::welcomed()
{
    // A cycle or run whose opening the lost connection cut never starts its battle: of its pauses
    // only the one from the last battle to its first heal can still be judged, by the least any job
    // waits there.
    const auto heal =
        std::find_if(m_opener.begin(), m_opener.end(), [](const Mark& mark) { return isHeal(mark.kind); });
    // `heal` points into m_opener, so this has to come before the clear below.
    if (m_lastFight && heal != m_opener.end()) {
        const double leading = heal->hospital ? kStepDelay + kHospitalWait : kStepDelay;
        require(m_fightJob == Job::Temple ? "temple" : "wild", *m_lastFight, *heal,
                trailingPause(*m_lastFight) + leading);
    }
    // m_lastFight, m_lastMove and m_lastFarm are kept on purpose of measurement across the
    // reconnect, which require() notes by comparing connection numbers. With m_templeMove gone,
    // the next battle start counts as wild.
    ++m_connection;
    m_lastKeepAlive.reset();
    m_petCommand.reset();
    m_opener.clear();
    m_templeMove.reset();
    m_templeEntry.reset();
    m_characterInfoAllowed = true;
    m_petListAllowed = true;
    m_afterLoginEntry = true;
}

// The permissions are flags, not counters: two battles over in a row still allow one request of
// each kind.
void Referee::battleOver()
{
    m_characterInfoAllowed = true;
    m_petListAllowed = true;
}

void Referee::templeEntered(int map)
{
    m_templeEntry = map;
}

// Each entry uses up the permission that allowed it, so a second entry to the same map needs a new
// one. A refused entry is reported and leaves a pending temple entry in place.
bool Referee::sceneEntry(int map)
{
    if (m_afterLoginEntry && map == kAfterLoginScene) {
        m_afterLoginEntry = false;
        return true;
    }
    if (m_templeEntry && *m_templeEntry == map) {
        m_templeEntry.reset();
        return true;
    }
    m_report("violation", "scene entry 3.0003 for map " + std::to_string(map) +
                              " without a temple entry (施法成功) or the welcome before it");
    return false;
}

} // namespace tavrel::sandbox
