// The windows render every piece of view state and raise the player's input as view events.
#include "automation/travel.h"
#include "core/gbk.h"
#include "core/programstate.h"
#include "core/settings.h"
#include "protocol/character.h"
#include "protocol/mapposition.h"
#include "protocol/scene.h"
#include "support/fakejob.h"
#include "support/fakeoutput.h"
#include "support/recordinglink.h"
#include "support/virtualclock.h"
#include "ui/animationbox.h"
#include "ui/browser/loginwindow.h"
#include "ui/mainwindow.h"
#include "ui/picturebox.h"
#include "ui/rollupmenu.h"
#include "ui/tabcontrol.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace tavrel {
namespace {

// One colour, encoded as the game serves it ("PNG" or "JPEG").
std::string encodedOf(QSize size, QColor color, const char* format)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

class Binding : public ::testing::Test {
protected:
    Binding() { window.bindCharacter(character); }

    ViewState view;
    Character character;
    MainWindow window{view};
};

TEST_F(Binding, TheCurrentMapShowsOnceTheServerHasToldIt)
{
    MapPosition position;
    window.bindMapPosition(position);
    EXPECT_EQ(window.标签1->text(), QStringLiteral("正在进入到游戏..."));
    position.moveTo(72, gbk("竞技场大厅"));
    EXPECT_EQ(window.标签1->text(), QStringLiteral("竞技场大厅"));
    position.moveTo(99, {}); // a map the name tables do not know
    EXPECT_EQ(window.标签1->text(), QString());
}

TEST_F(Binding, TheMapPanelFollowsTravelAndItsButtonTogglesIt)
{
    Session session;
    NameTables names;
    MapPosition position;
    Scene scene;
    test::VirtualClock clock;
    test::RecordingLink link;
    PacketSender sender{session, link};
    test::FakeOutput output;
    Travel travel(names, position, scene, clock, sender, output);
    window.bindMapPanel(travel);
    EXPECT_TRUE(window.分组框4->isHidden());
    EXPECT_EQ(window.按钮1->text(), QStringLiteral("打开地图"));
    window.按钮1->click();
    EXPECT_TRUE(travel.isMapPanelOpen());
    EXPECT_FALSE(window.分组框4->isHidden());
    EXPECT_EQ(window.按钮1->text(), QStringLiteral("关闭地图"));
    window.按钮1->click();
    EXPECT_TRUE(window.分组框4->isHidden());
    EXPECT_EQ(window.按钮1->text(), QStringLiteral("打开地图"));

    // The region columns and the map list are the travel's menus.
    travel.regionColumn(1).setEntry(2, gbk("远古之地"));
    EXPECT_EQ(window.jlscd3->entryText(2), QStringLiteral("远古之地"));
    travel.mapList().setEntry(0, gbk("序号：72 | 地图：竞技场大厅"));
    EXPECT_EQ(window.jlscd4->entryText(0), QStringLiteral("序号：72 | 地图：竞技场大厅"));
    QSignalSpy picked(&travel.regionColumn(0), &MenuState::picked);
    emit window.jlscd2->entryPicked(3);
    EXPECT_EQ(picked.size(), 1);
}

TEST_F(Binding, TheMonsterMenuListsTheFirstFivePlacesOfTheScene)
{
    Scene scene;
    window.bindScene(scene);
    std::array<WildMonster, Scene::kMonsterPlaces> places;
    for (std::size_t i = 0; i < places.size(); ++i) {
        places[i] = {static_cast<std::uint16_t>(7 + i), i == 1 ? gbk("草叶兽") : std::string()};
    }
    places[0].name = gbk("小火龙");
    scene.reportWildMonsters(places, 2);
    const auto* menu = window.组件_列表_野怪;
    EXPECT_EQ(menu->entryText(0), QStringLiteral("序号：7 | 宠物：小火龙"));
    EXPECT_EQ(menu->entryText(1), QStringLiteral("序号：8 | 宠物：草叶兽"));
    EXPECT_EQ(menu->entryText(2), QString());
    scene.reportWildMonsters(places, places.size()); // places past the menu's five are not shown
    EXPECT_EQ(menu->count(), 5);
    EXPECT_EQ(menu->entryText(4), QStringLiteral("序号：11 | 宠物："));
    scene.clearWildMonsters();
    EXPECT_EQ(menu->entryText(0), QString());
}

TEST_F(Binding, TextValuesRenderInTheirControls)
{
    struct Case {
        Value<std::string>& value;
        QLabel* label;
    };
    const std::vector<Case> cases{
        {view.宠物_宠物名称, window.宠物_宠物名称},
        {view.宠物_宠物性别, window.宠物_宠物性别},
        {view.宠物_序号, window.宠物_序号},
        {view.宠物_等级, window.宠物_等级},
        {view.宠物_经验, window.宠物_经验},
        {view.宠物_技能_名称[0], window.宠物_技能_名称1},
        {view.宠物_技能_名称[3], window.宠物_技能_名称4},
        {view.宠物_技能_PP[0], window.宠物_技能_PP1},
        {view.宠物_技能_PP[3], window.宠物_技能_PP4},
        {view.宠物昵称[0], window.宠物昵称_1},
        {view.宠物昵称[5], window.宠物昵称_6},
        {view.宠物等级[0], window.宠物等级_1},
        {view.宠物等级[5], window.宠物等级_6},
        {view.累计_奇林贝, window.累计_奇林贝},
        {view.累计_学分, window.累计_学分},
        {view.累计_体能, window.累计_体能},
        {view.累计_智慧, window.累计_智慧},
        {view.累计_魅力, window.累计_魅力},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label->objectName().toStdString());
        c.value.set(gbk("值<b>甲</b>"));
        // Server texts are shown as they are, never as markup.
        EXPECT_EQ(c.label->text(), QStringLiteral("值<b>甲</b>"));
        EXPECT_EQ(c.label->textFormat(), Qt::PlainText);
    }
}

