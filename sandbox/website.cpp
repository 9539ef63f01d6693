/*
 * Runs one httplib server on a background thread. start() binds a free local port, launches the
 * thread and waits until the server runs; stop() ends the listening and joins, and does nothing
 * when no thread is there.
 */
#include "sandbox/website.h"

#include <httplib.h>

#include <chrono>
#include <utility>

namespace tavrel::sandbox {

namespace {

constexpr std::size_t kWorkers = 16;

} // namespace

WebSite::WebSite() : WebSite(std::make_unique<httplib::Server>())
{
}

WebSite::WebSite(std::unique_ptr<httplib::Server> server) : m_server(std::move(server))
{
    // Stalled routes hold a worker each: leave room for the routes that still answer.
    m_server->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
}

WebSite::~WebSite()
{
    stop();
}

bool WebSite::start()
{
    if (m_thread.joinable()) {
        return true;
    }
    const int port = m_server->bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        return false;
    }
    m_port = static_cast<std::uint16_t>(port);
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // httplib's stop() acts only on a running server, so returning sooner could leave a stop()
    // right after start() stuck in join().
    while (!m_server->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void WebSite::stop()
{
    if (!m_thread.joinable()) {
        return;
    }
    m_server->stop();
    m_thread.join();
}

std::string WebSite::host() const
{
    return "127.0.0.1:" + std::to_string(m_port);
}

} // namespace tavrel::sandbox
