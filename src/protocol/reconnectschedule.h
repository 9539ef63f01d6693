#pragma once

#include "core/clock.h"

#include <functional>

namespace tavrel {

// The waits before the attempts to reconnect: 2 s before the first, doubling for each attempt
// after it, each drawn within ±20 % of its nominal value so that many programs cut off together
// do not come back together, and never more than 5 minutes.
class ReconnectSchedule {
public:
    // A number drawn uniformly from [0, 1).
    using RandomSource = std::function<double()>;

    static constexpr Milliseconds kFirst{2000};
    static constexpr Milliseconds kCap{5 * 60 * 1000};
    static constexpr double kJitter = 0.2;

    // Draws from a generator seeded by the system.
    ReconnectSchedule();
    explicit ReconnectSchedule(RandomSource random);

    // The wait before the next attempt; each call counts one attempt.
    Milliseconds next();
    // The nominal wait before attempt `attempt` (1 for the first), without jitter.
    static Milliseconds nominal(int attempt);
    // Attempts counted since the last reset.
    int attempts() const { return m_attempts; }
    // Back in the game: the next loss starts again at the first wait.
    void reset() { m_attempts = 0; }

private:
    RandomSource m_random;
    int m_attempts = 0;
};

} // namespace tavrel
