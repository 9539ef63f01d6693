// The windows render the state of the owners they are bound to and hand the player's input to them.
#include "automation/travel.h"
#include "core/gbk.h"
#include "core/goalsview.h"
#include "core/navigation.h"
#include "core/settings.h"
#include "core/signinview.h"
#include "protocol/character.h"
#include "protocol/mapposition.h"
#include "protocol/scene.h"
#include "support/control.h"
#include "support/fakejob.h"
#include "support/fakeoutput.h"
#include "support/pageowners.h"
#include "support/receivers.h"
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
    // The tests look at the size of the decoded picture and not at its pixels, so the colour
    // shifts of JPEG do not matter.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QImage::save writes to a device that is already open for writing; the buffer puts the result
    // into bytes.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

// The window renders navigation, goals and character, which are declared before it and so outlive
// it. A test binds the further owners it needs as locals, and those are gone before the window is;
// BindingLifetime covers the reverse order.
class Binding : public ::testing::Test {
protected:
    Binding() { window.bindCharacter(character); }

    // Passes the caller's place on, so a missing control is reported at the line of the test.
    // Without the argument the failure would point into this helper.
    template <class W> W* control(const char* name, std::source_location where = std::source_location::current())
    {
        return test::control<W>(window, name, where);
    }

    std::vector<bool> menuEnabledDuringVisits;
    // The callback uses window, which is declared further down. That works because it runs on a
    // navigation and not while Navigation is being constructed.
    Navigation navigation{
        [this](int) { menuEnabledDuringVisits.push_back(control<RollUpMenu>("jlscd1")->isEnabled()); }};
    GoalsView goals;
    Character character;
    MainWindow window{navigation, goals};
};

// Six pets, two of them there, as a pet list gives them.
std::array<PetSlot, 6> twoPets()
{
    // Fills the first and the last slot and leaves the four between at their defaults, so a
    // picture or text that lands in the wrong slot is noticed.
    std::array<PetSlot, 6> pets;
    PetSlot& first = pets[0];
    first.species = 7;
    // The markup in the name is there for the plain-text checks: a label that took it as rich text
    // would show a bold character and lose the tags.
    first.name = gbk("值<b>甲</b>");
    first.level = 12;
    first.male = true;
    // Maximum and value differ so that their order is visible: the strip must read 12|30/40 and
    // not 12|40/30.
    first.stripMax = 40;
    first.stripValue = 30;
    first.nextLevelExp = 1000;
    first.expToGo = 250;
    // Skills sit in places 1 and 4 with a gap between, so each name must appear at its own place
    // and not move up.
    first.skills = {PetSkill{0x0102, 25, gbk("火焰喷发")}, PetSkill{}, PetSkill{},
                    PetSkill{0x0103, 3, gbk("烈焰冲锋")}};
    first.icon = encodedOf({88, 88}, Qt::red, "JPEG");
    // Sex, strip values, experience and icon stay at their defaults here, which gives the texts
    // for a pet with little known about it.
    PetSlot& last = pets[5];
    last.species = 300;
    last.name = gbk("水精灵");
    last.level = 9;
    return pets;
}

