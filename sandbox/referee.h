#pragma once

#include "sandbox/zonepacket.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavrel::sandbox {

using SteadyTime = std::chrono::steady_clock::time_point;

// What a receive timestamp itself may be off by: a packet that arrives this much sooner than its
// required pause still counts as on time, one that arrives sooner still breaks the pause.
inline constexpr std::chrono::microseconds kArrivalAllowance{2000};

// When a packet arrived, from its connection's kernel receive timestamps, in the steady clock's
// terms. It had arrived by `at`; it arrived no sooner than `earliest`, which is `at` unless the
// packet was read while later bytes already waited behind it (their segment's timestamp may then
// be the one the packet carries).
struct Arrival {
    SteadyTime at;
    SteadyTime earliest;
    std::size_t index = 0; // its place among the packets of its connection, from 0

    static Arrival exact(SteadyTime time, std::size_t index = 0) { return {time, time, index}; }
};

// The rules a client keeps with one character beyond the shape of each packet, across its
// connections (a welcome starts the next):
// - the required pause between the packets of each job (wild battles, temple runs, credit
//   farming, pet actions, the keep-alive), never shorter;
// - the character information 3.0015 and the pet list B.0069 once each after the welcome, again
//   only after a battle was reported over, and the pet list after each pet command;
// - the scene entry 3.0003 only after the welcome (map 0x000D, once) and after a temple entry
//   (its map, once).
// The pace of the jobs belongs to the character: a pause that spans a lost connection is measured
// as any other (the end of a battle on the old connection → the first heal of the next cycle on
// the new one; a farming cycle start → its end). What belongs to a connection starts afresh with
// each welcome: the requests and entries above, the keep-alive's pace, a pet command awaiting its
// list, and the heals and moves of a cycle or run that had not started its battle (the client
// begins a fresh one; only the pause from the last battle to its first heal is judged).
// A pause runs from the earliest arrival of the job's previous packet to the latest arrival of the
// next, so packets read together never make it look short. The job of a packet follows from what
// the client sends: a wild battle cycle opens with its healing (coins for slot 1, 100 ms later
// slot 2 in proxy mode; B.0018 in place for a VIP; or a trip to the pet hospital, map 57), a temple
// run with a move to the arena hall (72), both coin heals back to back or B.0018, and its move into
// a temple floor, whose map names the variant. Heals and moves wait until the battle start or the
// temple move tells their job; moves that fit no job are the player's own travel.
// Required pauses (ms) of the battle jobs, wild battles (step 600) and temple runs (英雄神殿 / 万神殿):
//   wild: any two of B.0001 B.0002 B.0003 B.0006 of one battle      600
//   wild: coin heal slot 1 → slot 2 (proxy), heal → B.0001             100, 600
//   wild: move to 57 → B.0018 → move back → B.0001                     1,000, 10,000, 600 (10,600
//                                                                      without the move back)
//   temple: move to 72 → heal, heal → heal, heal → temple move         1,000, 0, 800
//   temple: temple move → B.0001 → B.0002                              1,000 / 1,500, 400 / 600
//   temple: B.0002 → switch → B.0006 → first attack                    400 each
//   temple: first attack → B.0006; B.0006 → attack → B.0006            6,000 / 1,000; 200, 600
//   last battle packet → first heal of the next cycle or run, of either job: what the ending job
//   waits after it (wild 600 + 100; temple 6,000 / 1,000 after the first attack or 600 after a
//   later one, + 1,000) and what the starting job waits before its heal (wild 600, + 1,000 for
//   B.0018 in the hospital; temple 1,000 + 1,000, its move to 72 between)
// credit farming: move to the project's map → 3.0025 2,000; 3.0025 → 3.008D 38,000 (the award
// claim lies between); 3.008D → 3.0025 200.
// pet actions: B.000C / B.0014 → B.0069 100.  keep-alive: 3.0033 → 3.0033 10,000.
// Every measured pause is reported as "pause" with "<from index> <to index> <required ms>
// <measured ms> <job> <from>><to>", followed by " across a reconnect" when the first packet came on
// an earlier connection (its index is that connection's); every breach as "violation".
class Referee {
public:
    using Report = std::function<void(const std::string& kind, const std::string& detail)>;

    // Without `checkPauses` the pauses are measured and reported but never a breach.
    explicit Referee(Report report, bool checkPauses = true);

    // Every packet of the session after the welcome, in order of arrival; `vip` tells whether the
    // account may heal in place.
    void packet(const ZonePacket& packet, const Arrival& arrival, bool vip);

    // Events of the game that allow a request or an entry again. A welcome starts the character's
    // next connection.
    void welcomed();
    void battleOver();
    void templeEntered(int map);
    // Whether a scene entry 3.0003 for `map` is one the client may send now; reports a breach.
    bool sceneEntry(int map);

    // What a packet is to the pauses of the jobs.
    enum class Kind {
        CoinHeal1,
        CoinHeal2,
        FreeHeal,
        Move,
        Start,
        Step,
        FirstAttack,
        Switch,
        Attack,
        Turn,
        FarmStart,
        FarmEnd,
        PetCommand,
        PetList,
        KeepAlive,
        Other,
    };
    static Kind kindOf(const ZonePacket& packet);

private:
    enum class Job { None, Wild, Temple };
    struct TempleWaits {
        int afterMove = 0;
        int afterStart = 0;
        int afterFirstAttack = 0;
    };
    struct Mark {
        Kind kind = Kind::Other;
        Arrival arrival;
        std::size_t order = 0; // among every packet of the character
        int connection = 0;    // the welcome it came after
        int from = 0;          // moves
        int to = 0;
        bool hospital = false; // B.0018 of an account that is no VIP
        int gameId = 0;        // farming starts
    };

    // Reports the pause between two packets of a job and, when `judge` and it is short, the
    // breach; true when it is short.
    bool require(const std::string& job, const Mark& from, const Mark& to, double requiredMs, bool judge = true);
    static bool isShort(const Mark& from, const Mark& to, double requiredMs);
    static std::string labelOf(const Mark& mark);

    void battlePacket(const Mark& mark);
    void openerPacket(const Mark& mark);
    void resolveOpener(Job job, const Mark& end);
    double fightPause(const Mark& from, const Mark& to) const;
    double trailingPause(const Mark& last) const;
    void farmPacket(const Mark& mark);
    void petListRequest(const Mark& mark);

    Report m_report;
    bool m_checkPauses = true;
    std::size_t m_packets = 0;
    int m_connection = 0;

    // Battles and temple runs: the packets of the current battle, and the heals and moves since.
    std::optional<Mark> m_lastFight;
    std::optional<Mark> m_templeMove; // the temple move that awaits its battle start
    Job m_fightJob = Job::None;
    TempleWaits m_fightWaits;
    int m_fightAttacks = 0;
    std::vector<Mark> m_opener;

    std::optional<Mark> m_lastFarm;
    std::optional<Mark> m_lastMove;
    std::optional<Mark> m_petCommand;
    std::optional<Mark> m_lastKeepAlive;

    bool m_characterInfoAllowed = false;
    bool m_petListAllowed = false;
    bool m_afterLoginEntry = false;
    std::optional<int> m_templeEntry;
};

} // namespace tavrel::sandbox
