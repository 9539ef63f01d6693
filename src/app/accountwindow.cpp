/*
 * Ties one account to one main window for as long as the object lives. The constructor makes the
 * window, points the account's output at it, and binds first the process's settings and then the
 * account's owners. From then on clicks run lambdas that call straight into the account or the
 * shell, which they hold by reference, so both must outlive the window. The layout step and the
 * first showing are separate calls, left to the owner.
 */
#include "app/accountwindow.h"

#include "app/app.h"
#include "app/settings.h"
#include "ui/mainwindow.h"
#include "ui/statisticsview.h"

#include <QDir>

namespace tavrel {

// m_navigation is declared before m_window and so is built first; the new window takes a reference
// to it.
AccountWindow::AccountWindow(Account& account, App& app, history::History* history)
    : m_account(account), m_app(app),
      m_navigation([&protocol = account.protocol()](int index) { protocol.firstVisitRequests(index); }),
      m_window(new MainWindow(m_navigation, account.goalsView()))
{
    connect(m_window, &MainWindow::closeRequested, this, &AccountWindow::closedByPlayer);
    connect(m_window, &MainWindow::destroying, this, &AccountWindow::closedByPlayer);
    // The output needs its window before the log file note is appended, so that the note appears
    // in this one.
    m_account.shown().setWindow(m_window);
    if (!m_app.logFileNote().empty()) {
        m_account.shown().appendRunLog(m_app.logFileNote());
    }
    bindDesktopSettings();
    m_window->bindSettings(m_app.settings());
    connect(m_window, &MainWindow::showScenePlayersClicked, this, [this](bool checked) {
        // A failed write is not reported; the box itself already shows the new state.
        saveShowPlayersSetting(QString::fromStdString(m_app.config().workDir), checked);
    });
    bindAccount();
    // Without a history the window gets no statistics view. With one, the view is set to this
    // account's number before the window takes it over.
    if (history != nullptr) {
        auto statistics = std::make_unique<StatisticsView>(*history);
        statistics->setAccount(m_account.number());
        m_window->setStatisticsView(std::move(statistics));
    }
}

AccountWindow::~AccountWindow()
{
    m_account.shown().setWindow(nullptr);
    // The QPointer is null when the window was destroyed from outside. Otherwise the signals are
    // cut before the delete, or the window's destroying signal would come out as closedByPlayer.
    if (m_window) {
        m_window->disconnect(this);
        delete m_window;
    }
}

void AccountWindow::bindAccount()
{
    Account& a = m_account;
    MainWindow& window = *m_window;
    window.bindCharacter(a.owners().character);
    window.bindRoutine(a.routineView());
    window.bindPets(
        a.owners().pets, [&a] { a.automation().petSlots().makeFirst(); }, [&a] { a.automation().petSlots().store(); });
    window.bindMapPosition(a.protocol().mapPosition());
    // The monster menu's places before the scene names their monsters.
    window.bindBattleChoices(a.automation().battle().choices());
    window.bindScene(a.protocol().scene());
    window.bindTempleChoice(a.automation().temple().templeChoice());
    window.bindFarming(a.farming());
    window.bindMapPanel(a.automation().travel());
    window.bindChat([&a](const std::string& text) { return a.protocol().chat().say(text); });
    window.bindSceneClicks([&a](int x, int y) { a.automation().travel().sceneClicked(x, y); });
    window.bindReconnect(a.session().reconnectOffered(), [&a] { a.session().reconnectNow(); });
    window.bindBattleJob(a.automation().battle(), [&a] { a.automation().battle().click(); });
    window.bindFarmingJob(a.farming(), [&a] { a.farming().click(); });
    window.bindTempleJob(a.automation().temple(), [&a] { a.automation().temple().click(); });
}

void AccountWindow::bindDesktopSettings()
{
    Preferences& preferences = m_app.preferences();
    m_window->bindNotifications(preferences.notificationsOn(),
                                [&preferences](bool on) { preferences.setNotificationsOn(on); });
    m_window->bindMinimizeToTray(preferences.minimizeToTray(),
                                 [&preferences](bool on) { preferences.setMinimizeToTray(on); });
    m_window->bindSignInAtStart(preferences.signInAtStart(),
                                [&preferences](bool on) { preferences.setSignInAtStart(on); });
    m_window->bindLogFolder([this] {
        const QString folder = m_app.logFolder();
        // Without a work directory there is no log folder, and the click does nothing.
        if (folder.isEmpty()) {
            return;
        }
        // The folder is there even before its first file, or after the player removed it.
        QDir().mkpath(folder);
        m_app.openFolder(folder);
    });
}

void AccountWindow::bindOverview(std::function<void()> show)
{
    m_window->bindAccountsOverview(std::move(show));
}

void AccountWindow::layoutStep()
{
    m_window->layoutStep();
}

void AccountWindow::showAfterStart()
{
    // Only the first call in the process takes the file's value; it goes in before the window is
    // visible.
    m_app.applySettingsFile();
    m_window->show();
    m_app.tray().setWindow(m_window);
}

} // namespace tavrel