TEST_F(Binding, TheCurrentMapShowsOnceTheServerHasToldIt)
{
    MapPosition position;
    window.bindMapPosition(position);
    EXPECT_EQ(control<QLabel>("标签1")->text(), QStringLiteral("正在进入到游戏..."));
    position.moveTo(72, gbk("竞技场大厅"));
    EXPECT_EQ(control<QLabel>("标签1")->text(), QStringLiteral("竞技场大厅"));
    position.moveTo(99, {}); // a map the name tables do not know
    // An empty name leaves the label blank. The waiting text belongs to the time before the first
    // map, and must not come back for a map without a name.
    EXPECT_EQ(control<QLabel>("标签1")->text(), QString());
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
    // The fixture's window is not shown, so isVisible would be false for its children whatever
    // their own state. isHidden reads the flag of the control itself.
    EXPECT_TRUE(control<QGroupBox>("分组框4")->isHidden());
    EXPECT_EQ(control<QPushButton>("按钮1")->text(), QStringLiteral("打开地图"));
    control<QPushButton>("按钮1")->click();
    EXPECT_TRUE(travel.isMapPanelOpen());
    EXPECT_FALSE(control<QGroupBox>("分组框4")->isHidden());
    EXPECT_EQ(control<QPushButton>("按钮1")->text(), QStringLiteral("关闭地图"));
    control<QPushButton>("按钮1")->click();
    EXPECT_TRUE(control<QGroupBox>("分组框4")->isHidden());
    EXPECT_EQ(control<QPushButton>("按钮1")->text(), QStringLiteral("打开地图"));

    // The region columns and the map list are the travel's menus.
    travel.regionColumn(1).setEntry(2, gbk("远古之地"));
    // Column 1 is rendered by jlscd3, column 0 by jlscd2 and the map list by jlscd4. Mixing up two
    // of them in bindMapPanel would fail here.
    EXPECT_EQ(control<RollUpMenu>("jlscd3")->entryText(2), QStringLiteral("远古之地"));
    travel.mapList().setEntry(0, gbk("序号：72 | 地图：竞技场大厅"));
    EXPECT_EQ(control<RollUpMenu>("jlscd4")->entryText(0), QStringLiteral("序号：72 | 地图：竞技场大厅"));
    QSignalSpy picked(&travel.regionColumn(0), &MenuState::picked);
    // Goes the other way: a pick made in the menu has to arrive once at the state of column 0.
    emit control<RollUpMenu>("jlscd2")->entryPicked(3);
    EXPECT_EQ(picked.size(), 1);
}

TEST_F(Binding, TheMonsterMenuListsTheFirstFivePlacesOfTheScene)
{
    Scene scene;
    BattleChoices choices; // the menu's five places
    window.bindBattleChoices(choices);
    window.bindScene(scene);
    std::array<WildMonster, Scene::kMonsterPlaces> places;
    // Every place gets a number, 7 for the first and 11 for the fifth, but only the first two get
    // a name. Places past the reported count thus hold data that must not show.
    for (std::size_t i = 0; i < places.size(); ++i) {
        places[i] = {static_cast<std::uint16_t>(7 + i), i == 1 ? gbk("草叶兽") : std::string()};
    }
    places[0].name = gbk("小火龙");
    scene.reportWildMonsters(places, 2);
    const auto* menu = control<RollUpMenu>("组件_列表_野怪");
    EXPECT_EQ(menu->entryText(0), QStringLiteral("序号：7 | 宠物：小火龙"));
    EXPECT_EQ(menu->entryText(1), QStringLiteral("序号：8 | 宠物：草叶兽"));
    // The third place carries number 9, yet its entry stays empty because only two places were
    // reported.
    EXPECT_EQ(menu->entryText(2), QString());
    scene.reportWildMonsters(places, places.size()); // places past the menu's five are not shown
    EXPECT_EQ(menu->count(), 5);
    // 7 + 4 gives 11. A reported place without a name is still listed, with nothing after the
    // colon.
    EXPECT_EQ(menu->entryText(4), QStringLiteral("序号：11 | 宠物："));
    scene.clearWildMonsters();
    EXPECT_EQ(menu->entryText(0), QString());
}

