// Cost of one run-log append as the log grows, on the widgets and in the day's file together: the
// boxes keep their newest lines only and the file is appended to, so an append must cost the
// same after a thousand lines as after a million.
#include "core/gbk.h"
#include "core/goalsview.h"
#include "core/navigation.h"
#include "core/runlogfile.h"
#include "core/runlogoutput.h"
#include "support/findcontrol.h"
#include "ui/mainwindow.h"
#include "ui/tabcontrol.h"
#include "ui/widgetoutput.h"

#include <QApplication>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void appendRunLog(benchmark::State& state)
{
    const auto lines = static_cast<int>(state.range(0));
    tavrel::Navigation navigation;
    tavrel::GoalsView goals;
    tavrel::MainWindow window(navigation, goals);
    tavrel::test::requireControl<tavrel::TabControl>(window, "高级选择夹1")->setCurrentIndex(11);
    window.show();
    const QDateTime now(QDate(2026, 12, 13), QTime(12, 34, 56));
    tavrel::WidgetOutput shown([&now] { return now.time(); });
    shown.setWindow(&window);
    QTemporaryDir folder;
    // No day limit here: every line is written, so the file's own cost is measured all the way.
    tavrel::RunLogFile file(folder.path(), [&now] { return now; }, {.maxFileBytes = qint64(1) << 40});
    tavrel::RunLogOutput output(shown, file);
    output.openFile();
    const std::string message = tavrel::gbk("账号：10001 昵称：小明 |进入地图 ........................");
    for (int i = 0; i < lines; ++i) {
        output.appendRunLog(message);
    }
    QApplication::processEvents();
    for (auto _ : state) {
        output.appendRunLog(message);
    }
    QApplication::processEvents();
    state.counters["kept"] =
        tavrel::test::requireControl<QPlainTextEdit>(window, "编辑框3")->document()->blockCount() - 1;
    state.counters["fileMB"] = static_cast<double>(QFileInfo(file.currentPath()).size()) / (1024 * 1024);
}
BENCHMARK(appendRunLog)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// The file's share of an append: time stamp, conversion to UTF-8, one write and its flush.
void writeRunLogFile(benchmark::State& state)
{
    const auto lines = static_cast<int>(state.range(0));
    const QDateTime now(QDate(2026, 12, 13), QTime(12, 34, 56));
    QTemporaryDir folder;
    tavrel::RunLogFile file(folder.path(), [&now] { return now; }, {.maxFileBytes = qint64(1) << 40});
    file.open();
    const std::string message = tavrel::gbk("账号：10001 昵称：小明 |进入地图 ........................");
    for (int i = 0; i < lines; ++i) {
        file.write(message);
    }
    for (auto _ : state) {
        file.write(message);
    }
    state.counters["fileMB"] = static_cast<double>(QFileInfo(file.currentPath()).size()) / (1024 * 1024);
}
BENCHMARK(writeRunLogFile)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
