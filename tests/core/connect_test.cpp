// Opening the program's connection from the Data Link file.

#include "core/appdir.h"
#include "core/database.h"
#include "core/datalink.h"
#include "core/query.h"
#include "db_fixture.h"

#include <QFile>
#include <iostream>
#include <thread>

class Connect : public DbTest {};

TEST_P(Connect, OpensFromTheDataLinkFileBesideTheProgram) {
  EXPECT_TRUE(db().isOpen());
  EXPECT_EQ(DM_main().link.backend, backend());
  if (backend() == Backend::SQLite) {
    EXPECT_EQ(QueryScalar("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(QueryScalar("PRAGMA synchronous"), "2");  // FULL
  }
}

TEST_P(Connect, AMissingOrBrokenFileOrAnUnreachableDatabaseFails) {
  QString reason;
  ASSERT_TRUE(QFile::remove(DataLinkFilePath()));
  EXPECT_FALSE(TryConnectDB(&reason));
  EXPECT_FALSE(db().isOpen());

  ASSERT_TRUE(WriteDataLinkFile(DataLinkFilePath(), "Provider=SQLite;Data Source=missing.db"));
  EXPECT_FALSE(TryConnectDB(&reason));
  EXPECT_FALSE(QFile::exists(AppDir() + "missing.db"));  // never created by opening

  ASSERT_TRUE(WriteDataLinkFile(DataLinkFilePath(),
                                "Provider=PostgreSQL;Data Source=127.0.0.1;Port=1;Initial Catalog=x;User ID=y"));
  EXPECT_FALSE(TryConnectDB(&reason));
  EXPECT_FALSE(reason.isEmpty());
}

// Writes the messages to stderr, where the death test reads them.
class StderrPrompter : public RecordingPrompter {
 public:
  void ShowWarning(const QString& text, const QString& caption) override {
    std::cerr << caption.toStdString() << ": " << text.toStdString() << std::endl;
  }
};

TEST_P(Connect, ConnectDBShowsTheWarningAndEndsTheProcess) {
  ASSERT_TRUE(QFile::remove(DataLinkFilePath()));
  EXPECT_EXIT(
      {
        StderrPrompter messages;
        SetPrompter(&messages);
        ConnectDB();
        std::exit(3);
      },
      testing::ExitedWithCode(0), "警告: 数据库打开错误,数据库可能未创建或配置文件有误！");
}

TESSALY_DB_TEST_SUITE(Connect);

class PasswordFile : public DbTest {};

// A PostgreSQL Data Link without a password takes it from the standard password file.
TEST_P(PasswordFile, SuppliesTheServerPassword) {
  if (backend() != Backend::PostgreSQL) GTEST_SKIP() << "PostgreSQL only";
  DataLink link = DM_main().link;
  ASSERT_TRUE(link.hasPassword);
  const QString passFile = home() + "pgpass";
  {
    QFile file(passFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QString("%1:%2:%3:%4:%5\n").arg(link.dataSource).arg(link.port).arg(link.database, link.user, link.password).toUtf8());
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  }
  link.hasPassword = false;
  link.password.clear();
  ASSERT_TRUE(WriteDataLinkFile(DataLinkFilePath(), DataLinkInitString(link)));
  const QByteArray saved = qgetenv("PGPASSFILE");
  qputenv("PGPASSFILE", passFile.toUtf8());
  QString reason;
  EXPECT_TRUE(TryConnectDB(&reason)) << reason.toStdString();
  qputenv("PGPASSFILE", saved);
  if (saved.isEmpty()) qunsetenv("PGPASSFILE");
}

// Each thread opens its own connection like the main one.
TEST_P(Connect, AnotherThreadOpensItsOwnConnection) {
  std::thread worker([] {
    QSqlDatabase own = OpenDatabaseLike(DM_main().acn, "worker");
    ExecCommand(own, "INSERT INTO jhsz (jh) VALUES (?)", {"007"});
    CloseDatabase(own);
  });
  worker.join();
  EXPECT_EQ(QueryScalar("SELECT jh FROM jhsz"), "007");
}

TESSALY_DB_TEST_SUITE(PasswordFile);
