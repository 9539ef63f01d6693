// Routines on the built-in world: a three-step routine started by the weekly schedule runs through
// and signs the account out; three accounts started by one schedule entry start apart, and the
// program ends once the last of them is done when one routine's ending asks for it; a routine
// started from the command line and cut off by the program's end goes on at the next start, which
// ends the program once it is done. Each run is a program of its own on one work directory, its local
// time set by the test.

#include "e2e/e2efixture.h"

#include "core/gbk.h"
#include "core/preferences.h"
#include "ui/mainwindow.h"
#include "ui/rollupmenu.h"
#include "ui/statisticsview.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tavrel::e2e {
namespace {

constexpr const char* kFirst = "10001";
constexpr const char* kSecond = "10004"; // accounts the world hosts besides its own
constexpr const char* kThird = "10005";
constexpr const char* kPassword = "demo";
constexpr Milliseconds kStagger{5000};
// A routine of a few battles, temple runs and a farming cycle takes about a minute and a half.
constexpr int kRoutineTimeoutMs = 240000;

class RoutineEndToEnd : public ProgramOnWorld {
protected:
    RoutineEndToEnd() : ProgramOnWorld(2) {}
    ~RoutineEndToEnd() override { run.reset(); }

    // A program on the runs' own work directory (the fixture's program never starts); with
    // `launch`, as `tavrel --routine --exit-when-done` starts it.
    void startRun(bool launch = false)
    {
        Config config = world.config();
        config.workDir = runDir.path().toStdString();
        world.state().programRestarted();
        run = std::make_unique<Program>(
            config, ProgramEnvironment{.exitProcess = [this] { ++ended; },
                                       .openAddress = [this](const std::string& address) { opened.push_back(address); },
                                       .signInProgram = kSignInProgram,
                                       .localNow = [this] { return QDateTime::currentDateTime().addMSecs(localShift); },
                                       .stagger = [] { return kStagger; }});
        if (launch) {
            run->launchRoutines({}, true);
        }
        run->start();
    }

    void signInRemembered(const char* number)
    {
        if (run->account(kFirst) != nullptr) {
            run->addAccount();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return run->app().loginWindow() != nullptr; }, kReplyTimeoutMs));
        ASSERT_NO_FATAL_FAILURE(
            sendSignInForm(run->loginWindow(), QString::fromLatin1(number), QString::fromLatin1(kPassword), true));
        ASSERT_TRUE(QTest::qWaitFor([&] { return inGameNow(number); }, kSignInTimeoutMs)) << number;
    }

    bool inGameNow(const std::string& number) const
    {
        Account* account = run->account(number);
        return account != nullptr && inGame(*account);
    }

    // The routine's steps as the page's 添加步骤 hands them over: battles against the start map's
    // first monster, then what `more` adds.
    static void addBattles(Account& account, int count)
    {
        const auto& monster = account.protocol().scene().wildMonster(0);
        ASSERT_TRUE(monster.has_value());
        RoutineStep step;
        step.kind = StepKind::Battle;
        step.monster = monster->id;
        step.monsterName = monster->name;
        ASSERT_TRUE(account.routine().add({.choices = step, .countOn = true, .count = std::to_string(count)}));
    }
    static void addStep(Account& account, StepKind kind, int count)
    {
        RoutineStep step;
        step.kind = kind;
        ASSERT_TRUE(account.routine().add({.choices = step, .countOn = true, .count = std::to_string(count)}));
    }

    // Local time moves on to a few seconds before the next whole minute, and a start of every day at
    // that minute is added (for `account`, or for all): the schedule starts it through the seam.
    void scheduleSoon(const std::string& account = {}, int secondsBefore = 6)
    {
        const QDateTime now = QDateTime::currentDateTime().addMSecs(localShift);
        const QDateTime minute(now.date(), QTime(now.time().hour(), now.time().minute()));
        localShift += now.msecsTo(minute.addSecs(60 - secondsBefore));
        const QDateTime at = minute.addSecs(60);
        ASSERT_TRUE(run->scheduler()->add(
            {.days = 0x7F, .time = at.toString(QStringLiteral("HH:mm")).toStdString(), .account = account}))
            << gbkToUtf8(run->scheduleView().refusal.get());
    }

    std::vector<QStringList> routineRows(const QString& columns)
    {
        return rowsOf(QDir(runDir.path()).filePath(QStringLiteral("history.sqlite")),
                      QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM routine_events ORDER BY id"));
    }

    std::string programLog()
    {
        QFile file(run->app().logFile().currentPath());
        file.open(QIODevice::ReadOnly);
        return file.readAll().toStdString();
    }

    double firstBattleAfter(const std::string& account, double from)
    {
        for (const auto& entry : world.timeline().entriesOf("battle")) {
            if (entry.account == account && entry.ms >= from && entry.detail.rfind("start ", 0) == 0) {
                return entry.ms;
            }
        }
        return -1;
    }

    QTemporaryDir runDir;
    std::unique_ptr<Program> run;
    qint64 localShift = 0;
};

