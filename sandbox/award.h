#pragma once

#include <chrono>
#include <functional>

namespace httplib {
class Server;
}

namespace tavrel::sandbox {

class WorldState;

using WorldClock = std::function<std::chrono::steady_clock::time_point()>;

// The game web site's award endpoints: "/cgi-bin/hurdle_game_award" pays a mini-game's award to
// an account whose game key is valid and whose cycle start the zone side saw at least 38 seconds
// earlier (once per start); "/cgi-bin/vip_summer" with cmd=2 answers the summer event claim.
// Replies are UTF-8 XML. `now` defaults to the steady clock; tests move it forward.
void registerAwardRoutes(httplib::Server& server, WorldState& world, WorldClock now = {});

} // namespace tavrel::sandbox