TEST_F(Binding, PageTwoShowsTheStripAndTheSelectedPet)
{
    test::PageOwners owners;
    PetRoster& roster = owners.roster;
    owners.bindTo(window);
    // The order here is the order of the expected texts below; the two lists are compared by
    // index, so a new label needs its text at the same place.
    const std::vector<QLabel*> details{
        control<QLabel>("宠物_宠物名称"), control<QLabel>("宠物_宠物性别"),   control<QLabel>("宠物_序号"),
        control<QLabel>("宠物_等级"),     control<QLabel>("宠物_经验"),       control<QLabel>("宠物_技能_名称1"),
        control<QLabel>("宠物_技能_PP1"), control<QLabel>("宠物_技能_名称4"), control<QLabel>("宠物_技能_PP4")};
    for (QLabel* label : details) {
        EXPECT_EQ(label->text(), QString()) << label->objectName().toStdString(); // before the first list
    }
    EXPECT_FALSE(control<QPushButton>("按钮5")->isEnabled());

    std::array<PetSlot, 6> pets = twoPets();
    roster.publish(pets, true);
    // Slots count from 1 while the array counts from 0: select(1) is pets[0], and slot 6 is
    // pets[5].
    roster.select(1);
    const std::vector<QString> texts{QStringLiteral("值<b>甲</b>"),
                                     QStringLiteral("♂公♂"),
                                     "007",
                                     "12",
                                     "250/1000",
                                     QStringLiteral("火焰喷发"),
                                     "25",
                                     QStringLiteral("烈焰冲锋"),
                                     "3"};
    for (std::size_t i = 0; i < details.size(); ++i) {
        SCOPED_TRACE(details[i]->objectName().toStdString());
        EXPECT_EQ(details[i]->text(), texts[i]);
        EXPECT_EQ(details[i]->textFormat(), Qt::PlainText); // server texts never as markup
    }
    EXPECT_EQ(control<QLabel>("宠物昵称_1")->text(), QStringLiteral("值<b>甲</b>"));
    EXPECT_EQ(control<QLabel>("宠物昵称_1")->textFormat(), Qt::PlainText);
    EXPECT_EQ(control<QLabel>("宠物等级_1")->text(), QStringLiteral("12|30/40"));
    EXPECT_EQ(control<QLabel>("宠物昵称_6")->text(), QStringLiteral("水精灵"));
    EXPECT_EQ(control<QLabel>("宠物等级_6")->text(), QStringLiteral("9|0/0"));
    // 图片框2 to 图片框7 are the pictures of slots 1 to 6, and 图片框 is the large one of the selected pet.
    // Slot 1 is selected, so both show its picture.
    EXPECT_EQ(control<PictureBox>("图片框2")->image().size(), QSize(88, 88));
    EXPECT_EQ(control<PictureBox>("图片框")->image().size(), QSize(88, 88));
    EXPECT_TRUE(control<PictureBox>("图片框7")->image().isNull());
    EXPECT_EQ(control<PictureBox>("图片框2")->borderStyle(), kBorderFramed);
    EXPECT_EQ(control<PictureBox>("图片框3")->borderStyle(), kBorderSingle);
    EXPECT_FALSE(control<QPushButton>("按钮5")->isEnabled()); // slot 1 is first already

    // A press on a picture selects its slot.
    QTest::mousePress(control<PictureBox>("图片框7"), Qt::LeftButton);
    EXPECT_EQ(roster.selectedSlot(), 6);
    EXPECT_EQ(control<QLabel>("宠物_宠物名称")->text(), QStringLiteral("水精灵"));
    EXPECT_EQ(control<QLabel>("宠物_宠物性别")->text(), QStringLiteral("♀母♀"));
    // Without experience values only the slash remains, whereas the strip writes its zeros out as
    // 0/0.
    EXPECT_EQ(control<QLabel>("宠物_经验")->text(), QStringLiteral("/"));
    // Slot 6 has no picture yet, so the large one must be emptied and not keep that of slot 1.
    EXPECT_TRUE(control<PictureBox>("图片框")->image().isNull());
    EXPECT_EQ(control<PictureBox>("图片框7")->borderStyle(), kBorderFramed);
    EXPECT_EQ(control<PictureBox>("图片框2")->borderStyle(), kBorderSingle);
    EXPECT_TRUE(control<QPushButton>("按钮5")->isEnabled());

    // A picture that arrives later reaches its slot and the details of the selected pet.
    roster.setIcon(6, encodedOf({40, 40}, Qt::blue, "JPEG"));
    EXPECT_EQ(control<PictureBox>("图片框7")->image().size(), QSize(40, 40));
    EXPECT_EQ(control<PictureBox>("图片框")->image().size(), QSize(40, 40));
    // Empty bytes take a picture away. Slot 6 is selected at this point, so this also reaches a
    // slot that is not.
    roster.setIcon(1, "");
    EXPECT_TRUE(control<PictureBox>("图片框2")->image().isNull());

    // 首选 frames slot 1 at once, beside the selected slot; 入库 acts on the selected slot.
    control<QPushButton>("按钮5")->click();
    EXPECT_EQ(control<PictureBox>("图片框2")->borderStyle(), kBorderFramed);
    EXPECT_EQ(control<PictureBox>("图片框7")->borderStyle(), kBorderFramed);
    control<QPushButton>("按钮6")->click();
    // The actions pause on the virtual clock between their packets, so the sends are complete only
    // once nobody waits any more.
    owners.clock.runUntilIdle();
    EXPECT_EQ(owners.link.sends().size(), 4u); // make first, store and the two pet lists after them
    EXPECT_EQ(control<PictureBox>("图片框7")->borderStyle(), kBorderSingle);
    // No game answers on the recording link, so the roster still holds both pets. The details
    // change because storing moves the selection back to slot 1.
    EXPECT_EQ(control<QLabel>("宠物_宠物名称")->text(), QStringLiteral("值<b>甲</b>"));
}

