/*
 * Assembles the main window from a side menu, a tab control with the pages and a status bar, and
 * passes outside objects on to the page that shows them. The constructor creates the pages and
 * binds the navigation, which from then on decides the page on view. layoutStep is a separate step
 * for after construction, and the other bind methods connect the pages to their sources. The
 * player's actions go back through the callbacks handed in or through this window's signals.
 */
#include "ui/mainwindow.h"

#include "core/navigation.h"
#include "ui/battlepage.h"
#include "ui/bind.h"
#include "ui/characterpage.h"
#include "ui/controlfactory.h"
#include "ui/farmpage.h"
#include "ui/goalspage.h"
#include "ui/homepage.h"
#include "ui/logpage.h"
#include "ui/petpage.h"
#include "ui/rollupmenu.h"
#include "ui/routinepage.h"
#include "ui/schedulepage.h"
#include "ui/settingspage.h"
#include "ui/statisticsview.h"
#include "ui/statusbar.h"
#include "ui/tabcontrol.h"
#include "ui/templepage.h"
#include "ui/theme.h"
#include "ui/windowsizes.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QTabBar>

#include <array>
#include <utility>

namespace tavrel {

MainWindow::MainWindow(Navigation& navigation, GoalsView& goals, QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QString::fromUtf8(kWindowTitle));
    setFixedSize(clientSize(kMainWindowSize));

    m_jlscd1 = menu(this, "jlscd1", {-6, 0, 88, 358});
    label(this, "标签3", {82, 0, 8, 357})->setAutoFillBackground(true);
    QGroupBox* 分组框1 = group(this, "分组框1", {86, -6, 794, 382});
    m_高级选择夹1 = make<TabControl>(分组框1, "高级选择夹1", {-3, 3, 803, 371});
    m_高级选择夹1->tabBar()->setFont(songTi(12));
    // The place in this table is the tab's index, and the numbers used with pages and clearedPage
    // depend on it: 一键 is 7 and 日志 is 11. A name inserted in the middle shifts all the later ones.
    static constexpr std::array<const char*, kPageCount> kPageNames{
        "首页", "人物信息", "宠物信息", "刷学分", "单刷", "代刷", "竞技场", "一键", "每周", "定时", "设置", "日志"};
    std::array<QWidget*, kPageCount> pages{};
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // Made without a parent, because addTab moves the page into the tab control, which owns it
        // from then on.
        pages[i] = new QWidget;
        m_高级选择夹1->addTab(pages[i], QString::fromUtf8(kPageNames[i]));
    }
    m_高级选择夹1->setCurrentIndex(0);
    m_标签4 = label(this, "标签4", {82, 342, 800, 16});
    m_标签4->setAutoFillBackground(true);
    m_状态条1 = make<StatusBar>(this, "状态条1", {0, 355, 879, 20});
    // Part 0 keeps this text; showStatus and showDuration write to parts 1 and 2.
    m_状态条1->setPartText(0, QStringLiteral("Tavrel："));

    m_homePage = std::make_unique<HomePage>(pages[0]);
    m_characterPage = std::make_unique<CharacterPage>(pages[1]);
    m_petPage = std::make_unique<PetPage>(pages[2]);
    m_farmPage = std::make_unique<FarmPage>(pages[3]);
    m_battlePage = std::make_unique<BattlePage>(pages[4]);
    m_templePage = std::make_unique<TemplePage>(pages[5]);
    // Placeholder texts. clearedPage finds those on pages 7 and 8 by their object names, so the
    // names here must match the ones passed in bindRoutine and bindSchedule.
    label(pages[6], "标签11", {24, 16, 88, 24}, "尽情期待……");
    label(pages[7], "标签12", {32, 16, 88, 24}, "尽情期待……");
    label(pages[8], "标签13", {24, 16, 88, 24}, "尽情期待……");
    // This page is itself a widget, so its parent deletes it and no member has to keep it.
    new GoalsPage(goals, pages[9]);
    m_settingsPage = std::make_unique<SettingsPage>(pages[10]);
    m_logPage = std::make_unique<LogPage>(pages[11]);
    // The status bar was made before the pages; keep it above them as designed.
    m_状态条1->raise();
    bindNavigation(navigation);
}

// The signal goes out while the page objects and child widgets still exist, as they are destroyed
// only after this body. Directly connected receivers can still reach them.
MainWindow::~MainWindow()
{
    emit destroying();
}

void MainWindow::layoutStep()
{
    m_高级选择夹1->setHeadersHidden(true);
    // The strip covers y 342 to 358 and the status bar starts at 355. The constructor raised the
    // bar, so from this call on the strip lies over the bar's top three pixel rows.
    m_标签4->raise();
    m_homePage->placeMapPanel();
}

void MainWindow::bindNavigation(Navigation& navigation)
{
    bindMenu(navigation.menu(), m_jlscd1);
    // Only the menu widget is disabled; a change of currentPage() still switches the page.
    bindValue(navigation.menuEnabled(), static_cast<QWidget*>(m_jlscd1), renderEnabled);
    bindValue(navigation.currentPage(), m_高级选择夹1, [](TabControl* tabs, int index) {
        // An index without a tab, such as -1 or one equal to count(), leaves the present page on
        // view.
        if (index >= 0 && index < tabs->count()) {
            tabs->setCurrentIndex(index);
        }
    });
}

