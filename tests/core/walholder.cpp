// A running program's hold on its SQLite database, as a process of its own for
// sharedfile_test.cpp: it opens the program's connection from the Data Link file in
// $TESSALY_HOME, reads from it, opens a second connection to the same file the way argv[1] names, commits
// the department "甲", prints the inode of the write-ahead log and waits for a line on its
// input (meanwhile the test lets another process open and close the database); then it commits
// "乙", prints the log's inode again (0 when it is gone) and ends the run as the program does.
//   collection  a connection opened on a thread of its own that stays open, as the collection's
//   short       a short-lived connection (WithDatabase), as the install and the tools open
//   backup      a backup of the database into argv[2]
#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>

#include <sys/stat.h>

#include <cstdio>
#include <future>
#include <iostream>
#include <string>
#include <thread>

#include "admin/sqlbackup.h"
#include "core/database.h"
#include "core/query.h"

namespace {

unsigned long WalInode()
{
    struct stat info {};
    const QByteArray path = QFile::encodeName(DM_main().link.dataSource + QStringLiteral("-wal"));
    return ::stat(path.constData(), &info) == 0 ? static_cast<unsigned long>(info.st_ino) : 0;
}

void AddDepartment(const QString& name)
{
    ExecCommand(QStringLiteral("INSERT INTO bmxx (bmmc) VALUES (?)"), {name});
}

// The collection's connection: opened and used on its own thread, closed when asked.
class CollectionConnection {
public:
    explicit CollectionConnection(const DataLink& link)
    {
        std::promise<void> opened;
        std::future<void> ready = opened.get_future();
        thread_ = std::thread([this, link, opened = std::move(opened)]() mutable {
            QSqlDatabase connection;
            try {
                connection = OpenDatabase(link, QStringLiteral("collection"));
                QueryScalar(connection, QStringLiteral("SELECT count(*) FROM bmxx"));
            } catch (...) {
                opened.set_exception(std::current_exception());
                return;
            }
            opened.set_value();
            close_.get_future().wait();
            CloseDatabase(connection);
        });
        try {
            ready.get();
        } catch (...) {
            thread_.join();
            throw;
        }
    }
    ~CollectionConnection()
    {
        close_.set_value();
        thread_.join();
    }

private:
    std::promise<void> close_;
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::string way = argc > 1 ? argv[1] : "";
    QString reason;
    if (!TryConnectDB(&reason)) {
        std::cerr << reason.toStdString() << std::endl;
        return 2;
    }
    try {
        // The start has read the database before any other connection opens.
        QueryScalar(QStringLiteral("SELECT count(*) FROM bmxx"));
        std::unique_ptr<CollectionConnection> collection;
        if (way == "collection") {
            collection = std::make_unique<CollectionConnection>(DM_main().link);
        } else if (way == "short") {
            WithDatabase(DM_main().link, [](const QSqlDatabase& db) { QueryScalar(db, QStringLiteral("SELECT 1")); });
        } else if (way == "backup" && argc > 2) {
            TSQLBackup(DM_main().link).BackupToFile(QString::fromLocal8Bit(argv[2]));
        } else {
            std::cerr << "usage: tessaly-test-walholder collection|short|backup FILE" << std::endl;
            return 2;
        }
        AddDepartment(QStringLiteral("甲"));
        std::cout << WalInode() << std::endl;
        std::string line;
        std::getline(std::cin, line);
        AddDepartment(QStringLiteral("乙"));
        std::cout << WalInode() << std::endl;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 3;
    }
    CloseProgramConnections();
    return 0;
}
