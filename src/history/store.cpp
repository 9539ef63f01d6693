#include "history/store.h"

#include "core/gbk.h"
#include "history/connection.h"
#include "history/schema.h"

#include <QDateTime>

#include <algorithm>

namespace tavrel::history {

namespace {

// The columns that version 2 keeps beside a record's own, with their values.
QList<std::pair<QString, QVariant>> derivedFields(Kind kind, const LocalHour& local = {}, std::int64_t expGained = 0,
                                                  qint64 sessionId = 0)
{
    QList<std::pair<QString, QVariant>> result;
    if (kind == Kind::Battle || kind == Kind::Temple || kind == Kind::Award) {
        result.append({QStringLiteral("local_day"), local.day});
        result.append({QStringLiteral("local_hour"), local.hour});
    }
    if (kind == Kind::Battle || kind == Kind::Temple) {
        result.append({QStringLiteral("exp_gained"), QVariant::fromValue<qint64>(expGained)});
    }
    result.append({QStringLiteral("session_id"), sessionId});
    return result;
}

QVariant number(std::int64_t value)
{
    return QVariant::fromValue<qint64>(value);
}

const PetProgress* leadOf(const Record& record)
{
    if (const auto* battle = std::get_if<BattleRecord>(&record)) {
        return &battle->lead;
    }
    if (const auto* temple = std::get_if<TempleRecord>(&record)) {
        return &temple->lead;
    }
    return nullptr;
}

// False for a battle or temple run that ended without the battle-over report.
bool confirmed(const Record& record)
{
    if (const auto* battle = std::get_if<BattleRecord>(&record)) {
        return battle->endedBy == BattleEnd::Report;
    }
    if (const auto* temple = std::get_if<TempleRecord>(&record)) {
        return temple->endedBy == BattleEnd::Report;
    }
    return true;
}

// Version 2 replays the old rows in the order they were made: by time, a sign-in or
// welcome before anything else of its moment and the program end after it.
const QString kReplayOrder = QStringLiteral(R"(
    SELECT 0, id, end_ms AS t, 1 AS p FROM battles
    UNION ALL SELECT 1, id, end_ms, 1 FROM temple_runs
    UNION ALL SELECT 2, id, at_ms, 1 FROM awards
    UNION ALL SELECT 3, id, at_ms,
        CASE kind WHEN 'sign_in' THEN 0 WHEN 'welcome' THEN 0 WHEN 'program_end' THEN 2 ELSE 1 END
        FROM session_events
    UNION ALL SELECT 4, id, at_ms, 1 FROM job_events
    ORDER BY 3, 4, 1, 2)");

// Version 3 takes the counts of runs again from the rows, which know their session, hour and gain
// since version 2. Each ? is the code of an unconfirmed run.
const QString kRuns = QStringLiteral(R"(WITH runs AS (
    SELECT account, local_day, local_hour, session_id, exp_gained, 1 AS battle, ended_by <> ? AS confirmed
        FROM battles
    UNION ALL SELECT account, local_day, local_hour, session_id, exp_gained, 0, ended_by <> ? FROM temple_runs) )");
const QString kRunCounts = QStringLiteral(R"(sum(battle AND confirmed) AS battles,
    sum(NOT battle AND confirmed) AS temple_runs, sum(CASE WHEN confirmed THEN exp_gained ELSE 0 END) AS exp_gained,
    sum(NOT confirmed) AS unconfirmed)");
const QString kRecountSessions = QStringLiteral(R"(UPDATE sessions SET battles = r.battles,
    temple_runs = r.temple_runs, exp_gained = r.exp_gained, unconfirmed = r.unconfirmed
    FROM (SELECT session_id, %1 FROM runs GROUP BY session_id) AS r WHERE sessions.id = r.session_id)")
                                     .arg(kRunCounts);
const QString kRecountHours = QStringLiteral(R"(INSERT INTO hourly (account, local_day, local_hour, battles,
        temple_runs, exp_gained, unconfirmed)
    SELECT account, local_day, local_hour, %1 FROM runs WHERE local_day IS NOT NULL AND local_hour IS NOT NULL
        GROUP BY account, local_day, local_hour
    ON CONFLICT (account, local_day, local_hour) DO UPDATE SET battles = excluded.battles,
        temple_runs = excluded.temple_runs, exp_gained = excluded.exp_gained, unconfirmed = excluded.unconfirmed)")
                                  .arg(kRunCounts);
