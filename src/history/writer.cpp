#include "history/writer.h"

#include "core/gbk.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>

namespace tavrel::history {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Where a set-aside file goes: beside the old one, named after why and when, so SQLite still
// finds the set-aside file's -wal beside it.
QString asideName(const QString& path, Failure why)
{
    const QString base = path + (why == Failure::Locked ? QStringLiteral(".locked-") : QStringLiteral(".corrupt-")) +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = base;
    for (int n = 2; QFileInfo::exists(name); ++n) {
        name = base + QStringLiteral("-%1").arg(n);
    }
    return name;
}

} // namespace

Writer::Writer(const QString& path, const HistoryOptions& options, Report report)
    : m_path(path), m_options(options), m_report(std::move(report)), m_thread([this] { run(); })
{
}

Writer::~Writer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_stopDeadline = SteadyClock::now() + m_options.closeTimeout;
    }
    m_wake.notify_all();
    m_thread.join();
}

bool Writer::enqueue(Record record)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_queue.size() >= m_options.maxQueued) {
            ++m_dropped;
            return false;
        }
        m_queue.push_back(std::move(record));
        ++m_accepted;
    }
    m_wake.notify_one();
    return true;
}

bool Writer::flush(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    const std::uint64_t target = m_accepted;
    return m_changed.wait_for(lock, timeout, [&] { return m_done >= target; });
}

void Writer::setMaxPageCount(std::int64_t pages)
{
    {
        std::lock_guard lock(m_mutex);
        m_maxPageCount = pages;
        m_maxPageCountChanged = true;
    }
    m_wake.notify_one();
}

std::uint64_t Writer::dropped() const
{
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

bool Writer::waitFailedTries(std::uint64_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    const std::uint64_t target = m_failedTries + count;
    return m_changed.wait_for(lock, timeout, [&] { return m_failedTries >= target; });
}

Writer::FileState Writer::waitOpened(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, timeout, [&] { return m_file.opened; });
    return m_file;
}

void Writer::publish(bool usable)
{
    {
        std::lock_guard lock(m_mutex);
        m_file.opened = true;
        m_file.usable = usable;
        if (usable) {
            ++m_file.generation;
        }
    }
    m_changed.notify_all();
}

void Writer::run()
{
    openFile();
    std::unique_lock lock(m_mutex);
    for (;;) {
        const auto due = [&] {
            return m_stopping || m_maxPageCountChanged ||
                   (!m_queue.empty() && (!m_failing || SteadyClock::now() >= m_retryAt));
        };
        if (m_failing) {
            // After a failed try a record waits for the end of the pause, also one that came
            // during it: waking only for records would leave it until the next one came.
            m_wake.wait(lock, [&] { return m_stopping || m_maxPageCountChanged || !m_queue.empty(); });
            m_wake.wait_until(lock, m_retryAt, [&] { return m_stopping || m_maxPageCountChanged; });
        } else {
            m_wake.wait(lock, due);
        }
        if (m_maxPageCountChanged) {
            m_maxPageCountChanged = false;
            const std::int64_t pages = m_maxPageCount;
            lock.unlock();
            if (m_store) {
                m_store->setMaxPageCount(pages);
            }
            // A new limit is a reason to try a waiting record again at once.
            m_retryAt = SteadyClock::now();
            lock.lock();
        }
        if (m_stopping && (m_queue.empty() || SteadyClock::now() >= m_stopDeadline)) {
            break;
        }
        if (m_queue.empty() || (m_failing && !m_stopping && SteadyClock::now() < m_retryAt)) {
            continue;
        }
        // Only this thread pops, and pushing at the back keeps the front in place.
        const Record& record = m_queue.front();
        lock.unlock();
        bool written = false;
        bool again = true;
        if (m_store || openFile()) {
            const QSqlError error = m_store->write(record);
            written = !error.isValid();
            again = !written && failed(error);
        }
        if (written && m_failing) {
            m_failing = false;
            m_report(Notice::WriteResumed, gbk("运行纪录恢复写入。"));
        }
        lock.lock();
        if (!again) {
            m_queue.pop_front();
            ++m_done;
            m_dropped += written ? 0 : 1;
        } else {
            ++m_failedTries;
        }
        m_changed.notify_all();
        if (again && m_stopping) {
            break; // the program is ending and the disk still refuses: no more waiting
        }
    }
    m_done += m_queue.size();
    m_dropped += m_queue.size();
    m_queue.clear();
    m_changed.notify_all();
    lock.unlock();
    m_store.reset();
    m_connection.reset();
}

