#pragma once

#include "core/signinview.h"
#include "ui/browser/browsersigninwindow.h"
#include "ui/signinchannel.h"

#include <QObject>

namespace tavrel {

// The sign-in process's end of the channel: it carries out what the program asks of LoginWindow
// (the two labels, the browser's visibility and address, a script in the page, the end) and tells
// the program what the browser sees (addresses, loads, cookies, script results) and when the
// player closes the window. Closing it only hides it: the program decides what follows.
class SignInService : public QObject {
    Q_OBJECT
public:
    // Takes the channel's descriptor.
    explicit SignInService(int descriptor, QObject* parent = nullptr);

    BrowserSignInWindow& window() { return m_window; }

signals:
    // The program asked for the end, or went: the process may end.
    void finished();

private:
    void carryOut(const ChannelMessage& message);
    void tell(const char* kind, QList<QByteArray> fields = {});
    void end();

    SignInView m_view;
    MessageChannel m_channel; // outlives the window, whose page may still answer a script as it goes
    BrowserSignInWindow m_window;
    bool m_ended = false;
};

} // namespace tavrel
