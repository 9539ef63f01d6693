/*
 * Links the main window to a tray icon, its menu and desktop messages. Menu entries call the
 * hooks, an event filter on the window watches for minimizing, and notify moves messages to this
 * object's thread before they are checked and shown. Without a tray m_tray stays null, and the
 * code that uses the icon tests for that.
 */
#include "ui/trayicon.h"

#include "core/gbk.h"
#include "ui/programicon.h"
#include "ui/windowsizes.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace tavrel {

namespace {

constexpr int kMessageMilliseconds = 10000;

// Calling an empty std::function throws, so a hook that was not supplied makes its menu entry do
// nothing.
void call(const std::function<void()>& hook)
{
    if (hook) {
        hook();
    }
}

} // namespace

// The menu is held by this object because setContextMenu does not take ownership of it.
TrayIcon::TrayIcon(Hooks hooks, bool trayAvailable) : m_hooks(std::move(hooks)), m_menu(std::make_unique<QMenu>())
{
    m_showWindow = m_menu->addAction(QStringLiteral("显示主窗口"), this, &TrayIcon::showWindow);
    m_showOverview = m_menu->addAction(QStringLiteral("账号总览"), this, [this] { call(m_hooks.showOverview); });
    m_addAccount = m_menu->addAction(QStringLiteral("添加账号"), this, [this] { call(m_hooks.addAccount); });
    m_stopAllJobs = m_menu->addAction(QStringLiteral("停止所有任务"), this, [this] { call(m_hooks.stopAllJobs); });
    m_menu->addSeparator();
    m_endProgram = m_menu->addAction(QStringLiteral("退出程序"), this, [this] { call(m_hooks.endProgram); });
    if (trayAvailable) {
        m_tray = new QSystemTrayIcon(programIcon(), this);
        m_tray->setToolTip(QString::fromUtf8(kWindowTitle));
        m_tray->setContextMenu(m_menu.get());
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
                showWindow();
            }
        });
    }
}

TrayIcon::~TrayIcon()
{
    // The icon goes before the menu it shows.
    delete m_tray;
    // The pointer clears itself when the window is destroyed first, so a window that is already
    // gone is not touched.
    if (m_window) {
        m_window->removeEventFilter(this);
    }
}

void TrayIcon::setWindow(QWidget* window)
{
    if (m_window) {
        m_window->removeEventFilter(this);
    }
    m_window = window;
    if (window) {
        window->installEventFilter(this);
    }
    if (m_tray) {
        m_tray->setVisible(window != nullptr);
    }
}

void TrayIcon::notify(const std::string& title, const std::string& text)
{
    // Converted before the thread check so that the queued call holds its own strings and not
    // references to the caller's.
    const QString shownTitle = toQString(title);
    const QString shownText = toQString(text);
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, shownTitle, shownText] { showMessage(shownTitle, shownText); });
        return;
    }
    showMessage(shownTitle, shownText);
}

void TrayIcon::showMessage(const QString& title, const QString& text)
{
    // Checked when the message is about to appear, so a setting or window that changed since
    // notify counts. m_window is tested before windowInFront, which uses it unchecked.
    if (!m_tray || !m_window || !m_hooks.notificationsOn || !m_hooks.notificationsOn() || windowInFront()) {
        return;
    }
    m_tray->showMessage(title, text, programIcon(), kMessageMilliseconds);
    emit messageShown(title, text);
}

bool TrayIcon::windowInFront() const
{
    // Qt still reports a minimized window as visible, hence the separate test.
    return m_window->isVisible() && !m_window->isMinimized() && m_window->isActiveWindow();
}

void TrayIcon::showWindow()
{
    if (!m_window) {
        return;
    }
    m_window->showNormal();
    m_window->raise();
    m_window->activateWindow();
}

bool TrayIcon::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::WindowStateChange && m_window->isMinimized() && m_tray &&
        m_hooks.minimizeToTray && m_hooks.minimizeToTray()) {
        // Hidden once the state change has run its course: some window managers lose a window
        // hidden in the middle of minimizing it.
        QTimer::singleShot(0, m_window, [window = m_window] {
            if (window && window->isMinimized()) {
                window->hide();
            }
        });
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tavrel
