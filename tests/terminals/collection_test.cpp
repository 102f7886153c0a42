#include "collection_rig.h"
#include "terminal_db_fixture.h"

#include "core/appdir.h"
#include "core/database.h"
#include "core/daylog.h"
#include "file_mode.h"
#include "server_proxy.h"
#include "core/query.h"
#include "terminals/collectionlock.h"
#include "terminals/recordfiles.h"

#include <QFile>
#include <QScopeGuard>
#include <memory>

namespace {

constexpr std::uint8_t GetEventCode = 0x27;
constexpr std::uint8_t AcknowledgeCode = 0x66;
// The slowest collection here: an acknowledgement (N = 20) lost on the serial line at each of its
// three sends, after which the batch is offered again; the other commands are answered at once.
constexpr int Timeout = HangGuardMs(SilentSerialCommand(20));

class CollectionTest : public CollectionRigTest
{
protected:
    void TearDown() override
    {
        thread.reset();
        monitor.reset();
        CollectionRigTest::TearDown();
    }

    void StartCollecting(const DataLink& link = DM_main().link)
    {
        monitor = std::make_unique<RecordingMonitor>(rig->Settings());
        thread = std::make_unique<TDownRecodeThr>(link, monitor.get());
        EXPECT_EQ(thread->GetPaused(), 1);
        thread->SetPaused(0);
    }

    // The commands a terminal received, as "E" (GetEvent) and "A<n>" (acknowledge n).
    QStringList Commands(termsim::TerminalId terminal)
    {
        QStringList commands;
        for (const auto& request : rig->sim().requests(terminal)) {
            if (request.code == GetEventCode)
                commands << "E";
            else if (request.code == AcknowledgeCode)
                commands << QStringLiteral("A%1").arg(request.payload.at(3) | request.payload.at(2) << 8);
        }
        return commands;
    }