TEST_F(Binding, PageOneShowsTheCharacter)
{
    const std::vector<QLabel*> labels{window.标签_人物_名称, window.标签_人物_号码,  window.标签_人物_等级,
                                      window.标签_人物_学分, window.标签_人物_体能,  window.标签_人物_智慧,
                                      window.标签_人物_魅力, window.标签_人物_奇林贝};
    for (QLabel* label : labels) {
        EXPECT_EQ(label->text(), QString()) << label->objectName().toStdString(); // before the first reply
    }
    EXPECT_EQ(window.标签_人物_姓名->text(), QString());

    CharacterDetails details;
    details.account = 123456;
    details.name = gbk("值<b>甲</b>");
    details.level = 42;
    details.credits = {1111, 2222};
    details.stamina = 300;
    details.wisdom = 70000;
    details.charm = 5;
    details.coins = 9999999;
    character.setDetails(details);
    const std::vector<QString> texts{
        QStringLiteral("值<b>甲</b>"), "123456", "42", "1111/2222", "300", "70000", "5", "9999999"};
    for (std::size_t i = 0; i < labels.size(); ++i) {
        SCOPED_TRACE(labels[i]->objectName().toStdString());
        EXPECT_EQ(labels[i]->text(), texts[i]);
        EXPECT_EQ(labels[i]->textFormat(), Qt::PlainText); // server texts never as markup
    }
    EXPECT_EQ(window.标签_人物_姓名->text(), QStringLiteral("值<b>甲</b>"));

    // The player's edit of the name line stays until the name itself changes.
    window.标签_人物_姓名->setText(QStringLiteral("小红"));
    details.coins = 10;
    character.setDetails(details);
    EXPECT_EQ(window.标签_人物_奇林贝->text(), QStringLiteral("10"));
    EXPECT_EQ(window.标签_人物_姓名->text(), QStringLiteral("小红"));
    details.name = gbk("小明");
    character.setDetails(details);
    EXPECT_EQ(window.标签_人物_姓名->text(), QStringLiteral("小明"));
}

TEST_F(Binding, VisibilityAndEnabledFlags)
{
    view.按钮5Enabled.set(true);
    EXPECT_TRUE(window.按钮5->isEnabled());

    // A VIP picks no healing mode; a later refusal shows the choice again.
    EXPECT_FALSE(window.分组框_4->isHidden());
    character.setVip(true);
    EXPECT_TRUE(window.分组框_4->isHidden());
    EXPECT_FALSE(window.分组框_3->isHidden());
    character.setVip(false);
    EXPECT_FALSE(window.分组框_4->isHidden());

    view.jlscd1Enabled.set(false);
    EXPECT_FALSE(window.jlscd1->isEnabled());

    // 立即重连 on 首页 shows only while the connection is lost.
    EXPECT_TRUE(window.reconnectButton->isHidden());
    EXPECT_EQ(window.reconnectButton->parentWidget(), window.page(0));
    EXPECT_EQ(window.reconnectButton->text(), QStringLiteral("立即重连"));
    Value<bool> offered{false};
    int reconnects = 0;
    window.bindReconnect(offered, [&] { ++reconnects; });
    EXPECT_TRUE(window.reconnectButton->isHidden());
    offered.set(true);
    EXPECT_FALSE(window.reconnectButton->isHidden());
    window.reconnectButton->click();
    EXPECT_EQ(reconnects, 1);
}

