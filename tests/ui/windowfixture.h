#pragma once

#include "app/app.h"
#include "ui/browser/browsersigninwindow.h"
#include "ui/mainwindow.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

namespace tavrel::test {

// Both windows as the program creates them: LoginWindow first (here in this process, with its
// browser), then MainWindow after its start sequence (with no subsystem hooked in), in a fresh
// work directory. Ending the program is only counted.
struct BuiltWindows {
    BuiltWindows()
    {
        Config config;
        config.workDir = workDir.path().toStdString();
        app = std::make_unique<App>(config, clock, [this] { ++exits; });
        loginWindow = std::make_unique<BrowserSignInWindow>(app->signInView());
        app->setLoginWindow(loginWindow.get());
        app->createLoginWindow();
        login = loginWindow->window();
        auto creation = app->createMainWindow();
        main = app->mainWindow();
    }

    ~BuiltWindows()
    {
        loginWindow.reset();
        app.reset();
        // Let LoginWindow go before the browser's profile does.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QTemporaryDir workDir;
    int exits = 0;
    RealClock clock;
    std::unique_ptr<App> app;
    std::unique_ptr<BrowserSignInWindow> loginWindow;
    LoginWindow* login = nullptr;
    MainWindow* main = nullptr;
};

} // namespace tavrel::test
