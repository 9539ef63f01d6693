// The statistics view on a generated week of running: the charts, the session table and the routine
// runs hold the history's figures, the range switch and the export work, and the pictures are kept for looking.
#include "core/gbk.h"
#include "history/connection.h"
#include "history/history.h"
#include "history/rows.h"
#include "history/store.h"
#include "ui/statisticsview.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBarSeries>
#include <QBarSet>
#include <QButtonGroup>
#include <QChart>
#include <QDir>
#include <QFile>
#include <QLineSeries>
#include <QScatterSeries>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace tavrel {
namespace {

using namespace history;
using namespace std::chrono_literals;

// Reads the time as local time, as generateWeek does when it takes the hour of a record, so the
// expected hours and the clock times in the view's texts share one zone.
EpochMs at(int day, int hour, int minute)
{
    return QDateTime(QDate(2024, 6, day), QTime(hour, minute)).toMSecsSinceEpoch();
}

// Half an hour after the last job stop, so 12 June is the current day and its session is already
// closed. Both tests hand this to the view as its clock, and the real date plays no part.
const EpochMs kNow = at(12, 18, 30);

// What the generated week holds for 12 June, worked out while generating it: confirmed battles and
// temple runs, and apart from them the cycles that ended without the battle-over report.
struct Today {
    // Indexed by local hour, 0 to 23. A temple run adds to the experience of its hour but not to
    // the battles: at 9 o'clock eleven records give experience and ten count as battles.
    std::array<std::int64_t, 24> experience{};
    std::array<int, 24> battles{};
    int levelUps = 0;
    int confirmedBattles = 0;
    int unconfirmed = 0;
    std::int64_t credits = 0;
    std::int64_t coins = 0;
};

// On 12 June a scheduled routine of three steps from 8 to 13 o'clock, and a battle run started by a
// click at 17 o'clock that has not ended.
std::vector<RoutineEvent> routineRuns()
{
    using A = RoutineAction;
    // Each event of a run repeats the run's start time, which ties it to its Start event. Start
    // and End carry step -1 and no title, while the steps count from 0.
    const EpochMs run = at(12, 8, 0);
    const EpochMs clicked = at(12, 17, 0);
    const auto event = [](EpochMs at, EpochMs run, A action, int step, const char* title, int cycles,
                          const char* detail, RoutineOrigin origin = RoutineOrigin::Schedule) {
        return RoutineEvent{"10001", at, run, action, origin, step, gbk(title), cycles, gbk(detail)};
    };
    // The cycle counts of the first and third step agree with the generated records: 24 is two
    // hours of twelve cycles, 12 is the awards from 12:00 to 12:55. The clicked run gets neither a
    // StepEnd nor an End, which leaves it open.
    return {
        event(run, run, A::Start, -1, "", 0, ""),
        event(run, run, A::StepStart, 0, "自定义单刷 绒绒兔", 0, ""),
        event(at(12, 10, 0), run, A::StepEnd, 0, "自定义单刷 绒绒兔", 24, "完成"),
        event(at(12, 10, 0), run, A::StepStart, 1, "高速代刷 英雄神殿", 0, ""),
        event(at(12, 12, 0), run, A::StepEnd, 1, "高速代刷 英雄神殿", 2, "停止：连接断开"),
        event(at(12, 12, 0), run, A::StepStart, 2, "刷学分奇林贝 智慧", 0, ""),
        event(at(12, 13, 0), run, A::StepEnd, 2, "刷学分奇林贝 智慧", 12, "完成"),
        event(at(12, 13, 0), run, A::End, -1, "", 0, "完成"),
        event(clicked, clicked, A::Start, -1, "", 0, "", RoutineOrigin::Click),
        event(clicked, clicked, A::StepStart, 0, "自定义单刷 绒绒兔", 0, "", RoutineOrigin::Click),
        event(at(12, 17, 55), clicked, A::StepProgress, 0, "自定义单刷 绒绒兔", 10, "", RoutineOrigin::Click),
    };
}

// Seven days (6 to 12 June) of battles from 8 to 18 o'clock with a temple run every hour and a
// battle every hour that ends without the battle-over report, credit farming at noon, one lost
// connection, and each day's session ended by a stop and the program end; the routine runs among
// them in time order.
Today generateWeek(Store& store)
{
    Today today;
    int level = 38;
    std::int64_t exp = 0;
    // Runs on through the week instead of starting again each day. 120 cycles a day is no multiple
    // of 25, so the pattern of gains shifts from one day to the next.
    int n = 0;
    const std::vector<RoutineEvent> routines = routineRuns();
    auto nextRoutine = routines.begin();
    // Puts in the routine events that are due before the record, and at equal times the event goes
    // first. Events still waiting are flushed by a later record, so the last one, at 17:55 on 12
    // June, needs the records that follow it. ASSERT_FALSE needs a function returning void, which
    // this lambda is and generateWeek is not; a failure leaves just the lambda, and generating
    // goes on.
    const auto add = [&](const Record& record) {
        for (; nextRoutine != routines.end() && nextRoutine->at <= timeOf(record); ++nextRoutine) {
            ASSERT_FALSE(store.insert(*nextRoutine).isValid());
        }
        ASSERT_FALSE(store.insert(record).isValid());
    };
    for (int day = 6; day <= 12; ++day) {
        add(SessionEvent{"10001", at(day, 7, 58), SessionEventKind::SignIn, {}});
        for (EpochMs t = at(day, 8, 0); t < at(day, 18, 0); t += 5 * 60'000, ++n) {
            const std::int64_t threshold = 1500 + 100 * level;
            // Between 40 and 84, far below the lowest threshold of 5300 at level 38, so a cycle
            // can raise the level by one at most and a single subtraction of the threshold is
            // enough.
            const std::int64_t gain = 40 + (n * 7) % 25 + (day % 3) * 10;
            PetProgress lead{gbk("小焰龙"), 7, level, exp, threshold, level, exp + gain};
            // Experience beyond the threshold carries over. The pet enters 12 June at level 45
            // with 5430 of 6000; the battle at 8:55 takes it from 5995 by 57 to 6052, giving level
            // 46 with 52, the one level-up of that day.
            if (exp + gain >= threshold) {
                lead.levelAfter = level + 1;
                lead.expAfter = exp + gain - threshold;
            }
            // t is the end of a cycle and moves in steps of five minutes from the full hour, so
            // these exact comparisons do hit: the temple run at half past, the unconfirmed battle
            // at a quarter past. That leaves ten confirmed battles an hour, 100 a day.
            const bool temple = (t - at(day, 8, 0)) % (60 * 60'000) == 30 * 60'000;
            const bool unconfirmed = (t - at(day, 8, 0)) % (60 * 60'000) == 15 * 60'000;
            if (temple) {
                add(TempleRecord{"10001", TempleVariant::HeroTemple, t - 120'000, t, lead});
            } else {
                BattleRecord battle{"10001",
                                    t - 30'000,
                                    t,
                                    "101",
                                    gbk("王国城堡"),
                                    "3",
                                    gbk("绒绒兔"),
                                    BattleMode::Proxy,
                                    Healing::Coins,
                                    PetProgress{gbk("炎帝兽"), 88, 95, 0, 0, 95, 0},
                                    lead,
                                    unconfirmed ? BattleEnd::Unconfirmed : BattleEnd::Report};
                add(battle);
            }
            // An unconfirmed battle is counted apart and adds nothing to the expected experience,
            // battles or level-ups.
            if (day == 12 && unconfirmed) {
                ++today.unconfirmed;
            } else if (day == 12) {
                const int hour = QDateTime::fromMSecsSinceEpoch(t).time().hour();
                today.experience[static_cast<std::size_t>(hour)] += experienceGained(lead);
                today.battles[static_cast<std::size_t>(hour)] += temple ? 0 : 1;
                today.confirmedBattles += temple ? 0 : 1;
                today.levelUps += lead.levelAfter > level ? 1 : 0;
            }
            // Carried on after unconfirmed battles too, so each record starts at the level and
            // experience where the one before it ended.
            level = lead.levelAfter;
            exp = lead.expAfter;
        }
        // Twelve awards, from 12:00 to 12:55. They are inserted after the day's battles though
        // they are earlier in time, so the order of insertion is not the order of time here.
        for (EpochMs t = at(day, 12, 0); t < at(day, 13, 0); t += 5 * 60'000) {
            const AwardRecord award{"10001",     t, gbk("刷智慧"), gbk("恭喜过关"), 20 + day, 2 + day % 3, 1,
                                    2 + day % 2, 1};
            add(award);
            if (day == 12) {
                today.credits += award.credits;
                today.coins += award.coins;
            }
        }
        // Lies in the middle of the session, and the battles go on around it, so 9 June must still
        // come out as one session with one lost connection.
        if (day == 9) {
            add(SessionEvent{"10001", at(day, 15, 0), SessionEventKind::ConnectionLost, {}});
            add(SessionEvent{"10001", at(day, 15, 1), SessionEventKind::Reconnected, {}});
        }
        add(JobEvent{"10001", at(day, 18, 0), Job::Battle, JobAction::Stop,
                     day % 2 == 0 ? JobReason::Click : JobReason::Rule, day % 2 == 0 ? "" : gbk("到18点")});
        add(SessionEvent{"10001", at(day, 18, 1), SessionEventKind::ProgramEnd, {}});
    }
    return today;
}

// A folder beside the test program. mkpath also succeeds when the folder is already there, so
// later runs write over the earlier pictures.
QString shotDir()
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

// Takes the view as it stands, with whichever tab is current, so a test selects the tab first.
// False means the picture could not be written.
bool save(QWidget& view, const QString& name)
{
    QApplication::processEvents(); // the charts lay out their new axes
    return view.grab().save(shotDir() + '/' + name);
}

// Stops at the first series of that name. A series of another type gives nullptr just as a missing
// one does, so a null check on the result covers both.
template <class Series> Series* seriesNamed(QChart* chart, const QString& name)
{
    for (QAbstractSeries* series : chart->series()) {
        if (series->name() == name) {
            return qobject_cast<Series*>(series);
        }
    }
    return nullptr;
}

TEST(StatisticsView, ShowsTheHistoryOfTheChosenRange)
{
    attachTheme(0, -100, 0);
    QTemporaryDir dir;
    const QString path = History::pathIn(dir.path());
    Today today;
    {
        // The block closes the writing connection, after the commit, before History is given the
        // same file. The tables are prepared before the transaction that takes the week.
        Connection connection(path, 1000ms);
        ASSERT_TRUE(connection.open());
        Store store(connection.database());
        ASSERT_FALSE(store.prepare().isValid());
        ASSERT_FALSE(store.begin().isValid());
        today = generateWeek(store);
        ASSERT_FALSE(store.commit().isValid());
    }
    History history(path);
    // The fixed clock makes 12 June the day shown as today and also sets the date in the suggested
    // export name.
    StatisticsView view(history, nullptr, [] { return kNow; });
    view.resize(784, 344);
    // Has to be connected before show(), which sets off the first refresh. wait() looks for a
    // signal that arrives after it is called, so the result must come through the event loop.
    QSignalSpy refreshed(&view, &StatisticsView::refreshed);
    view.show();
    ASSERT_TRUE(refreshed.wait(10000));

    // Today: the level curve with its level-ups, the hours, one day of farming, one session.
    QChart* levels = view.levelChart();
    EXPECT_TRUE(view.emptyNote(levels).isEmpty());
    auto* level = seriesNamed<QLineSeries>(levels, QStringLiteral("小焰龙 等级"));
    ASSERT_NE(level, nullptr);
    // The day has 120 cycles, ten of them unconfirmed, so the bound holds whether or not those get
    // a point.
    EXPECT_GT(level->count(), 100);
    EXPECT_EQ(level->at(level->count() - 1).x(), double(at(12, 17, 55)));
    auto* ups = seriesNamed<QScatterSeries>(levels, QStringLiteral("升级"));
    ASSERT_NE(ups, nullptr);
    EXPECT_EQ(ups->count(), today.levelUps);

    // value(0) gives nullptr for a chart without series instead of reading out of range, and the
    // cast passes it on to the check below.
    auto* bars = qobject_cast<QBarSeries*>(view.hourChart()->series().value(0));
    ASSERT_NE(bars, nullptr);
    auto* battles = seriesNamed<QLineSeries>(view.hourChart(), QStringLiteral("战斗/时"));
    ASSERT_NE(battles, nullptr);
    // An hour before the first battle, which must be there with zero, a full hour, and the hour of
    // the last battle. Index and hour are the same, so empty hours need their own entry.
    for (int hour : {7, 9, 17}) {
        EXPECT_EQ(bars->barSets()[0]->at(hour), double(today.experience[static_cast<std::size_t>(hour)])) << hour;
        EXPECT_EQ(battles->at(hour).y(), double(today.battles[static_cast<std::size_t>(hour)])) << hour;
    }

    auto* farming = qobject_cast<QBarSeries*>(view.farmingChart()->series().value(0));
    ASSERT_NE(farming, nullptr);
    ASSERT_EQ(farming->barSets()[0]->count(), 1);
    EXPECT_EQ(farming->barSets()[0]->label(), QStringLiteral("学分"));
    EXPECT_EQ(farming->barSets()[0]->at(0), double(today.credits));
    EXPECT_EQ(seriesNamed<QLineSeries>(view.farmingChart(), QStringLiteral("奇林贝"))->at(0).y(), double(today.coins));

    QTableWidget* sessions = view.sessionTable();
    ASSERT_EQ(sessions->rowCount(), 1);
    EXPECT_EQ(sessions->item(0, 0)->text(), QStringLiteral("06-12 07:58"));
    EXPECT_EQ(sessions->item(0, 1)->text(), QStringLiteral("18:01"));
    EXPECT_EQ(sessions->item(0, 2)->text(), QStringLiteral("10时3分"));
    EXPECT_EQ(sessions->item(0, 8)->text(), QStringLiteral("点击"));
    // 100 confirmed battles; the ten unconfirmed ones stand in their own column and must not be
    // mixed in.
    EXPECT_EQ(sessions->item(0, 3)->text(), QString::number(today.confirmedBattles));
    EXPECT_EQ(sessions->horizontalHeaderItem(9)->text(), QStringLiteral("未确认"));
    EXPECT_EQ(sessions->item(0, 9)->text(), QString::number(today.unconfirmed));
    // The two spaces after the number close it off, so 100 would not pass for the beginning of
    // 1000.
    EXPECT_TRUE(view.summaryText().startsWith(QStringLiteral("战斗 %1  ").arg(today.confirmedBattles)));
    EXPECT_TRUE(view.summaryText().contains(QStringLiteral("学分 %1").arg(today.credits)));
    EXPECT_TRUE(view.summaryText().endsWith(QStringLiteral("  未确认 %1").arg(today.unconfirmed)));

    // The routine runs, newest first, with their steps and what the records of each step say.
    QTreeWidget* routines = view.routineTree();
    EXPECT_TRUE(view.routineNote().isEmpty());
    ASSERT_EQ(routines->topLevelItemCount(), 2);
    // The run from 17 o'clock is the newer one and comes first. It has no End event and must read
    // as not ended, even though the session closed at 18:01.
    const QTreeWidgetItem* clicked = routines->topLevelItem(0);
    EXPECT_EQ(clicked->text(0), QStringLiteral("06-12 17:00  点击"));
    EXPECT_EQ(clicked->text(6), QStringLiteral("未结束"));
    const QTreeWidgetItem* scheduled = routines->topLevelItem(1);
    EXPECT_EQ(scheduled->text(0), QStringLiteral("06-12 08:00  定时"));
    EXPECT_EQ(scheduled->text(1), QStringLiteral("5时0分"));
    EXPECT_EQ(scheduled->text(6), QStringLiteral("完成"));
    ASSERT_EQ(scheduled->childCount(), 3);
    const QTreeWidgetItem* battleStep = scheduled->child(0);
    EXPECT_EQ(battleStep->text(0), QStringLiteral("第1步 自定义单刷 绒绒兔"));
    EXPECT_EQ(battleStep->text(1), QStringLiteral("2时0分"));
    // The step reports 24 cycles, while the records show 20 confirmed battles and 2 temple runs;
    // the other 2 ended unconfirmed. Counting both the 8:00 and the 10:00 battle would give 21.
    EXPECT_EQ(battleStep->text(2), QStringLiteral("24"));
    EXPECT_EQ(battleStep->text(3), QStringLiteral("20 + 神殿 2")); // each hour: ten battles and a temple run
    EXPECT_EQ(scheduled->child(1)->text(6), QStringLiteral("停止：连接断开"));
    // The awards of the day all fall within this step, so its sums equal the day's totals.
    EXPECT_EQ(scheduled->child(2)->text(5), QStringLiteral("学分 %1  奇林贝 %2").arg(today.credits).arg(today.coins));

    EXPECT_TRUE(save(view, QStringLiteral("statistics.png")));
    view.tabs()->setCurrentIndex(4);
    EXPECT_TRUE(save(view, QStringLiteral("statistics-routines.png")));
    view.tabs()->setCurrentIndex(1);
    EXPECT_TRUE(save(view, QStringLiteral("statistics-hours.png")));

    // Seven days: a bar per day, a row per session, the rule's text as the stop reason.
    view.findChild<QButtonGroup*>()->button(static_cast<int>(Range::Week))->click();
    ASSERT_TRUE(refreshed.wait(10000));
    // Looked up again for the new range, while the session table is the same widget throughout and
    // its pointer is kept.
    farming = qobject_cast<QBarSeries*>(view.farmingChart()->series().value(0));
    ASSERT_NE(farming, nullptr);
    EXPECT_EQ(farming->barSets()[0]->count(), 7);
    ASSERT_EQ(sessions->rowCount(), 7);
    // Rows run from the newest day back: row 1 is 11 June, an odd day stopped by the rule, and row
    // 3 is 9 June.
    EXPECT_EQ(sessions->item(1, 8)->text(), QStringLiteral("规则：到18点"));
    EXPECT_EQ(sessions->item(3, 7)->text(), QStringLiteral("1")); // 9 June lost its connection once
    view.tabs()->setCurrentIndex(2);
    EXPECT_TRUE(save(view, QStringLiteral("statistics-farming.png")));
    view.tabs()->setCurrentIndex(3);
    EXPECT_TRUE(save(view, QStringLiteral("statistics-sessions.png")));
    view.tabs()->setCurrentIndex(0);
    EXPECT_TRUE(save(view, QStringLiteral("statistics-week.png")));

    // The export writes the week's records where the chooser says.
    const QString csv = dir.filePath(QStringLiteral("week.csv"));
    // Takes the place of a file dialog, which would wait for a user.
    view.setPathChooser([&](QWidget*, const QString& suggested) {
        EXPECT_TRUE(suggested.endsWith(QStringLiteral("运行纪录-20240612.csv")));
        return csv;
    });
    QSignalSpy exported(&view, &StatisticsView::exported);
    view.exportCsv();
    ASSERT_TRUE(exported.wait(10000));
    EXPECT_TRUE(exported.at(0).at(0).toBool());
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // One line is the heading. The week holds 7 × 135 + 2 = 947 records besides the 11 routine
    // events, so the bound of 910 leaves some room.
    const qsizetype rows = file.readAll().count('\n') - 1;
    EXPECT_GT(rows, 7 * 130);
    EXPECT_EQ(view.messageText(), QStringLiteral("已导出 %1 条").arg(rows));
}

TEST(StatisticsView, AnEmptyHistorySaysSo)
{
    QTemporaryDir dir;
    // No Store has prepared this path, and the refresh still has to finish and report itself.
    History history(History::pathIn(dir.path()));
    StatisticsView view(history, nullptr, [] { return kNow; });
    view.resize(784, 344);
    QSignalSpy refreshed(&view, &StatisticsView::refreshed);
    view.show();
    ASSERT_TRUE(refreshed.wait(10000));
    EXPECT_EQ(view.emptyNote(view.levelChart()), QStringLiteral("暂无战斗纪录"));
    EXPECT_EQ(view.emptyNote(view.hourChart()), QStringLiteral("暂无战斗纪录"));
    EXPECT_EQ(view.emptyNote(view.farmingChart()), QStringLiteral("暂无刷学分纪录"));
    EXPECT_EQ(view.sessionTable()->rowCount(), 0);
    EXPECT_EQ(view.routineNote(), QStringLiteral("暂无流程纪录"));
    EXPECT_TRUE(save(view, QStringLiteral("statistics-empty.png")));
}

} // namespace
} // namespace tavrel
