/*
 * Answers requests under /res/ with PNG pictures drawn by the program and kept in a cache that the
 * site's worker threads share. The constructor installs the route: a request waits while the
 * scenario stalls it, then picture() looks in the cache, checks the numbers in the path against
 * gamedata and draws. stop() releases the waiting requests before it joins the site's thread.
 */
#include "sandbox/resourceserver.h"

#include "sandbox/gamedata.h"
#include "sandbox/pictures.h"

#include <httplib.h>

#include <algorithm>
#include <regex>

namespace tavrel::sandbox {

ResourceServer::ResourceServer(WorldState& world) : m_world(world)
{
    httplib::Server& server = m_site.server();
    server.Get(R"(/res/.*)", [this](const httplib::Request& request, httplib::Response& response) {
        const bool held = m_world.holdWhile([&](const Scenario& s) {
            return s.stalls.pictures && (s.stalls.picturePath.empty() || s.stalls.picturePath == request.path);
        });
        if (!held) {
            return;
        }
        const std::string png = picture(request.path);
        m_world.timeline().record("http", "", "resource " + request.path + (png.empty() ? " 404" : " 200"));
        if (png.empty()) {
            response.status = 404;
            response.set_content("not found", "text/plain");
            return;
        }
        response.set_content(png, "image/png");
    });
    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.body.empty()) {
            response.set_content("not found", "text/plain");
        }
    });
}

ResourceServer::~ResourceServer()
{
    // Needed before the members go: m_cache and m_mutex are destroyed ahead of m_site, whose
    // handlers use them.
    stop();
}

std::string ResourceServer::picture(const std::string& path)
{
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_cache.find(path); it != m_cache.end()) {
            return it->second;
        }
    }
    // At most seven digits keep std::stoi in range, and regex_match needs the whole path to fit.
    // /res/combat/icons/007-.png asks for species 7.
    static const std::regex icon(R"(/res/combat/icons/(\d{3})-\.png)");
    static const std::regex avatar(R"(/res/avatar/([1-9])/(\d{1,7})_big\.png)");
    std::smatch match;
    std::string png;
    if (std::regex_match(path, match, icon)) {
        const int species = std::stoi(match[1].str());
        if (gamedata::findSpecies(species)) {
            png = pictures::petIcon(species);
        }
    } else if (std::regex_match(path, match, avatar)) {
        const int folder = std::stoi(match[1].str());
        const int part = std::stoi(match[2].str());
        const auto parts = gamedata::avatarParts(folder);
        if (std::find(parts.begin(), parts.end(), part) != parts.end()) {
            png = pictures::avatarLayer(folder, part);
        }
    }
    // Drawing ran without the lock, so two threads may both draw a new path and the later one
    // overwrites. Empty results are not kept, so unknown paths cannot make the cache grow.
    if (!png.empty()) {
        std::lock_guard lock(m_mutex);
        m_cache[path] = png;
    }
    return png;
}

bool ResourceServer::start()
{
    m_world.acceptHolds();
    return m_site.start();
}

void ResourceServer::stop()
{
    m_world.releaseHolds();
    m_site.stop();
}

} // namespace tavrel::sandbox
