#include "admin/sqlscript.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>

#include "core/database.h"
#include "core/dialect.h"
#include "core/openstatements.h"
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

QString WithoutByteOrderMarks(const QString& script)
{
    QStringList lines = script.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        qsizetype marks = 0;
        while (marks < line.size() && line[marks] == QChar(0xFEFF)) ++marks;
        line.remove(0, marks);
    }
    return lines.join(QLatin1Char('\n'));
}

namespace {

// Whether a batch is only blanks and comments. A block comment ends at the first "*/" (SQLite
// does not nest them), so one that PostgreSQL nests leaves a "*/" behind, which counts as text.
bool OnlyComments(const QString& batch)
{
    static const QString blanks = QStringLiteral(" \t\n\r\f");
    qsizetype i = 0;
    while (i < batch.size()) {
        if (blanks.contains(batch[i])) {
            ++i;
        } else if (QStringView(batch).mid(i, 2) == u"--") {
            const qsizetype end = batch.indexOf(QLatin1Char('\n'), i);
            i = end < 0 ? batch.size() : end + 1;
        } else if (QStringView(batch).mid(i, 2) == u"/*") {
            const qsizetype end = batch.indexOf(QStringLiteral("*/"), i + 2);
            if (end < 0) return false;  // never closed: PostgreSQL refuses it
            i = end + 2;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

bool HoldsStatements(const QString& script)
{
    const QStringList batches = SplitSqlBatches(WithoutByteOrderMarks(script));
    return !std::ranges::all_of(batches, OnlyComments);
}

namespace {

// The first word of a statement, upper case, past blanks and comments; nothing for an empty
// statement (an empty word for one that begins otherwise).
std::optional<QByteArray> FirstKeyword(const QByteArray& statement)
{
    qsizetype i = 0;
    while (i < statement.size()) {
        if (std::isspace(uchar(statement[i]))) {
            ++i;
        } else if (statement.mid(i, 2) == "--") {
            const qsizetype end = statement.indexOf('\n', i);
            i = end < 0 ? statement.size() : end + 1;
        } else if (statement.mid(i, 2) == "/*") {
            const qsizetype end = statement.indexOf("*/", i + 2);
            i = end < 0 ? statement.size() : end + 2;
        } else {
            break;
        }
    }
    if (i == statement.size()) return std::nullopt;
    qsizetype end = i;
    while (end < statement.size() && (std::isalpha(uchar(statement[end])) || statement[end] == '_')) ++end;
    return statement.mid(i, end - i).toUpper();
}

// The first words of the statements of an SQLite batch, divided where SQLite divides them
// (a trigger's body stays part of its CREATE TRIGGER); empty statements left out.
QList<QByteArray> SqliteStatementKeywords(const QByteArray& batch)
{
    QList<QByteArray> keywords;
    auto add = [&](const QByteArray& statement) {
        if (const std::optional<QByteArray> keyword = FirstKeyword(statement)) keywords << *keyword;
    };
    qsizetype start = 0;
    for (qsizetype semicolon = batch.indexOf(';'); semicolon >= 0; semicolon = batch.indexOf(';', semicolon + 1)) {
        const QByteArray statement = batch.mid(start, semicolon + 1 - start);
        if (!sqlite3_complete(statement.constData())) continue;  // the ';' is quoted or in a trigger's body
        add(statement);
        start = semicolon + 1;
    }
    add(batch.mid(start));
    return keywords;
}

// Whether the batch runs as written: it begins or ends a transaction (or a savepoint) itself,
// or it is one statement, whole or nothing by itself (VACUUM and ATTACH, which no transaction
// may hold, among them).
bool SqliteBatchRunsAsWritten(const QByteArray& batch)
{
    static const QList<QByteArray> transactionKeywords = {"BEGIN",     "COMMIT",  "END", "ROLLBACK",
                                                          "SAVEPOINT", "RELEASE"};
    const QList<QByteArray> keywords = SqliteStatementKeywords(batch);
    return keywords.size() <= 1 || std::ranges::any_of(keywords, [](const QByteArray& keyword) {
               return transactionKeywords.contains(keyword);
           });
}

QString SqliteExec(sqlite3* db, const QByteArray& sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &message) == SQLITE_OK) return {};
    const QString text = message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_free(message);
    return text.isEmpty() ? QStringLiteral("SQLite数据库错误") : text;
}

// How a batch is made whole on SQLite: its own transaction, which takes the write lock at
// its start (waiting the busy time-out; a read lock raised to a write lock later would fail
// at once when another workstation wrote in between), or a savepoint inside the transaction
// an earlier batch of the script began.
struct SqliteBatchFrame {
    QByteArray begin, commit, rollback;
};

SqliteBatchFrame FrameFor(sqlite3* db)
{
    static const QByteArray savepoint = QByteArrayLiteral("sql_script_batch");
    if (sqlite3_get_autocommit(db)) return {"BEGIN IMMEDIATE", "COMMIT", "ROLLBACK"};
    return {"SAVEPOINT " + savepoint, "RELEASE " + savepoint, "ROLLBACK TO " + savepoint + "; RELEASE " + savepoint};
}

// SQLite's driver runs only the first statement of a text: the library runs them all. It
// keeps the statements before a failing one, so a batch of several runs in a frame that a
// failure rolls back: the batch is done whole or not at all, as PostgreSQL does it.
QString RunSqliteBatch(const QSqlDatabase& connection, const QString& batch)
{
    sqlite3* db = SqliteHandleOf(connection);
    if (!db) return QStringLiteral("无法取得SQLite数据库连接");
    const QByteArray sql = batch.toUtf8();
    if (SqliteBatchRunsAsWritten(sql)) return SqliteExec(db, sql);
    const SqliteBatchFrame frame = FrameFor(db);
    if (const QString error = SqliteExec(db, frame.begin); !error.isEmpty()) return error;
    QString error = SqliteExec(db, sql);
    if (error.isEmpty()) error = SqliteExec(db, frame.commit);
    // A statement that ended the whole transaction (a trigger's RAISE(ROLLBACK)) took the
    // frame with it.
    if (!error.isEmpty() && !sqlite3_get_autocommit(db)) SqliteExec(db, frame.rollback);
    return error;
}

// PostgreSQL takes several statements in one text when nothing is bound; libpq runs them
// in order and stops at the first that fails, whose error it returns (the driver would
// report the first statement's result only). The server runs such a text as one transaction
// unless it begins or ends one itself.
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
    sqlite3* db = SqliteHandleOf(connection);
    return db && !sqlite3_get_autocommit(db);
}

SqlScriptResult RunBatches(const QSqlDatabase& connection, const QStringList& batches)
{
    SqlScriptResult result;
    result.batches = int(batches.size());
    const bool sqlite = BackendOf(connection) == Backend::SQLite;
    for (const QString& batch : batches) {
        const QString error = sqlite ? RunSqliteBatch(connection, batch) : RunPostgresBatch(connection, batch);
        if (!error.isEmpty()) {
            result.ok = false;
            result.error = error;
            break;
        }
        ++result.batchesRun;
        // With no transaction open, what the batches so far did is committed.
        if (!TransactionOpen(connection, sqlite)) result.batchesKept = result.batchesRun;
    }
    // A transaction the script began and did not end (or that failed inside) is undone here
    // rather than by the close, so that the operator is told.
    if (TransactionOpen(connection, sqlite)) {
        const QString rollback = QStringLiteral("ROLLBACK");
        if (sqlite)
            RunSqliteBatch(connection, rollback);
        else
            RunPostgresBatch(connection, rollback);
        result.rolledBack = true;
    } else {
        // The failing batch may have committed what the batches before it left open.
        result.batchesKept = result.batchesRun;
    }
    return result;
}

}  // namespace

SqlScriptResult RunSqlScript(const QSqlDatabase& model, const QString& typed)
{
    const QString script = WithoutByteOrderMarks(typed);
    SqlScriptResult result;
    if (HoldsInvalidCharacters(script)) {
        result.ok = false;
        result.refused = true;
        result.error = QStringLiteral("脚本中含有无效字符");
        return result;
    }
    const QStringList batches = SplitSqlBatches(script);
    WithDatabaseLike(model, [&](const QSqlDatabase& connection) { result = RunBatches(connection, batches); });
    return result;
}