    QStringList DayFileLines()
    {
        QFile file(DayLogPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split("\r\n");
        lines.removeAll(QString());
        return lines;
    }

    std::unique_ptr<RecordingMonitor> monitor;
    std::unique_ptr<TDownRecodeThr> thread;
};

TEST_P(CollectionTest, ThirtyRecordsComeInThreeAcknowledgedBatches)
{
    const auto terminal = rig->AddSerialTerminal(1);
    rig->AddRecords(terminal, 30, 7);
    StartCollecting();
    ASSERT_TRUE(WaitFor([&] { return Commands(terminal).size() >= 7; }, Timeout));
    thread->SetPaused(1);
    EXPECT_EQ(Commands(terminal).mid(0, 7), QStringList({"E", "A12", "E", "A12", "E", "A6", "E"}));
    EXPECT_EQ(rig->Pending(), 0u);
    EXPECT_EQ(RowCount("lssj"), 30);
    EXPECT_EQ(monitor->shown.size(), 30u);
    EXPECT_EQ(DayFileLines().size(), 30);
    EXPECT_TRUE(monitor->terminals.contains(1));
}

TEST_P(CollectionTest, SerialAndTcpTerminalsAreCollectedInOnePass)
{
    const auto serial = rig->AddSerialTerminal(1);
    const auto tcp = rig->AddTcpTerminal(2);
    rig->AddRecords(serial, 5, 1);
    rig->AddRecords(tcp, 8, 2);
    const QString namedCard =
        QString::number(rig->sim().state(tcp).records[0][3] | rig->sim().state(tcp).records[0][2] << 8).rightJustified(6, '0');
    AddAccount(1, namedCard);
    StartCollecting();
    ASSERT_TRUE(WaitFor([&] { return rig->Pending() == 0 && monitor->shown.size() == 13; }, Timeout));
    EXPECT_EQ(RowCount("lssj"), 13);
    // Each record is shown with the name of its card's account, and without one when no account has the card.
    EXPECT_TRUE(monitor->names.contains("员工1"));
    for (std::size_t i = 0; i < monitor->shown.size(); ++i)
        EXPECT_EQ(monitor->names[static_cast<qsizetype>(i)], monitor->shown[i].cardNo == namedCard ? "员工1" : "")
            << monitor->shown[i].cardNo.toStdString();
    EXPECT_TRUE(monitor->problems.isEmpty()) << monitor->problems.join("\n").toStdString();
}

TEST_P(CollectionTest, LostAcknowledgementDoublesNothing)
{
    // The acknowledgement of the first batch never reaches the terminal (all three sends
    // are lost: about 13 s on a serial line), so it offers the same batch again.
    const auto terminal = rig->AddSerialTerminal(1);
    rig->AddRecords(terminal, 10, 3);
    rig->sim().injectFault(terminal, {.kind = termsim::FaultKind::LostAck, .count = 3, .command = AcknowledgeCode});
    StartCollecting();
    ASSERT_TRUE(WaitFor([&] { return rig->Pending() == 0; }, Timeout));
    thread->SetPaused(1);
    EXPECT_EQ(Commands(terminal).mid(0, 4), QStringList({"E", "A10", "A10", "A10"}));
    EXPECT_EQ(Commands(terminal).count("A10"), 4);
    EXPECT_EQ(RowCount("lssj"), 10);
    EXPECT_EQ(monitor->shown.size(), 10u);
}

TEST_P(CollectionTest, FailedStoreKeepsTheBatchOnTheTerminalUntilItSucceeds)
{
    const auto terminal = rig->AddTcpTerminal(2);
    rig->AddRecords(terminal, 4, 4);
    ExecCommand(db(), backend() == Backend::SQLite
                          ? "CREATE TRIGGER refuse BEFORE INSERT ON lssj BEGIN SELECT RAISE(ABORT, 'disk full'); END"
                          : "ALTER TABLE lssj ADD CONSTRAINT refuse CHECK (bs < 0) NOT VALID");
    StartCollecting();
    ASSERT_TRUE(WaitFor([&] { return !monitor->problems.isEmpty(); }, Timeout));
    EXPECT_TRUE(monitor->problems.first().startsWith("记录保存失败")) << monitor->problems.first().toStdString();
    EXPECT_FALSE(Commands(terminal).contains("A4"));
    EXPECT_EQ(rig->Pending(), 4u);

    ExecCommand(db(), backend() == Backend::SQLite ? "DROP TRIGGER refuse" : "ALTER TABLE lssj DROP CONSTRAINT refuse");
    ASSERT_TRUE(WaitFor([&] { return rig->Pending() == 0; }, Timeout));
    EXPECT_EQ(RowCount("lssj"), 4);
}

// The database server stops answering while the collection runs: the panel is told once per
// outage that the database is away and that the collection goes on by itself, not at each
// retry, and the collection goes on once the server answers again.
TEST_P(CollectionTest, AnOutageIsToldOnceAndTheCollectionGoesOnByItself)
{
    if (backend() != Backend::PostgreSQL) GTEST_SKIP() << "an SQLite database is never away";
    SetConnectTimeoutForTesting(3);
    const auto restore = qScopeGuard([] { SetConnectTimeoutForTesting(0); });
    ServerProxy proxy(db().port());
    DataLink throughProxy = DM_main().link;
    throughProxy.port = proxy.Port();
    const auto terminal = rig->AddTcpTerminal(2);
    rig->AddRecords(terminal, 5, 1);
    StartCollecting(throughProxy);
    ASSERT_TRUE(WaitFor([&] { return rig->Pending() == 0; }, Timeout));
    const QString away = QStringLiteral("无法连接数据库服务器，实时采集暂停，数据库恢复后将自动继续采集");
    for (int outage = 1; outage <= 2; ++outage) {
        SCOPED_TRACE(outage);
        const int tried = proxy.UnansweredConnections();
        proxy.SetSilent(true);
        // Three openings of the collection's connection have waited for the server in vain.
        ASSERT_TRUE(WaitFor([&] { return proxy.UnansweredConnections() >= tried + 3; }, 4 * Timeout));
        proxy.SetSilent(false);
        rig->AddRecords(terminal, 5, 1 + outage);
        ASSERT_TRUE(WaitFor([&] { return rig->Pending() == 0; }, Timeout));
        EXPECT_EQ(monitor->problems.count(away), outage) << monitor->problems.join("\n").toStdString();
    }
    EXPECT_EQ(monitor->problems.size(), 2) << monitor->problems.join("\n").toStdString();
    EXPECT_EQ(RowCount("lssj"), 15);
}

TEST_P(CollectionTest, OversizedCardNumberGoesToTheRejectsFile)
{
    const auto terminal = rig->AddTcpTerminal(2);
    termsim::TerminalRecord big;
    big.terminal = 2;
    big.card = 1000000;
    big.time = {2024, 6, 12, 9, 0, 0};
    big.amount = 100;
    big.counter = 9;
    rig->sim().addRecord(terminal, big);
    rig->AddRecords(terminal, 1, 5);
    StartCollecting();
    ASSERT_TRUE(WaitFor([&] { return rig->Pending() == 0; }, Timeout));
    thread->SetPaused(1);
    EXPECT_EQ(RowCount("lssj"), 1);
    EXPECT_EQ(DayFileLines().size(), 1);
    QFile rejects(RejectsFilePath());
    ASSERT_TRUE(rejects.open(QIODevice::ReadOnly));
    EXPECT_EQ(FileMode(RejectsFilePath()), 0600);
    EXPECT_EQ(FileMode(DayLogPath()), 0600);
    EXPECT_EQ(rejects.readAll(), QByteArray::fromStdString(std::string("020F4240")) + "240612090000" +
                                     QByteArray(24, '0').replace(22, 2, "64") + "00" + "0009" + "\r\n");
    ASSERT_EQ(monitor->problems.size(), 1);
    EXPECT_TRUE(monitor->problems.first().contains("超出六位"));
}

// Records whose balance or amount no card holds go to the rejects file as records that
// cannot be read do: not stored, not in the day file, the account untouched; the batch is
// acknowledged. A record at the limits is stored.
TEST_P(CollectionTest, ForgedRecordsGoToTheRejectsFile)
{
    const auto terminal = rig->AddTcpTerminal(2);
    AddAccount(1, "000077");
    const auto record = [](std::uint32_t balance, std::uint32_t subsidy, std::uint32_t amount, std::uint16_t counter,
                           std::uint8_t kind = 0) {
        termsim::TerminalRecord r;
        r.terminal = 2;
        r.card = 77;
        r.time = {2024, 6, 12, 9, 0, counter % 60};
        r.balance = balance;
        r.subsidyBalance = subsidy;
        r.amount = amount;
        r.kind = kind;
        r.counter = counter;
        return r;
    };
    const termsim::TerminalRecord forged[] = {
        record(999999999u + 1, 0, 100, 10),         // balance past 9 999 999.99 yuan
        record(0xFFFFFFFFu, 0, 100, 11),            // the most four bytes say
        record(500, 999999999u + 1, 100, 12, 13),   // subsidy balance
        record(500, 0, 999999999u + 1, 13, 2),      // an amount withdrawn
        record(500, 0, 999999999u + 1, 14, 128),    // a grey record
    };
    for (const auto& r : forged) rig->sim().addRecord(terminal, r);
    rig->sim().addRecord(terminal, record(999999999u, 999999999u, 999999999u, 65535));
    StartCollecting();
    ASSERT_TRUE(WaitFor([&] { return rig->Pending() == 0; }, Timeout));
    thread->SetPaused(1);
    EXPECT_EQ(RowCount("lssj"), 1);
    EXPECT_EQ(RowCount("lssjtemp"), 0);
    EXPECT_EQ(DayFileLines().size(), 1);
    EXPECT_EQ(QueryScalar(db(), "SELECT LssjCount FROM ryxx WHERE rfkh = '000077'"), "65535");
    EXPECT_EQ(Money::Parse(QueryScalar(db(), "SELECT rfye FROM ryxx WHERE rfkh = '000077'"))->ToText(), "9999999.99");
    QFile rejects(RejectsFilePath());
    ASSERT_TRUE(rejects.open(QIODevice::ReadOnly));
    QByteArray expected;
    for (const auto& r : forged) {
        const auto bytes = r.toBytes();
        expected += QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())).toHex().toUpper() + "\r\n";
    }
    EXPECT_EQ(rejects.readAll(), expected);
    ASSERT_EQ(monitor->problems.size(), 5) << monitor->problems.join("\n").toStdString();
    EXPECT_EQ(monitor->problems.first(), QStringLiteral("2号设备卡号000077的记录数值超出范围（记录序号、余额或金额），"
                                                        "未存入数据库，原始数据已保存在") + RejectsFilePath());
}

