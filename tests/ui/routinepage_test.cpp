// Page 7 "一键操作" in the main window: it renders the routine view and raises the player's input as
// the view's events.
#include "core/gbk.h"
#include "core/goalsview.h"
#include "core/navigation.h"
#include "core/routine.h"
#include "support/control.h"
#include "ui/mainwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>

namespace tavrel {
namespace {

// Drives the routine page of MainWindow from both ends: values set on RoutineView must appear in
// the named controls, and clicks, typing and picks must come back as RoutineEvents. The fixture
// binds one view to one window, opens page 7 and collects the addRequested payloads in `added`; a
// test then sets properties or operates controls and compares. No routine logic stands behind the
// view, so a test that needs a reaction, such as a step really moving, supplies it in a connected
// lambda. Results are checked right after the input without waiting, so the signals have to arrive
// directly.
RoutineStep ofKind(StepKind kind)
{
    RoutineStep step;
    step.kind = kind;
    return step;
}

// The kind keeps its default, which the list test expects to read as 自定义单刷. Level 45 is the only
// limit set.
RoutineStep battle()
{
    RoutineStep step;
    step.monster = 12;
    step.monsterName = gbk("小火龙");
    step.until.level = 45;
    return step;
}

class RoutinePageTest : public ::testing::Test {
public:
    // The lists fix what the indexes given to pick() mean: index 1 is monster 12 in one box and
    // map 22 in the other. Reordering them breaks the expected values of the add test.
    RoutinePageTest()
    {
        view.monsters.set({{11, gbk("绒绒兔")}, {12, gbk("小火龙")}});
        view.maps.set({{1, gbk("新手村")}, {22, gbk("彼得大道")}});
        view.soloSkills.set({gbk("火焰喷发")});
        view.proxySkills.set({gbk("水枪"), gbk("泡沫")});
        window.bindRoutine(view);
        navigation.showPage(7);
        window.show();
        QObject::connect(&view.events, &RoutineEvents::addRequested,
                         [this](const StepInput& in) { added.push_back(in); });
    }

    template <class W> W* control(const char* name) { return test::control<W>(window, name); }
    void click(const char* name) { QTest::mouseClick(control<QPushButton>(name), Qt::LeftButton); }
    // Clears the line first, so the text replaces what it held, and then sends key events, so that
    // a validator on the line would apply as it does to a player.
    void type(const char* name, const char* text)
    {
        auto* line = control<QLineEdit>(name);
        line->clear();
        QTest::keyClicks(line, QString::fromUtf8(text));
    }
    // setCurrentIndex() does not emit activated, which Qt keeps for a choice made by the user.
    // Emitting it by hand makes the pick count as the player's for a page that listens to that
    // signal.
    void pick(const char* name, int index)
    {
        auto* box = control<QComboBox>(name);
        box->setCurrentIndex(index);
        emit box->activated(index);
    }

    // The window takes the navigation and the goals in its constructor, so both must be declared
    // before it. Members are destroyed in reverse order, so the window also goes before the view
    // bound to it.
    Navigation navigation;
    GoalsView goals;
    RoutineView view;
    MainWindow window{navigation, goals};
    std::vector<StepInput> added;
};

TEST_F(RoutinePageTest, TakesThePlaceOfThePlaceholder)
{
    EXPECT_EQ(test::findControl<QLabel>(window, "标签12"), nullptr);
    EXPECT_TRUE(control<QListWidget>("stepList")->isVisible());
}

TEST_F(RoutinePageTest, ShowsTheStepsTheirStatesAndTheRunningStep)
{
    // The three steps use a level, a count and a time as their limit, so one list covers each way
    // a limit is written. `off` holds the reason that the row shows in brackets.
    RoutineStep temple;
    temple.kind = StepKind::Temple;
    temple.until.count = 10;
    temple.off = gbk("神殿名称无法识别");
    RoutineStep farming;
    farming.kind = StepKind::Farming;
    farming.project = 1;
    // 90 minutes have to read 1:30 in the third row.
    farming.until.minutes = 90;
    view.routine.set({{battle(), temple, farming}, RoutineEnding::SignOut});
    // Outcomes belong to the steps by position. The third is a default one, and its row must end
    // without a dash and result.
    view.steps.set({{StepOutcome::Done, gbk("到达 45 级")}, {StepOutcome::Skipped, gbk("步骤已停用")}, {}});
    // Counted from zero: 2 is the row numbered 3.
    view.runningStep.set(2);
    view.progress.set(gbk("第 3 步：刷学分奇林贝 魅力"));
    view.running.set(true);

    auto* list = control<QListWidget>("stepList");
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("1. 自定义单刷 小火龙  到 45 级  — 已完成：到达 45 级"));
    EXPECT_EQ(list->item(1)->text(),
              QStringLiteral("2. 高速代刷 英雄神殿  到 10 次  （停用：神殿名称无法识别）  — 已跳过：步骤已停用"));
    EXPECT_EQ(list->item(2)->text(), QStringLiteral("3. 刷学分奇林贝 魅力  到 1:30"));
    // The step that is off is greyed; the running one stands out.
    EXPECT_NE(list->item(1)->foreground(), list->item(0)->foreground());
    EXPECT_TRUE(list->item(2)->font().bold());
    EXPECT_FALSE(list->item(0)->font().bold());
    // The look is compared with row 0 instead of a fixed colour, so another palette passes as long
    // as the rows differ.
    EXPECT_NE(list->item(2)->background(), list->item(0)->background());
    EXPECT_EQ(control<QLabel>("progressLabel")->text(), QStringLiteral("第 3 步：刷学分奇林贝 魅力"));
    EXPECT_EQ(control<QComboBox>("endingBox")->currentText(), QStringLiteral("退出此账号"));

