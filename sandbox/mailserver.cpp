/*
 * Takes mail over a hand-written SMTP dialogue and records each finished message in the world's
 * state. One acceptor thread hands every connection to a session thread, which reads commands,
 * tracks sign-in, sender and recipients in local variables, and turns the DATA lines into a
 * notification with a decoded subject and body. All waits poll the same wake pipe beside their own
 * socket, and its byte is never read, so a single write releases every waiting thread. The session
 * list is the state that threads contend for under the mutex. start comes first, stop last, and
 * takeDown may come between them.
 */
#include "sandbox/mailserver.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>

namespace tavrel::sandbox {

namespace {

// Bounds what may pile up without a line end, 1,048,576 bytes, not the sum of a mail's lines.
// readLine tests it before each fill, so the buffer can pass it by at most one 4096-byte chunk.
constexpr std::size_t kMaxMessageBytes = 1 << 20;

std::string lower(std::string text)
{
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char holding a UTF-8 byte may have.
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string fromBase64(const std::string& text)
{
    return QByteArray::fromBase64(QByteArray::fromStdString(text)).toStdString();
}

// One client's side of the conversation, line by line. Every wait also ends when the server
// stops (its wake pipe becomes readable).
class Conversation {
public:
    Conversation(int connection, int wake) : m_connection(connection), m_wake(wake) {}

    // The next line without its line end; nothing once the client has gone or the server stops.
    std::optional<std::string> readLine()
    {
        // Lines already buffered are served before the socket is touched, so commands that arrive
        // in one packet come out one at a time, and the bytes after the line end stay for the next
        // call.
        for (;;) {
            if (const auto end = m_buffer.find('\n'); end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                // The search is for "\n" alone, so "NOOP\r\n" and "NOOP\n" both give "NOOP".
                if (line.ends_with('\r')) {
                    line.pop_back();
                }
                return line;
            }
            if (m_buffer.size() > kMaxMessageBytes || !fill()) {
                return std::nullopt;
            }
        }
    }
    // Reads and drops whatever comes until the client goes or the server stops.
    void ignoreAll()
    {
        // Clearing after each fill keeps memory flat however much a client sends to a silent
        // server.
        while (fill()) {
            m_buffer.clear();
        }
    }
    // Adds the final line end itself, so a reply of several lines carries only its inner breaks. A
    // failed send is not reported: the caller goes on to its next read, which is where a lost
    // connection ends the session.
    void say(const std::string& reply)
    {
        const std::string line = reply + "\r\n";
        std::size_t sent = 0;
        while (sent < line.size()) {
            // send may take only part of the line, hence the loop from `sent`. MSG_NOSIGNAL turns
            // a write to a closed connection into an error return instead of a SIGPIPE, which
            // would end the whole process.
            const ssize_t n = ::send(m_connection, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return;
            }
            sent += static_cast<std::size_t>(n);
        }
    }

private:
    // Blocks without a timeout until there is something to append. False means the conversation is
    // over: the server is stopping, the peer has closed, or a call failed.
    bool fill()
    {
        pollfd waits[2] = {{m_connection, POLLIN, 0}, {m_wake, POLLIN, 0}};
        // The wake pipe is looked at before the client's data, so a client that keeps sending
        // cannot hold up a stop.
        if (::poll(waits, 2, -1) <= 0 || (waits[1].revents & POLLIN) != 0) {
            return false;
        }
        char chunk[4096];
        const ssize_t n = ::recv(m_connection, chunk, sizeof chunk, 0);
        if (n <= 0) {
            return false;
        }
        m_buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    // Both descriptors are borrowed: the session's thread closes the connection after serve
    // returns, and the pipe belongs to the server.
    int m_connection;
    int m_wake;
    std::string m_buffer;
};

// "FROM:<a@b> SIZE=1" → "a@b".
std::string addressIn(const std::string& argument)
{
    const auto open = argument.find('<');
    // The search for ">" starts at "<", so a stray ">" before it cannot make the length below
    // negative. Without a complete pair the result is empty.
    const auto close = argument.find('>', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos) {
        return {};
    }
    return argument.substr(open + 1, close - open - 1);
}

// A header value with RFC 2047 base64 words decoded (the space between two words dropped).
std::string decodedWords(const std::string& value)
{
    std::string decoded;
    // Blanks wait here until what follows them is known: ordinary text and the first word after it
    // keep them, a word straight after another word discards them. "a =?UTF-8?B?SGk=?=
    // =?UTF-8?B?IQ==?=" gives "a Hi!". Blanks at the very end are never written out.
    std::string pendingSpace;
    bool afterWord = false;
    std::size_t at = 0;
    while (at < value.size()) {
        if (value.compare(at, 2, "=?") == 0) {
            const auto charsetEnd = value.find('?', at + 2);
            // Each search runs only if the one before it succeeded, because npos + 1 would wrap to
            // 0 and search from the start of the value.
            const auto encodingEnd = charsetEnd == std::string::npos ? charsetEnd : value.find('?', charsetEnd + 1);
            const auto end = encodingEnd == std::string::npos ? encodingEnd : value.find("?=", encodingEnd + 1);
            // The charset is skipped and the decoded bytes are taken as they are. A word in
            // another encoding, or one without its end, falls through and is copied character by
            // character.
            if (end != std::string::npos && lower(value.substr(charsetEnd + 1, 1)) == "b") {
                if (!afterWord) {
                    decoded += pendingSpace;
                }
                pendingSpace.clear();
                decoded += fromBase64(value.substr(encodingEnd + 1, end - encodingEnd - 1));
                afterWord = true;
                at = end + 2;
                continue;
            }
        }
        if (value[at] == ' ' || value[at] == '\t') {
            pendingSpace += value[at++];
            continue;
        }
        decoded += pendingSpace + value[at++];
        pendingSpace.clear();
        afterWord = false;
    }
    return decoded;
}

// The mail's subject and body as its reader sees them (line ends "\n").
ReceivedNotification decodedMail(const std::string& raw)
{
    ReceivedNotification mail;
    mail.kind = "mail";
    mail.raw = raw;
    const auto split = raw.find("\r\n\r\n");
    // With no blank line split is npos, so the whole text counts as the head and the body stays
    // empty.
    const std::string head = raw.substr(0, split);
    std::string body = split == std::string::npos ? std::string() : raw.substr(split + 4);
    std::vector<std::string> fields;
    std::size_t at = 0;
    while (at < head.size()) {
        auto end = head.find("\r\n", at);
        // The head was cut before its last line end, so its final line has none to find. `at` then
        // moves past the size and the loop ends.
        if (end == std::string::npos) {
            end = head.size();
        }
        const std::string line = head.substr(at, end - at);
        if (!fields.empty() && (line.starts_with(' ') || line.starts_with('\t'))) {
            fields.back() += line; // a folded line goes on with its field
        } else {
            fields.push_back(line);
        }
        at = end + 2;
    }
    bool base64Body = false;
    for (const std::string& field : fields) {
        const auto colon = field.find(':');
        const std::string name = lower(field.substr(0, colon));
        std::string value = colon == std::string::npos ? std::string() : field.substr(colon + 1);
        // For a value that is empty or all spaces the search gives npos, and erase then clears the
        // whole string.
        value.erase(0, value.find_first_not_of(' '));
        if (name == "subject") {
            mail.subject = decodedWords(value);
        } else if (name == "content-transfer-encoding") {
            base64Body = lower(value) == "base64";
        }
    }
    if (base64Body) {
        // Line breaks are only wrapping in a base64 body, so they go before decoding. The decoded
        // text may hold line ends of its own, which the steps below treat like those of a plain
        // body.
        std::erase_if(body, [](char c) { return c == '\r' || c == '\n'; });
        body = fromBase64(body);
    }
    std::erase(body, '\r');
    // Every closing line end goes, including the one that DATA adds after the last line:
    // "Hi\r\n\r\n" becomes "Hi".
    while (body.ends_with('\n')) {
        body.pop_back();
    }
    mail.text = body;
    return mail;
}

} // namespace

int holdPort(std::uint16_t port)
{
    const int held = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(held, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed socket call is caught here, before bind is tried. On success the caller owns the
    // descriptor, and the port is held only as long as it stays open.
    if (held < 0 || ::bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (held >= 0) {
            ::close(held);
        }
        return -1;
    }
    return held;
}

MailServer::MailServer(WorldState& world) : m_world(world)
{
}

MailServer::~MailServer()
{
    stop();
}

bool MailServer::start()
{
    // The pipe comes first because the acceptor and every session poll it. Failing at a later step
    // leaves open descriptors in the members, and stop, which the destructor calls, closes them.
    if (::pipe2(m_wake, O_CLOEXEC) != 0) {
        return false;
    }
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The address leaves its port at 0, so the kernel picks a free one in bind and getsockname
    // reads it back. m_port is set before the acceptor starts and is 0 until then.
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return false;
    }
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { acceptConnections(); });
    return true;
}

void MailServer::stop()
{
    {
        // The lock covers only the flag. Holding it during the joins would deadlock with an
        // acceptor that is waiting for it to add a session.
        std::lock_guard lock(m_mutex);
        if (m_stopped || m_wake[1] < 0) {
            return;
        }
        m_stopped = true;
    }
    const char wake = 1;
    (void)!::write(m_wake[1], &wake, 1);
    // The acceptor goes first, since it alone adds sessions: once it has ended, the list can be
    // walked without the lock. After takeDown it has been joined already.
    if (m_acceptor.joinable()) {
        m_acceptor.join();
    }
    for (std::thread& session : m_sessions) {
        session.join();
    }
    m_sessions.clear();
    // Descriptors are closed last because sessions poll the wake pipe until they are joined.
    for (int* fd : {&m_listener, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

void MailServer::takeDown()
{
    if (m_listener < 0) {
        return;
    }
    // A shut listening socket ends the acceptor's wait.
    ::shutdown(m_listener, SHUT_RDWR);
    // The acceptor must be gone before the descriptor is closed, or it could poll a number that
    // has been given to something else. Sessions already running go on; only new connections are
    // refused.
    m_acceptor.join();
    ::close(m_listener);
    m_listener = holdPort(m_port);
}

void MailServer::acceptConnections()
{
    for (;;) {
        pollfd waits[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // A listener that takeDown has shut down ends the loop either here, when it reports no
        // input, or at accept4, which then fails.
        if (::poll(waits, 2, -1) <= 0 || (waits[1].revents & POLLIN) != 0 || (waits[0].revents & POLLIN) == 0) {
            return;
        }
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            return;
        }
        std::lock_guard lock(m_mutex);
        // The session's thread owns the connection and closes it. A finished thread stays in the
        // list until stop joins it.
        m_sessions.emplace_back([this, connection] {
            serve(connection);
            ::close(connection);
        });
    }
}

void MailServer::serve(int connection)
{
    Conversation client(connection, m_wake[0]);
    // Silence is decided once, as the connection opens, while Error is looked up again at each
    // MAIL. A switch to Error therefore reaches open connections, but a switch to Silent does not.
    const EndpointMode mode = m_world.readScenario([](const Scenario& s) { return s.notifications.mail; });
    if (mode == EndpointMode::Silent) {
        client.ignoreAll();
        return;
    }
    client.say("220 world.test ESMTP");
    bool signedIn = false;
    std::string from;
    std::vector<std::string> recipients;
    // The sign-in's two steps for AUTH LOGIN, or PLAIN's one, each from its own line.
    const auto signIn = [&](const std::string& user, const std::string& password) {
        // The result replaces the earlier one, so a failed second attempt also ends a sign-in that
        // had succeeded.
        signedIn = user == kUser && password == kPassword;
        client.say(signedIn ? "235 2.7.0 Authentication successful" : "535 5.7.8 Authentication credentials invalid");
    };
    while (const auto line = client.readLine()) {
        const auto space = line->find(' ');
        // "MAIL FROM:<a@b>" splits into "mail" and "FROM:<a@b>". A line without a space is all
        // verb, because substr up to npos takes everything.
        const std::string verb = lower(line->substr(0, space));
        const std::string argument = space == std::string::npos ? std::string() : line->substr(space + 1);
        if (verb == "ehlo") {
            // A hyphen after the code says that more lines follow, and the space in the last one
            // ends the reply.
            client.say("250-world.test\r\n250-AUTH PLAIN LOGIN\r\n250-STARTTLS\r\n250 8BITMIME");
        } else if (verb == "helo") {
            client.say("250 world.test");
        } else if (verb == "starttls") {
            client.say("454 4.7.0 TLS not available");
        } else if (verb == "auth") {
            const auto gap = argument.find(' ');
            const std::string mechanism = lower(argument.substr(0, gap));
            std::string initial = gap == std::string::npos ? std::string() : argument.substr(gap + 1);
            // Sends one challenge and decodes the client's next line. Nothing comes back only when
            // the conversation is over, which is why the callers return instead of answering.
            const auto ask = [&](const std::string& challenge) -> std::optional<std::string> {
                client.say("334 " + challenge);
                const auto answer = client.readLine();
                return answer ? std::optional(fromBase64(*answer)) : std::nullopt;
            };
            if (mechanism == "plain") {
                const auto credentials = initial.empty() ? ask("") : std::optional(fromBase64(initial));
                if (!credentials) {
                    return;
                }
                // authorization identity, NUL, user, NUL, password
                const auto first = credentials->find('\0');
                // In "\0u\0p" the NULs are at 0 and 2, so the user is "u" and the password "p".
                // Whatever stands before the first NUL is ignored.
                const auto second = first == std::string::npos ? first : credentials->find('\0', first + 1);
                if (second == std::string::npos) {
                    client.say("501 5.5.2 Cannot decode AUTH PLAIN");
                    continue;
                }
                signIn(credentials->substr(first + 1, second - first - 1), credentials->substr(second + 1));
            } else if (mechanism == "login") {
                const auto user = initial.empty() ? ask("VXNlcm5hbWU6") : std::optional(fromBase64(initial));
                // The password is asked for only once there is a user name, so testing the
                // password alone also covers a missing user.
                const auto password = user ? ask("UGFzc3dvcmQ6") : std::nullopt;
                if (!password) {
                    return;
                }
                signIn(*user, *password);
            } else {
                client.say("504 5.5.4 Unrecognized authentication type");
            }
        } else if (verb == "mail") {
            if (!signedIn) {
                client.say("530 5.7.0 Authentication required");
            } else if (m_world.readScenario([](const Scenario& s) { return s.notifications.mail; }) ==
                       EndpointMode::Error) {
                client.say("451 4.3.0 Temporarily unable to accept mail");
            } else {
                from = addressIn(argument);
                // A new MAIL starts over and drops recipients collected for an earlier one that
                // never reached DATA.
                recipients.clear();
                client.say("250 2.1.0 Ok");
            }
        } else if (verb == "rcpt") {
            if (from.empty()) {
                client.say("503 5.5.1 MAIL first");
            } else {
                recipients.push_back(addressIn(argument));
                client.say("250 2.1.5 Ok");
            }
        } else if (verb == "data") {
            // Recipients exist only after an accepted MAIL, which itself needed a sign-in, so this
            // one test covers the whole order of commands.
            if (recipients.empty()) {
                client.say("503 5.5.1 RCPT first");
                continue;
            }
            client.say("354 End data with <CR><LF>.<CR><LF>");
            std::string raw;
            for (;;) {
                const auto dataLine = client.readLine();
                if (!dataLine) {
                    // A connection lost before the final "." leaves nothing recorded.
                    return;
                }
                if (*dataLine == ".") {
                    break;
                }
                // Senders double a leading dot so that text cannot look like the end mark: "..x"
                // arrives for ".x", and one dot is taken off again.
                raw += (dataLine->starts_with('.') ? dataLine->substr(1) : *dataLine) + "\r\n";
            }
            ReceivedNotification mail = decodedMail(raw);
            for (const std::string& recipient : recipients) {
                mail.to += (mail.to.empty() ? "" : ", ") + recipient;
            }
            // Recorded before the reply goes out, so a client that has read its 250 can rely on
            // the entry being there. The sign-in outlasts the mail, and another one on this
            // connection needs only a new MAIL.
            m_world.recordNotification(std::move(mail));
            from.clear();
            recipients.clear();
            client.say("250 2.0.0 Ok: queued");
        } else if (verb == "rset") {
            from.clear();
            recipients.clear();
            client.say("250 2.0.0 Ok");
        } else if (verb == "noop") {
            client.say("250 2.0.0 Ok");
        } else if (verb == "quit") {
            client.say("221 2.0.0 Bye");
            return;
        } else {
            client.say("502 5.5.2 Command not recognized");
        }
    }
}

} // namespace tavrel::sandbox
