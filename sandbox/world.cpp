#include "sandbox/world.h"

namespace tavrel::sandbox {

World::World(const Scenario& scenario, const ZoneOptions& zoneOptions)
    : m_web(m_state), m_resources(m_state), m_zone(m_state, zoneOptions)
{
    m_state.setScenario(scenario);
    m_running = m_web.start() && m_resources.start() && m_zone.start();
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

void World::stop()
{
    m_zone.stop();
    m_resources.stop();
    m_web.stop();
    m_running = false;
}

} // namespace tavrel::sandbox
