/*
 * Plays the receiving side of webhook, bot and mail notifications, so that a sender can be tried
 * against success, refusal, failure and silence. The constructor attaches handlers to three web
 * sites, one of them behind a certificate made on the spot, and mail is left to its own server. A
 * web handler first waits out a silent mode, then reads the mode again for Error, and only then
 * examines the request and records what it accepts. The scenario in the shared world state steers
 * all of this while requests are running. Taking an endpoint down swaps its listener for a bound
 * socket, which is held until stop.
 */
#include "sandbox/notificationendpoints.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <unistd.h>

#include <chrono>
#include <memory>

namespace tavrel::sandbox {

namespace {

constexpr const char* kJson = "application/json";
// Compared with QString::size, which counts UTF-16 units: a text of 4096 passes and 4097 is
// refused, and an emoji outside the basic plane counts as two.
constexpr int kTelegramMaxCharacters = 4096;

// Holds the reply while the endpoint is silent; false when the world is stopping.
bool answerWhenSpoken(WorldState& world, EndpointMode NotificationModes::*endpoint)
{
    // The member pointer picks the endpoint, so one helper serves them all. Leaving the silent
    // mode may mean entering Error, so callers ask modeOf only after this has returned.
    return world.holdWhile([endpoint](const Scenario& s) { return s.notifications.*endpoint == EndpointMode::Silent; });
}

EndpointMode modeOf(WorldState& world, EndpointMode NotificationModes::*endpoint)
{
    return world.readScenario([endpoint](const Scenario& s) { return s.notifications.*endpoint; });
}

std::string json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

void hookAnswer(httplib::Response& response, int status, const char* message)
{
    response.status = status;
    response.set_content(json({{"message", message}}), kJson);
}

// The status goes out twice, as the HTTP status and as "error_code" in the body, so a client may
// read either.
void botRefusal(httplib::Response& response, int status, const char* description)
{
    response.status = status;
    response.set_content(json({{"ok", false}, {"error_code", status}, {"description", description}}), kJson);
}

bool addExtension(X509* certificate, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Issuer and subject are the same certificate here because it signs itself.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    // X509_add_ext stores a copy, so the extension is freed whether or not it was added. Freeing
    // null does nothing.
    const bool added = extension != nullptr && X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

// An HTTPS server whose certificate for 127.0.0.1 is signed by its own key, made in memory so that
// no file is needed and each world has its own. A server that could not be made is not valid, and
// its site does not start.
std::unique_ptr<httplib::Server> selfSignedServer()
{
    constexpr long kHour = 3600;
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), &X509_free);
    X509* c = certificate.get();
    // This points into the certificate and is not owned here: the entry added through it below
    // becomes the subject itself.
    X509_NAME* name = c != nullptr ? X509_get_subject_name(c) : nullptr;
    // Microseconds since the epoch serve as the serial number, so certificates made at different
    // moments differ in it.
    const auto serial = std::chrono::system_clock::now().time_since_epoch() / std::chrono::microseconds(1);
    // The chain stops at the first failure, so no step sees a missing key or certificate. Its
    // order matters: the issuer is copied from the name once the CN is in it, and signing comes
    // last because the signature covers everything set before. The validity runs from an hour ago
    // to 23 hours ahead, 24 hours in all.
    const bool made = key && name != nullptr && X509_set_version(c, X509_VERSION_3) == 1 &&
                      ASN1_INTEGER_set_int64(X509_get_serialNumber(c), serial) == 1 &&
                      X509_gmtime_adj(X509_getm_notBefore(c), -kHour) != nullptr &&
                      X509_gmtime_adj(X509_getm_notAfter(c), 23 * kHour) != nullptr &&
                      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                                 reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0) == 1 &&
                      X509_set_issuer_name(c, name) == 1 && X509_set_pubkey(c, key.get()) == 1 &&
                      addExtension(c, NID_basic_constraints, "critical,CA:FALSE") &&
                      addExtension(c, NID_ext_key_usage, "serverAuth") &&
                      addExtension(c, NID_subject_alt_name, "IP:127.0.0.1") &&
                      X509_sign(c, key.get(), EVP_sha256()) > 0;
    if (!made) {
        certificate.reset();
    }
    // The server's context takes its own references to both.
    return std::make_unique<httplib::SSLServer>(certificate.get(), key.get());
}

