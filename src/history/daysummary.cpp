#include "core/gbk.h"
#include "history/connection.h"
#include "history/queries.h"

#include <QDebug>
#include <QSqlQuery>

#include <algorithm>

namespace tavrel::history {

namespace {

QVariant number(std::int64_t value)
{
    return QVariant::fromValue<qint64>(value);
}

// The account's session events from the last one before the span (it tells whether the account was
// in the game as the span began) to the span's end, each with how its session ended and where.
const QString kSessionEvents = QStringLiteral(R"(SELECT e.at_ms, e.kind, e.session_id, s.ended,
        coalesce(s.end_ms, s.last_ms)
    FROM session_events e LEFT JOIN sessions s ON s.id = e.session_id
    WHERE e.account = ? AND e.at_ms < ? AND e.at_ms >= coalesce(
        (SELECT max(at_ms) FROM session_events WHERE account = ? AND at_ms < ?), ?)
    ORDER BY e.at_ms, e.id)");

// Counted as the sessions count their disconnects: every connection lost.
const QString kDisconnects = QStringLiteral(R"(SELECT count(*) FROM session_events
    WHERE account = ? AND kind = ? AND at_ms >= ? AND at_ms < ?)");

bool entersGame(SessionEventKind kind)
{
    return kind == SessionEventKind::Welcome || kind == SessionEventKind::Reconnected;
}

// An interval in the game, from a welcome or a reconnection to what ends it.
struct InGame {
    EpochMs since = 0;
    qint64 session = 0;
    bool cutOff = false;    // its session crashed: it ends at the session's last record
    EpochMs sessionEnd = 0; // the session's end, or its last record while it is open
};

bool readInGame(QSqlQuery& q, const QString& account, EpochMs from, EpochMs to, DaySummary& summary, QSqlError& error)
{
    if (!select(q, kSessionEvents, {account, number(to), account, number(from), number(from)}, error)) {
        return false;
    }
    std::optional<InGame> in;
    const auto close = [&](EpochMs end) {
        summary.inGame += std::max<EpochMs>(0, std::min(end, to) - std::max(in->since, from));
        in.reset();
    };
    while (q.next()) {
        const EpochMs at = q.value(0).toLongLong();
        const auto kind = fromCode<SessionEventKind>(q.value(1).toString().toStdString());
        const qint64 session = q.value(2).toLongLong();
        if (in && session != in->session) {
            // A later session of the account began: the one of the interval ended before it, at the
            // program's end or, cut off, at its last record.
            close(in->sessionEnd);
        }
        if (in && !entersGame(kind)) {
            close(at);
        } else if (!in && entersGame(kind)) {
            in = InGame{at, session, q.value(3).toString() == QLatin1String("cut_off"), q.value(4).toLongLong()};
        }
    }
    if (in) {
        // Still in the game at the span's end, unless the program crashed in its session before then.
        close(in->cutOff ? in->sessionEnd : to);
    }
    return true;
}

bool readSummaryIn(QSqlDatabase& db, const QString& account, EpochMs from, EpochMs to, DaySummary& summary,
                   QSqlError& error)
{
    QSqlQuery q(db);
    if (!readFigures(q, account, from, to, summary.figures, error) ||
        !readInGame(q, account, from, to, summary, error)) {
        return false;
    }
    const QString lost = QString::fromLatin1(code(SessionEventKind::ConnectionLost));
    if (!select(q, kDisconnects, {account, lost, number(from), number(to)}, error) || !q.next()) {
        return false;
    }
    summary.disconnects = q.value(0).toInt();
    return true;
}

} // namespace

std::optional<DaySummary> readDaySummary(QSqlDatabase& database, const std::string& account, EpochMs from, EpochMs to)
{
    DaySummary summary;
    bool read = false;
    QSqlError error = execute(database, QStringLiteral("BEGIN"));
    if (!error.isValid()) {
        read = readSummaryIn(database, toQString(account), from, to, summary, error);
        execute(database, QStringLiteral("COMMIT"));
    }
    if (!read) {
        qWarning() << "history: day summary not read:" << error.text();
        return std::nullopt;
    }
    return summary;
}

} // namespace tavrel::history
