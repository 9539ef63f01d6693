#pragma once

#include "core/signinview.h"
#include "ui/browser/loginwindow.h"
#include "ui/signinwindow.h"

#include <QPointer>

class QNetworkCookie;

namespace tavrel {

// LoginWindow with its browser in this process: what the sign-in process shows, and what the
// window tests look at. Every cookie of the browser's profile is reported, those it kept from
// earlier sessions too; cookie values are never logged.
class BrowserSignInWindow : public SignInWindow {
    Q_OBJECT
public:
    explicit BrowserSignInWindow(SignInView& view);
    ~BrowserSignInWindow() override;

    void start() override;
    void startSilently(const std::vector<BrowserCookie>& cookies) override;
    // Into the browser of the current window.
    void setCookie(const BrowserCookie& cookie);
    void navigate(const std::string& address) override;
    void finish() override;
    void runJavaScript(const QString& script, ScriptDone done) override;

    // While open.
    LoginWindow* window() const { return m_window; }

    static BrowserCookie toBrowserCookie(const QNetworkCookie& cookie);

private:
    void open();
    void watchBrowser(QWebEngineView& browser);

    SignInView& m_view;
    QPointer<LoginWindow> m_window;
};

} // namespace tavrel
