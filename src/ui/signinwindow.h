#pragma once

#include "web/cookiejar.h"

#include <QJsonValue>
#include <QObject>
#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace tavrel {

// LoginWindow, the window the player signs in with, wherever its browser runs. It shows
// 标签_版本1, 标签_版本2 and the browser's visibility from the SignInView it is made with; it
// reports every top-level address its browser reaches and every cookie the browser holds, gets or
// drops. The program keeps one for its whole life and starts it again for each sign-in.
class SignInWindow : public QObject {
    Q_OBJECT
public:
    // The result of a script, or undefined when the page or the window went before it answered.
    using ScriptDone = std::function<void(const QJsonValue& result)>;

    // Opens LoginWindow; once it has gone (finished or closed), opens it anew.
    virtual void start() = 0;
    // A new LoginWindow in place of any other, not shown, whose browser starts with exactly these
    // cookies: a sign-in without the player, on an account's remembered sign-in. Nothing the window
    // before it saw is reported after this call. `start` shows it.
    virtual void startSilently(const std::vector<BrowserCookie>& cookies) = 0;
    // Sends the browser to `address`; returns at once.
    virtual void navigate(const std::string& address) = 0;
    // LoginWindow goes for good, without counting as closed by the player.
    virtual void finish() = 0;
    // Runs `script` in the page, for development and tests.
    virtual void runJavaScript(const QString& script, ScriptDone done) = 0;

signals:
    void addressReached(const std::string& address);
    void pageLoaded(bool ok);
    void cookieAdded(const BrowserCookie& cookie);
    // Only the domain, path and name are known.
    void cookieRemoved(const BrowserCookie& cookie);
    // The player closed the window (it only hides), or it went on its own before `finish`.
    void closed();
};

} // namespace tavrel
