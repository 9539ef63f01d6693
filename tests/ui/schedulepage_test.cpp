// Page 8 "每周任务" in the main window: it renders the schedule view and raises the player's input as
// the view's events.
#include "core/gbk.h"
#include "core/goalsview.h"
#include "core/navigation.h"
#include "core/schedule.h"
#include "support/control.h"
#include "ui/mainwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace tavrel {
namespace {

// Checks the weekly schedule page of MainWindow against a bound ScheduleView, first what it shows
// and then what it sends. Entries, accounts and the next start are set before the window is built,
// so they must appear on binding; the refusal and a changed account list are set later and must
// appear at once. Clicks come back as ScheduleEvents, which two lambdas collect for comparison.
TEST(SchedulePage, ShowsTheScheduleAndSendsWhatIsFilledIn)
{
    Navigation navigation;
    GoalsView goals;
    ScheduleView view;
    // The first number is a mask of days with bit 0 for day0, and the second is the minute of the
    // day: 20 * 60 + 5 = 1205 is 20:05. An empty account means all accounts.
    view.entries.set({{0b0011111, 8 * 60, ""}, {0b1100000, 20 * 60 + 5, "10001"}});
    view.accounts.set({"10001", "10002"});
    view.next.set(gbk("下次开始：12月17日 周四 08:00 全部账号"));
    MainWindow window{navigation, goals};
    window.bindSchedule(view);
    navigation.showPage(8);
    window.show();
    std::vector<ScheduleInput> added;
    std::vector<int> removed;
    QObject::connect(&view.events, &ScheduleEvents::addRequested,
                     [&](const ScheduleInput& in) { added.push_back(in); });
    QObject::connect(&view.events, &ScheduleEvents::removeRequested, [&](int index) { removed.push_back(index); });

    EXPECT_EQ(test::findControl<QLabel>(window, "标签13"), nullptr);
    auto* list = test::control<QListWidget>(window, "entryList");
    ASSERT_EQ(list->count(), 2);
    // Compared with the formatter's own result, so this checks that the page uses it and leaves
    // the wording open.
    EXPECT_EQ(list->item(1)->text(), toQString(scheduleEntryText(view.entries.get()[1])));
    auto* accounts = test::control<QComboBox>(window, "accountBox");
    ASSERT_EQ(accounts->count(), 3);
    EXPECT_EQ(accounts->itemText(0), QStringLiteral("全部账号"));
    EXPECT_EQ(test::control<QLabel>(window, "nextLabel")->text(),
              QStringLiteral("下次开始：12月17日 周四 08:00 全部账号"));
    EXPECT_EQ(test::control<QLineEdit>(window, "scheduleTimeEdit")->placeholderText(), QStringLiteral("08:00"));

    auto* add = test::control<QPushButton>(window, "addEntryButton");
    QTest::mouseClick(add, Qt::LeftButton); // every account is the empty one
    test::control<QCheckBox>(window, "day0")->setChecked(true);
    test::control<QCheckBox>(window, "day4")->setChecked(true);
    QTest::keyClicks(test::control<QLineEdit>(window, "scheduleTimeEdit"), "7:30");
    // Index 0 is the entry for all accounts, so 2 is the second account, 10002.
    accounts->setCurrentIndex(2);
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0], ScheduleInput{});
    // day0 and day4 give the bits 1 + 16 = 17, which is 0b0010001. The time goes out as it was
    // typed, not as minutes.
    EXPECT_EQ(added[1], (ScheduleInput{0b0010001, "7:30", "10002"}));

    view.refusal.set(gbk("这个时间已经有了"));
    EXPECT_EQ(test::control<QLabel>(window, "scheduleRefusalLabel")->text(), QStringLiteral("这个时间已经有了"));
    // The chosen account stays chosen when the accounts change.
    view.accounts.set({"10000", "10002"});
    EXPECT_EQ(accounts->currentText(), QStringLiteral("10002"));

    auto* remove = test::control<QPushButton>(window, "removeEntryButton");
    QTest::mouseClick(remove, Qt::LeftButton); // nothing selected
    list->setCurrentRow(1);
    QTest::mouseClick(remove, Qt::LeftButton);
    // A single removal also shows that the click without a selection raised nothing.
    EXPECT_EQ(removed, std::vector<int>{1});
}

} // namespace
} // namespace tavrel