// The lead pet after every confirmed run, in the order the runs ended.
const QString kRebuildProgress = QStringLiteral(R"(INSERT INTO lead_progress (account, at_ms, species, name, level,
        exp, level_up)
    SELECT account, at_ms, species, name, level, exp, level_up FROM (SELECT %1, 0 AS kind, id FROM battles
        WHERE ended_by <> ? UNION ALL SELECT %1, 1, id FROM temple_runs WHERE ended_by <> ?)
    ORDER BY at_ms, kind, id)")
                                     .arg(QStringLiteral("account, end_ms AS at_ms, lead_species AS species, "
                                                         "lead_name AS name, lead_level_after AS level, "
                                                         "lead_exp_after AS exp, "
                                                         "lead_level_after > lead_level_before AS level_up"));

const QString kCountInSession = QStringLiteral(R"(UPDATE sessions SET
    last_ms = max(last_ms, ?), battles = battles + ?, temple_runs = temple_runs + ?, unconfirmed = unconfirmed + ?,
    exp_gained = exp_gained + ?, awards = awards + ?, disconnects = disconnects + ?
    WHERE id = ?)");

const QString kAddHourly = QStringLiteral(R"(INSERT INTO hourly (account, local_day, local_hour, battles,
        temple_runs, unconfirmed, exp_gained, awards, coins, credits, stamina, wisdom, charm)
    VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
    ON CONFLICT (account, local_day, local_hour) DO UPDATE SET
        battles = battles + excluded.battles, temple_runs = temple_runs + excluded.temple_runs,
        unconfirmed = unconfirmed + excluded.unconfirmed,
        exp_gained = exp_gained + excluded.exp_gained, awards = awards + excluded.awards,
        coins = coins + excluded.coins, credits = credits + excluded.credits,
        stamina = stamina + excluded.stamina, wisdom = wisdom + excluded.wisdom, charm = charm + excluded.charm)");

const QString kOpenSession = QStringLiteral("INSERT INTO sessions (account, start_ms, last_ms) VALUES (?, ?, ?)");
const QString kCutOffSession = QStringLiteral("UPDATE sessions SET end_ms = last_ms, ended = 'cut_off' WHERE id = ?");
const QString kStopInSession = QStringLiteral("UPDATE sessions SET stop_reason = ?, stop_detail = ? WHERE id = ?");
const QString kEndSession = QStringLiteral("UPDATE sessions SET end_ms = ?, ended = 'program_end' WHERE id = ?");
const QString kAddProgress = QStringLiteral("INSERT INTO lead_progress (account, at_ms, species, name, level, exp, "
                                            "level_up) VALUES (?, ?, ?, ?, ?, ?, ?)");

// A record's row: its own columns, then those derivedFields adds, in that order.
QString insertSql(Kind kind)
{
    const TableInfo& info = tableOf(kind);
    QStringList columns = info.columns;
    for (const auto& field : derivedFields(kind)) {
        columns << field.first;
    }
    QStringList marks;
    marks.fill(QStringLiteral("?"), columns.size());
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(info.table, columns.join(','), marks.join(','));
}

} // namespace

LocalHour localHour(EpochMs at)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(at);
    const QDate date = local.date();
    return {date.year() * 10000 + date.month() * 100 + date.day(), local.time().hour()};
}

Store::Store(QSqlDatabase& database) : m_db(database)
{
}

