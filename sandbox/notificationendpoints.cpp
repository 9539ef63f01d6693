#include "sandbox/notificationendpoints.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <httplib.h>

#include <unistd.h>

namespace tavrel::sandbox {

namespace {

constexpr const char* kJson = "application/json";
constexpr int kTelegramMaxCharacters = 4096;

// Holds the reply while the endpoint is silent; false when the world is stopping.
bool answerWhenSpoken(WorldState& world, EndpointMode NotificationModes::*endpoint)
{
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

void botRefusal(httplib::Response& response, int status, const char* description)
{
    response.status = status;
    response.set_content(json({{"ok", false}, {"error_code", status}, {"description", description}}), kJson);
}

void closeHeld(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace

NotificationEndpoints::NotificationEndpoints(WorldState& world) : m_world(world), m_mail(world)
{
    for (const char* secret : {kHookKey, kBotToken, MailServer::kPassword}) {
        m_world.addChannelSecret(secret);
    }
    addHookRoutes();
    addBotRoutes();
}

NotificationEndpoints::~NotificationEndpoints()
{
    stop();
}

bool NotificationEndpoints::start()
{
    return m_hooks.start() && m_botApi.start() && m_mail.start();
}

void NotificationEndpoints::stop()
{
    m_hooks.stop();
    m_botApi.stop();
    m_mail.stop();
    closeHeld(m_heldHooksPort);
    closeHeld(m_heldBotPort);
}

void NotificationEndpoints::takeDown(NotificationEndpoint endpoint)
{
    switch (endpoint) {
    case NotificationEndpoint::Webhook:
        m_hooks.stop();
        m_heldHooksPort = holdPort(m_hooks.port());
        break;
    case NotificationEndpoint::Telegram:
        m_botApi.stop();
        m_heldBotPort = holdPort(m_botApi.port());
        break;
    case NotificationEndpoint::Mail:
        m_mail.takeDown();
        break;
    }
}

NotificationAddresses NotificationEndpoints::addresses() const
{
    return {"http://" + m_hooks.host() + "/hooks/" + kHookKey,
            "http://" + m_botApi.host(),
            kBotToken,
            kChatId,
            "127.0.0.1",
            m_mail.port(),
            MailServer::kUser,
            MailServer::kPassword};
}

void NotificationEndpoints::addHookRoutes()
{
    m_hooks.server().Post(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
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
        QJsonDocument::fromJson(QByteArray::fromStdString(request.body), &error);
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
        const QJsonObject message = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
        const QJsonValue chat = message.value("chat_id");
        const QString chatId = chat.isDouble() ? QString::number(chat.toInteger()) : chat.toString();
        const QString text = message.value("text").toString();
        if (message.isEmpty()) {
            botRefusal(response, 400, "Bad Request: can't parse JSON");
        } else if (chatId.toStdString() != kChatId) {
            botRefusal(response, 400, "Bad Request: chat not found");
        } else if (text.isEmpty()) {
            botRefusal(response, 400, "Bad Request: message text is empty");
        } else if (text.size() > kTelegramMaxCharacters) {
            botRefusal(response, 400, "Bad Request: message is too long");
        } else {
            m_world.recordNotification({"telegram", chatId.toStdString(), "", text.toStdString(), request.body});
            response.set_content(
                json({{"ok", true}, {"result", QJsonObject{{"chat", QJsonObject{{"id", chatId}}}, {"text", text}}}}),
                kJson);
        }
    });
}

} // namespace tavrel::sandbox
