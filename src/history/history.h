#pragma once

#include "history/records.h"
#include "history/statistics.h"
#include "history/writer.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace tavrel::history {

class Reader;

// The run history: every battle, temple run, award, session event, job start or stop and routine
// step, kept
// in an SQLite file so the player can see afterwards what a day of running brought.
//
// Threads: the record…() calls only queue the record (a copy under a short lock) and return; a
// writer thread with its own connection commits each record in a transaction of its own. A
// reader thread with another connection answers the statistics and the export. Notices come as
// the signal notice() on the thread that made the history.
class History : public QObject, public HistoryReads {
    Q_OBJECT
public:
    // Opens `path` (history.sqlite of the work directory) on the writer thread and returns at
    // once; a file that is corrupt or locked is set aside there and a fresh one started.
    explicit History(const QString& path, const HistoryOptions& options = {}, QObject* parent = nullptr);
    // Writes what is still queued (waiting at most HistoryOptions::closeTimeout) and joins both
    // threads.
    ~History() override;

    // The history file of a work directory.
    static QString pathIn(const QString& workDirectory);
    // Wall-clock milliseconds since the epoch, the time every record carries.
    static EpochMs now();

    // Any record, as the ones below.
    void record(Record record) { enqueue(std::move(record)); }
    void recordBattle(BattleRecord record);
    void recordTemple(TempleRecord record);
    void recordAward(AwardRecord record);
    void recordSession(SessionEvent event);
    void recordJob(JobEvent event);
    void recordRoutine(RoutineEvent event);

    // Blocks until every record queued so far is written (or dropped); false on timeout. For
    // tests and tools; the program never needs to wait for its records.
    bool flush(std::chrono::milliseconds timeout);
    // Caps the file at this many database pages (0: no cap). A record that would grow it past
    // the cap waits as on a full disk; raising the cap lets it through.
    void setMaxPageCount(std::int64_t pages);
    // Records given up: the queue was full, or the program ended while the disk refused them.
    std::uint64_t droppedRecords() const;
    // Blocks until `count` more tries of a record have failed (the disk or the file refused it);
    // the notice a try sends is posted before the try counts. False on timeout. For tests and
    // tools, which can see a state of the writer this way instead of waiting for a while.
    bool waitForFailedTries(std::uint64_t count, std::chrono::milliseconds timeout);

    QFuture<Statistics> statistics(const StatisticsRequest& request) override;
    QFuture<ExportResult> exportCsv(const ExportRequest& request) override;
    QFuture<std::vector<RoutineRun>> routineRuns(const std::string& account, EpochMs from, EpochMs to) override;
    QFuture<std::optional<UnfinishedRoutine>> unfinishedRoutine(const std::string& account) override;
    QFuture<std::optional<DaySummary>> daySummary(const std::string& account, EpochMs from, EpochMs to) override;

signals:
    // A file set aside, the first of a run of failed writes, or writing resumed; `text` (GBK) is
    // ready for the status bar and the run log. A failure is reported once until writing resumes.
    void notice(tavrel::history::Notice kind, const std::string& text);

private:
    void enqueue(Record record);

    std::unique_ptr<Writer> m_writer;
    std::unique_ptr<Reader> m_reader;
};

} // namespace tavrel::history