TEST_F(Binding, PageThreeShowsTheAwardTotalsAndTheGamesSeconds)
{
    test::PageOwners owners;
    CreditFarming& farming = owners.farming;
    owners.bindTo(window);
    const std::vector<QLabel*> totals{control<QLabel>("累计_奇林贝"), control<QLabel>("累计_学分"),
                                      control<QLabel>("累计_体能"), control<QLabel>("累计_智慧"),
                                      control<QLabel>("累计_魅力")};
    for (QLabel* label : totals) {
        EXPECT_EQ(label->text(), QString()) << label->objectName().toStdString(); // before the first award
    }
    // INT32_MIN must come out with its sign and all digits, and the third total must show as 0:
    // blank is kept for the time before the first award.
    farming.setTotals({INT32_MIN, 5, 0, 12, 7});
    const std::vector<QString> texts{"-2147483648", "5", "0", "12", "7"};
    for (std::size_t i = 0; i < totals.size(); ++i) {
        EXPECT_EQ(totals[i]->text(), texts[i]) << totals[i]->objectName().toStdString();
    }

    EXPECT_EQ(control<RollUpMenu>("组件_列表_学分")->entryText(2), QStringLiteral("刷体能 [夹娃娃机]"));
    // The first button of the menu is its entry 0, so the click has to choose project 0 in the
    // farming's own state.
    QTest::mouseClick(control<RollUpMenu>("组件_列表_学分")->findChildren<QAbstractButton*>()[0], Qt::LeftButton);
    EXPECT_EQ(farming.projectChoice().selection(), 0);
    EXPECT_EQ(control<QProgressBar>("进度条1")->value(), 0);
    farming.click();
    // The bar counts a second when it begins: it shows 1 at 2000 ms, and 11000 ms later it shows 1
    // + 11 = 12.
    owners.clock.advance(std::chrono::milliseconds(2000 + 11000)); // the move, then 12 seconds begun
    EXPECT_EQ(control<QProgressBar>("进度条1")->maximum(), 38);
    EXPECT_EQ(control<QProgressBar>("进度条1")->value(), 12);
    // At 12 of 38 the job is still waiting on the clock, so it is ended before the owners go out
    // of scope.
    farming.end(StopReason::ProgramEnd);
}

