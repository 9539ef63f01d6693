/*
 * Translates between channel messages and the sign-in window. carryOut turns each received message
 * into a change of m_view or a call on the window, and the window's signals go back through tell.
 * An exit message and the closing of the channel both lead to end, which shuts everything down
 * once.
 */
#include "ui/browser/signinservice.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tavrel {

SignInService::SignInService(int descriptor, QObject* parent) : QObject(parent), m_channel(descriptor), m_window(m_view)
{
    connect(&m_channel, &MessageChannel::received, this, &SignInService::carryOut);
    connect(&m_channel, &MessageChannel::closed, this, &SignInService::end);

    connect(&m_window, &SignInWindow::addressReached, this,
            [this](const std::string& address) { tell(signin::kAddress, {QByteArray::fromStdString(address)}); });
    connect(&m_window, &SignInWindow::pageLoaded, this, [this](bool ok) { tell(signin::kLoaded, {ok ? "1" : "0"}); });
    connect(&m_window, &SignInWindow::cookieAdded, this,
            [this](const BrowserCookie& cookie) { tell(signin::kCookie, signin::cookieFields(cookie)); });
    connect(&m_window, &SignInWindow::cookieRemoved, this, [this](const BrowserCookie& cookie) {
        tell(signin::kCookieRemoved, signin::cookieFields(cookie).first(3));
    });
    connect(&m_window, &SignInWindow::closed, this, [this] { tell(signin::kClosed); });
}

void SignInService::tell(const char* kind, QList<QByteArray> fields)
{
    m_channel.send({kind, std::move(fields)});
}

void SignInService::carryOut(const ChannelMessage& message)
{
    const QByteArray& kind = message.kind;
    // value(0) gives an empty array when the message has no fields, so kinds without arguments
    // pass here too.
    const QByteArray first = message.fields.value(0);
    if (kind == signin::kLabel1) {
        m_view.currentVersionLine.set(first.toStdString());
    } else if (kind == signin::kLabel2) {
        m_view.latestVersionLine.set(first.toStdString());
    } else if (kind == signin::kBrowserVisible) {
        m_view.browserVisible.set(first == "1");
    } else if (kind == signin::kShow) {
        m_window.start();
    } else if (kind == signin::kOpenSilently) {
        // Opens without cookies. Those sent as kSetCookie have to come after this, since setCookie
        // does nothing while no window is open.
        m_window.startSilently({});
        // Everything told after this is the new window's.
        tell(signin::kOpened);
    } else if (kind == signin::kSetCookie) {
        if (const auto cookie = signin::cookieOf(message.fields)) {
            m_window.setCookie(*cookie);
        }
    } else if (kind == signin::kNavigate) {
        m_window.navigate(first.toStdString());
    } else if (kind == signin::kScript && message.fields.size() == 2) {
        // The first field goes back unchanged with the result, so an answer that arrives later can
        // be matched to its request.
        m_window.runJavaScript(QString::fromUtf8(message.fields[1]), [this, number = first](const QJsonValue& result) {
            // A JSON document holds an array or an object, so the bare value is wrapped: 5 is sent
            // as [5], and the undefined result given without a window as [null].
            const QByteArray json = QJsonDocument(QJsonArray{result}).toJson(QJsonDocument::Compact);
            tell(signin::kResult, {number, json});
        });
    } else if (kind == signin::kExit) {
        end();
    }
}

void SignInService::end()
{
    if (m_ended) {
        return;
    }
    // Set before the closing steps, so that a closed signal raised by them returns at the check
    // above.
    m_ended = true;
    m_window.finish();
    m_channel.close();
    emit finished();
}

} // namespace tavrel
