#pragma once

#include "core/notificationsettings.h"
#include "web/notificationsender.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

namespace tavrel {

// Sends a test message on `channel` with `settings` (as typed, not yet saved) and calls `done` with
// the outcome, at once or later from the event loop.
using NotificationTest = std::function<void(const NotificationSettings& settings, NoticeChannel channel,
                                            std::function<void(const Delivery& result)> done)>;

// "通知设置": the three channels (Webhook, Telegram, 电子邮件), each with its fields, its events, a
// 测试 button and its result, then when a lost connection and the daily summary are told. Not modal:
// jobs go on while it is open. 确定 hands the settings to `saved` once every enabled channel and both
// times can be used; until then it shows the reasons at their controls and stays open.
class NotificationDialog : public QDialog {
    Q_OBJECT
public:
    NotificationDialog(const NotificationSettings& settings, NotificationTest test, QWidget* parent = nullptr);
    ~NotificationDialog() override;

    void accept() override;

signals:
    void saved(const NotificationSettings& settings);

private:
    struct Controls;

    // What the controls hold; nothing when an enabled channel or a time has a problem, which is shown.
    std::optional<NotificationSettings> checkedSettings();
    // The controls as they are, a channel's unreadable port being the one the dialog opened with.
    NotificationSettings typedSettings() const;
    // Shows the channel's problem (as if it were enabled) at its controls; whether there was none.
    bool checkChannel(NoticeChannel channel);
    bool checkTimes();
    void startTest(NoticeChannel channel);
    void showTestResult(NoticeChannel channel, const Delivery& result);

    NotificationSettings m_opened;
    NotificationTest m_test;
    std::unique_ptr<Controls> m_controls;
};

} // namespace tavrel