TEST_F(Binding, PageOneShowsTheCharacter)
{
    const std::vector<QLabel*> labels{control<QLabel>("标签_人物_名称"), control<QLabel>("标签_人物_号码"),
                                      control<QLabel>("标签_人物_等级"), control<QLabel>("标签_人物_学分"),
                                      control<QLabel>("标签_人物_体能"), control<QLabel>("标签_人物_智慧"),
                                      control<QLabel>("标签_人物_魅力"), control<QLabel>("标签_人物_奇林贝")};
    for (QLabel* label : labels) {
        EXPECT_EQ(label->text(), QString()) << label->objectName().toStdString(); // before the first reply
    }
    EXPECT_EQ(control<QLineEdit>("标签_人物_姓名")->text(), QString());

    CharacterDetails details;
    details.account = 123456;
    details.name = gbk("值<b>甲</b>");
    details.level = 42;
    details.credits = {1111, 2222};
    details.stamina = 300;
    // 70000 does not fit in 16 bits, so a value cut down on its way to the label would show as
    // 4464.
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
    EXPECT_EQ(control<QLineEdit>("标签_人物_姓名")->text(), QStringLiteral("值<b>甲</b>"));

    // The player's edit of the name line stays until the name itself changes.
    control<QLineEdit>("标签_人物_姓名")->setText(QStringLiteral("小红"));
    details.coins = 10;
    // The same name is set again with other coins. The coins must be drawn anew while the edited
    // line is left alone, so the window cannot simply refill the line on each change.
    character.setDetails(details);
    EXPECT_EQ(control<QLabel>("标签_人物_奇林贝")->text(), QStringLiteral("10"));
    EXPECT_EQ(control<QLineEdit>("标签_人物_姓名")->text(), QStringLiteral("小红"));
    details.name = gbk("小明");
    character.setDetails(details);
    EXPECT_EQ(control<QLineEdit>("标签_人物_姓名")->text(), QStringLiteral("小明"));
}

TEST_F(Binding, VisibilityAndEnabledFlags)
{
    // A VIP picks no healing mode; a later refusal shows the choice again.
    EXPECT_FALSE(control<QGroupBox>("分组框_4")->isHidden());
    character.setVip(true);
    EXPECT_TRUE(control<QGroupBox>("分组框_4")->isHidden());
    // Only the healing choice goes away for a VIP; the neighbouring group stays.
    EXPECT_FALSE(control<QGroupBox>("分组框_3")->isHidden());
    character.setVip(false);
    EXPECT_FALSE(control<QGroupBox>("分组框_4")->isHidden());

    // jlscd1 is closed while a pick is handled.
    navigation.navigate(3);
    // The list holds a single false: the callback ran once, and the menu was disabled while it
    // did. The next check shows that it is enabled again afterwards.
    EXPECT_EQ(menuEnabledDuringVisits, std::vector<bool>{false});
    EXPECT_TRUE(control<RollUpMenu>("jlscd1")->isEnabled());

    // 立即重连 on 首页 shows only while the connection is lost.
    EXPECT_TRUE(control<QPushButton>("reconnectButton")->isHidden());
    // The button has to be a child of page 0, so it is out of sight while another page is open.
    EXPECT_EQ(control<QPushButton>("reconnectButton")->parentWidget(), control<TabControl>("高级选择夹1")->widget(0));
    EXPECT_EQ(control<QPushButton>("reconnectButton")->text(), QStringLiteral("立即重连"));
    Value<bool> offered{false};
    int reconnects = 0;
    window.bindReconnect(offered, [&] { ++reconnects; });
    // Binding alone must not show the button, since the value is still false.
    EXPECT_TRUE(control<QPushButton>("reconnectButton")->isHidden());
    offered.set(true);
    EXPECT_FALSE(control<QPushButton>("reconnectButton")->isHidden());
    control<QPushButton>("reconnectButton")->click();
    EXPECT_EQ(reconnects, 1);
}

