#include "ui/browser/browsersigninwindow.h"

#include <QDateTime>
#include <QNetworkCookie>
#include <QTimer>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace tavrel {

BrowserSignInWindow::BrowserSignInWindow(SignInView& view) : m_view(view)
{
}

BrowserSignInWindow::~BrowserSignInWindow()
{
    // The window goes with its owner; that is not the player closing it.
    if (m_window) {
        m_window->disconnect(this);
        delete m_window;
    }
}

void BrowserSignInWindow::start()
{
    if (!m_window) {
        open();
    }
    m_window->show();
}

void BrowserSignInWindow::startSilently(const std::vector<BrowserCookie>& cookies)
{
    finish();
    open();
    for (const BrowserCookie& cookie : cookies) {
        setCookie(cookie);
    }
}

void BrowserSignInWindow::open()
{
    m_window = new LoginWindow(m_view);
    // Each window's browser has a profile of its own that keeps nothing on disk: it starts with no
    // cookies, and no cookie of an earlier sign-in reaches it. The profile is the window's last
    // child, so the page goes before it.
    QWebEngineView* browser = m_window->互联网浏览器1;
    auto* profile = new QWebEngineProfile(m_window);
    browser->setPage(new QWebEnginePage(profile, browser));
    connect(m_window, &LoginWindow::closeRequested, this, &SignInWindow::closed);
    watchBrowser(*browser);
}

void BrowserSignInWindow::setCookie(const BrowserCookie& cookie)
{
    if (!m_window) {
        return;
    }
    QNetworkCookie made(QByteArray::fromStdString(cookie.name), QByteArray::fromStdString(cookie.value));
    made.setPath(QString::fromStdString(cookie.path));
    made.setSecure(cookie.secure);
    made.setHttpOnly(cookie.httpOnly);
    if (cookie.expiry != 0) {
        made.setExpirationDate(QDateTime::fromSecsSinceEpoch(cookie.expiry));
    }
    // A host-only cookie takes its host from the origin; a domain cookie keeps its domain.
    QString host = QString::fromStdString(cookie.domain);
    if (host.startsWith(QLatin1Char('.'))) {
        made.setDomain(host);
        host.remove(0, 1);
    }
    const QUrl origin(
        QStringLiteral("%1://%2/").arg(cookie.secure ? QStringLiteral("https") : QStringLiteral("http"), host));
    m_window->互联网浏览器1->page()->profile()->cookieStore()->setCookie(made, origin);
}

void BrowserSignInWindow::watchBrowser(QWebEngineView& browser)
{
    // The connections end with the browser, so a later window does not report twice.
    QWebEngineCookieStore* store = browser.page()->profile()->cookieStore();
    connect(store, &QWebEngineCookieStore::cookieAdded, &browser,
            [this](const QNetworkCookie& cookie) { emit cookieAdded(toBrowserCookie(cookie)); });
    connect(store, &QWebEngineCookieStore::cookieRemoved, &browser,
            [this](const QNetworkCookie& cookie) { emit cookieRemoved(toBrowserCookie(cookie)); });
    store->loadAllCookies();
    connect(&browser, &QWebEngineView::urlChanged, this,
            [this](const QUrl& url) { emit addressReached(url.toString(QUrl::FullyEncoded).toStdString()); });
    connect(&browser, &QWebEngineView::loadFinished, this, &SignInWindow::pageLoaded);
}

void BrowserSignInWindow::navigate(const std::string& address)
{
    if (!m_window) {
        return;
    }
    // On the next pass of the event loop, so the caller returns at once.
    const QUrl url(QString::fromStdString(address));
    QTimer::singleShot(0, m_window->互联网浏览器1, [browser = m_window->互联网浏览器1, url] { browser->load(url); });
}

void BrowserSignInWindow::finish()
{
    if (m_window) {
        m_window->disconnect(this);
        // Its browser reports nothing more: what follows belongs to the next window.
        m_window->互联网浏览器1->disconnect(this);
        m_window->互联网浏览器1->page()->profile()->cookieStore()->disconnect(m_window->互联网浏览器1);
        m_window->deleteLater();
        m_window = nullptr;
    }
}

void BrowserSignInWindow::runJavaScript(const QString& script, ScriptDone done)
{
    if (!m_window) {
        done(QJsonValue(QJsonValue::Undefined));
        return;
    }
    m_window->互联网浏览器1->page()->runJavaScript(
        script, [done = std::move(done)](const QVariant& result) { done(QJsonValue::fromVariant(result)); });
}

BrowserCookie BrowserSignInWindow::toBrowserCookie(const QNetworkCookie& cookie)
{
    BrowserCookie mirrored;
    mirrored.domain = cookie.domain().toStdString();
    mirrored.path = cookie.path().isEmpty() ? std::string("/") : cookie.path().toStdString();
    mirrored.name = cookie.name().toStdString();
    mirrored.value = cookie.value().toStdString();
    mirrored.secure = cookie.isSecure();
    mirrored.httpOnly = cookie.isHttpOnly();
    mirrored.expiry = cookie.isSessionCookie() ? 0 : cookie.expirationDate().toSecsSinceEpoch();
    return mirrored;
}

} // namespace tavrel
