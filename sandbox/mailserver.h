#pragma once

#include "sandbox/worldstate.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavrel::sandbox {

// The world's mail server: plain SMTP on 127.0.0.1 (ephemeral port), a thread per connection.
// It offers AUTH PLAIN and LOGIN and accepts only `kUser` with `kPassword`; it offers STARTTLS
// too but refuses it ("454 4.7.0"), as a server whose certificate is missing does, so a sender
// that insists on TLS meets its error. A mail is taken only after a sign-in and is recorded as a
// "mail" notification, its subject and body decoded. `notifications.mail` switches it: Error
// answers MAIL FROM with "451 4.3.0", Silent takes connections and never greets.
class MailServer {
public:
    static constexpr const char* kUser = "notify@world.test";
    static constexpr const char* kPassword = "world-mail-password";

    explicit MailServer(WorldState& world);
    ~MailServer();
    MailServer(const MailServer&) = delete;
    MailServer& operator=(const MailServer&) = delete;

    bool start();
    // Ends every connection and joins every thread; safe to call twice.
    void stop();
    // Stops listening for good; the port stays taken, so a connection to it is refused.
    void takeDown();
    std::uint16_t port() const { return m_port; }

private:
    void acceptConnections();
    void serve(int connection);

    WorldState& m_world;
    int m_listener = -1;
    int m_wake[2] = {-1, -1}; // written once to end every wait
    std::uint16_t m_port = 0;
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<std::thread> m_sessions;
    bool m_stopped = false;
};

// The port, bound on 127.0.0.1 but not listening: nothing else takes it and a connection to it is
// refused. -1 when it cannot be bound.
int holdPort(std::uint16_t port);

} // namespace tavrel::sandbox
