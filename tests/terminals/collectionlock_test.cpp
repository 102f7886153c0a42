// The lock that lets one process at a time collect a terminal: taken per terminal on a
// database, refused while another connection holds it, free again when its holder lets go
// or its PostgreSQL session ends.
#include "terminal_db_fixture.h"

#include "core/database.h"
#include "core/query.h"
#include "terminals/collectionlock.h"

#include <QFileInfo>

namespace {

class CollectionLockTest : public TerminalDbTest
{
protected:
    void TearDown() override
    {
        if (second.isValid())
            CloseDatabase(second);
        TerminalDbTest::TearDown();
    }

    // A second connection to the database, as another workstation's.
    QSqlDatabase& Second()
    {
        if (!second.isValid())
            second = OpenDatabaseLike(db(), QStringLiteral("second-workstation"));
        return second;
    }

    QSqlDatabase second;
};

TEST_P(CollectionLockTest, OneHolderPerTerminal)
{
    auto three = TerminalCollectionLock::TryTake(db(), 3);
    ASSERT_TRUE(three);
    EXPECT_TRUE(three->StillHeld());
    EXPECT_FALSE(TerminalCollectionLock::TryTake(Second(), 3));
    auto four = TerminalCollectionLock::TryTake(Second(), 4);
    EXPECT_TRUE(four);
    EXPECT_FALSE(TerminalCollectionLock::TryTake(db(), 4));

    three.reset();
    auto threeElsewhere = TerminalCollectionLock::TryTake(Second(), 3);
    EXPECT_TRUE(threeElsewhere);
    EXPECT_FALSE(TerminalCollectionLock::TryTake(db(), 3));
}

TEST_P(CollectionLockTest, SQLiteLockFileBesideTheDatabaseOnlyForItsOwner)
{
    if (backend() != Backend::SQLite)
        GTEST_SKIP() << "PostgreSQL holds the lock in the session";
    auto lock = TerminalCollectionLock::TryTake(db(), 255);
    ASSERT_TRUE(lock);
    const QFileInfo file(TerminalCollectionLock::LockFilePath(db().databaseName()));
    EXPECT_EQ(file.absolutePath(), QFileInfo(db().databaseName()).absolutePath());
    EXPECT_TRUE(file.exists());
    EXPECT_EQ(file.permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFile::Permissions());
}

TEST_P(CollectionLockTest, PostgreSQLLockEndsWithItsSession)
{
    if (backend() != Backend::PostgreSQL)
        GTEST_SKIP() << "the SQLite lock ends with its process";
    auto lock = TerminalCollectionLock::TryTake(Second(), 3);
    ASSERT_TRUE(lock);
    const QString pid = QueryScalar(Second(), QStringLiteral("SELECT pg_backend_pid()"));
    EXPECT_FALSE(TerminalCollectionLock::TryTake(db(), 3));
    // The session ends (a workstation that lost its connection, a killed process).
    ExecCommand(db(), QStringLiteral("SELECT pg_terminate_backend(CAST(? AS INTEGER))"), {pid});
    EXPECT_FALSE(lock->StillHeld());
    EXPECT_TRUE(TerminalCollectionLock::TryTake(db(), 3));
}

TESSALY_DB_TEST_SUITE(CollectionLockTest);

}  // namespace
