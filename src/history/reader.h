#pragma once

#include "history/connection.h"
#include "history/statistics.h"
#include "history/writer.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tavrel::history {

// The history's reader thread: it runs the queries one after another on a connection of its
// own, opened once the writer has the file ready and opened again when the writer started a
// fresh file. Results go back through futures.
class Reader {
public:
    Reader(const QString& path, const Writer& writer, std::chrono::milliseconds busyTimeout);
    // Ends a running export early, drops the queries not started (their futures end
    // cancelled), and joins the thread.
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    QFuture<Statistics> statistics(const StatisticsRequest& request);
    QFuture<ExportResult> exportCsv(const ExportRequest& request);
    QFuture<std::vector<RoutineRun>> routineRuns(const std::string& account, EpochMs from, EpochMs to);
    QFuture<std::optional<UnfinishedRoutine>> unfinishedRoutine(const std::string& account);
    QFuture<std::optional<DaySummary>> daySummary(const std::string& account, EpochMs from, EpochMs to);

private:
    template <class T> QFuture<T> post(std::function<T(QSqlDatabase*)> work);
    void run();
    // The reader's connection to the writer's current file, or null when it cannot be had.
    QSqlDatabase* database();

    QString m_path;
    const Writer& m_writer;
    std::chrono::milliseconds m_busyTimeout;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::atomic<bool> m_cancel{false};

    // Reader thread only.
    std::unique_ptr<Connection> m_connection;
    int m_generation = 0;

    std::thread m_thread; // last: starts once everything above is built
};

} // namespace tavrel::history
