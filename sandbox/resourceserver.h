#pragma once

#include "sandbox/website.h"
#include "sandbox/worldstate.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace tavrel::sandbox {

// The game's resource web server: pet icons at "/res/combat/icons/" + 3-digit species + "-.png"
// and avatar layers at "/res/avatar/" + folder + "/" + part id + "_big.png", drawn on first
// request and kept. Unknown paths answer 404. HTTP on 127.0.0.1 (ephemeral port), own thread;
// each request is recorded in the timeline as "http". `stalls.pictures` holds the replies (of
// `stalls.picturePath` only, when set) while it is on; `stop` releases them.
class ResourceServer {
public:
    explicit ResourceServer(WorldState& world);
    ~ResourceServer();
    ResourceServer(const ResourceServer&) = delete;
    ResourceServer& operator=(const ResourceServer&) = delete;

    bool start();
    void stop();
    std::uint16_t port() const { return m_site.port(); }

    // The picture for a path, empty when the path names none.
    std::string picture(const std::string& path);

private:
    WorldState& m_world;
    WebSite m_site;
    std::mutex m_mutex;
    std::map<std::string, std::string> m_cache;
};

} // namespace tavrel::sandbox
