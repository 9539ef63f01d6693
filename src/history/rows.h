#pragma once

#include "history/records.h"

#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>

namespace tavrel::history {

// The record kinds in the order of the Record variant.
enum class Kind { Battle, Temple, Award, SessionEvent, JobEvent, RoutineEvent };
inline constexpr std::array kKinds = {Kind::Battle,       Kind::Temple,   Kind::Award,
                                      Kind::SessionEvent, Kind::JobEvent, Kind::RoutineEvent};

struct TableInfo {
    QString table;
    QString timeColumn;  // the time a record is filed under: the end of a battle or run
    QStringList columns; // the record's own columns, in field order
};
const TableInfo& tableOf(Kind kind);

Kind kindOf(const Record& record);
EpochMs timeOf(const Record& record);
const std::string& accountOf(const Record& record);

// The record's fields in TableInfo::columns order: texts as QString (from GBK), enums as codes.
QVariantList columnValues(const Record& record);
// A record of `kind` from a query that selected TableInfo::columns in order, from column `first`.
Record readRecord(Kind kind, const QSqlQuery& query, int first = 0);

} // namespace tavrel::history
