#pragma once

#include "app/account.h"
#include "app/accountwindow.h"
#include "app/app.h"
#include "ui/browser/browsersigninwindow.h"
#include "ui/mainwindow.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

namespace tavrel::test {

// Both windows as the program creates them: LoginWindow first (here in this process, with its
// browser), then the main window of an account that never signed in (the development window),
// after the window's part of the start, in a fresh work directory. Ending the program is only
// counted.
struct BuiltWindows {
    BuiltWindows()
    {
        Config config;
        config.workDir = workDir.path().toStdString();
        app = std::make_unique<App>(config, AppEnvironment{.exitProcess = [this] { ++exits; }});
        loginWindow = std::make_unique<BrowserSignInWindow>(app->signInView());
        app->setLoginWindow(loginWindow.get());
        app->createLoginWindow();
        login = loginWindow->window();
        account = std::make_unique<Account>(environmentFrom(*app, clock, names), std::make_shared<CookieJar>(),
                                            SessionCredentials{});
        view = std::make_unique<AccountWindow>(*account, *app, nullptr);
        view->layoutStep();
        view->showAfterStart();
        main = view->window();
    }

    ~BuiltWindows()
    {
        view.reset();
        account.reset();
        loginWindow.reset();
        app.reset();
        // Let LoginWindow go before the browser's profile does.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // What the main window shows goes here.
    Output& output() { return account->output(); }
    Navigation& navigation() { return view->navigation(); }

    QTemporaryDir workDir;
    int exits = 0;
    RealClock clock;
    NameTables names;
    std::unique_ptr<App> app;
    std::unique_ptr<BrowserSignInWindow> loginWindow;
    std::unique_ptr<Account> account;
    std::unique_ptr<AccountWindow> view;
    LoginWindow* login = nullptr;
    MainWindow* main = nullptr;
};

} // namespace tavrel::test
