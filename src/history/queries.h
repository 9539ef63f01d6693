#pragma once

#include "history/statistics.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace tavrel::history {

// Everything the statistics view shows, read in one transaction so its parts agree.
Statistics readStatistics(QSqlDatabase& database, const StatisticsRequest& request);

// The routine runs of an account that started in [from, to), newest first, each with its steps and
// what the records of each step say; read in one transaction.
std::vector<RoutineRun> readRoutineRuns(QSqlDatabase& database, const std::string& account, EpochMs from, EpochMs to);
// The account's latest routine run, when it is unfinished and may be taken up again.
std::optional<UnfinishedRoutine> readUnfinishedRoutine(QSqlDatabase& database, const std::string& account);

// What the account's records of [from, to) say, as a routine's step counts them: runs by their end,
// awards by their time. False (and the error kept) when they cannot be read.
bool readFigures(QSqlQuery& query, const QString& account, EpochMs from, EpochMs to, RoutineFigures& figures,
                 QSqlError& error);
// The account's summary of [from, to), read in one transaction; none when it cannot be read.
std::optional<DaySummary> readDaySummary(QSqlDatabase& database, const std::string& account, EpochMs from, EpochMs to);

// The records of the range as CSV (UTF-8 with a byte-order mark, so spreadsheet programs take
// it for UTF-8; a header row; one row per record in time order; CR LF line ends). The file is
// replaced only when the whole export succeeded. `cancel` stops it early.
ExportResult writeCsv(QSqlDatabase& database, const ExportRequest& request, const std::atomic<bool>& cancel);

} // namespace tavrel::history