QSqlError Store::prepare()
{
    QSqlError error;
    // A commit waits until the log is on the disk (synchronous FULL). In WAL mode NORMAL would
    // survive a crash of the program but let a power loss take back every record committed since
    // the last checkpoint; with FULL a crash or power loss loses at most the record being
    // written. The price, one sync per record, falls on the writer thread, and records come
    // seconds apart.
    const QString mode = scalar(m_db, QStringLiteral("PRAGMA journal_mode=WAL"), &error).toString();
    if (error.isValid()) {
        return error;
    }
    if (mode.compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0) {
        return QSqlError(QStringLiteral("write-ahead log refused"), mode, QSqlError::StatementError,
                         QStringLiteral("14"));
    }
    if ((error = execute(m_db, QStringLiteral("PRAGMA synchronous=FULL"))).isValid()) {
        return error;
    }
    const int version = scalar(m_db, QStringLiteral("PRAGMA user_version"), &error).toInt();
    if (error.isValid()) {
        return error;
    }
    const int tables = scalar(m_db, QStringLiteral("SELECT count(*) FROM sqlite_master"), &error).toInt();
    if (error.isValid()) {
        return error;
    }
    // Damage away from the pages a write touches would only show when the statistics read
    // there, long after the file could have been set aside: the whole file is checked now.
    const QString check = scalar(m_db, QStringLiteral("PRAGMA quick_check(1)"), &error).toString();
    if (error.isValid()) {
        return error;
    }
    if (check != QLatin1String("ok")) {
        return QSqlError(QStringLiteral("damaged"), check, QSqlError::UnknownError, QStringLiteral("11"));
    }
    if (version > kSchemaVersion || (version == 0 && tables > 0)) {
        return QSqlError(QStringLiteral("not a history of this program"), QString::number(version),
                         QSqlError::UnknownError, QStringLiteral("26"));
    }
    if (version < 1 && (error = inTransaction([this] { return createVersion1(); })).isValid()) {
        return error;
    }
    if (version < kSchemaVersion && (error = inTransaction([&] { return migrate(std::max(version, 1)); })).isValid()) {
        return error;
    }
    // A session still open was left by a run that ended without saying so.
    m_openSessions.clear();
    if ((error = execute(m_db, QStringLiteral("UPDATE sessions SET end_ms = last_ms, ended = 'cut_off' "
                                              "WHERE ended = 'open'")))
            .isValid()) {
        return error;
    }
    return prepareWrites();
}

QSqlError Store::prepareWrites()
{
    for (std::size_t k = 0; k < m_insert.size(); ++k) {
        if (QSqlError error = prepareIn(m_insert[k], insertSql(static_cast<Kind>(k))); error.isValid()) {
            return error;
        }
    }
    const std::array<std::pair<std::optional<QSqlQuery>*, const QString*>, 7> statements{{
        {&m_openSession, &kOpenSession},
        {&m_cutOffSession, &kCutOffSession},
        {&m_countInSession, &kCountInSession},
        {&m_stopInSession, &kStopInSession},
        {&m_endSession, &kEndSession},
        {&m_addHourly, &kAddHourly},
        {&m_addProgress, &kAddProgress},
    }};
    for (const auto& [slot, sql] : statements) {
        if (QSqlError error = prepareIn(*slot, *sql); error.isValid()) {
            return error;
        }
    }
    return {};
}

QSqlError Store::prepareIn(std::optional<QSqlQuery>& slot, const QString& sql)
{
    if (slot) {
        return {};
    }
    slot.emplace(m_db);
    if (!slot->prepare(sql)) {
        QSqlError error = slot->lastError();
        slot.reset();
        return error;
    }
    return {};
}

QSqlError Store::inTransaction(const std::function<QSqlError()>& work)
{
    QSqlError error = begin();
    if (!error.isValid()) {
        error = work();
        if (!error.isValid()) {
            error = commit();
        }
        if (error.isValid()) {
            rollback();
        }
    }
    return error;
}

QSqlError Store::run(std::optional<QSqlQuery>& slot, const QString& sql, const QVariantList& values)
{
    if (QSqlError error = prepareIn(slot, sql); error.isValid()) {
        return error;
    }
    for (qsizetype i = 0; i < values.size(); ++i) {
        slot->bindValue(static_cast<int>(i), values[i]);
    }
    return execute(*slot);
}

QSqlError Store::createVersion1()
{
    for (const char* sql : schemaVersion1()) {
        if (QSqlError error = execute(m_db, QString::fromLatin1(sql)); error.isValid()) {
            return error;
        }
    }
    return execute(m_db, QStringLiteral("PRAGMA user_version=1"));
}

QSqlError Store::migrate(int from)
{
    // Every version's statements first: what version 2 fills in is written by the program's
    // current statements, which need the current tables.
    for (int version = from + 1; version <= kSchemaVersion; ++version) {
        for (const char* sql : schemaChanges(version)) {
            if (QSqlError error = execute(m_db, QString::fromLatin1(sql)); error.isValid()) {
                return error;
            }
        }
    }
    QSqlError error;
    if (from < 2 && (error = replayRows()).isValid()) {
        return error;
    }
    if (from < 3 && (error = recountRuns()).isValid()) {
        return error;
    }
    return execute(m_db, QStringLiteral("PRAGMA user_version=%1").arg(kSchemaVersion));
}

