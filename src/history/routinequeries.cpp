/*
 * Rebuilds routine runs from the event rows of routine_events and counts the battles, temple runs
 * and awards that fall into each step's span. For the list of runs, the ids are read first; then
 * each run's events are loaded, folded into steps by buildRun and given their figures by
 * readFigures. The unfinished routine comes from the same events, folded to find the step to go on
 * with. Both public readers put their selects between BEGIN and COMMIT so that they see one state,
 * and log a warning when reading fails. readFigures opens no transaction of its own, so a caller
 * that needs several results to agree must hold one.
 */
#include "core/gbk.h"
#include "history/connection.h"
#include "history/queries.h"

#include <QDebug>
#include <QSqlQuery>

#include <algorithm>
#include <map>

namespace tavrel::history {

namespace {

// The newest runs a range shows; older ones would not fit a view anyway.
constexpr int kMostRuns = 200;

// Where std::int64_t is long, QVariant has no unambiguous constructor for it, so the value goes in
// as qint64.
QVariant number(std::int64_t value)
{
    return QVariant::fromValue<qint64>(value);
}

// The folding below relies on this order: the first event supplies the origin and the last one the
// end. The id settles events of the same millisecond. readRun takes the columns by position.
const QString kRunEvents = QStringLiteral(R"(SELECT action, origin, step, step_title, cycles, detail, at_ms
    FROM routine_events WHERE account = ? AND run_ms = ? ORDER BY at_ms, id)");

struct Event {
    RoutineAction action = RoutineAction::Start;
    RoutineOrigin origin = RoutineOrigin::Click;
    int step = -1;
    std::string stepTitle;
    int cycles = 0;
    std::string detail;
    EpochMs at = 0;
};

// Empties the list first, so one buffer can serve run after run. True with an empty list means
// that the run has no events.
bool readRun(QSqlQuery& q, const QString& account, EpochMs run, std::vector<Event>& events, QSqlError& error)
{
    events.clear();
    if (!select(q, kRunEvents, {account, number(run)}, error)) {
        return false;
    }
    while (q.next()) {
        events.push_back({fromCode<RoutineAction>(q.value(0).toString().toStdString()),
                          fromCode<RoutineOrigin>(q.value(1).toString().toStdString()), q.value(2).toInt(),
                          fromQString(q.value(3).toString()), q.value(4).toInt(), fromQString(q.value(5).toString()),
                          q.value(6).toLongLong()});
    }
    return true;
}

// Each step once, in the order it began; a step begun again when its run was taken up goes on in
// the same row.
RoutineRun buildRun(EpochMs id, const std::vector<Event>& events)
{
    RoutineRun run;
    run.start = id;
    // Needs at least one event; readRunsIn skips a run without any.
    run.origin = events.front().origin;
    // From step number to position in run.steps. Positions stay right when push_back moves the
    // elements, where pointers would not.
    std::map<int, std::size_t> rows;
    for (const Event& e : events) {
        // Moves along with every event, so a run without an End ends at the last thing known of
        // it.
        run.end = e.at;
        if (e.action == RoutineAction::End) {
            run.ended = true;
            run.detail = e.detail;
            continue;
        }
        if (e.action == RoutineAction::Start || e.step < 0) {
            continue;
        }
        auto [found, added] = rows.try_emplace(e.step, run.steps.size());
        if (added) {
            RoutineStepRun step;
            step.index = e.step;
            step.title = e.stepTitle;
            step.start = e.at;
            run.steps.push_back(std::move(step));
        }
        RoutineStepRun& step = run.steps[found->second];
        if (step.title.empty()) {
            step.title = e.stepTitle;
        }
        // A step begun again is open once more but keeps its first start and its cycles; a later
        // StepEnd replaces the old end.
        if (e.action == RoutineAction::StepStart) {
            step.ended = false;
        } else {
            // Events carry the total so far, so it is assigned, not added: progress 1, 2, 3 and an
            // end with 3 give 3 cycles.
            step.cycles = e.cycles;
        }
        if (e.action == RoutineAction::StepEnd) {
            step.ended = true;
            step.end = e.at;
            step.detail = e.detail;
        }
    }
    // Gives open steps an end. A step begun at 1000 and never ended, followed by one begun at
    // 5000, ends at 5000; the last step ends with the run.
    for (std::size_t i = 0; i < run.steps.size(); ++i) {
        RoutineStepRun& step = run.steps[i];
        if (!step.ended) {
            step.end = i + 1 < run.steps.size() ? std::max(run.steps[i + 1].start, step.start) : run.end;
        }
    }
    return run;
}

// Each run table takes the code of an unconfirmed run, the account and the span.
const QString kRunFigures = QStringLiteral(R"(WITH runs AS (
        SELECT 1 AS battle, ended_by <> ? AS confirmed, exp_gained FROM battles
            WHERE account = ? AND end_ms >= ? AND end_ms < ?
        UNION ALL SELECT 0, ended_by <> ?, exp_gained FROM temple_runs
            WHERE account = ? AND end_ms >= ? AND end_ms < ?)
    SELECT coalesce(sum(battle AND confirmed), 0), coalesce(sum(NOT battle AND confirmed), 0),
        coalesce(sum(NOT confirmed), 0), coalesce(sum(CASE WHEN confirmed THEN exp_gained ELSE 0 END), 0)
    FROM runs)");
const QString kAwardFigures = QStringLiteral(R"(SELECT count(*), coalesce(sum(coins), 0), coalesce(sum(credits), 0)
    FROM awards WHERE account = ? AND at_ms >= ? AND at_ms < ?)");

} // namespace

