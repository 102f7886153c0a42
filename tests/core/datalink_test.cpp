// Reading the Data Link file.

#include "core/datalink.h"
#include "file_mode.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Writes the bytes under one fixed name in `dir`, so each call replaces what the last one left. A
// failed open is only recorded as a test failure; the path is still returned. The name is not
// ASCII, so every read here goes through such a path.
QString WriteBytes(const QTemporaryDir& dir, const QByteArray& bytes) {
  const QString path = dir.filePath("数据库连结测试.udl");
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  return path;
}

// Puts the FF FE byte-order mark first, then the string's 16-bit units copied straight from
// memory, two bytes per unit.
QByteArray Utf16LeWithBom(const QString& text) {
  QByteArray bytes("\xFF\xFE", 2);
  bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
  return bytes;
}

}  // namespace

// The header line and the comment line are skipped. The relative Data Source is resolved against
// the folder that holds the link file.
TEST(DataLink, ReadsTheWindowsEditorsUtf16File) {
  QTemporaryDir dir;
  const QString path = WriteBytes(dir, Utf16LeWithBom("[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"
                                                     "Provider=SQLite;Data Source=数据.db\r\n"));
  QString error;
  const auto link = ReadDataLinkFile(path, &error);
  ASSERT_TRUE(link.has_value()) << error.toStdString();
  EXPECT_EQ(link->backend, Backend::SQLite);
  EXPECT_EQ(link->dataSource, dir.filePath("数据.db"));
}

TEST(DataLink, ReadsUtf8PostgresLinks) {
  QTemporaryDir dir;
  // Runs once without and once with the UTF-8 byte-order mark. Key names match whatever their
  // case, and the quoted password keeps its ';' and '='.
  for (const QByteArray& prefix : {QByteArray(), QByteArray("\xEF\xBB\xBF")}) {
    const QString path = WriteBytes(dir, prefix + "provider=postgresql; data source=127.0.0.1; Port=55432;"
                                                  "Initial Catalog=tessaly;User ID=canteen;Password='p;w=d'\n");
    const auto link = ReadDataLinkFile(path);
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->backend, Backend::PostgreSQL);
    EXPECT_EQ(link->dataSource, "127.0.0.1");
    EXPECT_EQ(link->port, 55432);
    EXPECT_EQ(link->database, "tessaly");
    EXPECT_EQ(link->user, "canteen");
    EXPECT_TRUE(link->hasPassword);
    EXPECT_EQ(link->password, "p;w=d");
  }
}

TEST(DataLink, APostgresPasswordMayBeLeftToThePasswordFile) {
  // A link with no Password key reports hasPassword as false, and a link with no Port gets 5432.
  const auto link = ParseDataLink("Provider=PostgreSQL;Data Source=db.local;Initial Catalog=t;User ID=u", "/");
  ASSERT_TRUE(link.has_value());
  EXPECT_FALSE(link->hasPassword);
  EXPECT_EQ(link->port, 5432);
}

TEST(DataLink, RefusesBrokenFilesWithTheReason) {
  QTemporaryDir dir;
  const QString path = dir.filePath("数据库连结测试.udl");
  struct Case {
    QByteArray bytes;
    // An empty reason means any non-empty reason passes.
    QString reason;  // empty: any reason
  };
  const Case cases[] = {
      {QByteArray(), "数据库连结文件中没有连接字符串：" + path},
      {QByteArray("[oledb]\r\n; nothing here\r\n"), "数据库连结文件中没有连接字符串：" + path},
      {QByteArray("Provider=SQLOLEDB.1;Data Source=server"), "不支持的 Provider：SQLOLEDB.1"},
      {QByteArray("Data Source=server"), "数据库连结中没有 Provider"},
      {QByteArray("Provider=SQLite"), "数据库连结中没有 Data Source"},
      {QByteArray("Provider=PostgreSQL;Data Source=h;Port=x;Initial Catalog=d;User ID=u"),
       "数据库连结中的 Port 不是有效的端口号"},
      {QByteArray("Provider=PostgreSQL;Data Source=h"), "PostgreSQL 数据库连结须有 Initial Catalog 和 User ID"},
      {QByteArray("\xFF\xFE\x00"), {}},
  };
  for (const Case& c : cases) {
    QString error;
    EXPECT_FALSE(ReadDataLinkFile(WriteBytes(dir, c.bytes), &error).has_value()) << c.bytes.toStdString();
    if (c.reason.isEmpty())
      EXPECT_FALSE(error.isEmpty());
    else
      EXPECT_EQ(error, c.reason) << c.bytes.toStdString();
  }
  QString error;
  // A path with no file gives a reason that names that path.
  EXPECT_FALSE(ReadDataLinkFile(dir.filePath("missing.udl"), &error).has_value());
  EXPECT_EQ(error, "找不到数据库连结文件：" + dir.filePath("missing.udl"));
}

TEST(DataLink, WrittenFilesReadBackAndAreTheOwnersAlone) {
  QTemporaryDir dir;
  const QString path = dir.filePath("link.udl");
  // The written file reads back with its relative source placed beside it, and it carries mode
  // 0600.
  ASSERT_TRUE(WriteDataLinkFile(path, "Provider=SQLite;Data Source=tessaly.db"));
  const auto link = ReadDataLinkFile(path);
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(link->dataSource, dir.filePath("tessaly.db"));
  EXPECT_EQ(FileMode(path), 0600);
}

// A file padded with comment lines up to a size, ending with a valid init string.
static QByteArray PaddedFile(qint64 size) {
  const QByteArray initString("Provider=SQLite;Data Source=tessaly.db\n");
  QByteArray bytes;
  while (bytes.size() + 81 + initString.size() <= size) bytes += ";" + QByteArray(79, 'x') + "\n";
  // Full lines are 81 bytes each (';', 79 'x', '\n'), and the init string is 39. For a size of
  // 200, one full line fits (81+81+39 > 200), and the last line gets 200-81-39-2 = 78 x's, so the
  // total is 81+80+39 = 200 exactly.
  bytes += ";" + QByteArray(size - bytes.size() - initString.size() - 2, 'x') + "\n";
  return bytes + initString;
}

TEST(DataLink, AFileLargerThan64KiBIsRefusedUnread) {
  QTemporaryDir dir;
  const struct {
    qint64 size;
    bool read;
  } cases[] = {{kMaxDataLinkFileBytes, true}, {kMaxDataLinkFileBytes + 1, false}, {8 * kMaxDataLinkFileBytes, false}};
  for (const auto& c : cases) {
    const QByteArray bytes = PaddedFile(c.size);
    // This confirms the padding reached the size exactly, so the limit is tested at the byte: the
    // limit itself is read, and one byte more is refused.
    ASSERT_EQ(bytes.size(), c.size);
    QString error;
    EXPECT_EQ(ReadDataLinkFile(WriteBytes(dir, bytes), &error).has_value(), c.read) << c.size << " " << error.toStdString();
  }
  // Something that is not a file at all (a folder) is refused as well.
  EXPECT_FALSE(ReadDataLinkFile(dir.path()).has_value());
}
