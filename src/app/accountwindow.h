#pragma once

#include "app/account.h"
#include "core/navigation.h"
#include "ui/mainwindow.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace tavrel {

class App;

// The main window of one account: a view of it, made when the program wants to show the account
// and destroyed before the account goes. It binds the account's owners into the window and the
// window's clicks to the account, shows the account's output, and keeps the desktop settings, the
// scene-players setting and the log folder button of the process.
class AccountWindow final : public QObject {
    Q_OBJECT
public:
    AccountWindow(Account& account, App& app, history::History* history);
    // Goes without counting as closed by the player.
    ~AccountWindow() override;

    MainWindow* window() const { return m_window; }
    Navigation& navigation() { return m_navigation; }
    Account& account() const { return m_account; }

    // The window's part of the start, before the map menus are filled: the layout step.
    void layoutStep();
    // 账号总览 on the settings page calls `show`.
    void bindOverview(std::function<void()> show);
    // After the connection: 选择框2 from the setting, then the window is shown.
    void showAfterStart();

signals:
    // The player closed the window, or it was destroyed from outside: the program decides what
    // follows (with one account the program ends).
    void closedByPlayer();

private:
    void bindAccount();
    void bindDesktopSettings();

    Account& m_account;
    App& m_app;
    Navigation m_navigation;
    QPointer<MainWindow> m_window;
};

} // namespace tavrel
