/*
 * Turns each public query into a task for one worker thread and hands the caller a future at once.
 * A task looks for the connection only when its turn comes, so a caller never waits for the file.
 * Each query turns a null connection into an empty or failed result. The queue and the stop flag
 * are guarded by m_mutex, the connection and its generation belong to the worker alone, and
 * m_cancel is atomic because it is read while the mutex is not held.
 */
#include "history/reader.h"

#include "core/gbk.h"
#include "history/queries.h"

#include <QPromise>

namespace tavrel::history {

namespace {

// How long a query waits for the writer to open (and perhaps migrate) the file, looking every
// tick whether the history is closing.
constexpr std::chrono::seconds kOpenWait{60};
constexpr std::chrono::milliseconds kOpenTick{50};

} // namespace

Reader::Reader(const QString& path, const Writer& writer, std::chrono::milliseconds busyTimeout)
    : m_path(path), m_writer(writer), m_busyTimeout(busyTimeout), m_thread([this] { run(); })
{
}

Reader::~Reader()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_tasks.clear();
    }
    // Reaches the task already running: writeCsv holds this flag and the wait in database() looks
    // at it. Other queries do not get it, so the join waits until they are done.
    m_cancel = true;
    m_wake.notify_all();
    m_thread.join();
}

// The promise sits in a shared_ptr because std::function needs a copyable callable and QPromise
// can only be moved.
template <class T> QFuture<T> Reader::post(std::function<T(QSqlDatabase*)> work)
{
    // A promise destroyed unfinished (the history closed first) ends its future cancelled.
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back([this, promise, work = std::move(work)] {
            promise->addResult(work(database()));
            promise->finish();
        });
    }
    m_wake.notify_one();
    return future;
}

QFuture<Statistics> Reader::statistics(const StatisticsRequest& request)
{
    return post<Statistics>([request](QSqlDatabase* db) {
        if (db == nullptr) {
            Statistics failed;
            failed.range = request.range;
            failed.error = gbk("运行纪录无法打开。");
            return failed;
        }
        return readStatistics(*db, request);
    });
}

QFuture<ExportResult> Reader::exportCsv(const ExportRequest& request)
{
    return post<ExportResult>([this, request](QSqlDatabase* db) {
        if (db == nullptr) {
            ExportResult failed;
            failed.error = gbk("运行纪录无法打开。");
            return failed;
        }
        return writeCsv(*db, request, m_cancel);
    });
}

QFuture<std::vector<RoutineRun>> Reader::routineRuns(const std::string& account, EpochMs from, EpochMs to)
{
    return post<std::vector<RoutineRun>>([account, from, to](QSqlDatabase* db) {
        return db == nullptr ? std::vector<RoutineRun>{} : readRoutineRuns(*db, account, from, to);
    });
}

QFuture<std::optional<UnfinishedRoutine>> Reader::unfinishedRoutine(const std::string& account)
{
    return post<std::optional<UnfinishedRoutine>>(
        [account](QSqlDatabase* db) { return db == nullptr ? std::nullopt : readUnfinishedRoutine(*db, account); });
}

QFuture<std::optional<DaySummary>> Reader::daySummary(const std::string& account, EpochMs from, EpochMs to)
{
    return post<std::optional<DaySummary>>([account, from, to](QSqlDatabase* db) {
        return db == nullptr ? std::nullopt : readDaySummary(*db, account, from, to);
    });
}

// Runs on the reader thread, so up to a minute of waiting here also holds back every query queued
// behind this one.
QSqlDatabase* Reader::database()
{
    Writer::FileState file = m_writer.waitOpened(kOpenTick);
    for (const auto giveUp = std::chrono::steady_clock::now() + kOpenWait;
         !file.opened && !m_cancel && std::chrono::steady_clock::now() < giveUp;) {
        file = m_writer.waitOpened(kOpenTick);
    }
    if (!file.usable) {
        m_connection.reset();
        return nullptr;
    }
    if (m_connection && file.generation != m_generation) {
        m_connection.reset(); // the file it read was set aside
    }
    if (!m_connection) {
        // Made on this thread because Qt allows a database connection to be used only from the
        // thread that created it; run() drops it on the same thread for that reason.
        m_connection = std::make_unique<Connection>(m_path, m_busyTimeout);
        if (!m_connection->open()) {
            m_connection.reset();
            return nullptr;
        }
        // This number was read before the file was opened. If the writer changed files in between,
        // the next call sees a different generation and connects again.
        m_generation = file.generation;
    }
    return &m_connection->database();
}

void Reader::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stopping || !m_tasks.empty(); });
        if (m_stopping) {
            break;
        }
        // The task is moved out and run unlocked, so callers can queue more and the destructor can
        // set its flags during a long query.
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.unlock();
        task();
        task = nullptr; // its promise ends here, on this thread
        lock.lock();
    }
    lock.unlock();
    m_connection.reset();
}

} // namespace tavrel::history
