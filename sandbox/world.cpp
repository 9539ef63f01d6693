/*
 * Builds the game world around one shared state, starts its servers and tells a client how to
 * reach them. The constructor sets the scenario before a server starts, so the first request
 * already meets it. Addresses come from the servers' own ports, and configFileText() renders the
 * result of config(), so both forms agree.
 */
#include "sandbox/world.h"

namespace tavrel::sandbox {

World::World(const Scenario& scenario, const ZoneOptions& zoneOptions, int extraAccounts)
    : m_state(extraAccounts), m_web(m_state), m_resources(m_state), m_zone(m_state, zoneOptions),
      m_notifications(m_state)
{
    m_state.setScenario(scenario);
    // The chain stops at the first failure: if m_resources cannot start, the zone and notification
    // servers are not tried, and m_web keeps running until stop().
    m_running = m_web.start() && m_resources.start() && m_zone.start() && m_notifications.start();
}

World::~World()
{
    stop();
}

Config World::config() const
{
    Config config;
    m_web.describe(config);
    config.resourceHost = "127.0.0.1:" + std::to_string(m_resources.port());
    config.zoneAddress = "127.0.0.1";
    config.zonePort = m_zone.port();
    config.zoneHostName = "127.0.0.1";
    return config;
}

std::string World::configFileText() const
{
    const Config c = config();
    std::string text = "# The built-in world, on loopback ports of this run.\n";
    const auto line = [&text](const std::string& key, const std::string& value) { text += key + " = " + value + "\n"; };
    line("signInHost", c.signInHost);
    line("gameWebHost", c.gameWebHost);
    line("loginCgiHost", c.loginCgiHost);
    line("blogHost", c.blogHost);
    const std::pair<const char*, const BlogPost*> posts[] = {
        {"versionPost", &c.versionPost}, {"mapPost", &c.mapPost}, {"petPost", &c.petPost}, {"skillPost", &c.skillPost}};
    for (const auto& [name, post] : posts) {
        line(std::string(name) + ".uin", post->uin);
        line(std::string(name) + ".blogid", post->blogId);
    }
    line("resourceHost", c.resourceHost);
    line("zoneAddress", c.zoneAddress);
    line("zonePort", std::to_string(c.zonePort));
    line("zoneHostName", c.zoneHostName);
    return text;
}

void World::stop()
{
    m_zone.stop();
    m_resources.stop();
    m_web.stop(); // releases the held replies, the notification endpoints' too
    // Comes after m_web.stop(), which ends the replies that silent endpoints may still be holding.
    m_notifications.stop();
    m_running = false;
}

} // namespace tavrel::sandbox
