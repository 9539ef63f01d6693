#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace tavrel::sandbox {

// One HTTP site of the world on 127.0.0.1 with an ephemeral port and a thread of its own. Routes
// are added to `server()` before `start()`.
class WebSite {
public:
    WebSite();
    // A site served by the given server (an `httplib::SSLServer` for HTTPS).
    explicit WebSite(std::unique_ptr<httplib::Server> server);
    ~WebSite();
    WebSite(const WebSite&) = delete;
    WebSite& operator=(const WebSite&) = delete;

    httplib::Server& server() { return *m_server; }
    // Binds and starts listening; false when no port could be bound.
    bool start();
    // Stops listening and joins the thread; safe to call twice.
    void stop();
    std::uint16_t port() const { return m_port; }
    // "127.0.0.1:<port>", as the configuration names hosts.
    std::string host() const;

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    std::uint16_t m_port = 0;
};

} // namespace tavrel::sandbox