TEST_F(Binding, JobStatesShowAsCaptionAndEnabledAndClicksReachTheJob)
{
    test::FakeJob battle;
    test::FakeJob farming;
    test::FakeJob temple;
    int clicks = 0;
    const auto count = [&clicks] { ++clicks; };
    for (QPushButton* button :
         {control<QPushButton>("按钮3"), control<QPushButton>("按钮4"), control<QPushButton>("按钮7")}) {
        EXPECT_EQ(button->text(), QStringLiteral("开   始")); // before any job is bound
    }
    battle.set(JobState::Running); // a job already running when the window is made
    window.bindBattleJob(battle, count);
    window.bindFarmingJob(farming, count);
    window.bindTempleJob(temple, count);
    // No signal comes after the binding, so bindBattleJob has to draw the state it finds and not
    // wait for the next change.
    EXPECT_EQ(control<QPushButton>("按钮3")->text(), QStringLiteral("停   止"));
    battle.set(JobState::Idle);

    for (auto [job, button] :
         std::vector<std::pair<test::FakeJob*, QPushButton*>>{{&battle, control<QPushButton>("按钮3")},
                                                              {&farming, control<QPushButton>("按钮4")},
                                                              {&temple, control<QPushButton>("按钮7")}}) {
        SCOPED_TRACE(button->objectName().toStdString());
        job->set(JobState::Running);
        EXPECT_EQ(button->text(), QStringLiteral("停   止"));
        EXPECT_TRUE(button->isEnabled());
        job->set(JobState::Stopping);
        // While stopping, the button already carries the start caption but takes no clicks, so a
        // job cannot be started again before it has ended.
        EXPECT_EQ(button->text(), QStringLiteral("开   始"));
        EXPECT_FALSE(button->isEnabled());
        job->set(JobState::Idle);
        EXPECT_EQ(button->text(), QStringLiteral("开   始"));
        EXPECT_TRUE(button->isEnabled());
        // The three buttons share one counter, so it starts from zero for each of them.
        clicks = 0;
        button->click();
        // The click calls the handler given at the binding and nothing more: the fake job stays
        // Idle until the test sets it.
        EXPECT_EQ(clicks, 1);
    }

    // The battle options are open only while battles are Idle.
    for (const JobState state : {JobState::Running, JobState::Stopping, JobState::Idle}) {
        battle.set(state);
        for (auto* box : {control<QGroupBox>("分组框_1"), control<QGroupBox>("分组框_2"),
                          control<QGroupBox>("分组框_3"), control<QGroupBox>("分组框_4")}) {
            // Idle comes last in the list, so the boxes are also seen to open again after having
            // been closed.
            EXPECT_EQ(box->isEnabled(), state == JobState::Idle) << box->objectName().toStdString();
        }
    }
}

TEST_F(Binding, TheCurrentPageShows)
{
    navigation.showPage(5);
    EXPECT_EQ(control<TabControl>("高级选择夹1")->currentIndex(), 5);
    // The page can change in two ways, by showPage from logic and by a pick in the menu's state.
    // The tabs have to follow both.
    navigation.menu().pick(2);
    EXPECT_EQ(control<TabControl>("高级选择夹1")->currentIndex(), 2);
}

TEST_F(Binding, AvatarLayers)
{
    // The layers are decoded aside and shown together.
    character.setAvatarLayers({encodedOf({260, 270}, Qt::white, "PNG"), encodedOf({100, 100}, Qt::black, "PNG")});
    // Decoding happens outside this call, so the test lets the event loop run until both layers
    // are there, for at most 5 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return control<AnimationBox>("组件_动画框")->objectCount() == 2; }, 5000));
    // The second layer keeps its place: object 1 is the one of 100 by 100.
    EXPECT_EQ(control<AnimationBox>("组件_动画框")->object(1).size(), QSize(100, 100));
    character.setAvatarLayers({});
    // An empty list has nothing to decode and must clear the box at once, so there is no waiting
    // here.
    EXPECT_EQ(control<AnimationBox>("组件_动画框")->objectCount(), 0);
}