    // Nothing is edited while the routine runs; only the stop is open.
    for (const char* name : {"removeStepButton", "moveUpButton", "moveDownButton", "startRoutineButton"}) {
        EXPECT_FALSE(control<QPushButton>(name)->isEnabled()) << name;
    }
    EXPECT_FALSE(control<QComboBox>("endingBox")->isEnabled());
    EXPECT_FALSE(control<QPushButton>("addStepButton")->isEnabled());
    EXPECT_TRUE(control<QPushButton>("stopRoutineButton")->isEnabled());

    view.running.set(false);
    EXPECT_TRUE(control<QPushButton>("addStepButton")->isEnabled());
    EXPECT_TRUE(control<QPushButton>("startRoutineButton")->isEnabled());
    EXPECT_FALSE(control<QPushButton>("stopRoutineButton")->isEnabled());
}

TEST_F(RoutinePageTest, AddSendsTheKindWithItsOwnChoicesOnly)
{
    // Gives the limits a case expects. The texts are filled in even where the switch is false,
    // because the input carries what the lines hold: a temple step is sent with levelOn false and
    // level still "45".
    const auto limits = [](StepInput in, bool level, bool count, bool time) {
        in.levelOn = level;
        in.level = "45";
        in.countOn = count;
        in.count = "10";
        in.timeOn = time;
        in.time = "1:30";
        return in;
    };
    StepInput proxyBattle;
    proxyBattle.choices.monster = 12;
    proxyBattle.choices.monsterName = gbk("小火龙");
    // The test picks index 1 in stepMode and in stepHealing and expects the value 2 from both, so
    // what is sent is not the index.
    proxyBattle.choices.mode = 2;
    proxyBattle.choices.healing = 2;
    proxyBattle.choices.skill = gbk("泡沫");
    StepInput pantheon;
    pantheon.choices.kind = StepKind::Temple;
    pantheon.choices.temple = 1;
    StepInput charm;
    charm.choices.kind = StepKind::Farming;
    charm.choices.project = 1;
    StepInput travel;
    travel.choices.kind = StepKind::Travel;
    travel.choices.map = 22;
    travel.choices.mapName = gbk("彼得大道");

    // `choose` runs after the kind is picked, and `shown` names the only choice boxes that may
    // then be visible. `expected` is compared as a whole, so a choice left over in a box from an
    // earlier case would show up as a mismatch.
    struct Case {
        int kind;
        std::function<void(RoutinePageTest&)> choose;
        std::vector<const char*> shown;
        StepInput expected;
    };
    const std::vector<Case> cases{
        {0,
         [](RoutinePageTest& t) {
             t.pick("stepMonster", 1);
             // Picked before the skill, because solo battles offer just one skill here and index 2
             // exists only with the proxy pet's skills in the box.
             t.pick("stepMode", 1);
             t.pick("stepHealing", 1);
             t.pick("stepSkill", 2); // after 首个技能, the proxy pet's skills
         },
         {"stepMonster", "stepMode", "stepHealing", "stepSkill"},
         limits(proxyBattle, true, true, false)},
        // The level is a battle's limit only, whatever its box says.
        {1, [](RoutinePageTest& t) { t.pick("stepTemple", 1); }, {"stepTemple"}, limits(pantheon, false, true, false)},
        {2, [](RoutinePageTest& t) { t.pick("stepProject", 1); }, {"stepProject"}, limits(charm, false, true, false)},
        // A move to a map has no limits.
        {3, [](RoutinePageTest& t) { t.pick("stepMap", 1); }, {"stepMap"}, travel},
    };
    const std::vector<const char*> choices{"stepMonster", "stepMode",    "stepHealing", "stepSkill",
                                           "stepTemple",  "stepProject", "stepMap"};
    // The limits are entered once and left alone for all cases, so it is the page that must drop
    // those that do not fit a kind. The time box stays unchecked, which is why timeOn is expected
    // false although a time is typed.
    control<QCheckBox>("stepLevelBox")->setChecked(true);
    control<QCheckBox>("stepCountBox")->setChecked(true);
    type("stepLevelEdit", "45");
    type("stepCountEdit", "10");
    type("stepTimeEdit", "1:30");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        pick("stepKind", c.kind);
        c.choose(*this);
        for (const char* name : choices) {
            // The string_view makes std::find compare the text; two const char* would be compared
            // by address.
            const bool expected = std::find(c.shown.begin(), c.shown.end(), std::string_view(name)) != c.shown.end();
            // isVisibleTo() asks whether the box would show together with the window, so it tests
            // the page's own hiding of the box.
            EXPECT_EQ(control<QComboBox>(name)->isVisibleTo(&window), expected) << name;
        }
        added.clear();
        click("addStepButton");
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(added[0], c.expected);
    }
    // The loop ends with kind 3 chosen, so this looks at the limits of that kind although
    // stepCountBox was checked.
    EXPECT_FALSE(control<QLineEdit>("stepCountEdit")->isEnabled()); // travel
}

