#pragma once

#include "core/signinview.h"
#include "ui/signinchannel.h"
#include "ui/signinwindow.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <map>

class QProcess;

namespace tavrel {

// The sign-in program, tavrel-signin, beside this program.
QString signInProgramBeside();

// LoginWindow in a process of its own, the only one that loads the web engine: this side keeps
// the cookie jar and the whole flow. Each start makes a socket pair private to the two processes,
// starts the sign-in process on one end and drives it over the other: the labels and the
// browser's visibility follow the view, and what the browser sees comes back as this window's
// signals. Cookie values and scripts travel only over the channel and are never written anywhere.
// The sign-in process dies with the program, and ends when its channel closes.
class SignInProcess : public SignInWindow {
    Q_OBJECT
public:
    // Starts the far end of a new channel on `descriptor`, which it takes. When it cannot, the
    // channel closes and the window counts as closed.
    using Launcher = std::function<void(int descriptor)>;

    // The sign-in program at `program`.
    SignInProcess(SignInView& view, QString program);
    // Another far end, for tests.
    SignInProcess(SignInView& view, Launcher launcher);
    // Ends the sign-in process, waiting a moment for it.
    ~SignInProcess() override;

    void start() override;
    void startSilently(const std::vector<BrowserCookie>& cookies) override;
    void navigate(const std::string& address) override;
    void finish() override;
    void runJavaScript(const QString& script, ScriptDone done) override;

    // The sign-in process of the current run; 0 without one.
    qint64 processId() const;

private:
    void launchProgram(int descriptor);
    void send(const char* kind, QList<QByteArray> fields = {});
    // 标签_版本1, 标签_版本2 and the browser's visibility as the view has them.
    void sendView();
    void hear(const ChannelMessage& message);
    void reportClosed();
    // Opens the channel and starts the sign-in process on its far end; false when it cannot.
    bool launch();
    void runEnded(MessageChannel* channel);
    void answerScriptsUndefined();

    SignInView& m_view;
    QString m_program;
    Launcher m_launch;
    // Of the current run.
    QPointer<MessageChannel> m_channel;
    QPointer<QProcess> m_process;
    bool m_closedReported = false;
    // New windows asked for that have not said so yet: until then, what arrives is an older
    // window's and is not reported.
    int m_windowsOwed = 0;
    quint64 m_nextScript = 1;
    std::map<quint64, ScriptDone> m_scripts;
};

} // namespace tavrel