TEST_F(Binding, JobStatesShowAsCaptionAndEnabledAndClicksReachTheJob)
{
    test::FakeJob battle;
    test::FakeJob farming;
    test::FakeJob temple;
    int clicks = 0;
    const auto count = [&clicks] { ++clicks; };
    for (QPushButton* button : {window.按钮3, window.按钮4, window.按钮7}) {
        EXPECT_EQ(button->text(), QStringLiteral("开   始")); // before any job is bound
    }
    battle.set(JobState::Running); // a job already running when the window is made
    window.bindBattleJob(battle, count);
    window.bindFarmingJob(farming, count);
    window.bindTempleJob(temple, count);
    EXPECT_EQ(window.按钮3->text(), QStringLiteral("停   止"));
    battle.set(JobState::Idle);

    for (auto [job, button] : std::vector<std::pair<test::FakeJob*, QPushButton*>>{
             {&battle, window.按钮3}, {&farming, window.按钮4}, {&temple, window.按钮7}}) {
        SCOPED_TRACE(button->objectName().toStdString());
        job->set(JobState::Running);
        EXPECT_EQ(button->text(), QStringLiteral("停   止"));
        EXPECT_TRUE(button->isEnabled());
        job->set(JobState::Stopping);
        EXPECT_EQ(button->text(), QStringLiteral("开   始"));
        EXPECT_FALSE(button->isEnabled());
        job->set(JobState::Idle);
        EXPECT_EQ(button->text(), QStringLiteral("开   始"));
        EXPECT_TRUE(button->isEnabled());
        clicks = 0;
        button->click();
        EXPECT_EQ(clicks, 1);
    }

    // The battle options are open only while battles are Idle.
    for (const JobState state : {JobState::Running, JobState::Stopping, JobState::Idle}) {
        battle.set(state);
        for (auto* box : {window.分组框_1, window.分组框_2, window.分组框_3, window.分组框_4}) {
            EXPECT_EQ(box->isEnabled(), state == JobState::Idle) << box->objectName().toStdString();
        }
    }
}

TEST_F(Binding, ProgressCaptionPageAndCheckBox)
{
    view.进度条1Maximum.set(30);
    view.进度条1Position.set(12);
    EXPECT_EQ(window.进度条1->maximum(), 30);
    EXPECT_EQ(window.进度条1->value(), 12);
    view.进度条1Position.set(31); // past the end: a full bar, not the old position
    EXPECT_EQ(window.进度条1->value(), 30);
    view.进度条1Maximum.set(60);
    EXPECT_EQ(window.进度条1->value(), 31);

    view.currentPage.set(5);
    EXPECT_EQ(window.高级选择夹1->currentIndex(), 5);
}

TEST_F(Binding, PicturesLayersAndBorders)
{
    view.图片框.set(encodedOf({160, 160}, Qt::green, "JPEG"));
    EXPECT_EQ(window.图片框->image().size(), QSize(160, 160));
    view.slotPicture[2].set(encodedOf({88, 88}, Qt::red, "JPEG"));
    EXPECT_EQ(window.图片框4->image().size(), QSize(88, 88));
    view.slotPicture[2].set("");
    EXPECT_TRUE(window.图片框4->image().isNull());

    view.slotBorder[0].set(kBorderFramed);
    EXPECT_EQ(window.图片框2->borderStyle(), kBorderFramed);
    EXPECT_EQ(window.图片框3->borderStyle(), kBorderSingle);

    // The layers are decoded aside and shown together.
    character.setAvatarLayers({encodedOf({260, 270}, Qt::white, "PNG"), encodedOf({100, 100}, Qt::black, "PNG")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.组件_动画框->objectCount() == 2; }, 5000));
    EXPECT_EQ(window.组件_动画框->object(1).size(), QSize(100, 100));
    character.setAvatarLayers({});
    EXPECT_EQ(window.组件_动画框->objectCount(), 0);
}

TEST_F(Binding, MenusFollowTheirStateAndPicksGoBackToIt)
{
    struct Case {
        MenuState& state;
        RollUpMenu* menu;
    };
    const std::vector<Case> cases{
        {view.组件_列表_学分, window.组件_列表_学分}, {view.组件_列表_野怪, window.组件_列表_野怪},
        {view.组件_列表_模式, window.组件_列表_模式}, {view.组件_列表_回血, window.组件_列表_回血},
        {view.组件_列表_技能, window.组件_列表_技能}, {view.组件_高速_代刷, window.组件_高速_代刷},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.menu->objectName().toStdString());
        c.state.setEntry(0, gbk("草原"));
        EXPECT_EQ(c.menu->entryText(0), QStringLiteral("草原"));
        c.state.setSelection(1);
        EXPECT_EQ(c.menu->selection(), 1);

        QSignalSpy picked(&c.state, &MenuState::picked);
        QSignalSpy changed(&c.state, &MenuState::selectionChanged);
        QTest::mouseClick(c.menu->findChildren<QAbstractButton*>()[0], Qt::LeftButton);
        EXPECT_EQ(c.state.selection(), 0);
        ASSERT_EQ(picked.size(), 1);
        EXPECT_EQ(picked[0][0].toInt(), 0);
        EXPECT_EQ(changed.size(), 1);
    }
}

