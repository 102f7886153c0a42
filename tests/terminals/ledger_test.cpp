// The ledger test: terminals on a serial line and on TCP hold records; collector processes
// collect them while faults are injected (damaged replies, a lying batch count, a silent
// send, a database refusing rows for a while) and are killed with SIGKILL at random moments
// and right between storing a batch and acknowledging it. Afterwards every record is in
// lssj exactly once, every account follows its highest counter, every day-file line is a
// record, and the terminals hold nothing. Two collector processes collecting the same
// terminals at once store every record once and lose none. Seeded and bounded in time.
#include "collection_rig.h"
#include "ledger_support.h"
#include "terminal_db_fixture.h"

#include "core/appdir.h"
#include "core/clock.h"
#include "core/daylog.h"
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

constexpr int RecordsPerTerminal = 30;
constexpr int RecordsPerTerminalForTwoCollectors = 150;
constexpr int KillRounds = 6;
constexpr int FinalTimeoutMs = 90000;

class LedgerTest : public CollectionRigTest
{
protected:
    void TearDown() override
    {
        StopCollectors();
        CollectionRigTest::TearDown();
    }

    // Starts one more collector process.
    QProcess& StartCollector(int dieAfterShown = -1)
    {
        QStringList args{QString::number(rig->Settings().link.terminalPort)};
        if (dieAfterShown > 0)
            args << QString::number(dieAfterShown);
        collectors.push_back(StartTestProgram("tessaly-test-collector", home(), args));
        return *collectors.back();
    }

    void StopCollectors() { KillAll(collectors, output); }

    void SetDatabaseRefusing(bool refusing)
    {
        if (backend() == Backend::SQLite)
            ExecCommand(db(), refusing ? "CREATE TRIGGER refuse BEFORE INSERT ON lssj "
                                         "BEGIN SELECT RAISE(ABORT, 'database failing'); END"
                                       : "DROP TRIGGER refuse");
        else
            ExecCommand(db(), refusing ? "ALTER TABLE lssj ADD CONSTRAINT refuse CHECK (bs < 0) NOT VALID"
                                       : "ALTER TABLE lssj DROP CONSTRAINT refuse");
    }

    // An account for every card the terminals' records name: card -> ryid.
    std::map<QString, int> AddAccountsOfRecords(const std::vector<termsim::TerminalId>& terminals)
    {
        std::map<QString, int> accounts;
        for (termsim::TerminalId t : terminals)
            for (const auto& bytes : rig->sim().state(t).records) {
                const QString card = CardText(termsim::TerminalRecord::fromBytes(bytes).card);
                if (!accounts.count(card)) {
                    const int ryid = static_cast<int>(accounts.size()) + 1;
                    accounts[card] = ryid;
                    AddAccount(ryid, card);
                }
            }
        return accounts;
    }

    // The records the terminals hold, as lssj should hold them.
    std::set<RecordKey> RecordsOf(const std::vector<termsim::TerminalId>& terminals)
    {
        std::set<RecordKey> records;
        for (termsim::TerminalId t : terminals)
            for (const auto& bytes : rig->sim().state(t).records)
                records.insert(KeyOfRecord(termsim::TerminalRecord::fromBytes(bytes)));
        return records;
    }

    // lssj holds every one of the records exactly once, and nothing else.
    void ExpectEveryRecordOnce(const std::set<RecordKey>& expected)
    {
        const std::multiset<RecordKey> stored = StoredRecordKeys(db());
        EXPECT_EQ(stored.size(), expected.size());
        for (const RecordKey& key : expected)
            EXPECT_EQ(stored.count(key), 1u) << key.card.toStdString() << " counter " << key.counter;
        EXPECT_EQ(RowCount("lssjtemp"), 0);
    }

    std::vector<std::unique_ptr<QProcess>> collectors;
    QByteArray output;
};