TEST_F(RoutineEndToEnd, AScheduledThreeStepRoutineRunsThroughAndSignsTheAccountOut)
{
    startRun();
    ASSERT_NO_FATAL_FAILURE(signInRemembered(kFirst));
    Account& account = *run->account(kFirst);
    ASSERT_NO_FATAL_FAILURE(addBattles(account, 3));
    ASSERT_NO_FATAL_FAILURE(addStep(account, StepKind::Temple, 2));
    ASSERT_NO_FATAL_FAILURE(addStep(account, StepKind::Farming, 1));
    account.routine().setEnding(RoutineEnding::SignOut);
    EXPECT_EQ(Preferences(runDir.path()).routine(kFirst).steps.size(), 3u);

    std::vector<bool> finished;
    QObject::connect(&account.routine(), &RoutineRunner::finished, &run->app(),
                     [&](bool completed) { finished.push_back(completed); });
    ASSERT_NO_FATAL_FAILURE(scheduleSoon(kFirst));
    EXPECT_FALSE(account.routineRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return account.routineRunning(); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return run->account(kFirst) == nullptr; }, kRoutineTimeoutMs));

    EXPECT_EQ(finished, std::vector<bool>{true});
    EXPECT_EQ(count("battle", kFirst, "start "), 3u + 2u); // the temple runs open battles too
    EXPECT_EQ(details("claim", kFirst).size(), 1u);
    // Signed out, but still remembered for the next scheduled run.
    EXPECT_EQ(Preferences(runDir.path()).signedInAccounts(), std::vector<std::string>{kFirst});
    const auto rows = routineRows(QStringLiteral("action, origin, step, cycles, detail"));
    std::vector<std::string> ends;
    for (const QStringList& row : rows) {
        if (row[0] == QLatin1String("step_end") || row[0] == QLatin1String("end")) {
            ends.push_back((row[0] + " " + row[2] + " " + row[3] + " " + row[4]).toStdString());
        }
        EXPECT_EQ(row[1], QStringLiteral("schedule"));
    }
    EXPECT_EQ(ends, (std::vector<std::string>{"step_end 0 3 已完成", "step_end 1 2 已完成", "step_end 2 1 已完成",
                                              "end -1 0 流程完成"}));
    for (const auto& violation : world.timeline().violations()) {
        ADD_FAILURE() << "violation: " << violation.detail;
    }
    EXPECT_EQ(ended, 0);
}

TEST_F(RoutineEndToEnd, TheScheduleSignsInAnAccountItsRoutineSignedOut)
{
    startRun();
    ASSERT_NO_FATAL_FAILURE(signInRemembered(kFirst));
    ASSERT_NO_FATAL_FAILURE(addBattles(*run->account(kFirst), 1));
    run->account(kFirst)->routine().setEnding(RoutineEnding::SignOut);
    ASSERT_NO_FATAL_FAILURE(scheduleSoon(kFirst));
    ASSERT_TRUE(QTest::qWaitFor([&] { return run->account(kFirst) == nullptr; }, kRoutineTimeoutMs));
    ASSERT_EQ(count("battle", kFirst, "start "), 1u);

    // The next start finds it signed out: it signs in by itself and plays its routine again.
    ASSERT_NO_FATAL_FAILURE(scheduleSoon(kFirst));
    ASSERT_TRUE(QTest::qWaitFor([&] { return run->account(kFirst) != nullptr; }, kSignInTimeoutMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return run->account(kFirst) == nullptr; }, kRoutineTimeoutMs));
    EXPECT_EQ(count("battle", kFirst, "start "), 2u);
    EXPECT_EQ(run->app().loginWindow(), nullptr);
    for (const auto& violation : world.timeline().violations()) {
        ADD_FAILURE() << "violation: " << violation.detail;
    }
}

