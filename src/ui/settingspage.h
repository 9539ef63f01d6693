#pragma once

#include "ui/notificationdialog.h"

#include <QPointer>

#include <functional>

class QCheckBox;
class QGroupBox;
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
    // Shows 通知…, which opens the notification settings with `current()`; 确定 hands them to `save`.
    void bindNotificationChannels(std::function<NotificationSettings()> current,
                                  std::function<void(const NotificationSettings&)> save, NotificationTest test);

private:
    QCheckBox* m_选择框2;
    QCheckBox* m_notificationsBox;                 // desktop notifications
    QCheckBox* m_minimizeToTrayBox;                // minimizing hides the window to the tray
    QPushButton* m_accountsOverviewButton;         // opens the accounts overview
    QCheckBox* m_signInAtStartBox;                 // the last run's accounts sign in by themselves
    QGroupBox* m_channelsGroup;                    // 通知… and what it reaches; hidden until bound
    QPushButton* m_channelsButton;                 // opens the notification settings
    QPointer<NotificationDialog> m_channelsDialog; // the one open
};

} // namespace tavrel
