/*
 * Wraps Qt's SQLite driver: a connection object that registers and unregisters itself, helpers
 * that run statements, and the mapping from driver errors to ways of handling them. The helpers
 * report failures as QSqlError values, which classify() turns into a Failure. The one state shared
 * between connections is the counter that names them.
 */
#include "history/connection.h"

#include <QSqlDriver>

#include <atomic>

namespace tavrel::history {

namespace {

// SQLite's primary result codes, as the Qt driver reports them in nativeErrorCode().
constexpr int kBusy = 5;
constexpr int kLocked = 6;
constexpr int kReadOnly = 8;
constexpr int kIoError = 10;
constexpr int kCorrupt = 11;
constexpr int kFull = 13;
constexpr int kCantOpen = 14;
constexpr int kNotADatabase = 26;

} // namespace

Failure classify(const QSqlError& error)
{
    if (!error.isValid()) {
        return Failure::None;
    }
    // An extended code such as 266 gives 266 & 0xff = 10, kIoError, and so Disk. Text that is no
    // number leaves `numeric` false and ends as Other.
    bool numeric = false;
    // Extended codes carry the primary code in their low byte.
    const int code = error.nativeErrorCode().toInt(&numeric) & 0xff;
    if (!numeric) {
        return Failure::Other;
    }
    switch (code) {
    case kCorrupt:
    case kNotADatabase:
        return Failure::Corrupt;
    case kBusy:
    case kLocked:
        return Failure::Locked;
    case kReadOnly:
    case kIoError:
    case kFull:
    case kCantOpen:
        return Failure::Disk;
    default:
        return Failure::Other;
    }
}

Connection::Connection(const QString& path, std::chrono::milliseconds busyTimeout)
{
    // Qt keeps connections in a registry by name, and adding a name again replaces the earlier
    // connection, so each object takes a fresh number.
    static std::atomic<int> counter{0};
    m_name = QStringLiteral("tavrel-history-%1").arg(++counter);
    m_database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    m_database.setDatabaseName(path);
    m_database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeout.count()));
}

Connection::~Connection()
{
    m_database.close();
    // The member must let go of the connection before removeDatabase(), which otherwise warns that
    // it is still in use.
    m_database = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

bool Connection::open()
{
    return m_database.open();
}

QSqlError execute(QSqlDatabase& database, const QString& sql)
{
    QSqlQuery query(database);
    if (!query.exec(sql)) {
        return query.lastError();
    }
    return {};
}

QSqlError execute(QSqlQuery& query)
{
    if (!query.exec()) {
        return query.lastError();
    }
    return {};
}

bool select(QSqlQuery& query, const QString& sql, const QVariantList& values, QSqlError& error)
{
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        error = query.lastError();
        return false;
    }
    for (qsizetype i = 0; i < values.size(); ++i) {
        query.bindValue(static_cast<int>(i), values[i]);
    }
    if (!query.exec()) {
        error = query.lastError();
        return false;
    }
    return true;
}

// A query without rows also gives an invalid QVariant but leaves `*error` untouched, so pass an
// `error` to tell that from a failure.
QVariant scalar(QSqlDatabase& database, const QString& sql, QSqlError* error)
{
    QSqlQuery query(database);
    if (!query.exec(sql)) {
        if (error != nullptr) {
            *error = query.lastError();
        }
        return {};
    }
    return query.next() ? query.value(0) : QVariant();
}

} // namespace tavrel::history
