/*
 * Computes each wait as a doubling base times a random factor, counting attempts until reset().
 */
#include "protocol/reconnectschedule.h"

#include <algorithm>
#include <memory>
#include <random>

namespace tavrel {

// The shared pointer keeps the lambda copyable, as std::function requires, and copies draw from
// one generator.
ReconnectSchedule::ReconnectSchedule()
    : ReconnectSchedule([generator = std::make_shared<std::mt19937_64>(std::random_device()())] {
          return std::uniform_real_distribution<double>(0.0, 1.0)(*generator);
      })
{
}

ReconnectSchedule::ReconnectSchedule(RandomSource random) : m_random(std::move(random))
{
}

Milliseconds ReconnectSchedule::nominal(int attempt)
{
    Milliseconds wait = kFirst;
    // Stopping at the cap prevents overflow at high attempt numbers: attempt 8 gives 256 s,
    // attempt 9 reaches 512 s and is cut to 300 s.
    for (int i = 1; i < attempt && wait < kCap; ++i) {
        wait *= 2;
    }
    return std::min(wait, kCap);
}

Milliseconds ReconnectSchedule::next()
{
    ++m_attempts;
    // A draw outside [0, 1) from a faulty source must not leave the band.
    const double draw = std::clamp(m_random(), 0.0, 1.0);
    // Runs from 0.8 to 1.2: a draw of 0.75 gives 1.1, turning 8 s into about 8.8 s.
    const double factor = 1.0 - kJitter + 2.0 * kJitter * draw;
    const auto wait = Milliseconds(static_cast<long long>(static_cast<double>(nominal(m_attempts).count()) * factor));
    // Capped again, since the factor can lift a wait above kCap.
    return std::min(wait, kCap);
}

} // namespace tavrel