bool Writer::openFile()
{
    m_store.reset();
    m_connection.reset();
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSqlError error;
    for (int attempt = 0; attempt < 2; ++attempt) {
        m_connection = std::make_unique<Connection>(m_path, m_options.busyTimeout);
        if (!m_connection->open()) {
            error = m_connection->lastError();
        } else {
            m_store = std::make_unique<Store>(m_connection->database());
            error = m_store->prepare();
        }
        if (!error.isValid()) {
            std::int64_t pages = 0;
            {
                std::lock_guard lock(m_mutex);
                pages = m_maxPageCount;
            }
            if (pages > 0) {
                m_store->setMaxPageCount(pages);
            }
            publish(true);
            return true;
        }
        // Opening runs only the program's own statements: one that fails for a reason other
        // than the disk or a lock failed on what the file holds (a header SQLite cannot read,
        // tables of another program), which makes the file as unusable as a damaged one.
        Failure why = classify(error);
        if (why == Failure::Other) {
            why = Failure::Corrupt;
        }
        // Set aside while the failed connection is still open: closing it would delete the old
        // file's log and shared memory.
        const bool asideDone = attempt == 0 && (why == Failure::Corrupt || why == Failure::Locked) && setAside(why);
        m_store.reset();
        m_connection.reset();
        if (!asideDone) {
            break;
        }
    }
    enterFailing(error);
    publish(false);
    return false;
}

bool Writer::setAside(Failure why)
{
    const QString aside = asideName(m_path, why);
    if (!QFile::rename(m_path, aside)) {
        return false;
    }
    for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")}) {
        if (QFileInfo::exists(m_path + suffix)) {
            QFile::rename(m_path + suffix, aside + suffix);
        }
    }
    const std::string name = fromQString(QFileInfo(aside).fileName());
    m_report(Notice::SetAside, why == Failure::Locked
                                   ? gbk("运行纪录文件被占用，已另存为 ") + name + gbk("，并新建了运行纪录。")
                                   : gbk("运行纪录文件已损坏，已另存为 ") + name + gbk("，并新建了运行纪录。"));
    return true;
}

bool Writer::failed(const QSqlError& error)
{
    switch (classify(error)) {
    case Failure::None:
        return false;
    case Failure::Other:
        // A fault of this record alone would hold up every record after it.
        qWarning() << "history: record dropped:" << error.text();
        return false;
    case Failure::Corrupt:
        // The file went bad under the running program: set it aside (before the connection
        // closes, for the same reason as at opening) and go on in a fresh one.
        if (setAside(Failure::Corrupt)) {
            openFile();
            return true;
        }
        break;
    case Failure::Disk:
    case Failure::Locked:
        break;
    }
    enterFailing(error);
    return true;
}

void Writer::enterFailing(const QSqlError& error)
{
    if (!m_failing) {
        m_failing = true;
        m_retryDelay = m_options.firstRetry;
        qWarning() << "history: cannot write:" << error.text();
        m_report(Notice::WriteFailed, gbk("运行纪录写入失败：磁盘已满或不可写。纪录暂存在内存里，程序照常运行。"));
    } else {
        m_retryDelay = std::min(m_retryDelay * 2, m_options.lastRetry);
    }
    m_retryAt = SteadyClock::now() + m_retryDelay;
}

} // namespace tavrel::history