// The spans leave out their end, so a record at the moment where one step ends and the next begins
// counts once, for the later. Two reported battles with 30 and 20 experience and an unconfirmed
// one with 10 give 2 battles, 1 unconfirmed and 50 experience. When the awards fail to read, the
// battle figures are already filled in, so a caller must not use them after false.
bool readFigures(QSqlQuery& q, const QString& account, EpochMs from, EpochMs to, RoutineFigures& figures,
                 QSqlError& error)
{
    const QString unconfirmed = QString::fromLatin1(code(BattleEnd::Unconfirmed));
    const QVariantList table{unconfirmed, account, number(from), number(to)};
    // The query has two halves with the same four placeholders, hence the doubled list. An
    // aggregate without grouping returns one row even for an empty span, with coalesce making its
    // sums 0, so a missing row counts as a failure.
    if (!select(q, kRunFigures, table + table, error) || !q.next()) {
        return false;
    }
    figures.battles = q.value(0).toInt();
    figures.templeRuns = q.value(1).toInt();
    figures.unconfirmed = q.value(2).toInt();
    figures.experience = q.value(3).toLongLong();
    if (!select(q, kAwardFigures, {account, number(from), number(to)}, error) || !q.next()) {
        return false;
    }
    figures.awards = q.value(0).toInt();
    figures.coins = q.value(1).toLongLong();
    figures.credits = q.value(2).toLongLong();
    return true;
}

namespace {

bool readRunsIn(QSqlDatabase& db, const QString& account, EpochMs from, EpochMs to, std::vector<RoutineRun>& runs,
                QSqlError& error)
{
    QSqlQuery q(db);
    // Chosen by the run's start alone: a run that began before `to` is read whole, even where it
    // goes on past it.
    if (!select(q, QStringLiteral(R"(SELECT DISTINCT run_ms FROM routine_events
            WHERE account = ? AND run_ms >= ? AND run_ms < ? ORDER BY run_ms DESC LIMIT ?)"),
                {account, number(from), number(to), kMostRuns}, error)) {
        return false;
    }
    // The ids are collected first because q is used again for each run, which discards the result
    // it was stepping through.
    std::vector<EpochMs> ids;
    while (q.next()) {
        ids.push_back(q.value(0).toLongLong());
    }
    std::vector<Event> events;
    for (const EpochMs id : ids) {
        if (!readRun(q, account, id, events, error)) {
            return false;
        }
        if (events.empty()) {
            continue;
        }
        RoutineRun run = buildRun(id, events);
        for (std::size_t i = 0; i < run.steps.size(); ++i) {
            RoutineStepRun& step = run.steps[i];
            // A last step that never ended takes the records of its run's last moment too: a cycle's
            // record and its progress come at the same time.
            const bool openLast = !step.ended && i + 1 == run.steps.size();
            // With the last progress at 9000 the span would stop before 9000 and miss the record
            // of that cycle; asking up to 9001 includes it.
            if (!readFigures(q, account, step.start, step.end + (openLast ? 1 : 0), step.figures, error)) {
                return false;
            }
            // The run's figures are the sum of its steps', so records outside the steps' spans are
            // not in them.
            run.figures += step.figures;
        }
        runs.push_back(std::move(run));
    }
    return true;
}

} // namespace

