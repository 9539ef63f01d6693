#pragma once

#include "history/connection.h"
#include "history/records.h"
#include "history/store.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tavrel::history {

struct HistoryOptions {
    // How long a file locked by another connection is waited for.
    std::chrono::milliseconds busyTimeout{2000};
    // After a failed write the record is tried again after this pause, doubled up to lastRetry.
    std::chrono::milliseconds firstRetry{2000};
    std::chrono::milliseconds lastRetry{60000};
    // How long closing the history may take to write what is still queued.
    std::chrono::milliseconds closeTimeout{3000};
    // Records waiting while the disk cannot take them; beyond this new ones are dropped.
    std::size_t maxQueued = 100000;
};

enum class Notice {
    SetAside,     // the file was corrupt or locked: renamed, and a fresh one started
    WriteFailed,  // records cannot be written (full or unwritable disk); they wait in memory
    WriteResumed, // the records that waited are being written again
};

// The history's writer thread: it owns the writing connection, opens (and if need be sets
// aside) the file, and writes the queued records one transaction each. Its notices are
// reported on that thread.
class Writer {
public:
    using Report = std::function<void(Notice, const std::string& gbkText)>;

    Writer(const QString& path, const HistoryOptions& options, Report report);
    // Writes what is queued within closeTimeout, drops the rest, and joins the thread.
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Queues the record; false when the queue is full and the record was dropped.
    bool enqueue(Record record);
    // Waits until every record queued before the call is written or dropped.
    bool flush(std::chrono::milliseconds timeout);
    void setMaxPageCount(std::int64_t pages);
    std::uint64_t dropped() const;
    // Waits until `count` more tries of a record have failed (each is counted once the notice it
    // sent, if any, is on its way); false on timeout.
    bool waitFailedTries(std::uint64_t count, std::chrono::milliseconds timeout) const;

    // The file as the reader should open it: opened once the writer's first attempt to open it is
    // over, usable when the file is open and migrated; the generation changes when a file was set
    // aside and a fresh one started.
    struct FileState {
        bool opened = false;
        bool usable = false;
        int generation = 0;
    };
    // Waits at most `timeout` for the first attempt to open the file to be over.
    FileState waitOpened(std::chrono::milliseconds timeout) const;

private:
    void run();
    bool openFile();
    bool setAside(Failure why);
    // Handles a failed write; true when the record is to be tried again.
    bool failed(const QSqlError& error);
    // Reports the first failure of a run of them and schedules the next try.
    void enterFailing(const QSqlError& error);
    void publish(bool usable);

    QString m_path;
    HistoryOptions m_options;
    Report m_report;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_wake;    // the writer thread waits on it
    mutable std::condition_variable m_changed; // callers of flush() and waitOpened() wait on it
    std::deque<Record> m_queue;
    std::uint64_t m_accepted = 0;
    std::uint64_t m_done = 0; // written or dropped
    std::uint64_t m_dropped = 0;
    std::uint64_t m_failedTries = 0; // tries of a record that failed and are to be repeated
    bool m_stopping = false;
    std::chrono::steady_clock::time_point m_stopDeadline;
    std::int64_t m_maxPageCount = 0;
    bool m_maxPageCountChanged = false;
    FileState m_file;

    // Writer thread only.
    std::unique_ptr<Connection> m_connection;
    std::unique_ptr<Store> m_store;
    bool m_failing = false;
    std::chrono::milliseconds m_retryDelay{0};
    std::chrono::steady_clock::time_point m_retryAt;

    std::thread m_thread; // last: starts once everything above is built
};

} // namespace tavrel::history
