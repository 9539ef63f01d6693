#pragma once

#include "core/config.h"
#include "sandbox/resourceserver.h"
#include "sandbox/websites.h"
#include "sandbox/worldstate.h"
#include "sandbox/zonegame.h"
#include "sandbox/zoneserver.h"

#include <string>

namespace tavrel::sandbox {

// The built-in game world: the shared state and every server of the world (web sites, resource
// server, zone server) on loopback ports of their own, started by the constructor and stopped by
// the destructor. Tests run it in-process; the app runs it when no configuration file is given;
// `tavrel-world` runs it alone.
//
// Besides its own accounts it hosts `extraAccounts` more, 10004 onwards (see WorldState), for a
// program that plays many accounts at once; each signs in, gets its keys and plays its own
// character, refereed on its own.
class World {
public:
    explicit World(const Scenario& scenario = {}, const ZoneOptions& zoneOptions = {}, int extraAccounts = 0);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // False when a server could not be started.
    bool running() const { return m_running; }
    WorldState& state() { return m_state; }
    Timeline& timeline() { return m_state.timeline(); }
    // The configuration that points the program at this world (no work directory).
    Config config() const;
    // The same as the text of a configuration file ("key = value" lines) for `tavrel --config`.
    std::string configFileText() const;
    void stop();

private:
    WorldState m_state;
    WebSites m_web;
    ResourceServer m_resources;
    ZoneServer m_zone;
    bool m_running = false;
};

} // namespace tavrel::sandbox
