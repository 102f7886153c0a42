#include "admin/sqlscript.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <memory>

#include "core/dialect.h"
#include "core/rowcursor.h"

QStringList SplitSqlBatches(const QString& script)
{
    QStringList batches;
    QStringList batch;
    auto endBatch = [&] {
        const QString text = batch.join(QLatin1Char('\n'));
        if (!text.trimmed().isEmpty()) batches << text;
        batch.clear();
    };
    for (const QString& line : script.split(QLatin1Char('\n'))) {
        if (line.trimmed().toUpper() == QLatin1String("GO")) {
            endBatch();
            continue;
        }
        // Joined by line breaks, a "--" comment ends at its line on both back ends, whatever
        // quoting the line before used (E'it\'s', $$it's$$), and a text keeps its line breaks.
        batch << line;
    }
    endBatch();
    return batches;
}

bool HoldsInvalidCharacters(const QString& script) { return script.contains(QChar(u'\0')); }

namespace {

// SQLite's driver runs only the first statement of a text: the library runs them all.
QString RunSqliteBatch(const QSqlDatabase& connection, const QString& batch)
{
    const QVariant handle = connection.driver()->handle();
    sqlite3* db = handle.isValid() ? *static_cast<sqlite3* const*>(handle.data()) : nullptr;
    if (!db) return QStringLiteral("无法取得SQLite数据库连接");
    char* message = nullptr;
    if (sqlite3_exec(db, batch.toUtf8().constData(), nullptr, nullptr, &message) == SQLITE_OK) return {};
    const QString text = message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_free(message);
    return text.isEmpty() ? QStringLiteral("SQLite数据库错误") : text;
}

// PostgreSQL takes several statements in one text when nothing is bound; libpq runs them
// in order and stops at the first that fails, whose error it returns (the driver would
// report the first statement's result only).
QString RunPostgresBatch(const QSqlDatabase& connection, const QString& batch)
{
    PGconn* pg = PgConnection(connection);
    if (!pg) return QStringLiteral("无法取得PostgreSQL数据库连接");
    std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(pg, batch.toUtf8().constData()), &PQclear);
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY) return {};
    const QString text = QString::fromUtf8(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(pg)).trimmed();
    return text.isEmpty() ? QStringLiteral("PostgreSQL数据库错误") : text;
}

// Whether the connection has a transaction open (begun by the script and not ended).
bool TransactionOpen(const QSqlDatabase& connection, bool sqlite)
{
    if (!sqlite) {
        PGconn* pg = PgConnection(connection);
        if (!pg) return false;
        const PGTransactionStatusType status = PQtransactionStatus(pg);
        return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
    }
    const QVariant handle = connection.driver()->handle();
    sqlite3* db = handle.isValid() ? *static_cast<sqlite3* const*>(handle.data()) : nullptr;
    return db && !sqlite3_get_autocommit(db);
}

}  // namespace

SqlScriptResult RunSqlScript(const QSqlDatabase& connection, const QString& script)
{
    SqlScriptResult result;
    if (HoldsInvalidCharacters(script)) {
        result.ok = false;
        result.refused = true;
        result.error = QStringLiteral("脚本中含有无效字符");
        return result;
    }
    const bool sqlite = BackendOf(connection) == Backend::SQLite;
    for (const QString& batch : SplitSqlBatches(script)) {
        const QString error = sqlite ? RunSqliteBatch(connection, batch) : RunPostgresBatch(connection, batch);
        if (!error.isEmpty()) {
            result.ok = false;
            result.error = error;
            break;
        }
        ++result.batchesRun;
    }
    // The program's connection is shared by every form: a transaction the script began and
    // did not end (or that failed inside) would hold its locks, or refuse every later
    // statement, until the program ends.
    if (TransactionOpen(connection, sqlite)) {
        const QString rollback = QStringLiteral("ROLLBACK");
        if (sqlite)
            RunSqliteBatch(connection, rollback);
        else
            RunPostgresBatch(connection, rollback);
        result.rolledBack = true;
    }
    return result;
}
