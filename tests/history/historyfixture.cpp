/*
 * Reads a history file back through a short-lived connection of its own, so a test sees what
 * reached the file rather than what a History object still holds.
 */
#include "historyfixture.h"

#include "history/connection.h"
#include "history/rows.h"

#include <algorithm>

namespace tavrel::history::test {

std::vector<Record> readBack(const QString& path)
{
    std::vector<Record> records;
    Connection connection(path, std::chrono::milliseconds(1000));
    EXPECT_TRUE(connection.open());
    for (const Kind kind : kKinds) {
        const TableInfo& info = tableOf(kind);
        QSqlQuery query(connection.database());
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY id").arg(info.columns.join(','), info.table)))
            << query.lastError().text().toStdString();
        while (query.next()) {
            records.push_back(readRecord(kind, query));
        }
    }
    // The rows come table by table, so records with equal times keep the order of kKinds and then
    // of their ids; an unstable sort could swap them from run to run.
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return timeOf(a) < timeOf(b); });
    return records;
}

QVariant queryValue(const QString& path, const QString& sql)
{
    Connection connection(path, std::chrono::milliseconds(1000));
    EXPECT_TRUE(connection.open());
    QSqlError error;
    const QVariant value = scalar(connection.database(), sql, &error);
    EXPECT_FALSE(error.isValid()) << error.text().toStdString();
    return value;
}

} // namespace tavrel::history::test