// The callbacks are taken by value and moved on, so the page ends up with them and this window
// keeps none.
void MainWindow::bindPets(PetRoster& roster, std::function<void()> makeFirst, std::function<void()> store)
{
    m_petPage->bindPets(roster, std::move(makeFirst), std::move(store));
}

void MainWindow::bindFarming(CreditFarming& farming)
{
    m_farmPage->bindFarming(farming);
}

void MainWindow::bindBattleChoices(BattleChoices& choices)
{
    m_battlePage->bindChoices(choices);
}

void MainWindow::bindTempleChoice(MenuState& temples)
{
    m_templePage->bindChoice(temples);
}

void MainWindow::bindBattleJob(Job& job, std::function<void()> clicked)
{
    m_battlePage->bindJob(job, std::move(clicked));
}

void MainWindow::bindFarmingJob(Job& job, std::function<void()> clicked)
{
    m_farmPage->bindJob(job, std::move(clicked));
}

void MainWindow::bindTempleJob(Job& job, std::function<void()> clicked)
{
    m_templePage->bindJob(job, std::move(clicked));
}

// One character feeds two pages: its details go to the character page, and the battle page gets it
// through bindVip.
void MainWindow::bindCharacter(const Character& character)
{
    m_characterPage->bindCharacter(character);
    m_battlePage->bindVip(character);
}

void MainWindow::bindSettings(Settings& settings)
{
    // The click leaves as a signal of this window, so whoever handles it needs no access to the
    // settings page.
    m_settingsPage->bindSettings(settings, [this](bool checked) { emit showScenePlayersClicked(checked); });
}

void MainWindow::bindMapPosition(const MapPosition& position)
{
    m_homePage->bindMapPosition(position);
}

void MainWindow::bindChat(std::function<bool(const std::string& text)> say)
{
    m_homePage->bindChat(std::move(say));
}

void MainWindow::bindSceneClicks(std::function<void(int x, int y)> clicked)
{
    m_homePage->bindSceneClicks(std::move(clicked));
}

void MainWindow::bindReconnect(const Value<bool>& offered, std::function<void()> clicked)
{
    m_homePage->bindReconnect(offered, std::move(clicked));
}

void MainWindow::bindMapPanel(Travel& travel)
{
    m_homePage->bindMapPanel(travel);
}

void MainWindow::bindScene(const Scene& scene)
{
    m_battlePage->bindScene(scene);
}

void MainWindow::bindNotifications(bool on, std::function<void(bool on)> clicked)
{
    m_settingsPage->bindNotifications(on, std::move(clicked));
}

void MainWindow::bindSignInAtStart(bool on, std::function<void(bool on)> clicked)
{
    m_settingsPage->bindSignInAtStart(on, std::move(clicked));
}

void MainWindow::bindMinimizeToTray(bool on, std::function<void(bool on)> clicked)
{
    m_settingsPage->bindMinimizeToTray(on, std::move(clicked));
}

void MainWindow::bindNotificationChannels(std::function<NotificationSettings()> current,
                                          std::function<void(const NotificationSettings&)> save, NotificationTest test)
{
    m_settingsPage->bindNotificationChannels(std::move(current), std::move(save), std::move(test));
}

void MainWindow::bindAccountsOverview(std::function<void()> clicked)
{
    m_settingsPage->bindAccountsOverview(std::move(clicked));
}

void MainWindow::bindLogFolder(std::function<void()> clicked)
{
    m_logPage->bindLogFolder(std::move(clicked));
}

// Removes the placeholder from a tab's page and returns the page as parent for the real content.
// index must be that of an existing tab, as the page is used without a check. On a second call no
// label is found and deleting null does nothing, but the caller would then put a second widget on
// top of the first.
QWidget* MainWindow::clearedPage(int index, const char* placeholder)
{
    QWidget* page = m_高级选择夹1->widget(index);
    // Searching direct children only leaves alone a label of the same name deeper in the page's
    // content.
    delete page->findChild<QLabel*>(QString::fromUtf8(placeholder), Qt::FindDirectChildrenOnly);
    return page;
}

void MainWindow::bindRoutine(RoutineView& view)
{
    // Shown at once: the page may be on view already.
    (new RoutinePage(view, clearedPage(7, "标签12")))->show();
}

// Qt keeps a child hidden if it is added to a parent already on view, hence the show(). The tab's
// page owns the new widget, so no pointer is kept.
void MainWindow::bindSchedule(ScheduleView& view)
{
    (new SchedulePage(view, clearedPage(8, "标签13")))->show();
}

void MainWindow::showStatus(const QString& text)
{
    m_状态条1->setPartText(1, text);
}

void MainWindow::showDuration(const QString& text)
{
    m_状态条1->setPartText(2, text);
}

void MainWindow::clearScene()
{
    m_homePage->clearScene();
}

void MainWindow::appendToScene(const QString& text)
{
    m_homePage->appendToScene(text);
}

void MainWindow::appendToRunLog(const QString& text)
{
    m_logPage->appendToRunLog(text);
}

// Ownership goes through to the log page, which deletes an earlier view and uses the new one
// straight away, so view must not be null.
void MainWindow::setStatisticsView(std::unique_ptr<StatisticsView> view)
{
    m_logPage->setStatisticsView(std::move(view));
}

// The signal is emitted while the close is still under way, so a directly connected receiver runs
// before the window is hidden.
void MainWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    emit closeRequested();
}

} // namespace tavrel