TEST_F(RoutineEndToEnd, OneScheduleEntryStartsThreeAccountsApart)
{
    startRun();
    for (const char* number : {kFirst, kSecond, kThird}) {
        ASSERT_NO_FATAL_FAILURE(signInRemembered(number));
        ASSERT_NO_FATAL_FAILURE(addBattles(*run->account(number), 1));
    }
    // The first to finish asks for the program's end: it comes once no routine runs any more.
    run->account(kFirst)->routine().setEnding(RoutineEnding::EndProgram);
    const double scheduledAt = 0; // no battle before the schedule starts them
    ASSERT_NO_FATAL_FAILURE(scheduleSoon());
    bool endedWhileOthersRan = false;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const bool running = run->account(kFirst)->routineRunning() || run->account(kSecond)->routineRunning() ||
                                 run->account(kThird)->routineRunning();
            endedWhileOthersRan = endedWhileOthersRan || (ended > 0 && running);
            return count("battle", kThird, "start ") > 0 && !running && ended > 0;
        },
        kRoutineTimeoutMs));
    EXPECT_FALSE(endedWhileOthersRan);
    EXPECT_EQ(ended, 1);

    const double first = firstBattleAfter(kFirst, scheduledAt);
    const double second = firstBattleAfter(kSecond, scheduledAt);
    const double third = firstBattleAfter(kThird, scheduledAt);
    ASSERT_GT(first, 0);
    // The second starts the stagger after the first, the third after the second.
    EXPECT_GE(second - first, kStagger.count() - 100.0);
    EXPECT_GE(third - second, kStagger.count() - 100.0);
    EXPECT_LT(third - first, 4.0 * kStagger.count());
    for (const char* number : {kFirst, kSecond, kThird}) {
        EXPECT_EQ(count("battle", number, "start "), 1u) << number;
    }
    for (const auto& violation : world.timeline().violations()) {
        ADD_FAILURE() << "violation: " << violation.detail;
    }
}

TEST_F(RoutineEndToEnd, ARoutineCutOffByTheProgramsEndGoesOnAtTheNextStartWhichEndsWhenItIsDone)
{
    startRun();
    ASSERT_NO_FATAL_FAILURE(signInRemembered(kFirst));
    ASSERT_NO_FATAL_FAILURE(addBattles(*run->account(kFirst), 3));

    // tavrel --routine --exit-when-done: the account signs in by itself and its routine starts; the
    // program ends after the first battle.
    run.reset();
    startRun(true);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            Account* account = run->account(kFirst);
            return account != nullptr && account->routineRunning() &&
                   account->automation().battle().cyclesSinceStart() >= 1;
        },
        kRoutineTimeoutMs));
    run.reset();
    const std::size_t battlesBefore = count("battle", kFirst, "start ");
    EXPECT_GE(battlesBefore, 1u);

    // Started again the same way: the step goes on with the battles left, and the program ends.
    startRun(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended > 0; }, kRoutineTimeoutMs));
    EXPECT_EQ(ended, 1);
    const auto progress = routineRows(QStringLiteral("action, run_ms, cycles"));
    std::set<QString> runs;
    int lastCycles = 0;
    for (const QStringList& row : progress) {
        runs.insert(row[1]);
        if (row[0] == QLatin1String("step_progress")) {
            lastCycles = row[2].toInt();
        }
    }
    EXPECT_EQ(runs.size(), 1u) << "the run went on as the same run";
    EXPECT_EQ(lastCycles, 3);
    EXPECT_EQ(progress.back()[0], QStringLiteral("end"));
    // Three battles in all: what the first program began and the rest.
    EXPECT_LE(count("battle", kFirst, "start "), 4u);
    EXPECT_NE(programLog().find("继续上次未完成的流程：第 1 步"), std::string::npos);

    // The statistics show the run as one: its step with the three battles.
    AccountWindow* shown = run->windowOf(*run->account(kFirst));
    ASSERT_NE(shown, nullptr);
    MainWindow& window = *shown->window();
    window.resize(885, 405);
    window.show();
    test::control<RollUpMenu>(window, "jlscd1")->pick(11);
    StatisticsView* statistics = test::control<StatisticsView>(window, "statisticsView");
    QSignalSpy refreshed(statistics, &StatisticsView::refreshed);
    test::control<QPushButton>(window, "showStatisticsButton")->click();
    ASSERT_TRUE(refreshed.wait(kReplyTimeoutMs));
    QTreeWidget* tree = statistics->routineTree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    ASSERT_EQ(tree->topLevelItem(0)->childCount(), 1);
    statistics->tabs()->setCurrentWidget(statistics->tabs()->widget(statistics->tabs()->count() - 1));
    QTest::qWait(300);
    const QString shots = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(shots);
    EXPECT_TRUE(window.grab().save(shots + QStringLiteral("/history-routine.png")));
    for (const auto& violation : world.timeline().violations()) {
        ADD_FAILURE() << "violation: " << violation.detail;
    }
}

} // namespace
} // namespace tavrel::e2e
