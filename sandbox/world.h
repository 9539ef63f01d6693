#pragma once

#include "core/config.h"
#include "sandbox/notificationendpoints.h"
#include "sandbox/resourceserver.h"
#include "sandbox/websites.h"
#include "sandbox/worldstate.h"
#include "sandbox/zonegame.h"
#include "sandbox/zoneserver.h"

#include <string>

namespace tavrel::sandbox {

// The built-in game world: the shared state and every server of the world (web sites, resource
// server, zone server, the receiving ends of notifications) on loopback ports of their own,
// started by the constructor and stopped by the destructor. Tests run it in-process; the app runs
// it when no configuration file is given; `tavrel-world` runs it alone.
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
    // Where the world receives notifications (webhook, Telegram, mail) and the settings that
    // reach it; what each received is `state().receivedNotifications()`.
    NotificationAddresses notificationAddresses() const { return m_notifications.addresses(); }
    // The endpoint refuses connections from now on (see NotificationEndpoints::takeDown).
    void takeDown(NotificationEndpoint endpoint) { m_notifications.takeDown(endpoint); }
    void stop();

private:
    WorldState m_state;
    WebSites m_web;
    ResourceServer m_resources;
    ZoneServer m_zone;
    NotificationEndpoints m_notifications;
    bool m_running = false;
};

} // namespace tavrel::sandbox
