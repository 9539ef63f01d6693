#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <chrono>

namespace tavrel::history {

// How a failed SQLite call is handled.
enum class Failure {
    None,
    Corrupt, // the file is no database or is damaged: set it aside
    Locked,  // another connection holds the file past the busy timeout
    Disk,    // full, read-only or failing storage: keep the record and try again later
    Other,   // a fault of this record alone
};
Failure classify(const QSqlError& error);

// A Qt SQL connection to one file under a name of its own. It belongs to the thread that made
// it and is removed with it.
class Connection {
public:
    Connection(const QString& path, std::chrono::milliseconds busyTimeout);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool open();
    QSqlDatabase& database() { return m_database; }
    QSqlError lastError() const { return m_database.lastError(); }

private:
    QString m_name;
    QSqlDatabase m_database;
};

// Runs one statement; the error is invalid (QSqlError::NoError) on success.
QSqlError execute(QSqlDatabase& database, const QString& sql);
// Runs a prepared statement whose values are bound.
QSqlError execute(QSqlQuery& query);
// Runs a reading statement with the values bound in order, forward only; false (and the error kept)
// on failure.
bool select(QSqlQuery& query, const QString& sql, const QVariantList& values, QSqlError& error);
// The first column of a one-row query, or an invalid QVariant.
QVariant scalar(QSqlDatabase& database, const QString& sql, QSqlError* error = nullptr);

} // namespace tavrel::history
