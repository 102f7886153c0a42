// Copying a file over another: the target is replaced only by a complete copy.

#include "core/filecopy.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A failed ASSERT returns only from this helper. The failure is recorded, and the calling test
// goes on.
void Write(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// An unreadable file gives empty bytes, so the comparison fails instead of the test stopping.
QByteArray Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class FileCopy : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // Every test starts with the target holding known old content, which a failed copy must keep.
    Write(target, "old picture");
  }
  QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

  QTemporaryDir dir;
  // dir is declared before target, so Path uses an already initialised directory. Swapping the two
  // members would break this.
  const QString target = Path("WallPaper.jpg");
};

TEST_F(FileCopy, ReplacesTheTargetWithTheWholeSource) {
  // The "end" tail checks that the last bytes, after the chunk boundaries, are copied too.
  QByteArray big(300 * 1024, 'x');  // more than one chunk
  big.append("end");
  Write(Path("new.jpg"), big);
  QString why;
  EXPECT_TRUE(CopyOver(Path("new.jpg"), target, &why)) << why.toStdString();
  EXPECT_EQ(Read(target), big);
  // Only the source and the target may remain, with no temporary file left beside them.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2) << "no file left over beside them";
}

TEST_F(FileCopy, AFailedCopyLeavesTheTargetAsItWas) {
  const struct {
    const char* what;
    QString source;
  } cases[] = {
      {"missing source", Path("gone.jpg")},
      {"source that is a folder", dir.path()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QString why;
    EXPECT_FALSE(CopyOver(c.source, target, &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(Read(target), "old picture");
    // The folder still holds only the original target, so a failure leaves no partial file behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("WallPaper.jpg")});
  }
}

TEST_F(FileCopy, ATargetThatCannotBeWrittenIsReported) {
  Write(Path("new.jpg"), "new picture");
  // A path below a plain file cannot be created, not even by the superuser.
  QString why;
  // The target path lies below the plain file WallPaper.jpg.
  EXPECT_FALSE(CopyOver(Path("new.jpg"), target + QStringLiteral("/inside.jpg"), &why));
  EXPECT_FALSE(why.isEmpty());
  // The file whose path was misused as a folder keeps its content.
  EXPECT_EQ(Read(target), "old picture");
}

}  // namespace
