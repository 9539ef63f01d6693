#pragma once

#include "ui/loginwindow.h"
#include "web/cookiejar.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>

class QNetworkCookie;

namespace tavrel {

// Joins the embedded browser of LoginWindow to the rest of the program: every cookie the browser
// receives is mirrored into the process's cookie jar as it arrives (and removed when the browser
// removes it), so the sign-in reaches the login CGI, the award endpoints and the resource server;
// every top-level address the browser reaches is reported to the landing handler. Cookie values
// are never logged.
class BrowserBridge : public QObject {
    Q_OBJECT
public:
    using AddressHandler = std::function<void(const std::string&)>;

    // Lives as long as `browser` (its parent).
    BrowserBridge(BrowserView& browser, std::shared_ptr<CookieJar> cookies, AddressHandler onAddress);

    // Sends the browser to `address` on the next pass of the event loop, so the caller returns at
    // once.
    void navigate(const std::string& address);

    static BrowserCookie toBrowserCookie(const QNetworkCookie& cookie);

private:
    BrowserView& m_browser;
    std::shared_ptr<CookieJar> m_cookies;
    AddressHandler m_onAddress;
};

} // namespace tavrel
