#pragma once

#include "ui/notificationdialog.h"
#include "ui/runningtext.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QLabel;

namespace tavrel {

struct BattleChoices;
struct GoalsView;
struct RoutineView;
struct ScheduleView;
class Character;
class CreditFarming;
class Job;
class MenuState;
class Navigation;
class PetRoster;
class Settings;
class MapPosition;
class Scene;
class Travel;
template <class T> class Value;
class BattlePage;
class CharacterPage;
class FarmPage;
class HomePage;
class LogPage;
class PetPage;
class RollUpMenu;
class SettingsPage;
class StatisticsView;
class StatusBar;
class TabControl;
class TemplePage;

// Everything after sign-in: the navigation menu, twelve pages behind it, the status bar. Each page
// builds and binds its own controls, every one named by its object name. The window renders the
// state of the owners it is bound to and hands the player's input to them; it holds no logic of its
// own. Nothing outside reaches its controls: what the program shows and hears goes through the
// calls below.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageCount = 12;
    // The run log and the scene box keep this many of their newest lines.
    static constexpr int kKeptLines = kKeptTextLines;

    // jlscd1 picks the pages of `navigation`; page 9 shows `goals`.
    MainWindow(Navigation& navigation, GoalsView& goals, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The long jobs' start buttons (按钮3 battles, 按钮4 farming, 按钮7 temple runs) show their job's
    // state and hand the player's click on; the battle options are open only while battles are Idle.
    void bindBattleJob(Job& job, std::function<void()> clicked);
    void bindFarmingJob(Job& job, std::function<void()> clicked);
    void bindTempleJob(Job& job, std::function<void()> clicked);
    // The battle options of page 4 (组件_列表_野怪 picks a place; bindScene names its monster).
    void bindBattleChoices(BattleChoices& choices);
    // 组件_高速_代刷 on page 5.
    void bindTempleChoice(MenuState& temples);
    // Page 3: 组件_列表_学分, the totals of the awards (empty before the first) and 进度条1 with the
    // seconds of the current game.
    void bindFarming(CreditFarming& farming);
    // Page 2: the strip of six pets (图片框2 … 图片框7, framed as the roster says, a press selects
    // the slot) and the selected pet's details; 按钮5 "首选" (open unless slot 1 is selected) hands
    // its click to `makeFirst`, 按钮6 "入库" to `store`.
    void bindPets(PetRoster& roster, std::function<void()> makeFirst, std::function<void()> store);
    // 选择框2 shows whether the scene's players are shown, and the player's click changes it.
    void bindSettings(Settings& settings);
    // Page 1 from the character (empty before the first reply); 分组框_4 shown unless the player
    // is a VIP, who picks no healing mode.
    void bindCharacter(const Character& character);
    // 标签1 shows the current map's name once the server has told it.
    void bindMapPosition(const MapPosition& position);
    // 按钮2 or Enter in 编辑框1 hands the line to `say`; the box is emptied when it was said.
    void bindChat(std::function<bool(const std::string& text)> say);
    // A left button down in 编辑框4 hands on its offset in pixels from the box's top-left corner.
    void bindSceneClicks(std::function<void(int x, int y)> clicked);
    // 立即重连 shows while `offered`, and the player's click goes to `clicked`.
    void bindReconnect(const Value<bool>& offered, std::function<void()> clicked);
    // The map panel: 分组框4 shows while it is open, 按钮1 opens and closes it ("打开地图"/"关闭地图"),
    // jlscd2/jlscd3 are its region columns and jlscd4 the maps of the region picked.
    void bindMapPanel(Travel& travel);
    // 组件_列表_野怪 lists the scene's wild monsters, one entry a place (after bindBattleChoices, which
    // gives the menu its places).
    void bindScene(const Scene& scene);
    // The program's own desktop settings on page 10: 桌面通知 and 最小化到托盘 start as `on`, and each
    // click of the player hands the box's new state to `clicked`.
    void bindNotifications(bool on, std::function<void(bool on)> clicked);
    void bindMinimizeToTray(bool on, std::function<void(bool on)> clicked);
    void bindSignInAtStart(bool on, std::function<void(bool on)> clicked);
    // 通知… on page 10 (hidden until this call) opens the notification settings with `current()`;
    // 确定 hands them to `save`, and each 测试 goes to `test`.
    void bindNotificationChannels(std::function<NotificationSettings()> current,
                                  std::function<void(const NotificationSettings&)> save, NotificationTest test);
    // 账号总览 on page 10 hands the player's click to `clicked`.
    void bindAccountsOverview(std::function<void()> clicked);
    // 日志文件夹 on page 11 hands the player's click to `clicked`.
    void bindLogFolder(std::function<void()> clicked);
    // Page 7 "一键操作" shows `view` (the routine, its run and the step editor) in the place of 标签12,
    // and page 8 "每周任务" shows `view` (the weekly start times) in the place of 标签13; the
    // player's input goes out as the views' events. Each once; the views outlive the window.
    void bindRoutine(RoutineView& view);
    void bindSchedule(ScheduleView& view);

    // 状态条1: the status in its middle part, the duration in its right part.
    void showStatus(const QString& text);
    void showDuration(const QString& text);
    // The scene box 编辑框4 and the run log 编辑框3: a text goes after the last character, where the
    // box shows it, whatever the player's caret or selection.
    void clearScene();
    void appendToScene(const QString& text);
    void appendToRunLog(const QString& text);

    // Puts the statistics of the run history on page 11, in the place of 编辑框3 while 统计 is on,
    // and shows the switch between them. The window owns the view from now on.
    void setStatisticsView(std::unique_ptr<StatisticsView> view);

    // Part of the window's creation: hides the page headers (pages change only through jlscd1),
    // brings 标签4 to the top and moves the map panel to its place.
    void layoutStep();

signals:
    // The player closes the window.
    void closeRequested();
    // The window is being destroyed.
    void destroying();
    // The player clicked 选择框2 (after bindSettings); the argument is its new state.
    void showScenePlayersClicked(bool checked);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void bindNavigation(Navigation& navigation);
    // The page at `index` without its placeholder label `placeholder`.
    QWidget* clearedPage(int index, const char* placeholder);

    // The frame around the pages.
    RollUpMenu* m_jlscd1;
    TabControl* m_高级选择夹1;
    QLabel* m_标签4;
    StatusBar* m_状态条1;
    // The pages with controls of their own; 6 holds a label, 7 and 8 one until their views are
    // bound, 9 is the GoalsPage.
    std::unique_ptr<HomePage> m_homePage;
    std::unique_ptr<CharacterPage> m_characterPage;
    std::unique_ptr<PetPage> m_petPage;
    std::unique_ptr<FarmPage> m_farmPage;
    std::unique_ptr<BattlePage> m_battlePage;
    std::unique_ptr<TemplePage> m_templePage;
    std::unique_ptr<SettingsPage> m_settingsPage;
    std::unique_ptr<LogPage> m_logPage;
};

} // namespace tavrel
