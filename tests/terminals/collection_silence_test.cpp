// Collection through a network that falls silent between the workstation and its PostgreSQL
// server while a terminal's collection lock is held: the server ends the session the program
// gave up, with its lock, and once the network is back every terminal is collected again,
// each record once, without anybody doing anything.
#include "collection_rig.h"
#include "isolated_server.h"

#include "core/appdir.h"
#include "core/database.h"
#include "core/install.h"
#include "core/query.h"
#include "core/upgrade.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr int kConnectTimeoutS = 3;
// Guards against a hang: each well above what the program and the server may take.
constexpr int kServerGivesUpWithinMs = (kConnectTimeoutS + 30) * 1000;
constexpr int kCollectedAgainWithinMs = 60000;
constexpr int kRecordsPerTerminal = 30;

class CollectionThroughASilence : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString unavailable = IsolatedServer::Unavailable();
    if (!unavailable.isEmpty()) GTEST_SKIP() << unavailable.toStdString();
    ASSERT_TRUE(home_.isValid());
    SetAppDir(home_.path());
    SetConnectTimeoutForTesting(kConnectTimeoutS);
    server_ = std::make_unique<IsolatedServer>(QStringLiteral("tessaly_silence"));
    ASSERT_TRUE(server_->Failure().isEmpty()) << server_->Failure().toStdString();
    DM_main().link = server_->Link();
    DM_main().acn = OpenDatabase(DM_main().link, QString::fromLatin1(kMainConnectionName));
    InstallShippedDatabase(DM_main().acn, QStringLiteral("silence-admin-pw"));
    RunStartupUpgrade(DM_main().acn);
    rig_ = std::make_unique<CollectionRig>(DM_main().acn);
  }
  void TearDown() override {
    thread_.reset();
    monitor_.reset();
    rig_.reset();
    DisconnectDB();
    server_.reset();
    SetConnectTimeoutForTesting(0);
    SetAppDir(QString());
  }

  QString OnServer(const QString& sql, const SqlValues& values = {}) {
    return QueryScalar(server_->Watcher(), sql, values);
  }

  QTemporaryDir home_;
  std::unique_ptr<IsolatedServer> server_;
  std::unique_ptr<CollectionRig> rig_;
  std::unique_ptr<RecordingMonitor> monitor_;
  std::unique_ptr<TDownRecodeThr> thread_;
};

// The network falls silent just after a batch of terminal 2 was stored, before its
// acknowledgement: the program gives its session up, and so does the server, soon after. The
// lock that session held goes with it, so once the network is back terminal 2 is collected
// again with the others, and no session the program gave up is left on the server.
TEST_F(CollectionThroughASilence, ATerminalWhoseCollectorFellSilentIsCollectedOnceTheNetworkIsBack) {
  for (int number : {1, 2}) rig_->AddRecords(rig_->AddTcpTerminal(number), kRecordsPerTerminal, number);
  monitor_ = std::make_unique<RecordingMonitor>(rig_->Settings());
  bool silenced = false;
  QElapsedTimer silentFor;
  monitor_->onShown = [&](const StoredRecord& record) {
    if (silenced || record.terminal != 2) return;
    server_->SetSilent(true);  // the collection holds terminal 2's lock
    silentFor.start();
    silenced = true;
  };
  thread_ = std::make_unique<TDownRecodeThr>(DM_main().link, monitor_.get());
  thread_->SetPaused(0);
  ASSERT_TRUE(WaitFor([&] { return silenced; }, kCollectedAgainWithinMs));
  ASSERT_TRUE(server_->Failure().isEmpty()) << server_->Failure().toStdString();

  const auto noLockHeld = [&] { return OnServer(QStringLiteral("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory'")) == "0"; };
  EXPECT_TRUE(WaitFor(noLockHeld, kServerGivesUpWithinMs))
      << "the server kept the silent session and its lock for " << silentFor.elapsed() << " ms";
  server_->SetSilent(false);
  ASSERT_TRUE(server_->Failure().isEmpty()) << server_->Failure().toStdString();

  const auto total = QString::number(2 * kRecordsPerTerminal);
  EXPECT_TRUE(WaitFor([&] { return rig_->Pending() == 0 && OnServer(QStringLiteral("SELECT count(*) FROM lssj")) == total; },
                      kCollectedAgainWithinMs))
      << rig_->Pending() << " records left on the terminals";
  EXPECT_EQ(OnServer(QStringLiteral("SELECT count(*) FROM lssj")), total) << "each record once";
  // The collection's own session, and none the program gave up.
  const auto programsSessions = [&] {
    return OnServer(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE client_addr = CAST(? AS inet)"),
                    {server_->ProgramAddress()});
  };
  EXPECT_TRUE(WaitFor([&] { return programsSessions() == "1"; }, kCollectedAgainWithinMs))
      << programsSessions().toStdString() << " sessions of the program";
}

}  // namespace
