#include "install.h"

#include "appdir.h"
#include "database.h"
#include "dialect.h"
#include "passwordhash.h"
#include "query.h"
#include "transaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace {

QString BackendFolder(Backend backend) {
  return backend == Backend::PostgreSQL ? QStringLiteral("postgresql") : QStringLiteral("sqlite");
}

QStringList CandidateRoots() {
  QStringList roots{AppDir() + QStringLiteral("db")};
  if (QCoreApplication::instance()) roots << QCoreApplication::applicationDirPath() + QStringLiteral("/db");
#ifdef TESSALY_SOURCE_DB_DIR
  roots << QStringLiteral(TESSALY_SOURCE_DB_DIR);
#endif
  return roots;
}

QString ReadScript(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw DbError(QStringLiteral("cannot read ") + path);
  return QString::fromUtf8(file.readAll());
}

QString UniqueConnectionName(const QString& purpose) {
  return purpose + '-' + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

}  // namespace

QString ShippedScriptDir(Backend backend) {
  const QStringList roots = CandidateRoots();
  for (const QString& root : roots) {
    const QString folder = QDir(root).filePath(BackendFolder(backend));
    if (QFileInfo(folder).isDir()) return QDir::cleanPath(folder);
  }
  return QDir(roots.first()).filePath(BackendFolder(backend));
}

QStringList SplitSqlScript(const QString& script) {
  QStringList statements;
  QString current;
  auto flush = [&] {
    const QString statement = current.trimmed();
    if (!statement.isEmpty()) statements << statement;
    current.clear();
  };
  for (int i = 0; i < script.size(); ++i) {
    const QChar c = script[i];
    const QChar next = i + 1 < script.size() ? script[i + 1] : QChar();
    if (c == '-' && next == '-') {  // comment to the end of the line
      while (i < script.size() && script[i] != '\n') ++i;
      current += '\n';
    } else if (c == '/' && next == '*') {  // block comment
      i += 2;
      while (i + 1 < script.size() && !(script[i] == '*' && script[i + 1] == '/')) ++i;
      ++i;
      current += ' ';
    } else if (c == '\'' || c == '"') {  // quoted text or identifier; doubled quotes stay inside
      current += c;
      for (++i; i < script.size(); ++i) {
        current += script[i];
        if (script[i] == c) {
          if (i + 1 < script.size() && script[i + 1] == c) {
            current += script[++i];
          } else {
            break;
          }
        }
      }
    } else if (c == ';') {
      flush();
    } else {
      current += c;
    }
  }
  flush();
  return statements;
}

void InstallShippedDatabase(const QSqlDatabase& connection, const QString& adminPassword) {
  if (adminPassword.isEmpty()) throw DbError(QStringLiteral("the administrator password must not be empty"));
  if (!TableNames(connection).isEmpty()) throw DbError(QStringLiteral("the database is not empty"));
  const QDir folder(ShippedScriptDir(BackendOf(connection)));
  const QStringList scripts = folder.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
  if (scripts.isEmpty()) throw DbError(QStringLiteral("no database scripts in ") + folder.path());
  Transaction transaction(connection);
  for (const QString& script : scripts)
    for (const QString& statement : SplitSqlScript(ReadScript(folder.filePath(script))))
      ExecCommand(connection, statement);
  if (!SetOperatorPassword(connection, kAdministratorName, adminPassword))
    throw DbError(QStringLiteral("the scripts hold no administrator row"));
  transaction.Commit();
}

void CreateSQLiteDatabase(const QString& file, const QString& adminPassword) {
  if (QFileInfo::exists(file)) throw DbError(QStringLiteral("the database file already exists: ") + file);
  {
    QFile empty(file);
    if (!empty.open(QIODevice::WriteOnly)) throw DbError(QStringLiteral("cannot create ") + file);
  }
  DataLink link;
  link.backend = Backend::SQLite;
  link.dataSource = QFileInfo(file).absoluteFilePath();
  try {
    QSqlDatabase connection = OpenDatabase(link, UniqueConnectionName(QStringLiteral("install")));
    try {
      InstallShippedDatabase(connection, adminPassword);
    } catch (...) {
      CloseDatabase(connection);
      throw;
    }
    CloseDatabase(connection);
  } catch (...) {
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
      QFile::remove(link.dataSource + suffix);
    throw;
  }
}

void CreatePostgreSQLDatabase(const DataLink& link, const QString& adminPassword) {
  if (!IsPlainIdentifier(link.database))
    throw DbError(QStringLiteral("the database name must be a plain name: ") + link.database);
  DataLink maintenance = link;
  maintenance.database = QStringLiteral("postgres");
  {
    QSqlDatabase server = OpenDatabase(maintenance, UniqueConnectionName(QStringLiteral("create")));
    try {
      ExecCommand(server, QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'").arg(link.database));
    } catch (...) {
      CloseDatabase(server);
      throw;
    }
    CloseDatabase(server);
  }
  try {
    QSqlDatabase connection = OpenDatabase(link, UniqueConnectionName(QStringLiteral("install")));
    try {
      InstallShippedDatabase(connection, adminPassword);
    } catch (...) {
      CloseDatabase(connection);
      throw;
    }
    CloseDatabase(connection);
  } catch (...) {
    QSqlDatabase server = OpenDatabase(maintenance, UniqueConnectionName(QStringLiteral("create")));
    try {
      ExecCommand(server, QStringLiteral("DROP DATABASE IF EXISTS %1").arg(link.database));
    } catch (const DbError&) {
    }
    CloseDatabase(server);
    throw;
  }
}

void CreateDatabase(const DataLink& link, const QString& adminPassword) {
  if (link.backend == Backend::SQLite)
    CreateSQLiteDatabase(link.dataSource, adminPassword);
  else
    CreatePostgreSQLDatabase(link, adminPassword);
}