TEST_F(Binding, ClicksRaiseTheirEvents)
{
    auto& events = view.events;
    struct Case {
        QPushButton* button;
        void (ViewEvents::*signal)();
    };
    const std::vector<Case> cases{
        {window.按钮6, &ViewEvents::storeClicked},
    };
    for (const auto& c : cases) {
        QSignalSpy spy(&events, c.signal);
        c.button->click();
        EXPECT_EQ(spy.size(), 1) << c.button->objectName().toStdString();
    }
    view.按钮5Enabled.set(true);
    QSignalSpy makeFirst(&events, &ViewEvents::makeFirstClicked);
    window.按钮5->click();
    EXPECT_EQ(makeFirst.size(), 1);
}

TEST_F(Binding, EnterOrOkSaysTheChatLineAndEmptiesTheBoxOnceSaid)
{
    std::vector<std::string> said;
    bool accept = false;
    window.bindChat([&](const std::string& text) {
        said.push_back(text);
        return accept;
    });
    QTest::keyClicks(window.编辑框1, "hello");
    QTest::keyClick(window.编辑框1, Qt::Key_Return); // refused: the line stays
    EXPECT_EQ(window.编辑框1->text(), QStringLiteral("hello"));
    accept = true;
    QTest::keyClick(window.编辑框1, Qt::Key_Enter);
    EXPECT_EQ(window.编辑框1->text(), QString());
    window.编辑框1->setText(QStringLiteral("你好"));
    window.按钮2->click();
    EXPECT_EQ(said, (std::vector<std::string>{"hello", "hello", gbk("你好")}));
    EXPECT_EQ(window.编辑框1->text(), QString());
}

TEST_F(Binding, SceneClickGivesTheOffsetFromTheBoxCorner)
{
    std::vector<QPoint> clicked;
    window.bindSceneClicks([&](int x, int y) { clicked.emplace_back(x, y); });
    auto* viewport = window.编辑框4->viewport();
    const QPoint inViewport(50, 40);
    QTest::mousePress(viewport, Qt::LeftButton, {}, inViewport);
    QTest::mousePress(viewport, Qt::RightButton, {}, inViewport);
    ASSERT_EQ(clicked.size(), 1);
    const QPoint expected = viewport->mapTo(window.编辑框4, inViewport);
    EXPECT_EQ(clicked[0], expected);
    EXPECT_EQ(expected, inViewport + viewport->geometry().topLeft());
}

TEST_F(Binding, PetPicturesRaiseTheirSlotNumber)
{
    QSignalSpy pressed(&view.events, &ViewEvents::petPicturePressed);
    const auto pictures = window.slotPictures();
    for (int i = 5; i >= 0; --i) {
        QTest::mousePress(pictures[static_cast<size_t>(i)], Qt::LeftButton);
    }
    ASSERT_EQ(pressed.size(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(pressed[i][0].toInt(), 6 - i);
    }
}

TEST_F(Binding, ShowPlayersBoxShowsTheSettingAndAClickChangesIt)
{
    Settings settings;
    settings.setShowScenePlayers(true);
    window.bindSettings(settings);
    EXPECT_TRUE(window.选择框2->isChecked());
    settings.setShowScenePlayers(false);
    EXPECT_FALSE(window.选择框2->isChecked());

    QSignalSpy clicked(&window, &MainWindow::showScenePlayersClicked);
    window.选择框2->click();
    EXPECT_TRUE(settings.showScenePlayers());
    window.选择框2->click();
    EXPECT_FALSE(settings.showScenePlayers());
    ASSERT_EQ(clicked.size(), 2);
    EXPECT_TRUE(clicked[0][0].toBool());
    EXPECT_FALSE(clicked[1][0].toBool());
}

TEST(LoginBinding, VersionLabelsAndBrowserVisibility)
{
    ViewState view;
    LoginWindow window(view);
    view.标签_版本1.set(gbk("当前版本：4.3"));
    view.标签_版本2.set(gbk("最新版本：4.3"));
    EXPECT_EQ(window.标签_版本1->text(), QStringLiteral("当前版本：4.3"));
    EXPECT_EQ(window.标签_版本2->text(), QStringLiteral("最新版本：4.3"));
    view.browserVisible.set(false);
    EXPECT_TRUE(window.互联网浏览器1->isHidden());
}

TEST(BindingLifetime, WindowGoneBeforeStateStopsRendering)
{
    ViewState view;
    MapPosition position;
    {
        MainWindow window(view);
        window.bindMapPosition(position);
    }
    position.moveTo(1, "x"); // must not touch the destroyed window
    view.组件_列表_模式.setEntry(0, "y");
    SUCCEED();
}

} // namespace
} // namespace tavrel