// A figure added to readFigures must be added here too, or the run's total lacks it.
RoutineFigures& RoutineFigures::operator+=(const RoutineFigures& other)
{
    battles += other.battles;
    templeRuns += other.templeRuns;
    unconfirmed += other.unconfirmed;
    experience += other.experience;
    awards += other.awards;
    coins += other.coins;
    credits += other.credits;
    return *this;
}

// Dated at the run's last known event, so closing it late does not lengthen it. Once stored, its
// End action keeps readUnfinishedRoutine from offering the run again. The values follow the member
// order of RoutineEvent.
RoutineEvent closingEvent(const std::string& account, const UnfinishedRoutine& run, std::string detail)
{
    return {account,  run.lastAt,    run.run,    RoutineAction::End, run.origin,
            run.step, run.stepTitle, run.cycles, std::move(detail)};
}

std::vector<RoutineRun> readRoutineRuns(QSqlDatabase& database, const std::string& account, EpochMs from, EpochMs to)
{
    std::vector<RoutineRun> runs;
    QSqlError error = execute(database, QStringLiteral("BEGIN"));
    if (!error.isValid()) {
        const bool read = readRunsIn(database, toQString(account), from, to, runs, error);
        // Also done after a failed read, since the connection is used again and must not stay
        // inside the transaction.
        execute(database, QStringLiteral("COMMIT"));
        if (!read) {
            // Runs read before the failure are dropped: the caller gets the whole list or an empty
            // one.
            runs.clear();
        }
    }
    if (error.isValid()) {
        qWarning() << "history: routine runs not read:" << error.text();
    }
    return runs;
}

std::optional<UnfinishedRoutine> readUnfinishedRoutine(QSqlDatabase& database, const std::string& account)
{
    QSqlError error = execute(database, QStringLiteral("BEGIN"));
    std::vector<Event> events;
    EpochMs run = 0;
    if (!error.isValid()) {
        QSqlQuery q(database);
        const QString name = toQString(account);
        // max() returns a row holding null when the account has no events, hence the null check.
        if (select(q, QStringLiteral("SELECT max(run_ms) FROM routine_events WHERE account = ?"), {name}, error) &&
            q.next() && !q.value(0).isNull()) {
            run = q.value(0).toLongLong();
            readRun(q, name, run, events, error);
        }
        execute(database, QStringLiteral("COMMIT"));
    }
    if (error.isValid()) {
        qWarning() << "history: unfinished routine not read:" << error.text();
        return std::nullopt;
    }
    // The origin is the Start's, the first event of the run.
    if (events.empty() || events.front().origin == RoutineOrigin::Click ||
        std::any_of(events.begin(), events.end(), [](const Event& e) { return e.action == RoutineAction::End; })) {
        return std::nullopt;
    }
    UnfinishedRoutine unfinished;
    unfinished.run = run;
    unfinished.origin = events.front().origin;
    unfinished.lastAt = events.back().at;
    // -1 stands for none. For lastEnded it also makes the sum below come out as step 0 when no
    // step has ended yet.
    int running = -1;
    int lastEnded = -1;
    std::map<int, int> cycles;
    std::map<int, std::string> titles;
    for (const Event& e : events) {
        if (e.step < 0) {
            continue;
        }
        if (!e.stepTitle.empty()) {
            titles[e.step] = e.stepTitle;
        }
        switch (e.action) {
        case RoutineAction::StepStart:
            running = e.step;
            break;
        case RoutineAction::StepProgress:
            cycles[e.step] = e.cycles;
            break;
        case RoutineAction::StepEnd:
            cycles[e.step] = e.cycles;
            lastEnded = e.step;
            // Only the end of the step now running clears it; the end of another step leaves it in
            // place.
            running = running == e.step ? -1 : running;
            break;
        case RoutineAction::Start:
        case RoutineAction::End:
            break;
        }
    }
    // Step 0 ended and step 1 begun with 3 cycles gives step 1 with 3 cycles. If only step 0
    // ended, it also gives step 1, but with an empty title and 0 cycles, which the map lookups
    // create. Nothing here knows how many steps the routine has, so after its last step the number
    // is one past the end.
    unfinished.step = running >= 0 ? running : lastEnded + 1;
    unfinished.stepTitle = titles[unfinished.step];
    unfinished.cycles = cycles[unfinished.step];
    return unfinished;
}

} // namespace tavrel::history
