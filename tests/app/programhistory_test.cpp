// The run history as the program keeps it: in the work directory, its notices in the status bar
// and the run log, and its last records written when the program ends.

#include "app/program.h"
#include "core/gbk.h"
#include "support/control.h"
#include "ui/mainwindow.h"
#include "ui/statisticsview.h"
#include "ui/statusbar.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tavrel {
namespace {

using namespace history;

// The main window of the program's first account, when it has one.
MainWindow* mainWindowOf(const Program& program)
{
    // Either link can be absent, the account or its window, and both give null. Tests can
    // therefore poll this until the window exists.
    Account* account = program.firstAccount();
    AccountWindow* view = account != nullptr ? program.windowOf(*account) : nullptr;
    return view != nullptr ? view->window() : nullptr;
}

// Points the work directory at the test's temporary one. The tests declare that directory before
// the Program, so the Program is gone before the directory is removed.
Config configIn(const QTemporaryDir& dir)
{
    Config config;
    config.workDir = dir.path().toStdString();
    return config;
}

TEST(ProgramHistory, TheProgramsEndWritesTheSessionsEndAndStopsTheRunningJobs)
{
    QTemporaryDir dir;
    int exits = 0;
    // The exit hook only counts, so the test process lives on after endProgram and can read what
    // was written.
    Program program(configIn(dir), ProgramEnvironment{.exitProcess = [&exits] { ++exits; }});
    ASSERT_NE(program.history(), nullptr);
    program.openMainWindowOnly();
    Account& account = *program.firstAccount();
    // The account number is set before the journal hears of the sign-in, and the query below asks
    // for the history of that same number.
    account.owners().session.setCredentials({"10001", "", ""});
    account.journal().signedIn();
    account.journal().jobStarted(JobKind::Farming);

    program.app().endProgram();
    EXPECT_EQ(exits, 1);
    const Statistics statistics = program.history()->statistics({"10001", Range::All, History::now() + 1000}).result();
    ASSERT_TRUE(statistics.ok) << statistics.error;
    ASSERT_EQ(statistics.sessions.size(), 1u);
    // Neither a sign-out nor a job's end was reported, so both endings in this one row come from
    // endProgram.
    const SessionRow& session = statistics.sessions[0];
    EXPECT_EQ(session.ended, SessionEnd::ProgramEnd);
    EXPECT_TRUE(session.jobStopped);
    EXPECT_EQ(session.stopReason, JobReason::ProgramEnd);
}

TEST(ProgramHistory, ADamagedFileIsSetAsideAndTheProgramSaysSoOnce)
{
    QTemporaryDir dir;
    {
        // The inner block closes the file, and so flushes it, before the Program opens the same
        // path. The bytes are no database, which is what makes the history count as damaged.
        QFile damaged(History::pathIn(dir.path()));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write(QByteArray(8192, 'x'));
    }
    Program program(configIn(dir), ProgramEnvironment{.exitProcess = [] {}});
    program.openMainWindowOnly();
    ASSERT_TRUE(QTest::qWaitFor([&] { return mainWindowOf(program) != nullptr; }, 10000));
    MainWindow* window = mainWindowOf(program);
    auto* statusBar = test::control<StatusBar>(*window, "状态条1");
    const QString notice = QStringLiteral("运行纪录文件已损坏，已另存为 ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusBar->partText(1).startsWith(notice); }, 10000))
        << statusBar->partText(1).toStdString();
    // Keeps the event loop running a little longer, so that a repeated notice would have the
    // chance to show up in the count below.
    QTest::qWait(100);
    EXPECT_EQ(test::control<QPlainTextEdit>(*window, "编辑框3")->toPlainText().count(notice), 1);
    // The damaged file is kept beside the fresh one.
    const QStringList files = QDir(dir.path()).entryList({QStringLiteral("history.sqlite.corrupt-*")}, QDir::Files);
    EXPECT_EQ(files.size(), 1);
}

TEST(ProgramHistory, TheWindowWithItsStatisticsGoesBeforeTheHistory)
{
    QTemporaryDir dir;
    int exits = 0;
    // Held by pointer so the test decides when teardown happens, while the list of destroyed
    // objects is still alive to be written to.
    auto program = std::make_unique<Program>(configIn(dir), ProgramEnvironment{.exitProcess = [&exits] { ++exits; }});
    program->openMainWindowOnly();
    ASSERT_TRUE(QTest::qWaitFor([&] { return mainWindowOf(*program) != nullptr; }, 10000));
    std::vector<std::string> gone;
    // Makes a slot that appends the given name; the order of the list is then the order of the
    // destroyed signals.
    const auto note = [&gone](const char* what) { return [&gone, what] { gone.emplace_back(what); }; };
    QObject::connect(test::control<StatisticsView>(*mainWindowOf(*program), "statisticsView"), &QObject::destroyed,
                     note("statistics"));
    QObject::connect(mainWindowOf(*program), &QObject::destroyed, note("window"));
    QObject::connect(program->history(), &QObject::destroyed, note("history"));

    program.reset();
    // Qt emits a widget's destroyed signal before it deletes its children, so the window is listed
    // ahead of the statistics view it holds. What matters is that the history comes after both.
    EXPECT_EQ(gone, (std::vector<std::string>{"window", "statistics", "history"}));
    EXPECT_EQ(exits, 0); // the program's own teardown is not the player destroying the window
}

} // namespace
} // namespace tavrel
