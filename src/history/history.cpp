/*
 * Front of the run history that holds no data itself: records go to the writer, questions to the
 * reader. The recording calls meet in enqueue(), and the reading calls return the reader's
 * futures. Both workers are made in the constructor and live until the destructor, so the other
 * methods use them without a null check.
 */
#include "history/history.h"

#include "history/reader.h"

#include <QDateTime>
#include <QDir>

namespace tavrel::history {

History::History(const QString& path, const HistoryOptions& options, QObject* parent) : QObject(parent)
{
    // The writer comes first because the reader's constructor takes a reference to it. The
    // callback captures `kind` and `text` by value, since it returns to the writer before the
    // queued signal is emitted.
    m_writer = std::make_unique<Writer>(path, options, [this](Notice kind, const std::string& text) {
        // From the writer thread to the owner's; dropped if the history is gone by then.
        QMetaObject::invokeMethod(
            this, [this, kind, text] { emit notice(kind, text); }, Qt::QueuedConnection);
    });
    m_reader = std::make_unique<Reader>(path, *m_writer, options.busyTimeout);
}

History::~History()
{
    // Reverse order of construction: the reader was given a reference to the writer, so it has to
    // go while the writer still exists.
    m_reader.reset();
    m_writer.reset();
}

QString History::pathIn(const QString& workDirectory)
{
    return QDir(workDirectory).filePath(QStringLiteral("history.sqlite"));
}

EpochMs History::now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Record is a variant, so each typed method only moves its argument into it; from here on the
// kinds share one queue.
void History::enqueue(Record record)
{
    m_writer->enqueue(std::move(record));
}

void History::recordBattle(BattleRecord record)
{
    enqueue(std::move(record));
}

void History::recordTemple(TempleRecord record)
{
    enqueue(std::move(record));
}

void History::recordAward(AwardRecord record)
{
    enqueue(std::move(record));
}

void History::recordSession(SessionEvent event)
{
    enqueue(std::move(event));
}

void History::recordJob(JobEvent event)
{
    enqueue(std::move(event));
}

void History::recordRoutine(RoutineEvent event)
{
    enqueue(std::move(event));
}

bool History::flush(std::chrono::milliseconds timeout)
{
    return m_writer->flush(timeout);
}

void History::setMaxPageCount(std::int64_t pages)
{
    m_writer->setMaxPageCount(pages);
}

std::uint64_t History::droppedRecords() const
{
    return m_writer->dropped();
}

bool History::waitForFailedTries(std::uint64_t count, std::chrono::milliseconds timeout)
{
    return m_writer->waitFailedTries(count, timeout);
}

QFuture<Statistics> History::statistics(const StatisticsRequest& request)
{
    return m_reader->statistics(request);
}

QFuture<ExportResult> History::exportCsv(const ExportRequest& request)
{
    return m_reader->exportCsv(request);
}

QFuture<std::vector<RoutineRun>> History::routineRuns(const std::string& account, EpochMs from, EpochMs to)
{
    return m_reader->routineRuns(account, from, to);
}

QFuture<std::optional<UnfinishedRoutine>> History::unfinishedRoutine(const std::string& account)
{
    return m_reader->unfinishedRoutine(account);
}

QFuture<std::optional<DaySummary>> History::daySummary(const std::string& account, EpochMs from, EpochMs to)
{
    return m_reader->daySummary(account, from, to);
}

} // namespace tavrel::history
