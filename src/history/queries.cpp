/*
 * Answers the statistics page and writes the CSV export from the history database. Both entry
 * points open a transaction, run their reading function inside it and end the transaction whatever
 * the outcome, so the several queries of one answer see the same state of the file. Statistics
 * come mostly from the hourly sums, with sessions and the lead pet's progress read separately. The
 * export opens one ordered query per record table and merges them into a single time-ordered list.
 * Query failures travel up as false plus a QSqlError, which the entry points turn into the text
 * for the user.
 */
#include "history/queries.h"

#include "core/gbk.h"
#include "history/connection.h"
#include "history/rows.h"
#include "history/store.h"

#include <QDateTime>
#include <QSaveFile>
#include <QSqlQuery>

#include <array>
#include <optional>

namespace tavrel::history {

namespace {

// std::int64_t may be `long` where qint64 is `long long`, and QVariant has no constructor for
// `long`; naming the type keeps the call unambiguous.
QVariant number(std::int64_t value)
{
    return QVariant::fromValue<qint64>(value);
}

// Splits the decimal digits: 20240307 / 10000 is 2024, 20240307 / 100 % 100 is 3 and 20240307 %
// 100 is 7.
QDate dayOf(int yyyymmdd)
{
    return QDate(yyyymmdd / 10000, yyyymmdd / 100 % 100, yyyymmdd % 100);
}

// A NULL column arrives as an empty string and so counts as Open, as does a code not listed here.
SessionEnd sessionEnd(const QString& code)
{
    if (code == QLatin1String("program_end")) {
        return SessionEnd::ProgramEnd;
    }
    return code == QLatin1String("cut_off") ? SessionEnd::CutOff : SessionEnd::Open;
}

// The level curve: the range cut into `points` equal spans, and in each the last record of
// the pet; every span costs one index seek, however many records the range holds.
const QString kCurve = QStringLiteral(R"(
    WITH RECURSIVE
        arg(n, account, species, name, start, width) AS (SELECT ?, ?, ?, ?, ?, ?),
        span(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM span, arg WHERE i + 1 < arg.n)
    SELECT p.at_ms, p.level, p.exp FROM span, arg JOIN lead_progress p ON p.id = (
        SELECT id FROM lead_progress
        WHERE account = arg.account AND species = arg.species AND name = arg.name
          AND at_ms >= arg.start + arg.width * span.i / arg.n AND at_ms < arg.start + arg.width * (span.i + 1) / arg.n
        ORDER BY at_ms DESC LIMIT 1)
    ORDER BY p.at_ms)");

// Fills `s` step by step; the caller must have set `s.to` already. False means a query failed and
// `error` says why. True can come early, with the remaining parts left as they were, when there is
// no session or no lead pet to report on.
bool readStatisticsIn(QSqlDatabase& db, const StatisticsRequest& request, Statistics& s, QSqlError& error)
{
    QSqlQuery q(db);
    s.account = request.account;
    if (s.account.empty()) {
        // Without a requested account, the one whose session was active last is taken, and its
        // name is handed back in `s.account`.
        if (!select(q, QStringLiteral("SELECT account FROM sessions ORDER BY last_ms DESC LIMIT 1"), {}, error)) {
            return false;
        }
        if (!q.next()) {
            return true; // nothing recorded yet
        }
        s.account = fromQString(q.value(0).toString());
    }
    const QString account = toQString(s.account);
    s.from = rangeStart(request.range, request.now);
    if (request.range == Range::All) {
        if (!select(q, QStringLiteral("SELECT min(start_ms) FROM sessions WHERE account = ?"), {account}, error)) {
            return false;
        }
        // min() over no rows still yields one row holding NULL, hence the isNull() test; the range
        // then shrinks to the single moment `s.to`. A first session later than `s.to` is capped to
        // it as well, so `from` never exceeds `to`.
        s.from = q.next() && !q.value(0).isNull() ? std::min<EpochMs>(q.value(0).toLongLong(), s.to) : s.to;
    }
    // The hourly table is keyed by local day as a yyyymmdd number, so days compare as plain
    // integers. For Range::All the lower bound is 0 rather than the day of the first session,
    // which lets in hourly rows older than that session.
    const int fromDay = request.range == Range::All ? 0 : localHour(s.from).day;
    const int toDay = localHour(s.to).day;
    const QVariantList days{account, fromDay, toDay};

    // In SQLite a comparison yields 0 or 1, so the fifth column counts the rows of that hour that
    // saw a battle, a temple run or an unconfirmed run. It becomes activeDays.
    if (!select(q, QStringLiteral(R"(SELECT local_hour, sum(battles), sum(temple_runs), sum(exp_gained),
                sum(battles + temple_runs + unconfirmed > 0), sum(awards), sum(coins), sum(credits), sum(unconfirmed)
            FROM hourly WHERE account = ? AND local_day BETWEEN ? AND ? GROUP BY local_hour)"),
                days, error)) {
        return false;
    }
    while (q.next()) {
        const int hour = q.value(0).toInt();
        // The hour is used as an index into `s.hours`, so a value outside 0 to 23 is skipped; its
        // figures stay out of the totals too.
        if (hour < 0 || hour >= 24) {
            continue;
        }
        HourOfDay& h = s.hours[static_cast<std::size_t>(hour)];
        h.battles = q.value(1).toInt();
        h.templeRuns = q.value(2).toInt();
        h.experience = q.value(3).toLongLong();
        h.activeDays = q.value(4).toInt();
        h.unconfirmed = q.value(8).toInt();
        // The totals are built from the same rows as the hours, so the two agree without another
        // query.
        s.totals.battles += h.battles;
        s.totals.templeRuns += h.templeRuns;
        s.totals.unconfirmed += h.unconfirmed;
        s.totals.experience += h.experience;
        s.totals.awards += q.value(5).toInt();
        s.totals.coins += q.value(6).toLongLong();
        s.totals.credits += q.value(7).toLongLong();
    }

    // The same hourly rows, grouped by day this time. HAVING leaves out days without an award, so
    // `farming` can have gaps between its dates.
    if (!select(q, QStringLiteral(R"(SELECT local_day, sum(awards), sum(coins), sum(credits), sum(stamina),
                sum(wisdom), sum(charm)
            FROM hourly WHERE account = ? AND local_day BETWEEN ? AND ?
            GROUP BY local_day HAVING sum(awards) > 0 ORDER BY local_day)"),
                days, error)) {
        return false;
    }
    while (q.next()) {
        s.farming.push_back({dayOf(q.value(0).toInt()), q.value(1).toInt(), q.value(2).toLongLong(),
                             q.value(3).toLongLong(), q.value(4).toLongLong(), q.value(5).toLongLong(),
                             q.value(6).toLongLong()});
    }

    // Takes sessions that overlap the range, not just those that began in it: one running from
    // 23:00 yesterday to 01:00 today is listed under today, with its full figures. The list is
    // newest first and stops at 500; an open session shows its last record's time as its end.
    if (!select(q, QStringLiteral(R"(SELECT start_ms, coalesce(end_ms, last_ms), ended, battles, temple_runs,
                exp_gained, awards, disconnects, stop_reason, stop_detail, unconfirmed
            FROM sessions WHERE account = ? AND last_ms >= ? AND start_ms <= ?
            ORDER BY start_ms DESC LIMIT 500)"),
                {account, number(s.from), number(s.to)}, error)) {
        return false;
    }
    while (q.next()) {
        SessionRow row;
        row.start = q.value(0).toLongLong();
        row.end = q.value(1).toLongLong();
        row.ended = sessionEnd(q.value(2).toString());
        row.battles = q.value(3).toInt();
        row.templeRuns = q.value(4).toInt();
        row.experience = q.value(5).toLongLong();
        row.awards = q.value(6).toInt();
        row.disconnects = q.value(7).toInt();
        // A NULL stop_reason means that no stop was noted. `stopReason` is then decoded from an
        // empty string, so read it only when `jobStopped` is true.
        row.jobStopped = !q.value(8).isNull();
        row.stopReason = fromCode<JobReason>(q.value(8).toString().toStdString());
        row.stopDetail = fromQString(q.value(9).toString());
        row.unconfirmed = q.value(10).toInt();
        s.sessions.push_back(std::move(row));
    }

    // The lead pet is the one in the latest progress record of the range. The curve and the
    // level-ups below follow this pet alone, even if another one led earlier.
    if (!select(q, QStringLiteral(R"(SELECT species, name FROM lead_progress
            WHERE account = ? AND at_ms BETWEEN ? AND ? ORDER BY at_ms DESC LIMIT 1)"),
                {account, number(s.from), number(s.to)}, error)) {
        return false;
    }
    if (!q.next()) {
        return true;
    }
    s.leadPetSpecies = q.value(0).toInt();
    // Kept as the QString that was read, so the queries below bind the name exactly as stored and
    // not after a conversion there and back.
    const QString petName = q.value(1).toString();
    s.leadPetName = fromQString(petName);

    // kCurve divides by this number. With 0, SQLite's division would give NULL, no record would
    // match and the curve would be empty.
    const int points = std::max(request.curvePoints, 1);
    // The spans of kCurve exclude their upper end, so the 1 is needed to take in a record at
    // `s.to` itself. With from 1000, to 1999 and 4 points the width is 1000, and the last span
    // covers 1750 to 1999.
    const EpochMs span = s.to - s.from + 1;
    if (!select(q, kCurve, {points, account, s.leadPetSpecies, petName, number(s.from), number(span)}, error)) {
        return false;
    }
    while (q.next()) {
        s.levelCurve.push_back({q.value(0).toLongLong(), q.value(1).toInt(), q.value(2).toLongLong()});
    }
    // Read separately because the curve keeps just the last record of each span, which can pass
    // over a level-up. Beyond 1000 the later ones are cut off.
    if (!select(q, QStringLiteral(R"(SELECT at_ms, level, exp FROM lead_progress
            WHERE account = ? AND species = ? AND name = ? AND level_up = 1 AND at_ms BETWEEN ? AND ?
            ORDER BY at_ms LIMIT 1000)"),
                {account, s.leadPetSpecies, petName, number(s.from), number(s.to)}, error)) {
        return false;
    }
    while (q.next()) {
        s.levelUps.push_back({q.value(0).toLongLong(), q.value(1).toInt(), q.value(2).toLongLong()});
    }
    return true;
}

// The export's columns: every record kind fills its own and leaves the others empty.
namespace col {
// The order is the order of the columns in the file and must match kHeader entry for entry.
// Fighter and Lead each start a block of six that putPet() fills by offset, so nothing may be put
// between those six.
enum : int {
    Type,
    Start,
    End,
    Account,
    MapId,
    Map,
    MonsterId,
    Monster,
    Mode,
    Healing,
    Fighter,
    FighterSpecies,
    FighterLevelBefore,
    FighterExpBefore,
    FighterLevelAfter,
    FighterExpAfter,
    Lead,
    LeadSpecies,
    LeadLevelBefore,
    LeadExpBefore,
    LeadLevelAfter,
    LeadExpAfter,
    LeadExpGained,
    EndedBy,
    Temple,
    Project,
    Message,
    Coins,
    Credits,
    Stamina,
    Wisdom,
    Charm,
    Job,
    Event,
    Reason,
    Detail,
    Run,
    StepNo,
    Step,
    Cycles,
    Count
};
} // namespace col

// Too many titles fail to compile, but too few leave null pointers at the end, which become empty
// header cells. Add a title together with its enumerator.
constexpr std::array<const char*, col::Count> kHeader = {
    "类型", "开始时间", "结束时间",   "账号",         "地图编号",   "地图",       "怪物编号",     "怪物",
    "模式", "回血",     "出战宠物",   "出战宠物种类", "出战等级前", "出战经验前", "出战等级后",   "出战经验后",
    "首宠", "首宠种类", "首宠等级前", "首宠经验前",   "首宠等级后", "首宠经验后", "首宠获得经验", "结束方式",
    "神殿", "项目",     "消息",       "奇林贝",       "学分",       "体能",       "智慧",         "魅力",
    "任务", "事件",     "原因",       "说明",         "流程开始",   "步骤序号",   "步骤",         "次数",
};

// Given in the computer's local time zone and cut to whole seconds, so records less than a second
// apart can show the same time.
QString localTime(EpochMs at)
{
    return QDateTime::fromMSecsSinceEpoch(at).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The length is passed along because a string_view need not end in a null character.
template <class Enum> QString labelText(Enum value)
{
    const std::string_view text = label(value);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Writes the six cells from `first` on: for col::Lead, which is 16, these are 16 to 21. The gained
// experience in cell 22 is left to putRun().
void putPet(QStringList& row, int first, const PetProgress& pet)
{
    row[first] = toQString(pet.name);
    row[first + 1] = QString::number(pet.speciesNo);
    row[first + 2] = QString::number(pet.levelBefore);
    row[first + 3] = QString::number(pet.expBefore);
    row[first + 4] = QString::number(pet.levelAfter);
    row[first + 5] = QString::number(pet.expAfter);
}

// What battles and temple runs share: their span and the lead pet's progress.
template <class Run> void putRun(QStringList& row, const QString& type, const Run& run)
{
    row[col::Type] = type;
    row[col::Start] = localTime(run.start);
    row[col::End] = localTime(run.end);
    putPet(row, col::Lead, run.lead);
    row[col::LeadExpGained] = QString::number(experienceGained(run.lead));
    // Whether the battle-over report confirmed the run.
    row[col::EndedBy] = labelText(run.endedBy);
}

// The row starts with all its cells empty, and each branch fills in what its kind knows. The last
// branch has no type test: it takes job events and would also receive a kind newly added to
// Record.
QStringList csvRow(const Record& record)
{
    QStringList row;
    row.resize(col::Count);
    row[col::Account] = toQString(accountOf(record));
    std::visit(
        [&](const auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, BattleRecord>) {
                putRun(row, QStringLiteral("战斗"), r);
                row[col::MapId] = toQString(r.mapId);
                row[col::Map] = toQString(r.mapName);
                row[col::MonsterId] = toQString(r.monsterId);
                row[col::Monster] = toQString(r.monsterName);
                row[col::Mode] = labelText(r.mode);
                row[col::Healing] = labelText(r.healing);
                putPet(row, col::Fighter, r.fighter);
            } else if constexpr (std::is_same_v<R, TempleRecord>) {
                putRun(row, QStringLiteral("神殿"), r);
                row[col::Temple] = labelText(r.variant);
            } else if constexpr (std::is_same_v<R, AwardRecord>) {
                row[col::Type] = QStringLiteral("奖励");
                row[col::Start] = localTime(r.at);
                row[col::Project] = toQString(r.project);
                row[col::Message] = toQString(r.message);
                row[col::Coins] = QString::number(r.coins);
                row[col::Credits] = QString::number(r.credits);
                row[col::Stamina] = QString::number(r.stamina);
                row[col::Wisdom] = QString::number(r.wisdom);
                row[col::Charm] = QString::number(r.charm);
            } else if constexpr (std::is_same_v<R, SessionEvent>) {
                row[col::Type] = QStringLiteral("会话");
                row[col::Start] = localTime(r.at);
                row[col::Event] = labelText(r.kind);
                row[col::Detail] = toQString(r.detail);
            } else if constexpr (std::is_same_v<R, RoutineEvent>) {
                row[col::Type] = QStringLiteral("流程");
                row[col::Start] = localTime(r.at);
                row[col::Event] = labelText(r.action);
                row[col::Reason] = labelText(r.origin);
                row[col::Detail] = toQString(r.detail);
                row[col::Run] = localTime(r.run);
                // A negative step marks an event that belongs to no single step; its three step
                // cells stay empty.
                if (r.step >= 0) {
                    row[col::StepNo] = QString::number(r.step + 1); // as the routine page counts them
                    row[col::Step] = toQString(r.stepTitle);
                    row[col::Cycles] = QString::number(r.cycles);
                }
            } else {
                row[col::Type] = QStringLiteral("任务");
                row[col::Start] = localTime(r.at);
                row[col::Job] = labelText(r.job);
                row[col::Event] = labelText(r.action);
                row[col::Reason] = labelText(r.reason);
                row[col::Detail] = toQString(r.detail);
            }
        },
        record);
    return row;
}

// Cells with a comma, quote or line break are put in quotes and inner quotes doubled: a"b becomes
// "a""b". Other cells go out unchanged, and each line ends in CR LF.
QByteArray csvLine(const QStringList& cells)
{
    QStringList quoted;
    for (const QString& cell : cells) {
        if (cell.contains(QLatin1Char(',')) || cell.contains(QLatin1Char('"')) || cell.contains(QLatin1Char('\n')) ||
            cell.contains(QLatin1Char('\r'))) {
            quoted << QLatin1Char('"') + QString(cell).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
                          QLatin1Char('"');
        } else {
            quoted << cell;
        }
    }
    return quoted.join(QLatin1Char(',')).toUtf8() + "\r\n";
}

// One table's records of the range, read in time order.
struct Cursor {
    Kind kind;
    std::unique_ptr<QSqlQuery> query;
    // The record waiting to be written; empty once the table has no more rows, which takes the
    // cursor out of the merge.
    std::optional<Record> current;

    // Must be called once after the query has run, since a fresh query stands before its first
    // row.
    void advance()
    {
        current.reset();
        if (query->next()) {
            current = readRecord(kind, *query);
        }
    }
};

// Merges the tables by holding one waiting record of each and writing the earliest, so memory use
// doesn't grow with the number of rows. The range includes `from` but not `to`, so exports of
// adjoining ranges share no record. On false, either `error` holds a query failure or
// `result.error` the cancellation.
bool exportIn(QSqlDatabase& db, const ExportRequest& request, QIODevice& out, const std::atomic<bool>& cancel,
              ExportResult& result, QSqlError& error)
{
    std::vector<Cursor> cursors;
    for (const Kind kind : kKinds) {
        const TableInfo& info = tableOf(kind);
        // SQL can't bind table or column names, so these are put in from TableInfo; the values are
        // bound, in the order of their question marks.
        QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 >= ? AND %3 < ?")
                          .arg(info.columns.join(','), info.table, info.timeColumn);
        QVariantList values{number(request.from), number(request.to)};
        if (!request.account.empty()) {
            sql += QStringLiteral(" AND account = ?");
            values << toQString(request.account);
        }
        // The merge relies on each table being sorted by the very time that timeOf() compares. The
        // id settles the order of records with equal times.
        sql += QStringLiteral(" ORDER BY %1, id").arg(info.timeColumn);
        Cursor cursor{kind, std::make_unique<QSqlQuery>(db), {}};
        if (!select(*cursor.query, sql, values, error)) {
            return false;
        }
        cursor.advance();
        cursors.push_back(std::move(cursor));
    }
    QStringList header;
    for (const char* name : kHeader) {
        header << QString::fromUtf8(name);
    }
    // The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding; it has to
    // precede the header.
    out.write("\xEF\xBB\xBF");
    out.write(csvLine(header));
    for (;;) {
        Cursor* next = nullptr;
        for (Cursor& cursor : cursors) {
            // The strict comparison lets the earlier table in kKinds win a tie. With waiting times
            // 5, 5 and 3, the third table's record goes first, then the first table's, then the
            // second's.
            if (cursor.current && (next == nullptr || timeOf(*cursor.current) < timeOf(*next->current))) {
                next = &cursor;
            }
        }
        if (next == nullptr) {
            return true;
        }
        // Asked before each row, but after the test for the end: a cancellation that arrives when
        // no record is left no longer stops the export.
        if (cancel.load()) {
            result.error = gbk("导出已取消。");
            return false;
        }
        out.write(csvLine(csvRow(*next->current)));
        ++result.rows;
        next->advance();
    }
}

} // namespace

// Ranges begin at local midnight. Week means seven days with today included, so on the 15th it
// starts on the 9th. All gives 0, which readStatisticsIn() replaces by the first session's start.
EpochMs rangeStart(Range range, EpochMs now)
{
    const QDate today = QDateTime::fromMSecsSinceEpoch(now).date();
    switch (range) {
    case Range::Today:
        return today.startOfDay().toMSecsSinceEpoch();
    case Range::Week:
        return today.addDays(-6).startOfDay().toMSecsSinceEpoch();
    case Range::All:
        break;
    }
    return 0;
}

Statistics readStatistics(QSqlDatabase& database, const StatisticsRequest& request)
{
    Statistics statistics;
    statistics.range = request.range;
    statistics.to = request.now;
    QSqlError error = execute(database, QStringLiteral("BEGIN"));
    if (!error.isValid()) {
        const bool read = readStatisticsIn(database, request, statistics, error);
        // Runs after a failed read too: a transaction left open would make the next BEGIN on this
        // connection fail. Its own result is ignored, so `error` keeps the cause of the failed
        // read.
        execute(database, QStringLiteral("COMMIT"));
        statistics.ok = read;
    }
    if (!statistics.ok) {
        statistics.error = gbk("运行纪录读取失败：") + fromQString(error.text());
    }
    return statistics;
}

ExportResult writeCsv(QSqlDatabase& database, const ExportRequest& request, const std::atomic<bool>& cancel)
{
    ExportResult result;
    // QSaveFile writes to a temporary file and puts it in place of the target on commit(), so a
    // failed or cancelled export leaves an existing file as it was.
    QSaveFile file(request.path);
    if (!file.open(QIODevice::WriteOnly)) {
        result.error = gbk("无法写入文件：") + fromQString(file.errorString());
        return result;
    }
    QSqlError error = execute(database, QStringLiteral("BEGIN"));
    bool written = false;
    if (!error.isValid()) {
        written = exportIn(database, request, file, cancel, result, error);
        execute(database, QStringLiteral("COMMIT"));
    }
    if (!written) {
        file.cancelWriting();
        // A cancellation has already set its message and leaves `error` invalid, so the database
        // text is used only when there is none yet.
        if (result.error.empty()) {
            result.error = gbk("运行纪录读取失败：") + fromQString(error.text());
        }
        result.rows = 0;
        return result;
    }
    // exportIn() doesn't look at the results of its writes; QSaveFile remembers a failed one, such
    // as on a full disk, and commit() then returns false.
    if (!file.commit()) {
        result.error = gbk("无法写入文件：") + fromQString(file.errorString());
        // The rows were counted as they were written, but no file came of them.
        result.rows = 0;
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace tavrel::history
