#pragma once

#include <chrono>
#include <functional>

namespace httplib {
class Server;
}

namespace tavrel::sandbox {

class WorldState;

using WorldClock = std::function<std::chrono::steady_clock::time_point()>;

// The game web site's award endpoints. "/cgi-bin/hurdle_game_award" pays a mini-game's award,
// once per cycle start, to an account whose game key is valid. The claim must carry score=10000
// and type=2, its cycle start 3.0025 must have come at least 38 seconds before it, the cycle before
// that start must have been closed by 3.008D, and the character must stand on the game's map;
// otherwise it is refused and recorded as a "violation" (an expired key is refused only).
// "/cgi-bin/vip_summer" with cmd=2 answers the summer event claim; a second claim of one account
// (the program claims once a run) is answered and recorded as a "violation". Replies are UTF-8 XML.
// Claims are judged as they arrive; `stalls.award` and `stalls.event` hold back their answers
// while on. `now` defaults to the steady clock;
// tests move it forward.
void registerAwardRoutes(httplib::Server& server, WorldState& world, WorldClock now = {});

} // namespace tavrel::sandbox
