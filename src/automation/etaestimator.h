#pragma once

#include "core/clock.h"
#include "core/petslot.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tavrel {

// The lead pet (slot 1) as one pet list shows it.
struct LeadPet {
    std::uint16_t species = 0;
    std::string name;
    int level = 0;
    std::int64_t exp = 0;          // experience within the level
    std::int64_t nextLevelExp = 0; // 0: the level has no threshold

    static LeadPet of(const PetSlot& slot);
    // Another pet took slot 1 (首选, or the pets were reordered).
    bool samePetAs(const LeadPet& other) const;
};

// Experience gained from `before` to `after` of the same pet, across level-ups; none when it
// cannot be known (a level without a threshold on the way, or a list going backwards).
std::optional<std::int64_t> experienceGained(const LeadPet& before, const LeadPet& after);
// Experience still needed from `lead` to reach `targetLevel`: 0 when reached, none when a level
// on the way has no threshold.
std::optional<std::int64_t> experienceToLevel(const LeadPet& lead, int targetLevel);

struct LevelEstimate {
    std::optional<double> expPerBattle;      // none before the first measured battle
    std::optional<double> expPerHour;        // none before measured time has passed
    bool reached = false;                    // the lead pet is at or above the target level
    std::optional<std::int64_t> expLeft;     // none: the target cannot be reached
    std::optional<std::int64_t> battlesLeft; // none: not reachable, or nothing gained yet
    std::optional<Milliseconds> timeLeft;    // likewise
};

// Measures the lead pet's experience from the pet lists that arrive after each battle. Gains are
// counted from one list to the next of the same pet; a pet swapped into slot 1, or a gain that
// cannot be known, starts the measurement again from that list. Driven by the clock's time.
class LevelEta {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // A job starts with this lead pet.
    void start(TimePoint now, const LeadPet& lead);
    // A pet list arrived (after a battle, or for any other reason).
    void petList(TimePoint now, const LeadPet& lead);
    // `battles` battles finished since the start.
    void battleFinished(TimePoint now, int battles);

    const LeadPet& lead() const { return m_lead; }
    LevelEstimate estimate(int targetLevel) const;

private:
    void restartMeasurement(TimePoint now);

    LeadPet m_lead;
    std::int64_t m_gained = 0;
    int m_battles = 0;
    int m_baseBattles = 0;
    TimePoint m_baseTime{};
    TimePoint m_lastBattle{};
};

// Awards per hour and the totals gained per hour of credit farming since its start.
class FarmingRate {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Totals = std::array<std::int32_t, 5>; // coins, credits, stamina, wisdom, charm

    void start(TimePoint now, const Totals& totals);
    void cycleFinished(TimePoint now, int cycles, const Totals& totals);

    std::optional<double> awardsPerHour() const;
    std::optional<std::array<double, 5>> totalsPerHour() const;

private:
    double hours() const;

    TimePoint m_start{};
    TimePoint m_last{};
    int m_cycles = 0;
    Totals m_startTotals{};
    Totals m_totals{};
};

} // namespace tavrel