TEST_F(Binding, MenusFollowTheirStateAndPicksGoBackToIt)
{
    // Pairs a state with the menu that renders it. The state is held by reference because it
    // belongs to its owner and must be the very object that was bound.
    struct Case {
        MenuState& state;
        RollUpMenu* menu;
    };
    test::PageOwners owners;
    owners.bindTo(window);
    BattleChoices& choices = owners.automation.battle().choices();
    const std::vector<Case> cases{
        {owners.farming.projectChoice(), control<RollUpMenu>("组件_列表_学分")},
        {choices.monster, control<RollUpMenu>("组件_列表_野怪")},
        {choices.mode, control<RollUpMenu>("组件_列表_模式")},
        {choices.heal, control<RollUpMenu>("组件_列表_回血")},
        {choices.skill, control<RollUpMenu>("组件_列表_技能")},
        {owners.automation.temple().templeChoice(), control<RollUpMenu>("组件_高速_代刷")},
        {navigation.menu(), control<RollUpMenu>("jlscd1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.menu->objectName().toStdString());
        c.state.setEntry(0, gbk("草原"));
        EXPECT_EQ(c.menu->entryText(0), QStringLiteral("草原"));
        // Moves the selection away from entry 0 first, so that the click below is a real change
        // and selectionChanged is emitted.
        c.state.setSelection(1);
        EXPECT_EQ(c.menu->selection(), 1);

        // The spies come after setSelection, so what they count is the click alone.
        QSignalSpy picked(&c.state, &MenuState::picked);
        QSignalSpy changed(&c.state, &MenuState::selectionChanged);
        QTest::mouseClick(c.menu->findChildren<QAbstractButton*>()[0], Qt::LeftButton);
        // The click lands in the menu, but the result is read from the state, which proves the way
        // back.
        EXPECT_EQ(c.state.selection(), 0);
        ASSERT_EQ(picked.size(), 1);
        EXPECT_EQ(picked[0][0].toInt(), 0);
        EXPECT_EQ(changed.size(), 1);
    }
}

TEST_F(Binding, EnterOrOkSaysTheChatLineAndEmptiesTheBoxOnceSaid)
{
    std::vector<std::string> said;
    // The handler captures this flag by reference, so the test can change the answer between two
    // key presses without binding again.
    bool accept = false;
    window.bindChat([&](const std::string& text) {
        said.push_back(text);
        return accept;
    });
    QTest::keyClicks(control<QLineEdit>("编辑框1"), "hello");
    QTest::keyClick(control<QLineEdit>("编辑框1"), Qt::Key_Return); // refused: the line stays
    EXPECT_EQ(control<QLineEdit>("编辑框1")->text(), QStringLiteral("hello"));
    accept = true;
    // Key_Return is the main key and Key_Enter the one on the keypad; both have to send the line.
    QTest::keyClick(control<QLineEdit>("编辑框1"), Qt::Key_Enter);
    EXPECT_EQ(control<QLineEdit>("编辑框1")->text(), QString());
    control<QLineEdit>("编辑框1")->setText(QStringLiteral("你好"));
    control<QPushButton>("按钮2")->click();
    // The refused line is listed too, hence \"hello\" twice: the handler is asked each time and
    // its answer only decides whether the box is emptied. The text arrives in GBK, not in UTF-8.
    EXPECT_EQ(said, (std::vector<std::string>{"hello", "hello", gbk("你好")}));
    EXPECT_EQ(control<QLineEdit>("编辑框1")->text(), QString());
}

TEST_F(Binding, SceneClickGivesTheOffsetFromTheBoxCorner)
{
    std::vector<QPoint> clicked;
    window.bindSceneClicks([&](int x, int y) { clicked.emplace_back(x, y); });
    auto* viewport = control<QPlainTextEdit>("编辑框4")->viewport();
    const QPoint inViewport(50, 40);
    QTest::mousePress(viewport, Qt::LeftButton, {}, inViewport);
    // The right button must not count as a click on the scene, so the list still holds one point.
    QTest::mousePress(viewport, Qt::RightButton, {}, inViewport);
    ASSERT_EQ(clicked.size(), 1);
    // The press is given in the viewport's coordinates, but the handler gets the offset from the
    // outer corner of the box, frame included. With the viewport at (1, 1), a press at (50, 40)
    // would give (51, 41).
    const QPoint expected = viewport->mapTo(control<QPlainTextEdit>("编辑框4"), inViewport);
    EXPECT_EQ(clicked[0], expected);
    EXPECT_EQ(expected, inViewport + viewport->geometry().topLeft());
}

TEST_F(Binding, ShowPlayersBoxShowsTheSettingAndAClickChangesIt)
{
    Settings settings;
    settings.setShowScenePlayers(true);
    window.bindSettings(settings);
    EXPECT_TRUE(control<QCheckBox>("选择框2")->isChecked());
    // A change made in the settings has to reach the box without a click.
    settings.setShowScenePlayers(false);
    EXPECT_FALSE(control<QCheckBox>("选择框2")->isChecked());

    QSignalSpy clicked(&window, &MainWindow::showScenePlayersClicked);
    // The box was just cleared, so the first click turns the setting on and the second turns it
    // off; the signal carries the new state each time.
    control<QCheckBox>("选择框2")->click();
    EXPECT_TRUE(settings.showScenePlayers());
    control<QCheckBox>("选择框2")->click();
    EXPECT_FALSE(settings.showScenePlayers());
    ASSERT_EQ(clicked.size(), 2);
    EXPECT_TRUE(clicked[0][0].toBool());
    EXPECT_FALSE(clicked[1][0].toBool());
}

TEST(LoginBinding, VersionLabelsAndBrowserVisibility)
{
    SignInView view;
    LoginWindow window(view);
    // The lines are set after the window was made, so it has to follow the values and not just
    // read them once.
    view.currentVersionLine.set(gbk("当前版本：4.3"));
    view.latestVersionLine.set(gbk("最新版本：4.3"));
    EXPECT_EQ(window.标签_版本1->text(), QStringLiteral("当前版本：4.3"));
    EXPECT_EQ(window.标签_版本2->text(), QStringLiteral("最新版本：4.3"));
    view.browserVisible.set(false);
    EXPECT_TRUE(window.互联网浏览器1->isHidden());
}

TEST(BindingLifetime, WindowGoneBeforeStateStopsRendering)
{
    // These are declared outside the inner block so that they outlive the window made in it.
    Navigation navigation;
    GoalsView goals;
    MapPosition position;
    BattleChoices choices;
    // Every signal the window renders from, with the connections it had before the window.
    const std::pair<const QObject*, const char*> watched[] = {
        {&position, SIGNAL(changed())},
        {&choices.mode, SIGNAL(entryChanged(int))},
        {&choices.mode, SIGNAL(selectionChanged())},
        {&choices.skill, SIGNAL(entryChanged(int))},
        {&navigation.menu(), SIGNAL(entryChanged(int))},
        {navigation.currentPage().notifier(), SIGNAL(changed())},
        {goals.eta.notifier(), SIGNAL(changed())},
    };
    // The owners may have connections of their own, so the counts are compared with those taken
    // before the window and not with zero.
    std::vector<int> before;
    for (const auto& [sender, signal] : watched) {
        before.push_back(test::receiverCount(*sender, signal));
    }
    {
        MainWindow window(navigation, goals);
        window.bindMapPosition(position);
        window.bindBattleChoices(choices);
        for (std::size_t i = 0; i < std::size(watched); ++i) {
            // Checks first that the window did connect. Without this, equal counts at the end
            // would prove nothing.
            EXPECT_GT(test::receiverCount(*watched[i].first, watched[i].second), before[i]) << watched[i].second;
        }
    }
    // The window's connections went with it: nothing of the window is reached any more.
    for (std::size_t i = 0; i < std::size(watched); ++i) {
        EXPECT_EQ(test::receiverCount(*watched[i].first, watched[i].second), before[i]) << watched[i].second;
    }
    // Nothing is expected of these changes except that they pass: a connection left behind would
    // call into the destroyed window.
    position.moveTo(1, "x");
    choices.mode.setEntry(0, "y");
    navigation.showPage(3);
}

} // namespace
} // namespace tavrel
