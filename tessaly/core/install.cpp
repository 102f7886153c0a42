#include "core/install.h"

#include "core/appdir.h"
#include "core/database.h"
#include "core/dialect.h"
#include "core/passwordhash.h"
#include "core/query.h"
#include "core/transaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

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
  if (!file.open(QIODevice::ReadOnly)) throw DbError(QStringLiteral("无法读取文件：%1（%2）").arg(path, file.errorString()));
  return QString::fromUtf8(file.readAll());
}

}  // namespace

QString ShippedScriptDir() {
  const QStringList roots = CandidateRoots();
  for (const QString& root : roots)
    if (QFileInfo(QDir(root).filePath(QStringLiteral("common"))).isDir()) return QDir::cleanPath(root);
  return roots.first();
}

QStringList ShippedScripts(Backend backend) {
  const QDir root(ShippedScriptDir());
  QMap<QString, QString> byName;  // file name -> path
  // A back end's own script replaces a common one of the same name.
  for (const QString& folder : {QStringLiteral("common"), backend == Backend::PostgreSQL ? QStringLiteral("postgresql")
                                                                                         : QStringLiteral("sqlite")}) {
    const QDir dir(root.filePath(folder));
    for (const QString& name : dir.entryList({QStringLiteral("*.sql")}, QDir::Files))
      byName.insert(name, dir.filePath(name));
  }
  return byName.values();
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
  if (adminPassword.isEmpty()) throw DbError(QStringLiteral("管理员密码不能为空"));
  if (!TableNames(connection).isEmpty()) throw DbError(QStringLiteral("数据库中已有数据表，不是空数据库"));
  const QStringList scripts = ShippedScripts(BackendOf(connection));
  if (scripts.isEmpty()) throw DbError(QStringLiteral("找不到建库脚本：") + ShippedScriptDir());
  Transaction transaction(connection);
  for (const QString& script : scripts)
    for (const QString& statement : SplitSqlScript(ReadScript(script))) ExecCommand(connection, statement);
  if (!SetOperatorPassword(connection, kAdministratorName, adminPassword))
    throw DbError(QStringLiteral("建库脚本中没有管理员用户"));
  transaction.Commit();
}

namespace {

void RemoveSQLiteFiles(const QString& file) {
  for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) QFile::remove(file + suffix);
}

// Renames `from` to `to` unless `to` exists, in one step (never replacing a file that
// appeared meanwhile).
bool RenameNoReplace(const QString& from, const QString& to) {
  const QByteArray source = QFile::encodeName(from), target = QFile::encodeName(to);
  if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without renameat2: a hard link is refused just as atomically.
  if (::link(source.constData(), target.constData()) != 0) return false;
  ::unlink(source.constData());
  return true;
}

// Makes a rename in the folder durable.
void SyncFolder(const QString& folder) {
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Builds the database in `file` (which must not exist) and closes it self-contained, with
// no -wal or -shm file beside it.
void BuildSQLiteDatabase(const QString& file, const QString& adminPassword) {
  QSqlDatabase connection =
      CreateSQLiteFile(file, QStringLiteral("create-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
  try {
    InstallShippedDatabase(connection, adminPassword);
    ExecCommand(connection, QStringLiteral("PRAGMA journal_mode = DELETE"));
  } catch (...) {
    CloseDatabase(connection);
    throw;
  }
  CloseDatabase(connection);
}

// Builds the database in `building`, the temporary name of `file`: an error that names the
// temporary file names `file` instead, the one the user asked for.
void BuildSQLiteDatabaseAs(const QString& building, const QString& file, const QString& adminPassword) {
  try {
    BuildSQLiteDatabase(building, adminPassword);
  } catch (const DbError& error) {
    if (!error.Message().contains(building)) throw;
    throw DbError(QString(error.Message()).replace(building, file), error.Sql(), error.NativeCode());
  }
}

}  // namespace

void CreateSQLiteDatabase(const QString& file, const QString& adminPassword) {
  const QFileInfo target(file);
  if (target.exists()) throw DbError(QStringLiteral("数据库文件已存在：") + file);
  if (adminPassword.isEmpty()) throw DbError(QStringLiteral("管理员密码不能为空"));
  // Built under a name of its own beside the target (one file system, so the rename is one
  // step), so that a failed or interrupted creation never leaves a half database in its place.
  const QString building = target.absoluteDir().filePath(
      QStringLiteral(".%1.%2.building").arg(target.fileName(), QUuid::createUuid().toString(QUuid::WithoutBraces)));
  try {
    BuildSQLiteDatabaseAs(building, file, adminPassword);
    // The rename refuses to replace a file that appeared meanwhile.
    if (!RenameNoReplace(building, target.absoluteFilePath())) {
      const int reason = errno;
      throw DbError(reason == EEXIST ? QStringLiteral("数据库文件已存在：") + file
                                     : QStringLiteral("无法生成数据库文件：%1（%2）").arg(file, QString::fromLocal8Bit(std::strerror(reason))));
    }
  } catch (...) {
    RemoveSQLiteFiles(building);
    throw;
  }
  SyncFolder(target.absolutePath());
}

namespace {

DataLink MaintenanceLink(const DataLink& link) {
  if (!IsPlainIdentifier(link.database))
    throw DbError(QStringLiteral("数据库名称只能由字母、数字和下划线组成，且不以数字开头：") + link.database);
  DataLink maintenance = link;
  maintenance.database = QStringLiteral("postgres");
  return maintenance;
}

}  // namespace

void CreateEmptyPostgreSQLDatabase(const DataLink& link) {
  WithDatabase(MaintenanceLink(link), [&](const QSqlDatabase& server) {
    ExecCommand(server, QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'").arg(link.database));
  });
}

void DropPostgreSQLDatabase(const DataLink& link) {
  WithDatabase(MaintenanceLink(link), [&](const QSqlDatabase& server) {
    ExecCommand(server, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(link.database));
  });
}

void CreatePostgreSQLDatabase(const DataLink& link, const QString& adminPassword) {
  CreateEmptyPostgreSQLDatabase(link);
  try {
    WithDatabase(link, [&](const QSqlDatabase& connection) { InstallShippedDatabase(connection, adminPassword); });
  } catch (...) {
    try {
      DropPostgreSQLDatabase(link);
    } catch (const DbError&) {
      // the install's error is the one to report
    }
    throw;
  }
}

void CreateDatabase(const DataLink& link, const QString& adminPassword) {
  if (link.backend == Backend::SQLite)
    CreateSQLiteDatabase(link.dataSource, adminPassword);
  else
    CreatePostgreSQLDatabase(link, adminPassword);
}
