// Cost of one run-log append as the log grows: the log is never trimmed, so an append must not
// get slower with the lines already in it.
#include "core/gbk.h"
#include "core/programstate.h"
#include "ui/mainwindow.h"
#include "ui/widgetoutput.h"

#include <QApplication>
#include <QPlainTextEdit>

#include <benchmark/benchmark.h>

namespace {

void appendRunLog(benchmark::State& state)
{
    const auto lines = static_cast<int>(state.range(0));
    tavrel::ViewState view;
    tavrel::MainWindow window(view);
    window.show();
    tavrel::WidgetOutput output([] { return QTime(12, 34, 56); });
    output.setWindow(&window);
    const std::string message = tavrel::gbk("账号：10001 昵称：小明 |进入地图 ........................");
    for (int i = 0; i < lines; ++i) {
        output.appendRunLog(message);
    }
    QApplication::processEvents();
    for (auto _ : state) {
        output.appendRunLog(message);
    }
    state.counters["lines"] = window.编辑框3->document()->blockCount();
}
BENCHMARK(appendRunLog)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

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
