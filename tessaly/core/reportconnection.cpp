/*
 * Keeps one named report connection opened with the main connection's settings. It is reused while
 * it is open and reaches the same database; otherwise it is closed and opened anew. OpenedFor
 * remembers which database the current connection was opened for.
 */
#include "core/reportconnection.h"

#include "core/database.h"

#include <QStringList>

namespace {

const QString kReportConnectionName = QStringLiteral("tessaly_report");

// What identifies the database a connection reaches.
QString DatabaseIdentity(const QSqlDatabase& connection)
{
    QStringList parts;
    parts << connection.driverName() << connection.hostName() << QString::number(connection.port())
          << connection.databaseName() << connection.userName();
    return parts.join(QLatin1Char('|'));
}

QString& OpenedFor()
{
    // Empty until the first opening; CloseReportConnection clears it again.
    static QString identity;
    return identity;
}

} // namespace

QSqlDatabase ReportConnection()
{
    const QString identity = DatabaseIdentity(DM_main().acn);
    if (QSqlDatabase::contains(kReportConnectionName)) {
        QSqlDatabase open = QSqlDatabase::database(kReportConnectionName, false);
        // If the main connection now reaches another host, port, database or user, the identities
        // differ and the report connection is replaced.
        if (open.isOpen() && OpenedFor() == identity)
            return open;
        CloseReportConnection();
    }
    QSqlDatabase connection = OpenDatabaseLike(DM_main().acn, kReportConnectionName);
    OpenedFor() = identity;
    return connection;
}

void CloseReportConnection()
{
    if (!QSqlDatabase::contains(kReportConnectionName))
        return;
    QSqlDatabase connection = QSqlDatabase::database(kReportConnectionName, false);
    CloseDatabase(connection);
    OpenedFor().clear();
}