QSqlError Store::replayRows()
{
    // Every old row goes through the same steps as a new record, so the summaries of a migrated
    // file are those the records would have made.
    QSqlQuery order(m_db);
    order.setForwardOnly(true);
    if (!order.exec(kReplayOrder)) {
        return order.lastError();
    }
    QSqlError error;
    while (order.next()) {
        const auto kind = static_cast<Kind>(order.value(0).toInt());
        const auto k = static_cast<std::size_t>(kind);
        const QVariant id = order.value(1);
        const TableInfo& info = tableOf(kind);
        error = run(m_select[k],
                    QStringLiteral("SELECT %1 FROM %2 WHERE id = ?").arg(info.columns.join(','), info.table), {id});
        if (error.isValid()) {
            return error;
        }
        if (!m_select[k]->next()) {
            continue;
        }
        const Record record = readRecord(kind, *m_select[k]);
        m_select[k]->finish();
        qint64 sessionId = 0;
        if ((error = enterSession(record, sessionId)).isValid()) {
            return error;
        }
        const Derived derived = derive(record, sessionId);
        QStringList assignments;
        QVariantList values;
        for (const auto& [column, value] : derivedFields(kind, derived.local, derived.expGained, sessionId)) {
            assignments << column + QStringLiteral(" = ?");
            values << value;
        }
        values << id;
        error = run(m_updateDerived[k],
                    QStringLiteral("UPDATE %1 SET %2 WHERE id = ?").arg(info.table, assignments.join(',')), values);
        if (error.isValid() || (error = addToSummaries(record, derived)).isValid()) {
            return error;
        }
    }
    return {};
}

QSqlError Store::recountRuns()
{
    // A replayed file counts its runs as new records do already; taking them again changes nothing.
    const QString unconfirmed = QString::fromLatin1(code(BattleEnd::Unconfirmed));
    const std::pair<QString, QVariantList> statements[] = {
        {QStringLiteral("UPDATE sessions SET battles = 0, temple_runs = 0, exp_gained = 0, unconfirmed = 0"), {}},
        {kRuns + kRecountSessions, {unconfirmed, unconfirmed}},
        {QStringLiteral("UPDATE hourly SET battles = 0, temple_runs = 0, exp_gained = 0, unconfirmed = 0"), {}},
        {kRuns + kRecountHours, {unconfirmed, unconfirmed}},
        {QStringLiteral("DELETE FROM lead_progress"), {}},
        {kRebuildProgress, {unconfirmed, unconfirmed}},
    };
    for (const auto& [sql, values] : statements) {
        std::optional<QSqlQuery> query;
        if (QSqlError error = run(query, sql, values); error.isValid()) {
            return error;
        }
    }
    return {};
}

QSqlError Store::begin()
{
    // IMMEDIATE takes the write lock at once, so a busy file is waited for before the record's
    // first statement, not found out halfway through it.
    return execute(m_db, QStringLiteral("BEGIN IMMEDIATE"));
}

QSqlError Store::commit()
{
    return execute(m_db, QStringLiteral("COMMIT"));
}

void Store::rollback()
{
    // SQLite may have rolled back already (a full disk does); then there is nothing to undo.
    execute(m_db, QStringLiteral("ROLLBACK"));
}

QSqlError Store::setMaxPageCount(std::int64_t pages)
{
    // 0 asks for SQLite's own maximum; the count never goes below the pages in use.
    const std::int64_t value = pages > 0 ? pages : std::int64_t{0xfffffffe};
    return execute(m_db, QStringLiteral("PRAGMA max_page_count=%1").arg(value));
}

QSqlError Store::write(const Record& record)
{
    const auto openSessions = m_openSessions;
    const QSqlError error = inTransaction([&] { return insert(record); });
    if (error.isValid()) {
        // The sessions this record opened or closed went back with it.
        m_openSessions = openSessions;
    }
    return error;
}

