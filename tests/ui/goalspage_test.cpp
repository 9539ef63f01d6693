// The goals page on its own with the goals logic behind it: what the player types goes out as one
// request, a refusal shows at its control, and the applied rules come back into the controls.
#include "automation/goals.h"
#include "core/gbk.h"
#include "support/fakeoutput.h"
#include "support/virtualclock.h"
#include "ui/goalspage.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace tavrel {
namespace {

// Stands in for the desktop so that no real notification appears during the test; both strings are
// dropped.
class SilentNotifier final : public DesktopNotifier {
public:
    void notify(const std::string&, const std::string&) override {}
};

// Members are built in the order they are declared and goals takes references to clock, output and
// alerts, so those, the view and the saved list must stay above it. The page is made last, in the
// constructor body, once goals exists. It is a child of window, so it is deleted with window,
// before goals and view go.
struct GoalsPageFixture {
    GoalsPageFixture()
    {
        window.resize(797, 340);
        page = new GoalsPage(view, &window);
        window.show();
    }
    void type(QLineEdit* line, const QString& text)
    {
        // Typing goes in at the cursor, so the old text has to go first or "60" would be added to
        // what the line already holds.
        line->clear();
        QTest::keyClicks(line, text);
    }

    GoalsView view;
    test::VirtualClock clock;
    test::FakeOutput output;
    SilentNotifier notifier;
    PlayerAlerts alerts{notifier};
    std::vector<GoalSettings> saved;
    // Only the level rule is on. elapsedMinutes is given without its switch, so the page has a
    // value to show for a rule that is off: 150 minutes is 2 hours 30, shown as 2:30.
    Goals goals{view, GoalSettings{.levelOn = true, .level = 40, .elapsedMinutes = 150},
                Goals::Environment{.clock = clock,
                                   .localNow = [] { return QDateTime(QDate(2026, 12, 13), QTime(22, 0)); },
                                   .output = output,
                                   .alerts = alerts,
                                   .endProgram = {},
                                   .save = [this](const GoalSettings& s) { saved.push_back(s); },
                                   .leadPet = {},
                                   .farmTotals = {}}};
    QWidget window;
    GoalsPage* page = nullptr;
};

TEST(GoalsPage, ShowsTheAppliedRulesAndAppliesWhatIsTyped)
{
    GoalsPageFixture f;
    GoalsPage& p = *f.page;
    EXPECT_TRUE(p.levelBox->isChecked());
    EXPECT_EQ(p.levelEdit->text(), "40");
    EXPECT_FALSE(p.elapsedBox->isChecked());
    EXPECT_EQ(p.elapsedEdit->text(), "2:30"); // a value kept while its rule is off
    EXPECT_EQ(p.countEdit->text(), "");
    EXPECT_EQ(p.clockEdit->text(), "");
    EXPECT_EQ(p.rulesStateLabel->text(), "开始任务后生效：宠物 40 级");
    EXPECT_EQ(p.etaJob->text(), "没有运行的任务");

    p.countBox->setChecked(true);
    f.type(p.countEdit, "200");
    p.clockBox->setChecked(true);
    f.type(p.clockEdit, "01:30");
    QTest::mouseClick(p.applyButton, Qt::LeftButton);

    ASSERT_EQ(f.saved.size(), 1u);
    // The whole struct is compared, so fields not named here must have their defaults. The elapsed
    // rule stays off yet keeps its 150, and 01:30 is stored as minutes of the day: 1 * 60 + 30 =
    // 90.
    EXPECT_EQ(f.saved[0], (GoalSettings{.levelOn = true,
                                        .level = 40,
                                        .countOn = true,
                                        .count = 200,
                                        .elapsedMinutes = 150,
                                        .clockOn = true,
                                        .clockMinute = 90}));
    EXPECT_EQ(p.refusalLabel->text(), "");
    EXPECT_EQ(p.rulesStateLabel->text(), "开始任务后生效：宠物 40 级，200 次，时刻 01:30");
}

TEST(GoalsPage, ARefusalShowsAtItsControlAndNothingIsApplied)
{
    GoalsPageFixture f;
    GoalsPage& p = *f.page;
    f.type(p.levelEdit, "120");
    // The count is valid by itself. It is typed to show that one bad value holds back the whole
    // request, not just its own rule.
    p.countBox->setChecked(true);
    f.type(p.countEdit, "5");
    QTest::keyClick(p.countEdit, Qt::Key_Return); // Enter applies as the button does

    EXPECT_TRUE(f.saved.empty());
    EXPECT_EQ(f.goals.settings().level, 40);
    EXPECT_FALSE(f.goals.settings().countOn);
    EXPECT_EQ(p.refusalLabel->text(), "目标等级必须是 1 到 100 之间的整数");
    // The refused control keeps what was typed, marked and selected for correction.
    EXPECT_EQ(p.levelEdit->text(), "120");
    EXPECT_FALSE(p.levelEdit->styleSheet().isEmpty());
    EXPECT_TRUE(p.countEdit->styleSheet().isEmpty());
    EXPECT_EQ(p.levelEdit->selectedText(), "120");

    // Only the level is corrected. The count of 5 typed before the refusal must still be in its
    // control, and it goes out with this second request.
    f.type(p.levelEdit, "60");
    QTest::mouseClick(p.applyButton, Qt::LeftButton);
    ASSERT_EQ(f.saved.size(), 1u);
    EXPECT_EQ(f.saved[0].level, 60);
    EXPECT_EQ(f.saved[0].count, 5);
    EXPECT_EQ(p.refusalLabel->text(), "");
    EXPECT_TRUE(p.levelEdit->styleSheet().isEmpty());
}

} // namespace
} // namespace tavrel
