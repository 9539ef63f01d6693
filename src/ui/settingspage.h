#pragma once

#include <functional>

class QCheckBox;
class QPushButton;
class QWidget;

namespace tavrel {

class Settings;

// Page 10 "设置": 选择框2 for the scene's players, the program's own desktop settings and the way to
// the accounts overview. Builds
// its controls on the tab's page, whose children they stay, and binds them.
class SettingsPage {
public:
    explicit SettingsPage(QWidget* page);

    // 选择框2 follows `settings`; the player's click changes it, then goes to `clicked`.
    void bindSettings(Settings& settings, std::function<void(bool checked)> clicked);
    void bindNotifications(bool on, std::function<void(bool on)> clicked);
    void bindMinimizeToTray(bool on, std::function<void(bool on)> clicked);
    void bindAccountsOverview(std::function<void()> clicked);
    void bindSignInAtStart(bool on, std::function<void(bool on)> clicked);

private:
    QCheckBox* m_选择框2;
    QCheckBox* m_notificationsBox;         // desktop notifications
    QCheckBox* m_minimizeToTrayBox;        // minimizing hides the window to the tray
    QPushButton* m_accountsOverviewButton; // opens the accounts overview
    QCheckBox* m_signInAtStartBox;         // the last run's accounts sign in by themselves
};

} // namespace tavrel
