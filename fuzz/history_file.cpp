// The run history's file as the program may find it in the work directory: its own, damaged, or
// something else under its name. Whatever it is, the history that opens it keeps the next record.

#include "core/gbk.h"
#include "fuzzcheck.h"
#include "history/history.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

using namespace tavrel;
using namespace std::chrono_literals;
using fuzz::check;

// An account no seed holds, so its count is this input's record alone.
constexpr const char* kAccount = "3141592653";

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::silenceQt();
    // The SQL driver is a plugin, which needs the application object.
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static unsigned long long count = 0;
    const QString dir = fuzz::scratchFolder() + QLatin1Char('/') + QString::number(++count);
    check(QDir().mkpath(dir), "the work directory is made");
    const QString path = history::History::pathIn(dir);
    {
        QFile file(path);
        const std::string_view bytes = fuzz::bytesOf(data, size);
        check(file.open(QIODevice::WriteOnly) &&
                  file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size()),
              "the file is written");
    }
    {
        history::HistoryOptions options;
        options.busyTimeout = 100ms;
        options.firstRetry = 20ms;
        options.lastRetry = 100ms;
        history::History history(path, options);
        const history::EpochMs now = history::History::now();
        history.recordAward({kAccount, now, gbk("刷智慧"), gbk("成功获得奖励"), 30, 5, 0, 2, 0});
        check(history.flush(5s), "the record is written");
        check(history.droppedRecords() == 0, "no record is dropped");
        history::StatisticsRequest request;
        request.account = kAccount;
        request.range = history::Range::All;
        request.now = now + 1;
        QFuture<history::Statistics> statistics = history.statistics(request);
        statistics.waitForFinished();
        check(statistics.resultCount() == 1 && statistics.result().ok, "the statistics are read");
        check(statistics.result().totals.awards == 1 && statistics.result().totals.coins == 30,
              "the record is counted");
    }
    QDir(dir).removeRecursively();
    return 0;
}
