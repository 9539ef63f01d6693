// tavrel-signin: LoginWindow and its browser in a process of their own, so the program never
// loads the web engine. The program starts it with one end of a private socket pair and drives it
// through that channel; it ends when told to, when the channel closes, or with the program.

#include "ui/browser/signinservice.h"
#include "ui/theme.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>

namespace {

// The descriptor after "--channel", or -1.
int channelDescriptor(int argc, char** argv)
{
    if (argc != 3 || std::strcmp(argv[1], "--channel") != 0) {
        return -1;
    }
    char* end = nullptr;
    const long descriptor = std::strtol(argv[2], &end, 10);
    if (*argv[2] == '\0' || *end != '\0' || descriptor < 0 || descriptor > 1 << 20) {
        return -1;
    }
    return fcntl(static_cast<int>(descriptor), F_GETFD) == -1 ? -1 : static_cast<int>(descriptor);
}

} // namespace

int main(int argc, char** argv)
{
    const int descriptor = channelDescriptor(argc, argv);
    if (descriptor < 0) {
        std::fprintf(stderr, "usage: tavrel-signin --channel DESCRIPTOR\n"
                             "The sign-in window of tavrel, which starts it and drives it through the channel.\n");
        return 2;
    }
    // The browser's helper processes must not hold the channel open after this process has gone.
    fcntl(descriptor, F_SETFD, FD_CLOEXEC);

    // The program's name for what the web engine itself keeps; each LoginWindow's browser has a
    // profile of its own that keeps nothing on disk.
    QCoreApplication::setApplicationName(QStringLiteral("tavrel"));
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    // Closing LoginWindow only hides it: the program decides what follows.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    tavrel::attachProgramLook();

    tavrel::SignInService service(descriptor);
    QObject::connect(&service, &tavrel::SignInService::finished, &application, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    const int status = QApplication::exec();
    // LoginWindow went with deleteLater: its page and its profile go before the web engine does.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return status;
}
