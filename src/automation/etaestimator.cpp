/*
 * Estimates how fast a running job earns and how long a target level will take, using only the
 * times and values its callers pass in. For levelling, each pet list adds the gain since the
 * previous one, each finished battle moves the end of the measured time, and an estimate divides
 * the two. For farming, the latest totals are compared with those at the start. Both need their
 * start call first, since it sets the base that everything is measured from.
 */
#include "automation/etaestimator.h"

#include "protocol/leveltable.h"

#include <algorithm>
#include <cmath>

namespace tavrel {

namespace {

constexpr double kMillisecondsPerHour = 3600.0 * 1000.0;

// Parts of a millisecond are dropped, so a very short span gives 0 and callers must test for that
// before dividing.
double hoursBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return static_cast<double>(std::chrono::duration_cast<Milliseconds>(to - from).count()) / kMillisecondsPerHour;
}

} // namespace

LeadPet LeadPet::of(const PetSlot& slot)
{
    return LeadPet{slot.species, slot.name, slot.level, slot.exp, slot.nextLevelExp};
}

bool LeadPet::samePetAs(const LeadPet& other) const
{
    return species == other.species && name == other.name;
}

std::optional<std::int64_t> experienceGained(const LeadPet& before, const LeadPet& after)
{
    if (after.level < before.level || (after.level == before.level && after.exp < before.exp)) {
        return std::nullopt;
    }
    if (after.level == before.level) {
        return after.exp - before.exp;
    }
    // The rest of the old level, every whole level in between, and what the new level holds.
    if (before.nextLevelExp == 0) {
        return std::nullopt;
    }
    // From level 10 with 300 of 1000 to level 12 with 50, the gain is 700, plus the whole
    // threshold of level 11, plus 50.
    std::int64_t gained = before.nextLevelExp - before.exp;
    for (int level = before.level + 1; level < after.level; ++level) {
        const int threshold = nextLevelExp(level);
        if (threshold == 0) {
            return std::nullopt;
        }
        gained += threshold;
    }
    return gained + after.exp;
}

std::optional<std::int64_t> experienceToLevel(const LeadPet& lead, int targetLevel)
{
    if (lead.level >= targetLevel) {
        return 0;
    }
    if (lead.nextLevelExp == 0) {
        return std::nullopt;
    }
    // Experience at or above the threshold counts as nothing left in this level, so a surplus
    // never shortens the levels after it.
    std::int64_t left = std::max<std::int64_t>(lead.nextLevelExp - lead.exp, 0);
    for (int level = lead.level + 1; level < targetLevel; ++level) {
        const int threshold = nextLevelExp(level);
        if (threshold == 0) {
            return std::nullopt;
        }
        left += threshold;
    }
    return left;
}

void LevelEta::start(TimePoint now, const LeadPet& lead)
{
    m_lead = lead;
    // Cleared before the restart, which copies this count as its base.
    m_battles = 0;
    restartMeasurement(now);
}

void LevelEta::restartMeasurement(TimePoint now)
{
    m_gained = 0;
    // The job's battle count runs on, and only the base moves. After a restart at battle 12,
    // battle 15 makes three measured battles.
    m_baseBattles = m_battles;
    m_baseTime = now;
    m_lastBattle = now;
}

void LevelEta::petList(TimePoint now, const LeadPet& lead)
{
    const bool samePet = lead.samePetAs(m_lead);
    // The gain is worked out before the stored pet is replaced, as it needs the old values. A
    // swapped pet gives no gain and so restarts the measurement.
    const std::optional<std::int64_t> gained = samePet ? experienceGained(m_lead, lead) : std::nullopt;
    m_lead = lead;
    if (gained) {
        m_gained += *gained;
    } else {
        restartMeasurement(now);
    }
}

void LevelEta::battleFinished(TimePoint now, int battles)
{
    // The caller passes the total since the start, not an increment.
    m_battles = battles;
    m_lastBattle = now;
}

LevelEstimate LevelEta::estimate(int targetLevel) const
{
    LevelEstimate result;
    const int battles = m_battles - m_baseBattles;
    if (battles > 0) {
        result.expPerBattle = static_cast<double>(m_gained) / battles;
    }
    const double hours = hoursBetween(m_baseTime, m_lastBattle);
    if (battles > 0 && hours > 0) {
        result.expPerHour = static_cast<double>(m_gained) / hours;
    }
    result.reached = m_lead.level >= targetLevel;
    result.expLeft = experienceToLevel(m_lead, targetLevel);
    // Without a known distance the rates are still returned, while battles and time left stay
    // empty.
    if (!result.expLeft) {
        return result;
    }
    const auto left = static_cast<double>(*result.expLeft);
    if (result.expPerBattle && *result.expPerBattle > 0) {
        // Rounded up, since a part of a battle still has to be fought: 1000 left at 300 each gives
        // 4.
        result.battlesLeft = static_cast<std::int64_t>(std::ceil(left / *result.expPerBattle));
    }
    if (result.expPerHour && *result.expPerHour > 0) {
        result.timeLeft =
            Milliseconds(static_cast<std::int64_t>(std::ceil(left / *result.expPerHour * kMillisecondsPerHour)));
    }
    return result;
}

void FarmingRate::start(TimePoint now, const Totals& totals)
{
    m_start = now;
    m_last = now;
    m_cycles = 0;
    m_startTotals = totals;
    m_totals = totals;
}

void FarmingRate::cycleFinished(TimePoint now, int cycles, const Totals& totals)
{
    m_last = now;
    m_cycles = cycles;
    m_totals = totals;
}

double FarmingRate::hours() const
{
    return hoursBetween(m_start, m_last);
}

std::optional<double> FarmingRate::awardsPerHour() const
{
    // Until a cycle has finished and time has passed there is no rate, which also keeps the
    // division away from zero.
    if (m_cycles == 0 || hours() <= 0) {
        return std::nullopt;
    }
    return m_cycles / hours();
}

std::optional<std::array<double, 5>> FarmingRate::totalsPerHour() const
{
    if (m_cycles == 0 || hours() <= 0) {
        return std::nullopt;
    }
    std::array<double, 5> rates{};
    // A counter going from 2147483647 to -2147483648 counts as a gain of 1, while coins spent show
    // as a negative rate.
    for (std::size_t i = 0; i < rates.size(); ++i) {
        // The totals are 32-bit counters that wrap; the difference is taken the same way.
        const auto gained = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_totals[i]) -
                                                      static_cast<std::uint32_t>(m_startTotals[i]));
        rates[i] = gained / hours();
    }
    return rates;
}

} // namespace tavrel
