#pragma once

#include "sandbox/mailserver.h"
#include "sandbox/website.h"
#include "sandbox/worldstate.h"

#include <cstdint>
#include <string>

namespace tavrel::sandbox {

enum class NotificationEndpoint { Webhook, Telegram, Mail };

// Where the world receives notifications, and the settings that reach it.
struct NotificationAddresses {
    std::string webhook;         // "http://127.0.0.1:<port>/hooks/<key>"
    std::string secureWebhook;   // "https://127.0.0.1:<port>/hooks/<key>", a self-signed certificate
    std::string telegramApiBase; // "http://127.0.0.1:<port>", the Bot API's stand-in
    std::string botToken;
    std::string chatId;
    std::string mailServer; // "127.0.0.1"
    std::uint16_t mailPort = 0;
    std::string mailUser;
    std::string mailPassword;
};

// The world's receiving ends of the notifications, each on its own loopback port:
// - a webhook site: POST "/hooks/<kHookKey>" with a JSON body (application/json) is recorded as
//   "webhook" and answered 200 {"ok":true}; another path is 404, a body that is not JSON 400, each
//   with {"message": ...};
// - the same webhook over HTTPS, its certificate (CN and subjectAltName 127.0.0.1) self-signed at
//   start: a client that verifies certificates, as the program does, is refused in the handshake;
// - a Bot API site: POST "/bot<kBotToken>/sendMessage" with JSON {chat_id, text} to kChatId is
//   recorded as "telegram" (the text); a wrong token is 401 "Unauthorized", another chat 400
//   "Bad Request: chat not found", an empty text 400, a text over 4096 characters 400 "Bad Request:
//   message is too long", all as the Bot API answers ({"ok":false,"error_code","description"});
// - the mail server (see MailServer).
// `notifications` of the scenario switches each (`webhook` both hooks): Error answers 500 ({"message"} for the hook,
// the Bot API's form for the bot), Silent holds the reply until the mode changes or the world stops. Nothing here is
// recorded as "http": the bot's path holds its token.
class NotificationEndpoints {
public:
    static constexpr const char* kHookKey = "world-hook-key-5f3a9c";
    static constexpr const char* kBotToken = "777001:world-bot-token-Qx9";
    static constexpr const char* kChatId = "424242";

    explicit NotificationEndpoints(WorldState& world);
    ~NotificationEndpoints();
    NotificationEndpoints(const NotificationEndpoints&) = delete;
    NotificationEndpoints& operator=(const NotificationEndpoints&) = delete;

    bool start();
    void stop();
    // The endpoint stops listening for good while its port stays taken: a connection is refused.
    // Webhook is the plain hook.
    // Take an endpoint down before making it silent, never while a reply is held.
    void takeDown(NotificationEndpoint endpoint);
    NotificationAddresses addresses() const;

private:
    void addHookRoutes(WebSite& site);
    void addBotRoutes();

    WorldState& m_world;
    WebSite m_hooks;
    WebSite m_secureHooks;
    WebSite m_botApi;
    MailServer m_mail;
    int m_heldHooksPort = -1;
    int m_heldBotPort = -1;
};

} // namespace tavrel::sandbox
