#include "admin/sqlscript.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

#include "core/dialect.h"

QStringList SplitSqlBatches(const QString& script)
{
    QStringList batches;
    QString batch;
    auto endBatch = [&] {
        if (!batch.trimmed().isEmpty()) batches << batch;
        batch.clear();
    };
    for (const QString& line : script.split(QLatin1Char('\n'))) {
        if (line.trimmed().toUpper() == QLatin1String("GO")) {
            endBatch();
            continue;
        }
        batch += QLatin1Char(' ') + line;
    }
    endBatch();
    return batches;
}

namespace {

// SQLite's driver runs only the first statement of a text: the library runs them all.
QString RunSqliteBatch(const QSqlDatabase& connection, const QString& batch)
{
    const QVariant handle = connection.driver()->handle();
    sqlite3* db = handle.isValid() ? *static_cast<sqlite3* const*>(handle.data()) : nullptr;
    if (!db) return QStringLiteral("no SQLite connection");
    char* message = nullptr;
    if (sqlite3_exec(db, batch.toUtf8().constData(), nullptr, nullptr, &message) == SQLITE_OK) return {};
    const QString text = message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_free(message);
    return text.isEmpty() ? QStringLiteral("SQLite error") : text;
}

// PostgreSQL takes several statements in one text when nothing is bound.
QString RunPostgresBatch(const QSqlDatabase& connection, const QString& batch)
{
    QSqlQuery query(connection);
    if (query.exec(batch)) return {};
    const QSqlError error = query.lastError();
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

}  // namespace

SqlScriptResult RunSqlScript(const QSqlDatabase& connection, const QString& script)
{
    SqlScriptResult result;
    const bool sqlite = BackendOf(connection) == Backend::SQLite;
    for (const QString& batch : SplitSqlBatches(script)) {
        const QString error = sqlite ? RunSqliteBatch(connection, batch) : RunPostgresBatch(connection, batch);
        if (!error.isEmpty()) {
            result.ok = false;
            result.error = error;
            return result;
        }
        ++result.batchesRun;
    }
    return result;
}