QSqlError Store::insert(const Record& record)
{
    qint64 sessionId = 0;
    if (QSqlError error = enterSession(record, sessionId); error.isValid()) {
        return error;
    }
    const Kind kind = kindOf(record);
    const Derived derived = derive(record, sessionId);
    QVariantList values = columnValues(record);
    for (const auto& field : derivedFields(kind, derived.local, derived.expGained, sessionId)) {
        values << field.second;
    }
    if (QSqlError error = run(m_insert[static_cast<std::size_t>(kind)], insertSql(kind), values); error.isValid()) {
        return error;
    }
    return addToSummaries(record, derived);
}

Store::Derived Store::derive(const Record& record, qint64 sessionId) const
{
    Derived derived;
    derived.local = localHour(timeOf(record));
    if (const PetProgress* lead = leadOf(record)) {
        derived.expGained = experienceGained(*lead);
    }
    derived.sessionId = sessionId;
    derived.confirmed = confirmed(record);
    return derived;
}

QSqlError Store::enterSession(const Record& record, qint64& sessionId)
{
    const std::string& account = accountOf(record);
    const auto* event = std::get_if<SessionEvent>(&record);
    auto open = m_openSessions.find(account);
    if (open != m_openSessions.end() && event != nullptr && event->kind == SessionEventKind::SignIn) {
        // Signed in again without the program end of the session before: that one was cut off.
        QSqlError error = run(m_cutOffSession, kCutOffSession, {open->second});
        if (error.isValid()) {
            return error;
        }
        m_openSessions.erase(open);
        open = m_openSessions.end();
    }
    if (open != m_openSessions.end()) {
        sessionId = open->second;
        return {};
    }
    const QVariant at = number(timeOf(record));
    QSqlError error = run(m_openSession, kOpenSession, {toQString(account), at, at});
    if (error.isValid()) {
        return error;
    }
    sessionId = m_openSession->lastInsertId().toLongLong();
    m_openSessions[account] = sessionId;
    return {};
}

QSqlError Store::addToSummaries(const Record& record, const Derived& derived)
{
    const Kind kind = kindOf(record);
    const QString account = toQString(accountOf(record));
    const QVariant at = number(timeOf(record));
    const auto* award = std::get_if<AwardRecord>(&record);
    const auto* event = std::get_if<SessionEvent>(&record);
    const auto* job = std::get_if<JobEvent>(&record);
    // An unconfirmed run is counted apart, and neither its gain nor its lead pet is counted.
    const bool isRun = kind == Kind::Battle || kind == Kind::Temple;
    const int battles = kind == Kind::Battle && derived.confirmed ? 1 : 0;
    const int templeRuns = kind == Kind::Temple && derived.confirmed ? 1 : 0;
    const int unconfirmed = isRun && !derived.confirmed ? 1 : 0;
    const int awards = award != nullptr ? 1 : 0;
    const int lost = event != nullptr && event->kind == SessionEventKind::ConnectionLost ? 1 : 0;
    const QVariant gained = number(derived.confirmed ? derived.expGained : 0);

    QSqlError error = run(m_countInSession, kCountInSession,
                          {at, battles, templeRuns, unconfirmed, gained, awards, lost, derived.sessionId});
    if (!error.isValid() && job != nullptr && job->action == JobAction::Stop) {
        error = run(m_stopInSession, kStopInSession,
                    {QString::fromLatin1(code(job->reason)), toQString(job->detail), derived.sessionId});
    }
    if (!error.isValid() && (battles + templeRuns + unconfirmed + awards) > 0) {
        const AwardRecord& amounts = award != nullptr ? *award : AwardRecord{};
        error = run(m_addHourly, kAddHourly,
                    {account, derived.local.day, derived.local.hour, battles, templeRuns, unconfirmed, gained, awards,
                     number(amounts.coins), number(amounts.credits), number(amounts.stamina), number(amounts.wisdom),
                     number(amounts.charm)});
    }
    if (const PetProgress* lead = leadOf(record); !error.isValid() && lead != nullptr && derived.confirmed) {
        error = run(m_addProgress, kAddProgress,
                    {account, at, lead->speciesNo, toQString(lead->name), lead->levelAfter, number(lead->expAfter),
                     lead->levelAfter > lead->levelBefore ? 1 : 0});
    }
    if (!error.isValid() && event != nullptr && event->kind == SessionEventKind::ProgramEnd) {
        error = run(m_endSession, kEndSession, {at, derived.sessionId});
        m_openSessions.erase(accountOf(record));
    }
    return error;
}

} // namespace tavrel::history