TEST_F(RoutinePageTest, ListButtonsActOnTheSelectedStepAndARefusalShows)
{
    view.routine.set({{battle(), ofKind(StepKind::Temple), ofKind(StepKind::Farming)}});
    std::vector<std::pair<int, int>> moves;
    std::vector<int> removals;
    std::vector<RoutineEnding> endings;
    int starts = 0;
    int stops = 0;
    // The logic moves the step, as it would.
    QObject::connect(&view.events, &RoutineEvents::moveRequested, [&](int index, int by) {
        moves.emplace_back(index, by);
        // The change is made on a copy and handed back through set(), which is how the page learns
        // of it. For the first click index is 1 and by is 1, so steps 1 and 2 change places.
        Routine routine = view.routine.get();
        std::swap(routine.steps[index], routine.steps[index + by]);
        view.routine.set(routine);
    });
    QObject::connect(&view.events, &RoutineEvents::removeRequested, [&](int index) { removals.push_back(index); });
    QObject::connect(&view.events, &RoutineEvents::endingChosen, [&](RoutineEnding e) { endings.push_back(e); });
    QObject::connect(&view.events, &RoutineEvents::startRequested, [&] { ++starts; });
    QObject::connect(&view.events, &RoutineEvents::stopRequested, [&] { ++stops; });

    auto* list = control<QListWidget>("stepList");
    click("removeStepButton"); // nothing selected
    EXPECT_TRUE(removals.empty());
    list->setCurrentRow(1);
    click("moveDownButton");
    EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{1, 1}}));
    EXPECT_EQ(list->currentRow(), 2); // the selection follows the step
    // Row 2 is selected by now, so this asks for {2, -1} and brings the step back to row 1. The
    // removal after it therefore names index 1.
    click("moveUpButton");
    click("removeStepButton");
    EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{1, 1}, {2, -1}}));
    EXPECT_EQ(removals, std::vector<int>{1});
    pick("endingBox", 2);
    EXPECT_EQ(endings, std::vector<RoutineEnding>{RoutineEnding::EndProgram});
    click("startRoutineButton");
    // The start was only counted, and nothing here sets the routine running. The stop button is
    // open only while `running` is true, so the test sets it.
    view.running.set(true);
    click("stopRoutineButton");
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(stops, 1);

    view.refusal.set(gbk("请至少选择一个结束条件"));
    auto* refusal = control<QLabel>("routineRefusalLabel");
    EXPECT_EQ(refusal->text(), QStringLiteral("请至少选择一个结束条件"));
    EXPECT_EQ(refusal->palette().color(QPalette::WindowText), QColor(0xC0, 0x10, 0x10));
}

} // namespace
} // namespace tavrel