// Resetting the caller's descriptor makes a second call harmless. Otherwise stop followed by the
// destructor could close a number that has since been given to another file.
void closeHeld(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace

NotificationEndpoints::NotificationEndpoints(WorldState& world)
    : m_world(world), m_secureHooks(selfSignedServer()), m_mail(world)
{
    // The secrets are registered before any server can run, so no request is handled without the
    // world knowing them.
    for (const char* secret : {kHookKey, kBotToken, MailServer::kPassword}) {
        m_world.addChannelSecret(secret);
    }
    addHookRoutes(m_hooks);
    addHookRoutes(m_secureHooks);
    addBotRoutes();
}

NotificationEndpoints::~NotificationEndpoints()
{
    stop();
}

// Stops at the first server that fails and leaves the earlier ones running, so the caller still
// has to call stop or destroy the object.
bool NotificationEndpoints::start()
{
    return m_hooks.start() && m_secureHooks.start() && m_botApi.start() && m_mail.start();
}

// Runs again from the destructor and also after takeDown, so stopping a web site that has already
// stopped must stay harmless.
void NotificationEndpoints::stop()
{
    m_hooks.stop();
    m_secureHooks.stop();
    m_botApi.stop();
    m_mail.stop();
    closeHeld(m_heldHooksPort);
    closeHeld(m_heldBotPort);
}

void NotificationEndpoints::takeDown(NotificationEndpoint endpoint)
{
    switch (endpoint) {
    case NotificationEndpoint::Webhook:
        // The site has to let go of its port before holdPort can bind it, and port() must still
        // give the old number after the stop.
        m_hooks.stop();
        m_heldHooksPort = holdPort(m_hooks.port());
        break;
    case NotificationEndpoint::Telegram:
        m_botApi.stop();
        m_heldBotPort = holdPort(m_botApi.port());
        break;
    case NotificationEndpoint::Mail:
        // The mail server holds its port itself, so there is no descriptor to keep here.
        m_mail.takeDown();
        break;
    }
}

NotificationAddresses NotificationEndpoints::addresses() const
{
    // The values follow the order of the struct's fields, and most are strings, so a swapped pair
    // would still compile. The mail port is 0 until start has succeeded.
    return {"http://" + m_hooks.host() + "/hooks/" + kHookKey,
            "https://" + m_secureHooks.host() + "/hooks/" + kHookKey,
            "http://" + m_botApi.host(),
            kBotToken,
            kChatId,
            "127.0.0.1",
            m_mail.port(),
            MailServer::kUser,
            MailServer::kPassword};
}

void NotificationEndpoints::addHookRoutes(WebSite& site)
{
    // The pattern takes every path, so a wrong one gets the JSON 404 below instead of the
    // library's own. Both the plain and the secure site run this handler and follow the same mode.
    // The tests go from mode to path to body, so in Error mode even a wrong path is answered 500.
    site.server().Post(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
        if (!answerWhenSpoken(m_world, &NotificationModes::webhook)) {
            response.status = 503;
            return;
        }
        if (modeOf(m_world, &NotificationModes::webhook) == EndpointMode::Error) {
            hookAnswer(response, 500, "the hook is having trouble, try again later");
            return;
        }
        if (request.path != std::string("/hooks/") + kHookKey) {
            hookAnswer(response, 404, "no such hook");
            return;
        }
        QJsonParseError error{};
        // Parsed only for the error. What gets recorded is the body exactly as it came.
        QJsonDocument::fromJson(QByteArray::fromStdString(request.body), &error);
        // Comparing just the start lets "application/json; charset=utf-8" through. A request
        // without the header gives an empty string and is refused.
        if (!request.get_header_value("Content-Type").starts_with(kJson) || error.error != QJsonParseError::NoError) {
            hookAnswer(response, 400, "the body is not JSON");
            return;
        }
        m_world.recordNotification({"webhook", request.path, "", request.body, request.body});
        response.set_content(json({{"ok", true}}), kJson);
    });
}

void NotificationEndpoints::addBotRoutes()
{
    // The token part matches anything without a slash, even nothing, so a wrong token reaches the
    // handler and gets its 401 there.
    m_botApi.server().Post(R"(/bot([^/]*)/sendMessage)", [this](const httplib::Request& request,
                                                                httplib::Response& response) {
        if (!answerWhenSpoken(m_world, &NotificationModes::telegram)) {
            response.status = 503;
            return;
        }
        if (modeOf(m_world, &NotificationModes::telegram) == EndpointMode::Error) {
            botRefusal(response, 500, "Internal Server Error: restart required");
            return;
        }
        if (request.matches[1] != kBotToken) {
            botRefusal(response, 401, "Unauthorized");
            return;
        }
        // Broken JSON, an array and "{}" all end as an empty object, which the first test below
        // refuses. Reading the fields before that test does no harm, as missing ones give empty
        // values.
        const QJsonObject message = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
        const QJsonValue chat = message.value("chat_id");
        // The chat may come as a number or a string, so 424242 and "424242" both match. Going
        // through an integer keeps all the digits: as a double, 1234567 would print as
        // "1.23457e+06".
        const QString chatId = chat.isDouble() ? QString::number(chat.toInteger()) : chat.toString();
        const QString text = message.value("text").toString();
        if (message.isEmpty()) {
            botRefusal(response, 400, "Bad Request: can't parse JSON");
        } else if (chatId.toStdString() != kChatId) {
            // The chat is tested before the text, so a message wrong in both is told only about
            // the chat.
            botRefusal(response, 400, "Bad Request: chat not found");
        } else if (text.isEmpty()) {
            botRefusal(response, 400, "Bad Request: message text is empty");
        } else if (text.size() > kTelegramMaxCharacters) {
            botRefusal(response, 400, "Bad Request: message is too long");
        } else {
            // Recorded ahead of the reply, so the entry exists by the time the sender reads "ok".
            // The text is stored decoded, next to the request body as received.
            m_world.recordNotification({"telegram", chatId.toStdString(), "", text.toStdString(), request.body});
            response.set_content(
                json({{"ok", true}, {"result", QJsonObject{{"chat", QJsonObject{{"id", chatId}}}, {"text", text}}}}),
                kJson);
        }
    });
}

} // namespace tavrel::sandbox
