#pragma once

#include "ui/runningtext.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace tavrel {

struct BattleChoices;
struct GoalsView;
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
class AnimationBox;
class GoalsPage;
class PictureBox;
class RollUpMenu;
class StatisticsView;
class StatusBar;
class TabControl;
class TransparentLabel;

// Everything after sign-in: the navigation menu, twelve pages behind it, the status bar. Every
// control carries its own name as member name and object name. The window renders the state of
// the owners it is bound to and hands the player's input to them; it holds no logic of its own.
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
    // 日志文件夹 on page 11 hands the player's click to `clicked`.
    void bindLogFolder(std::function<void()> clicked);

    // Part 1 (the status) and part 2 (the duration) of 状态条1.
    void showStatus(const QString& text);
    void showDuration(const QString& text);
    // The scene box 编辑框4 and the run log 编辑框3: a text goes after the last character, where the
    // box shows it, whatever the player's caret or selection.
    void clearScene();
    void appendToScene(const QString& text);
    void appendToRunLog(const QString& text);

    // Part of the window's creation: hides the page headers (pages change only through jlscd1),
    // brings 标签4 to the top and moves the map panel to its place.
    void layoutStep();

    QWidget* page(int index) const { return m_pages.at(static_cast<size_t>(index)); }

    // Frame
    RollUpMenu* jlscd1;
    QLabel* 标签3;
    QGroupBox* 分组框1;
    TabControl* 高级选择夹1;
    QLabel* 标签4;
    StatusBar* 状态条1;

    // Page 0
    QGroupBox* 分组框7;
    QPlainTextEdit* 编辑框4;
    QGroupBox* 分组框19;
    QLineEdit* 编辑框1;
    QPushButton* 按钮2;
    QGroupBox* 分组框4;
    RollUpMenu* jlscd2;
    RollUpMenu* jlscd3;
    RollUpMenu* jlscd4;
    QLabel* 标签6;
    QLabel* 标签7;
    QGroupBox* 分组框2;
    QLabel* 标签5;
    QGroupBox* 分组框3;
    QLabel* 标签1;
    QPushButton* 按钮1;
    QPushButton* reconnectButton; // "立即重连", while the connection is lost

    // Page 1
    QGroupBox* 分组框8;
    AnimationBox* 组件_动画框;
    QLabel* 标签_人物_名称;
    QGroupBox* 分组框11;
    QGroupBox* 分组框12;
    QGroupBox* 分组框14;
    QGroupBox* 分组框13;
    QGroupBox* 分组框15;
    QGroupBox* 分组框16;
    QGroupBox* 分组框17;
    QGroupBox* 分组框18;
    QLineEdit* 标签_人物_姓名;
    QLabel* 标签_人物_号码;
    QLabel* 标签_人物_等级;
    QLabel* 标签_人物_学分;
    QLabel* 标签_人物_体能;
    QLabel* 标签_人物_智慧;
    QLabel* 标签_人物_魅力;
    QLabel* 标签_人物_奇林贝;

    // Page 2
    QGroupBox* 分组框21;
    PictureBox* 图片框;
    QPushButton* 按钮5;
    QPushButton* 按钮6;
    QGroupBox* 分组框28;
    QLabel* 宠物_宠物名称;
    QGroupBox* 分组框27;
    QLabel* 宠物_宠物性别;
    QGroupBox* 分组框31;
    QLabel* 宠物_序号;
    QGroupBox* 分组框30;
    QLabel* 宠物_等级;
    QGroupBox* 分组框29;
    QLabel* 宠物_经验;
    QGroupBox* 分组框26;
    QGroupBox* 分组框25;
    QGroupBox* 分组框24;
    QGroupBox* 分组框23;
    QGroupBox* 分组框22;
    QLabel* 宠物_技能_名称1;
    QLabel* 宠物_技能_名称2;
    QLabel* 宠物_技能_名称3;
    QLabel* 宠物_技能_名称4;
    QLabel* 宠物_技能_PP1;
    QLabel* 宠物_技能_PP2;
    QLabel* 宠物_技能_PP3;
    QLabel* 宠物_技能_PP4;
    PictureBox* 图片框2;
    PictureBox* 图片框3;
    PictureBox* 图片框4;
    PictureBox* 图片框5;
    PictureBox* 图片框6;
    PictureBox* 图片框7;
    QLabel* 宠物昵称_1;
    QLabel* 宠物昵称_2;
    QLabel* 宠物昵称_3;
    QLabel* 宠物昵称_4;
    QLabel* 宠物昵称_5;
    QLabel* 宠物昵称_6;
    QLabel* 宠物等级_1;
    QLabel* 宠物等级_2;
    QLabel* 宠物等级_3;
    QLabel* 宠物等级_4;
    QLabel* 宠物等级_5;
    QLabel* 宠物等级_6;

    // Page 3
    QGroupBox* 分组框9;
    RollUpMenu* 组件_列表_学分;
    QGroupBox* 分组框36;
    QLabel* 标签9;
    QLabel* 累计_奇林贝;
    QLabel* 标签8;
    QLabel* 累计_学分;
    QLabel* 标签32;
    QLabel* 累计_体能;
    QLabel* 标签33;
    QLabel* 累计_智慧;
    QLabel* 标签34;
    QLabel* 累计_魅力;
    QPushButton* 按钮4;
    QProgressBar* 进度条1;

    // Page 4
    QGroupBox* 分组框_1;
    RollUpMenu* 组件_列表_野怪;
    QGroupBox* 分组框_2;
    RollUpMenu* 组件_列表_模式;
    QGroupBox* 分组框_4;
    RollUpMenu* 组件_列表_回血;
    QGroupBox* 分组框_3;
    RollUpMenu* 组件_列表_技能;
    QPushButton* 按钮3;

    // Page 5
    QGroupBox* 分组框_5;
    RollUpMenu* 组件_高速_代刷;
    TransparentLabel* 透明标签1;
    QPushButton* 按钮7;

    // Pages 6 to 8
    QLabel* 标签11;
    QLabel* 标签12;
    QLabel* 标签13;

    // Page 9: the stop rules and the estimate
    GoalsPage* goalsPage;

    // Page 10
    QGroupBox* 分组框20;
    QCheckBox* 选择框2;
    QGroupBox* desktopGroup;      // the program's own desktop settings
    QCheckBox* notificationsBox;  // desktop notifications
    QCheckBox* minimizeToTrayBox; // minimizing hides the window to the tray

    // Page 11
    QPlainTextEdit* 编辑框3;
    // A row of small buttons over the bottom right corner of 编辑框3, left of its scroll bar; it
    // grows to the left as buttons join its layout.
    QWidget* logButtonRow;
    QHBoxLayout* logButtonLayout;
    // The switch between the run log (纪录) and the statistics of the run history (统计); shown
    // once there is a statistics view.
    QPushButton* showLogButton;
    QPushButton* showStatisticsButton;
    QPushButton* openLogFolderButton;
    QPointer<StatisticsView> statisticsView;

    // Puts the statistics of the run history on page 11, in the place of 编辑框3 while 统计 is on,
    // and shows the switch between them. The window owns the view from now on.
    void setStatisticsView(std::unique_ptr<StatisticsView> view);

    // The pet strip, slot 1 first.
    std::array<PictureBox*, 6> slotPictures() const;

signals:
    // The player closes the window.
    void closeRequested();
    // The window is being destroyed.
    void destroying();
    // The player clicked 选择框2 (after bindSettings); the argument is its new state.
    void showScenePlayersClicked(bool checked);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildFrame();
    void buildHomePage(QWidget* page);
    void buildCharacterPage(QWidget* page);
    void buildPetPage(QWidget* page);
    void buildFarmPage(QWidget* page);
    void buildBattlePage(QWidget* page);
    void buildTemplePage(QWidget* page);
    void buildPlaceholderPages();
    void buildSettingsPage(QWidget* page);
    void buildLogPage(QWidget* page);
    void placeLogButtonRow();
    void showStatistics(bool on);
    void bindNavigation(Navigation& navigation);
    std::function<void(int x, int y)> m_sceneClicked;
    // The statistics view's tab bar, which the log button row follows.
    QPointer<QObject> m_statisticsTabBar;
    std::array<QWidget*, kPageCount> m_pages{};
};

} // namespace tavrel
