#pragma once

#include "core/desktopnotifier.h"

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

class QAction;
class QMenu;

namespace tavrel {

// The program in the desktop's tray: its icon with a menu (show the main window, stop every job,
// end the program) and the desktop notifications. Where the desktop has no tray there is no icon,
// notifications go nowhere and the window is never hidden to the tray; the menu still exists.
class TrayIcon final : public QObject, public DesktopNotifier {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void()> stopAllJobs;
        std::function<void()> endProgram;
        std::function<bool()> notificationsOn; // absent: off
        std::function<bool()> minimizeToTray;  // absent: off
        std::function<void()> showOverview;    // the accounts overview (账号总览)
        std::function<void()> addAccount;      // the sign-in window again, for another account
    };

    explicit TrayIcon(Hooks hooks, bool trayAvailable = QSystemTrayIcon::isSystemTrayAvailable());
    ~TrayIcon() override;

    // The main window: the menu shows it, minimizing it may hide it to the tray, and the icon
    // appears with it.
    void setWindow(QWidget* window);

    // Shown only while notifications are on and the main window is not the one in front. Safe
    // from any thread.
    void notify(const std::string& title, const std::string& text) override;

    bool available() const { return m_tray != nullptr; }
    QMenu* menu() const { return m_menu.get(); }
    QAction* showWindowAction() const { return m_showWindow; }
    QAction* stopAllJobsAction() const { return m_stopAllJobs; }
    QAction* showOverviewAction() const { return m_showOverview; }
    QAction* addAccountAction() const { return m_addAccount; }
    QAction* endProgramAction() const { return m_endProgram; }

    // Brings the main window back, from the tray as well, and in front.
    void showWindow();

signals:
    // A notification went to the desktop.
    void messageShown(const QString& title, const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showMessage(const QString& title, const QString& text);
    bool windowInFront() const;

    Hooks m_hooks;
    std::unique_ptr<QMenu> m_menu;
    QAction* m_showWindow;
    QAction* m_stopAllJobs;
    QAction* m_showOverview;
    QAction* m_addAccount;
    QAction* m_endProgram;
    QSystemTrayIcon* m_tray = nullptr;
    QPointer<QWidget> m_window;
};

} // namespace tavrel