TEST_P(LedgerTest, EveryRecordOnceWhateverHappens)
{
    std::mt19937 random(20240612);
    std::vector<termsim::TerminalId> terminals{rig->AddSerialTerminal(1), rig->AddSerialTerminal(2),
                                               rig->AddTcpTerminal(3), rig->AddTcpTerminal(4)};
    for (std::size_t i = 0; i < terminals.size(); ++i)
        rig->AddRecords(terminals[i], RecordsPerTerminal, 100 + static_cast<std::uint32_t>(i));
    const std::map<QString, int> accounts = AddAccountsOfRecords(terminals);

    using termsim::FaultKind;
    rig->sim().injectFault(terminals[0], {.kind = FaultKind::BadCrc, .count = 2});
    rig->sim().injectFault(terminals[1], {.kind = FaultKind::Silence, .count = 1});
    rig->sim().injectFault(terminals[2], {.kind = FaultKind::LyingBatchCount, .count = 2});
    rig->sim().injectFault(terminals[3], {.kind = FaultKind::WrongTerminal, .count = 2});

    std::uniform_int_distribution<int> killAfterMs(150, 1500);
    for (int round = 0; round < KillRounds && rig->Pending() > 0; ++round) {
        const bool betweenStoreAndAck = round % 2 == 1;
        QProcess& collector = StartCollector(betweenStoreAndAck ? 1 + static_cast<int>(random() % 12) : -1);
        if (round == 2)
            SetDatabaseRefusing(true);
        collector.waitForFinished(killAfterMs(random));
        if (round == 2)
            SetDatabaseRefusing(false);
        StopCollectors();
    }

    StartCollector();
    ASSERT_TRUE(WaitFor([&] { return rig->Pending() == 0; }, FinalTimeoutMs))
        << rig->Pending() << " records still on the terminals\n" << output.toStdString();
    StopCollectors();

    const std::set<RecordKey> expected = RecordsOf(terminals);
    ExpectEveryRecordOnce(expected);

    // Every account follows its highest counter.
    std::map<QString, std::pair<int, std::set<qlonglong>>> newest;  // card -> counter, balances
    for (termsim::TerminalId t : terminals)
        for (const auto& bytes : rig->sim().state(t).records) {
            const auto r = termsim::TerminalRecord::fromBytes(bytes);
            auto& [counter, balances] = newest[CardText(r.card)];
            if (r.counter > counter)
                balances.clear(), counter = r.counter;
            if (r.counter == counter)
                balances.insert(r.balance);
        }
    for (const auto& [card, ryid] : accounts) {
        QSqlQuery account = NewQuery(db());
        RunSQL(account, "SELECT LssjCount, rfye FROM ryxx WHERE ryid = ?", true, {ryid});
        ASSERT_TRUE(account.next());
        EXPECT_EQ(account.value(0).toInt(), newest[card].first) << card.toStdString();
        EXPECT_TRUE(newest[card].second.count(*MoneyValue(account, 1).ToFen())) << card.toStdString();
    }

    // Every day-file line is one of the records.
    QFile day(DayLogPath());
    ASSERT_TRUE(day.open(QIODevice::ReadOnly));
    int lines = 0;
    for (const QByteArray& line : day.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (text.isEmpty())
            continue;
        ++lines;
        const auto v = ParseRecordLine(text);
        ASSERT_TRUE(v) << text.toStdString();
        EXPECT_TRUE(expected.count(KeyOfLine(*v)))
            << text.toStdString();
    }
    EXPECT_GE(lines, static_cast<int>(expected.size()));
    EXPECT_EQ(rig->Pending(), 0u);
}

TEST_P(LedgerTest, TwoCollectorsStoreEveryRecordOnce)
{
    // Two workstations collect the same terminals into one database. Only TCP terminals can
    // be reached from two workstations (a serial line belongs to one computer).
    std::vector<termsim::TerminalId> terminals;
    for (int number = 1; number <= 4; ++number) {
        terminals.push_back(rig->AddTcpTerminal(number));
        rig->AddRecords(terminals.back(), RecordsPerTerminalForTwoCollectors, 200 + static_cast<std::uint32_t>(number));
    }
    AddAccountsOfRecords(terminals);

    StartCollector();
    StartCollector();
    ASSERT_TRUE(WaitFor([&] { return rig->Pending() == 0; }, FinalTimeoutMs))
        << rig->Pending() << " records still on the terminals\n" << output.toStdString();
    StopCollectors();

    ExpectEveryRecordOnce(RecordsOf(terminals));
    EXPECT_EQ(RowCount("lssj"), 4 * RecordsPerTerminalForTwoCollectors) << output.toStdString();
}

TESSALY_DB_TEST_SUITE(LedgerTest);

}  // namespace
