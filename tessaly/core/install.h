#pragma once
// The shipped database: the SQL scripts under db/<back end>/ (tables in their column order,
// indexes, seed rows), installed into an empty database. The attach tool, the developer tool
// tessaly-createdb and the tests call these routines.

#include "core/backend.h"
#include "core/datalink.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

inline constexpr const char* kAdministratorName = "管理员";

// The folder of the shipped scripts: AppDir()/db, else the copy beside the executable, else
// the source tree's db/ (developer builds and tests). It holds common/ (the same SQL on both
// back ends) and sqlite/ and postgresql/ (the tables whose column types differ).
QString ShippedScriptDir();

// The scripts a back end installs, in the order of their file names.
QStringList ShippedScripts(Backend backend);

// Splits a script into statements at ";" outside quotes and comments.
QStringList SplitSqlScript(const QString& script);

// Installs the shipped scripts into an empty database in one transaction and stores the
// administrator's first password (hashed) in the qx row "管理员". Throws DbError when the
// database already holds tables, the scripts are missing or a statement fails; a failed
// install leaves the database empty. The password must not be empty.
void InstallShippedDatabase(const QSqlDatabase& connection, const QString& adminPassword);

// Creates an SQLite database file (the file must not exist yet) with the shipped scripts, all
// or nothing: the database is built in a temporary file beside it, readable by its owner only,
// and renamed into place when it is complete. Throws DbError with the reason. The attach tool
// and tessaly-createdb both create their database here.
void CreateSQLiteDatabase(const QString& file, const QString& adminPassword);

// Creates the empty PostgreSQL database named by link.database (UTF-8) on its server, and
// drops it again; both connect to the maintenance database "postgres".
void CreateEmptyPostgreSQLDatabase(const DataLink& link);
void DropPostgreSQLDatabase(const DataLink& link);

// Creates the PostgreSQL database named by link.database on its server (connecting to the
// maintenance database "postgres") and installs the shipped scripts into it.
void CreatePostgreSQLDatabase(const DataLink& link, const QString& adminPassword);

// Creates the database a Data Link names (either back end).
void CreateDatabase(const DataLink& link, const QString& adminPassword);
