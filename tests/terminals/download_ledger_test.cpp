// The download ledger: terminals on a serial line and on TCP hold records; a collector process
// collects them while download processes run 下载数据 and 清除流水 over and over and are killed
// with SIGKILL at random moments and right between their last commit and the erase, with
// damaged and lying replies, lost acknowledgements, lost erase replies and a database refusing
// rows for a while. Afterwards every record is in lssj exactly once, every account follows its
// highest counter, and every line of the download and day files is one of the records. No
// record is made while a download process lives: one made between the erase's last look and
// the erase is lost (the README says so). Seeded and bounded in time.
#include "collection_rig.h"
#include "ledger_support.h"
#include "terminal_db_fixture.h"

#include "core/appdir.h"
#include "core/clock.h"
#include "core/query.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <csignal>
#include <map>
#include <random>
#include <set>
#include <tuple>

namespace {

constexpr int RecordsPerTerminal = 40;
constexpr int Rounds = 6;
constexpr int FinalTimeoutMs = 120000;

class DownloadLedgerTest : public CollectionRigTest {
protected:
    void TearDown() override
    {
        Stop(processes);
        CollectionRigTest::TearDown();
    }

    QProcess& Start(const QString& program, const QStringList& extra = {})
    {
        processes.push_back(StartTestProgram(
            program, home(), QStringList{QString::number(rig->Settings().link.terminalPort)} + extra));
        return *processes.back();
    }

    void Stop(std::vector<std::unique_ptr<QProcess>>& which) { KillAll(which, output); }

    void SetDatabaseRefusing(bool refusing)
    {
        if (refusing)
            CreateRefusingTrigger("refuse_lssj", "INSERT", "lssj");
        else
            DropRefusingTrigger("refuse_lssj", "lssj");
    }

    std::vector<std::unique_ptr<QProcess>> processes;
    QByteArray output;
};

TEST_P(DownloadLedgerTest, EveryRecordOnceThroughDownloadsErasesAndTheCollection)
{
    std::mt19937 random(20241212);
    const std::vector<termsim::TerminalId> terminals{rig->AddSerialTerminal(1), rig->AddSerialTerminal(2),
                                                     rig->AddTcpTerminal(3), rig->AddTcpTerminal(4)};
    std::set<RecordKey> expected;
    std::map<QString, int> accounts;  // card -> ryid
    std::map<QString, std::pair<int, std::set<qlonglong>>> newest;  // card -> counter, balances
    for (std::size_t i = 0; i < terminals.size(); ++i) {
        rig->AddRecords(terminals[i], RecordsPerTerminal, 300 + std::uint32_t(i));
        for (const auto& bytes : rig->sim().state(terminals[i]).records) {
            const auto r = termsim::TerminalRecord::fromBytes(bytes);
            expected.insert(KeyOfRecord(r));
            const QString card = CardText(r.card);
            if (!accounts.count(card)) {
                accounts[card] = int(accounts.size()) + 1;
                AddAccount(accounts[card], card);
            }
            auto& [counter, balances] = newest[card];
            if (r.counter > counter) balances.clear(), counter = r.counter;
            if (r.counter == counter) balances.insert(r.balance);
        }
    }

    using termsim::FaultKind;
    constexpr std::uint8_t GetDownLoad = 0x28, ClrData = 0x65, Acknowledge = 0x66;
    rig->sim().injectFault(terminals[0], {.kind = FaultKind::LostAck, .count = 2});
    rig->sim().injectFault(terminals[1], {.kind = FaultKind::AppliedReplyLost, .count = 1, .command = ClrData});
    rig->sim().injectFault(terminals[1], {.kind = FaultKind::AppliedReplyLost, .count = 1, .command = Acknowledge});
    rig->sim().injectFault(terminals[2], {.kind = FaultKind::LyingBatchCount, .count = 2, .command = GetDownLoad});
    rig->sim().injectFault(terminals[3], {.kind = FaultKind::BadCrc, .count = 2, .command = GetDownLoad});

    Start("tessaly-test-collector");
    std::vector<std::unique_ptr<QProcess>> collector = std::move(processes);
    std::uniform_int_distribution<int> killAfterMs(200, 2500);
    for (int round = 0; round < Rounds; ++round) {
        const bool diesBeforeErase = round % 2 == 1;
        QProcess& downloader =
            Start("tessaly-test-downloader", diesBeforeErase ? QStringList{QString::number(random())} : QStringList{});
        if (round == 2) SetDatabaseRefusing(true);
        downloader.waitForFinished(killAfterMs(random));
        if (round == 2) SetDatabaseRefusing(false);
        Stop(processes);
    }
    // The last download runs until every record is stored and it has erased a terminal: the
    // collector may store the last records before this download reaches its first erase.
    QProcess& last = Start("tessaly-test-downloader");
    const auto stored = [this] { return QueryScalar(db(), "SELECT COUNT(*) FROM lssj").toInt(); };
    const auto erased = [&last] { return last.peek(last.bytesAvailable()).contains("号设备清除数据成功"); };
    const bool done = WaitFor([&] { return stored() >= int(expected.size()) && erased(); }, FinalTimeoutMs);
    Stop(processes);
    Stop(collector);
    ASSERT_TRUE(done) << stored() << " of " << expected.size() << " stored, no erase of the last download\n"
                      << output.toStdString();

    // Every record once, nothing else.
    const std::multiset<RecordKey> rows = StoredRecordKeys(db());
    EXPECT_EQ(rows.size(), expected.size());
    for (const RecordKey& key : expected)
        EXPECT_EQ(rows.count(key), 1u) << key.card.toStdString() << " counter " << key.counter;

    // Every account follows its highest counter.
    for (const auto& [card, ryid] : accounts) {
        QSqlQuery account = NewQuery(db());
        RunSQL(account, "SELECT LssjCount, rfye FROM ryxx WHERE ryid = ?", true, {ryid});
        ASSERT_TRUE(account.next());
        EXPECT_EQ(account.value(0).toInt(), newest[card].first) << card.toStdString();
        EXPECT_TRUE(newest[card].second.count(*MoneyValue(account, 1).ToFen())) << card.toStdString();
    }

    // Every line of the download and day files is one of the records.
    int lines = 0;
    const QDir txt(home() + "Txt");
    for (const QString& name : txt.entryList({"*.txt"}, QDir::Files)) {
        if (name.contains("rejected")) continue;
        QFile file(txt.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QString text = QString::fromLatin1(line).trimmed();
            if (text.isEmpty()) continue;
            ++lines;
            const auto v = ParseRecordLine(text);
            ASSERT_TRUE(v) << name.toStdString() << ": " << text.toStdString();
            EXPECT_TRUE(expected.count(KeyOfLine(*v)))
                << text.toStdString();
        }
    }
    EXPECT_GE(lines, int(expected.size()));
}

TESSALY_DB_TEST_SUITE(DownloadLedgerTest);

}  // namespace
