/*
 * Creates the settings controls on a page widget and connects them later, one bind call per
 * setting, to functions the caller supplies. Until its bind call a control exists but reports
 * nothing. Boxes take their starting state from that call and pass on the player's clicks alone,
 * so setting a box from code starts no round trip. The notification button also keeps state here,
 * a guarded pointer to its open dialog. Each bind call adds connections to those already made.
 */
#include "ui/settingspage.h"

#include "core/settings.h"
#include "ui/controlfactory.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>

#include <utility>

namespace tavrel {

namespace {

// The box starts as `on`; each click of the player hands its new state on.
void bindBox(QCheckBox* box, bool on, std::function<void(bool on)> clicked)
{
    box->setChecked(on);
    // `clicked` comes from a click and not from setChecked, so the starting state above is not
    // reported back. The box is also the context, so the connection ends with it.
    QObject::connect(box, &QCheckBox::clicked, box, [clicked = std::move(clicked)](bool checked) { clicked(checked); });
}

} // namespace

SettingsPage::SettingsPage(QWidget* page)
{
    QGroupBox* 分组框20 = group(page, "分组框20", {16, 24, 213, 83}, "场景玩家设置");
    m_选择框2 = make<QCheckBox>(分组框20, "选择框2", {16, 32, 165, 24});
    m_选择框2->setText(QStringLiteral("显示场景玩家信息"));

    QGroupBox* desktopGroup = group(page, "desktopGroup", {16, 123, 213, 99}, "桌面设置");
    m_notificationsBox = make<QCheckBox>(desktopGroup, "notificationsBox", {16, 30, 165, 24});
    m_notificationsBox->setText(QStringLiteral("桌面通知"));
    m_minimizeToTrayBox = make<QCheckBox>(desktopGroup, "minimizeToTrayBox", {16, 56, 165, 24});
    m_minimizeToTrayBox->setText(QStringLiteral("最小化到托盘"));

    QGroupBox* accountsGroup = group(page, "accountsGroup", {16, 238, 213, 93}, "多个账号");
    m_accountsOverviewButton = make<QPushButton>(accountsGroup, "accountsOverviewButton", {16, 28, 100, 26});
    m_accountsOverviewButton->setText(QStringLiteral("账号总览"));
    // An auto-default button inside a dialog can be pressed by Return; this one answers only when
    // it is meant.
    m_accountsOverviewButton->setAutoDefault(false);
    m_accountsOverviewButton->setToolTip(QStringLiteral("每个账号一行：任务、连接和最新纪录；也可添加账号"));
    m_signInAtStartBox = make<QCheckBox>(accountsGroup, "signInAtStartBox", {16, 60, 185, 24});
    m_signInAtStartBox->setText(QStringLiteral("启动时自动登录上次的账号"));
    m_signInAtStartBox->setToolTip(QStringLiteral("用平台的“下次自动登录”登录上次结束时登录着的账号"));

    // Beside the desktop settings, so nothing designed moves.
    m_channelsGroup = group(page, "channelsGroup", {245, 123, 213, 99}, "手机通知");
    m_channelsButton = make<QPushButton>(m_channelsGroup, "notificationChannelsButton", {16, 28, 100, 26});
    m_channelsButton->setText(QStringLiteral("通知…"));
    m_channelsButton->setAutoDefault(false);
    m_channelsButton->setToolTip(QStringLiteral("任务停止、连接中断、每日汇总等通过 Webhook、Telegram 或邮件通知"));
    label(m_channelsGroup, "channelsLabel", {16, 60, 185, 24}, "Webhook、Telegram、电子邮件");
    // The group appears once bindNotificationChannels has given the button something to open.
    m_channelsGroup->hide();
}

// The handler keeps `this` for the dialog pointer, so this object must outlive the button's
// clicks. The three functions are moved into the handler and used again at each opening.
void SettingsPage::bindNotificationChannels(std::function<NotificationSettings()> current,
                                            std::function<void(const NotificationSettings&)> save,
                                            NotificationTest test)
{
    m_channelsGroup->show();
    QObject::connect(m_channelsButton, &QPushButton::clicked, m_channelsButton,
                     [this, current = std::move(current), save = std::move(save), test = std::move(test)] {
                         // One dialog at a time: a second click brings the open one to the front.
                         if (m_channelsDialog) {
                             m_channelsDialog->raise();
                             m_channelsDialog->activateWindow();
                             return;
                         }
                         // current() is asked at each opening, so the dialog starts from the
                         // settings of that moment and not from those at binding.
                         m_channelsDialog = new NotificationDialog(current(), test, m_channelsButton->window());
                         // `save` is copied here, not moved, because the next dialog needs it too.
                         QObject::connect(m_channelsDialog, &NotificationDialog::saved, m_channelsButton,
                                          [save](const NotificationSettings& settings) { save(settings); });
                         // Deleting the finished dialog empties the QPointer, and the next click
                         // then builds a new one.
                         QObject::connect(m_channelsDialog, &QDialog::finished, m_channelsDialog,
                                          &QObject::deleteLater);
                         // show() returns at once, so the rest of the program stays usable while
                         // the dialog is open.
                         m_channelsDialog->show();
                     });
}

// `settings` is held by reference and must outlive the box. A change made elsewhere reaches the
// box through setChecked, which emits no `clicked` and so does not write the setting again.
void SettingsPage::bindSettings(Settings& settings, std::function<void(bool checked)> clicked)
{
    m_选择框2->setChecked(settings.showScenePlayers());
    QObject::connect(&settings, &Settings::showScenePlayersChanged, m_选择框2, &QCheckBox::setChecked);
    QObject::connect(m_选择框2, &QCheckBox::clicked, m_选择框2,
                     [&settings, clicked = std::move(clicked)](bool checked) {
                         // The setting is changed first, so `clicked` runs after it.
                         settings.setShowScenePlayers(checked);
                         clicked(checked);
                     });
}

void SettingsPage::bindNotifications(bool on, std::function<void(bool on)> clicked)
{
    bindBox(m_notificationsBox, on, std::move(clicked));
}

void SettingsPage::bindAccountsOverview(std::function<void()> clicked)
{
    QObject::connect(m_accountsOverviewButton, &QPushButton::clicked, m_accountsOverviewButton,
                     [clicked = std::move(clicked)] { clicked(); });
}

void SettingsPage::bindSignInAtStart(bool on, std::function<void(bool on)> clicked)
{
    bindBox(m_signInAtStartBox, on, std::move(clicked));
}

void SettingsPage::bindMinimizeToTray(bool on, std::function<void(bool on)> clicked)
{
    bindBox(m_minimizeToTrayBox, on, std::move(clicked));
}

} // namespace tavrel