TEST_P(CollectionTest, FailingTerminalIsAskedTwiceThenTheNextOneIsPolled)
{
    const auto failing = rig->AddTcpTerminal(2);
    const auto good = rig->AddTcpTerminal(3);
    rig->AddRecords(failing, 3, 1);
    rig->AddRecords(good, 3, 2);
    rig->sim().injectFault(failing, {.kind = termsim::FaultKind::BadCrc, .count = 1000});
    StartCollecting();
    ASSERT_TRUE(WaitFor([&] { return rig->sim().state(good).acknowledged == 3; }, Timeout));
    thread->SetPaused(1);
    EXPECT_EQ(rig->sim().state(failing).acknowledged, 0u);
    // Each failed GetEvent is sent with the library's retries; two of them precede the
    // first request to the next terminal.
    const auto firstToGood = rig->sim().requests(good).front().sequence;
    std::size_t before = 0;
    for (const auto& request : rig->sim().requests(failing))
        before += request.sequence < firstToGood;
    const std::size_t sendsPerCommand = before / 2;
    EXPECT_EQ(before, 2 * sendsPerCommand);
    EXPECT_GE(sendsPerCommand, 1u);
}

TEST_P(CollectionTest, PausingStopsFurtherCommands)
{
    const auto terminal = rig->AddTcpTerminal(2);
    rig->AddRecords(terminal, 40, 6);
    StartCollecting();
    // Paused while the first batch is shown: its acknowledgement is the command under way.
    monitor->onShown = [this](const StoredRecord&) { thread->SetPaused(1); };
    ASSERT_TRUE(WaitFor([&] { return Commands(terminal).contains("A12"); }, Timeout));
    // Served for a while after it, nothing more is sent.
    EXPECT_FALSE(WaitFor([&] { return rig->sim().requests(terminal).size() > 2; }, 1000));
    EXPECT_EQ(Commands(terminal), QStringList({"E", "A12"}));
    EXPECT_EQ(rig->Pending(), 28u);
}

