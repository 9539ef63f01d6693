// The world's receiving ends of notifications, spoken to by hand.

#include "sandbox/world.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

namespace tavrel::sandbox {
namespace {

// A line-by-line SMTP client on a loopback port.
class MailClient {
public:
    explicit MailClient(std::uint16_t port) : m_fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ~MailClient() { ::close(m_fd); }

    // The next reply line, "" when none comes within two seconds.
    std::string reply()
    {
        // The buffer is searched before the socket is read, since one chunk may bring several
        // lines, or only part of one. What follows the line's end stays in `m_buffer` for the next
        // call.
        for (;;) {
            if (const auto end = m_buffer.find("\r\n"); end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 2);
                return line;
            }
            pollfd wait{m_fd, POLLIN, 0};
            char chunk[1024];
            // A timeout, an end of the stream and an error all come back as "", so a caller sees a
            // reply that differs from the expected one instead of hanging. The wait starts afresh
            // with each chunk.
            if (::poll(&wait, 1, 2000) <= 0) {
                return {};
            }
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                return {};
            }
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // Sends the line and gives the last line of the reply.
    std::string say(const std::string& line)
    {
        // `line` may itself hold line breaks, so a whole mail goes out in one call; the CRLF added
        // here then completes its closing dot.
        const std::string sent = line + "\r\n";
        EXPECT_EQ(::send(m_fd, sent.data(), sent.size(), MSG_NOSIGNAL), static_cast<ssize_t>(sent.size()));
        std::string last = reply();
        // A hyphen after the three-digit code means more lines follow: "250-…" is read past, "250
        // 8BITMIME" ends the reply. Reading to the last line keeps the next call from getting a
        // leftover of this one. The size check also ends the loop on "".
        while (last.size() > 3 && last[3] == '-') {
            last = reply();
        }
        return last;
    }

private:
    int m_fd;
    // Bytes received but not yet handed out as a line, kept from one call to the next.
    std::string m_buffer;
};

TEST(NotificationEndpointsTest, TheMailServerTakesAMailAfterALoginSignInAndUndoesTheDots)
{
    World world;
    ASSERT_TRUE(world.running());
    // Declared after the world, so it is destroyed first and closes its socket while the world
    // still stands.
    MailClient client(world.notificationAddresses().mailPort);
    // The greeting comes unasked and has to be taken before the first `say`, or each later answer
    // would be compared with the one before it.
    EXPECT_EQ(client.reply(), "220 world.test ESMTP");
    EXPECT_EQ(client.say("EHLO player"), "250 8BITMIME");
    // Refused before the sign-in, and the same command is accepted after it on the same
    // connection.
    EXPECT_EQ(client.say("MAIL FROM:<me@player.test>"), "530 5.7.0 Authentication required");
    EXPECT_EQ(client.say("AUTH LOGIN"), "334 VXNlcm5hbWU6");
    EXPECT_EQ(client.say("bm90aWZ5QHdvcmxkLnRlc3Q="), "334 UGFzc3dvcmQ6"); // notify@world.test
    EXPECT_EQ(client.say("d29ybGQtbWFpbC1wYXNzd29yZA=="), "235 2.7.0 Authentication successful");
    EXPECT_EQ(client.say("MAIL FROM:<me@player.test>"), "250 2.1.0 Ok");
    EXPECT_EQ(client.say("RCPT TO:<a@player.test>"), "250 2.1.5 Ok");
    EXPECT_EQ(client.say("RCPT TO:<b@player.test>"), "250 2.1.5 Ok");
    EXPECT_EQ(client.say("DATA"), "354 End data with <CR><LF>.<CR><LF>");
    // The blank line parts the headers from the text. A text line that begins with a dot is sent
    // with a second one, so "..second" has to arrive as ".second", while the lone dot ends the
    // mail and is no part of it.
    EXPECT_EQ(client.say("Subject: plain =?UTF-8?B?5Lit5paH?=\r\n\r\nfirst\r\n..second\r\n."), "250 2.0.0 Ok: queued");
    EXPECT_EQ(client.say("QUIT"), "221 2.0.0 Bye");

    // Read without waiting, so the mail has to be recorded by the time the server has answered.
    const auto received = world.state().receivedNotifications();
    ASSERT_EQ(received.size(), 1u);
    // Two recipients make one notification, their addresses joined in the order they were given.
    EXPECT_EQ(received[0].to, "a@player.test, b@player.test");
    EXPECT_EQ(received[0].subject, "plain 中文");
    EXPECT_EQ(received[0].text, "first\n.second");
    EXPECT_TRUE(world.timeline().violations().empty());
}

TEST(NotificationEndpointsTest, TheHttpsHookAnswersAClientThatTrustsItsCertificate)
{
    World world;
    const std::string address = world.notificationAddresses().secureWebhook;
    const std::string prefix = "https://127.0.0.1:";
    ASSERT_TRUE(address.starts_with(prefix));
    const std::size_t pathStart = address.find('/', prefix.size());
    httplib::SSLClient client("127.0.0.1", std::stoi(address.substr(prefix.size(), pathStart - prefix.size())));
    client.enable_server_certificate_verification(false);
    const auto answer = client.Post(address.substr(pathStart), R"({"text":"hi"})", "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);

    const auto received = world.state().receivedNotifications();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].kind, "webhook");
    EXPECT_EQ(received[0].text, R"({"text":"hi"})");
}

TEST(NotificationEndpointsTest, AMessageThatTellsAChannelsSecretIsAViolation)
{
    World world;
    const std::string token = NotificationEndpoints::kBotToken;
    world.state().recordNotification({"telegram", "42", "", "连接中断", "{}"});
    // What went on the wire to reach the channel is no breach; what the player reads is.
    world.state().recordNotification({"webhook", "/hooks/key", "", "{}", "{\"to\":\"" + token + "\"}"});
    EXPECT_TRUE(world.timeline().violations().empty());
    // The secret is looked for in the subject here and in the text in the next record; each adds
    // one violation, and its detail names the kind of message.
    world.state().recordNotification({"mail", "a@player.test", "about " + token, "text", ""});
    world.state().recordNotification({"telegram", "42", "", std::string("pw ") + MailServer::kPassword, ""});
    const auto violations = world.timeline().violations();
    ASSERT_EQ(violations.size(), 2u);
    EXPECT_EQ(violations[0].detail, "mail message holds a secret");
}

} // namespace
} // namespace tavrel::sandbox
