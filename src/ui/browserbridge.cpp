/*
 * Copies the embedded browser's cookies into a shared cookie jar and reports the addresses it
 * reaches. Built without TAVREL_HAS_WEBENGINE, the constructor connects nothing and navigate does
 * nothing, while the cookie conversion stays available.
 */
#include "ui/browserbridge.h"

#include <QDateTime>
#include <QNetworkCookie>
#include <QTimer>
#include <QUrl>

#ifdef TAVREL_HAS_WEBENGINE
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#endif

namespace tavrel {

BrowserBridge::BrowserBridge(BrowserView& browser, std::shared_ptr<CookieJar> cookies, AddressHandler onAddress)
    : QObject(&browser), m_browser(browser), m_cookies(std::move(cookies)), m_onAddress(std::move(onAddress))
{
#ifdef TAVREL_HAS_WEBENGINE
    QWebEngineCookieStore* store = m_browser.page()->profile()->cookieStore();
    // Both cookie connections are made before loadAllCookies, so the cookies it reports are not
    // missed.
    connect(store, &QWebEngineCookieStore::cookieAdded, this,
            [this](const QNetworkCookie& cookie) { m_cookies->setCookie(toBrowserCookie(cookie)); });
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, [this](const QNetworkCookie& cookie) {
        const BrowserCookie removed = toBrowserCookie(cookie);
        m_cookies->removeCookie(removed.domain, removed.path, removed.name);
    });
    // Cookies the profile kept from earlier sessions are reported as added too.
    store->loadAllCookies();
    connect(&m_browser, &QWebEngineView::urlChanged, this, [this](const QUrl& url) {
        if (m_onAddress) {
            // The fully encoded form keeps percent escapes: a space in the address reaches the
            // handler as %20.
            m_onAddress(url.toString(QUrl::FullyEncoded).toStdString());
        }
    });
#endif
}

void BrowserBridge::navigate(const std::string& address)
{
#ifdef TAVREL_HAS_WEBENGINE
    const QUrl url(QString::fromStdString(address));
    // With the bridge as context, the load is dropped if the bridge goes before the timer fires.
    QTimer::singleShot(0, this, [this, url] { m_browser.load(url); });
#else
    (void)address;
#endif
}

BrowserCookie BrowserBridge::toBrowserCookie(const QNetworkCookie& cookie)
{
    BrowserCookie mirrored;
    mirrored.domain = cookie.domain().toStdString();
    // Added and removed cookies both get "/" for an empty path, so a removal names the same key as
    // the addition did.
    mirrored.path = cookie.path().isEmpty() ? std::string("/") : cookie.path().toStdString();
    mirrored.name = cookie.name().toStdString();
    mirrored.value = cookie.value().toStdString();
    mirrored.secure = cookie.isSecure();
    mirrored.httpOnly = cookie.isHttpOnly();
    // A session cookie has no expiration date; 0 marks it.
    mirrored.expiry = cookie.isSessionCookie() ? 0 : cookie.expirationDate().toSecsSinceEpoch();
    return mirrored;
}

} // namespace tavrel