TEST_P(CollectionTest, TerminalCollectedElsewhereIsSkippedUntilItsLockIsFree)
{
    const auto elsewhere = rig->AddTcpTerminal(1);
    const auto here = rig->AddTcpTerminal(2);
    rig->AddRecords(elsewhere, 5, 7);
    rig->AddRecords(here, 5, 8);
    // Another workstation collects terminal 1: it holds the terminal's lock on the database.
    QSqlDatabase other = OpenDatabaseLike(db(), QStringLiteral("other-workstation"));
    auto otherCollecting = TerminalCollectionLock::TryTake(other, 1);
    ASSERT_TRUE(otherCollecting);
    StartCollecting();
    ASSERT_TRUE(WaitFor([&] { return Commands(here).size() >= 3; }, Timeout));
    // A later pass has begun: terminal 2 is asked again.
    ASSERT_TRUE(WaitFor([&] { return Commands(here).size() >= 4; }, Timeout));
    EXPECT_EQ(Commands(elsewhere), QStringList());
    EXPECT_FALSE(monitor->terminals.contains(1));
    EXPECT_EQ(RowCount("lssj"), 5);

    otherCollecting.reset();
    ASSERT_TRUE(WaitFor([&] { return rig->Pending() == 0; }, Timeout));
    thread->SetPaused(1);
    thread.reset();
    CloseDatabase(other);
    EXPECT_EQ(Commands(elsewhere).mid(0, 2), QStringList({"E", "A5"}));
    EXPECT_EQ(RowCount("lssj"), 10);
}

TEST_P(CollectionTest, WirelessTerminalsAreNeverPolled)
{
    AddTerminal("009", "无线通信", "127.0.0.9");
    EXPECT_TRUE(CollectableTerminals(db()).isEmpty());
    AddTerminal("010", "TCP通信", "127.0.0.10", "手持设备");
    AddTerminal("011", "串口通信", "COM1", "手持设备");
    AddTerminal("012", "串口通信", "COM1");
    EXPECT_EQ(CollectableTerminals(db()), QList<int>({10, 12}));
}

TESSALY_DB_TEST_SUITE(CollectionTest);

}  // namespace
