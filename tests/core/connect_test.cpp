// Opening the program's connection from the Data Link file.

#include "core/appdir.h"
#include "core/database.h"
#include "core/datalink.h"
#include "core/query.h"
#include "db_fixture.h"

#include <QFile>
#include <iostream>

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
