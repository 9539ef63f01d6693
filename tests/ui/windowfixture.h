#pragma once

#include "app/app.h"
#include "ui/loginwindow.h"
#include "ui/mainwindow.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

namespace tavrel::test {

// Both windows as the program creates them: LoginWindow first, then MainWindow after its start
// sequence (with no subsystem hooked in), in a fresh work directory. Ending the program is only
// counted.
struct BuiltWindows {
    BuiltWindows()
    {
        Config config;
        config.workDir = workDir.path().toStdString();
        app = std::make_unique<App>(config, [this] { ++exits; });
        login = app->createLoginWindow();
        auto creation = app->createMainWindow();
        main = app->mainWindow();
    }

    ~BuiltWindows()
    {
        app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QTemporaryDir workDir;
    int exits = 0;
    std::unique_ptr<App> app;
    LoginWindow* login = nullptr;
    MainWindow* main = nullptr;
};

} // namespace tavrel::test
