#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tavrel::test {

// A local HTTP server on an ephemeral loopback port, for the web client's tests. Routes are added
// by the `routes` function before it listens. Handlers that must never answer wait on `hold()`,
// which the destructor releases.
class HttpTestServer {
public:
    explicit HttpTestServer(const std::function<void(httplib::Server&, HttpTestServer&)>& routes)
    {
        routes(m_server, *this);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~HttpTestServer()
    {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_release.notify_all();
        m_server.stop();
        m_thread.join();
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::string hostAndPort() const { return "127.0.0.1:" + std::to_string(m_port); }
    int port() const { return m_port; }
    int requestCount() const { return m_requests.load(); }
    void countRequest() { ++m_requests; }

    // Blocks the calling handler until the server shuts down or `limit` passes.
    void hold(std::chrono::milliseconds limit = std::chrono::minutes(5))
    {
        std::unique_lock lock(m_mutex);
        m_release.wait_for(lock, limit, [this] { return m_released; });
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<int> m_requests{0};
    std::mutex m_mutex;
    std::condition_variable m_release;
    bool m_released = false;
};

} // namespace tavrel::test
