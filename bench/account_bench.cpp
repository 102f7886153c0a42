// The card money operations end to end, as the operator runs them, against the reader
// simulator with its line paced at 9600 baud: a new account with its card (tfrmaddryxx, add),
// a deposit and a company subsidy (TFRMgrzjk: 读卡, then 提交). Each is timed from the click to
// the form being ready again and set next to the floor that the wire sets for the card steps
// the flow makes (every byte of every reader transaction, both directions, 10 bits each: the
// key load, the blank check, the reading and the re-read before the write included). What lies
// above the floor is the forms, the database and the card library together.
//
//   tessaly-bench-accounts [rounds]
//
// SQLite always; PostgreSQL on the server TESSALY_BENCH_PG (else TESSALY_TEST_PG) names.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "accounts/accountselection.h"
#include "accounts/addryxx.h"
#include "accounts/grzjk.h"
#include "bench_database.h"
#include "core/cardstates.h"
#include "core/database.h"
#include "core/funcpub.h"
#include "core/prompter.h"
#include "core/query.h"
#include "core/upgrade.h"
#include "corvash/corvash.h"
#include "reader/pty_port.h"
#include "reader/reader.h"
#include "ui/formrunner.h"

namespace {

constexpr int kPort = 6;
constexpr int kBaud = 9600;
constexpr int kSector = 1;

// Modal forms open without blocking; the benchmark clicks their buttons.
class ShowingRunner final : public FormRunner {
public:
    int runModal(QDialog& form) override
    {
        form.show();
        return QDialog::Rejected;
    }
};

// Counts the messages instead of showing them; every question is answered Yes.
class CountingPrompter final : public Prompter {
public:
    int errors = 0;
    void ShowWarning(const QString& text, const QString&) override { fail(text); }
    void ShowInfo(const QString&, const QString&) override {}
    void ShowError(const QString& text, const QString&) override { fail(text); }
    bool AskYesNo(const QString&, const QString&, DefaultAnswer) override { return true; }

private:
    void fail(const QString& text)
    {
        ++errors;
        std::fprintf(stderr, "unexpected message: %s\n", qPrintable(text));
    }
};

class NoList final : public AccountSelection {
public:
    bool HasCurrentAccount() const override { return false; }
    qint64 CurrentAccountId() const override { return 0; }
    void AccountChanged(qint64) override {}
    void AccountAdded(qint64) override {}
    void AccountRemoved(qint64) override {}
    void ShowAccounts(const BoundSql&) override {}
};

struct Timing {
    double ms = 0;
    double floorMs = 0;
    std::size_t transactions = 0;
};

// Runs `operation` once, timed, with the wire floor of the reader transactions it made.
Timing Measure(readersim::Reader& reader, const std::function<void()>& operation)
{
    reader.clearLog();
    QElapsedTimer timer;
    timer.start();
    operation();
    Timing timing;
    timing.ms = double(timer.nsecsElapsed()) / 1e6;
    for (const readersim::LoggedTransaction& transaction : reader.log()) {
        timing.floorMs += double(transaction.wireBytes()) * 10.0 * 1000.0 / kBaud;
        ++timing.transactions;
    }
    return timing;
}

void Report(const char* backend, const char* what, const std::vector<Timing>& timings)
{
    Timing sum;
    for (const Timing& t : timings) {
        sum.ms += t.ms;
        sum.floorMs += t.floorMs;
        sum.transactions += t.transactions;
    }
    const double n = double(timings.size());
    const double ratio = sum.ms / sum.floorMs;
    std::printf("%-10s %-22s %8.1f ms; wire floor %8.1f ms (%zu transactions); ratio %.3f (goal <= 1.15) %s\n", backend,
                what, sum.ms / n, sum.floorMs / n, sum.transactions / timings.size(), ratio, ratio <= 1.15 ? "met" : "MISSED");
    std::fflush(stdout);
}

readersim::Card BlankCard(int serial)
{
    return readersim::Card(readersim::CardType::Classic1K,
                           {0x42, std::uint8_t(serial >> 16), std::uint8_t(serial >> 8), std::uint8_t(serial)});
}

void Run(const BenchDatabase& database, readersim::Reader& reader, int rounds)
{
    DM_main().acn = OpenDatabase(database.link(), QString::fromLatin1(kMainConnectionName));
    DM_main().link = database.link();
    RunStartupUpgrade();
    ExecCommand(QStringLiteral("INSERT INTO bmxx (bmmc) VALUES ('食堂')"));
    ExecCommand(QStringLiteral("UPDATE BtInfo SET Clearbt = 0"));
    TFRMfuncpub& shared = FRMfuncpub();
    shared.DefaultCardPassword = QStringLiteral("123456");
    shared.DefaultDailyLimit = Money::FromYuan(100);
    shared.OperatorName = QStringLiteral("bench");
    std::printf("%-10s %s\n", database.name(), qPrintable(CommitSettings(DM_main().acn)));

    NoList list;
    std::vector<Timing> issues, deposits, subsidies;
    std::vector<readersim::Card> cards;
    OpenAccountEntry(nullptr, QStringLiteral("add"), list);
    tfrmaddryxx* entry = FRMaddryxx.data();
    for (int round = 0; round < rounds; ++round) {
        reader.placeCard(BlankCard(round));
        entry->edtryxm->setText(QStringLiteral("员工%1").arg(round));
        entry->cbbmmc->setCurrentText(QStringLiteral("食堂"));
        entry->edtrfye->setText(QStringLiteral("100"));
        issues.push_back(Measure(reader, [entry] { entry->btnSub->click(); }));
        cards.push_back(*reader.card());
    }
    delete entry;

    OpenPersonalDeposit(nullptr);
    TFRMgrzjk* deposit = FRMgrzjk.data();
    const auto operation = [&](const QString& kind, std::vector<Timing>& timings) {
        for (int round = 0; round < rounds; ++round) {
            reader.placeCard(cards[std::size_t(round)]);
            timings.push_back(Measure(reader, [&] {
                deposit->btnReadCard->click();
                deposit->cbxffs->setCurrentText(kind);
                deposit->cbxffsSelect();
                deposit->edtje->setText(QStringLiteral("12.5"));
                deposit->btnSub->click();
            }));
            cards[std::size_t(round)] = *reader.card();
        }
    };
    operation(TransactionKind::CashPayment, deposits);
    operation(TransactionKind::CompanySubsidy, subsidies);
    delete deposit;

    Report(database.name(), "issue (新增)", issues);
    Report(database.name(), "deposit (现金交费)", deposits);
    Report(database.name(), "subsidy (单位补贴)", subsidies);
    const int stored = QueryScalar(QStringLiteral("SELECT COUNT(*) FROM lssj WHERE xffs <> ?"), {TransactionKind::Deposit}).toInt();
    if (stored != 3 * rounds) std::fprintf(stderr, "expected %d rows, found %d\n", 3 * rounds, stored);
    CloseDatabase(DM_main().acn);
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    QTemporaryDir comDir;
    qputenv("TESSALY_COM_DIR", QFile::encodeName(comDir.path()));
    readersim::Reader reader;
    readersim::PtyPort port(reader, comDir.path().toStdString(), kPort);
    port.setPacing(kBaud);
    SetSector(kSector);
    ShowingRunner runner;
    setFormRunner(&runner);
    CountingPrompter prompter;
    SetPrompter(&prompter);
    TFRMfuncpub& shared = FRMfuncpub();
    shared.ReaderPort = kPort;
    shared.ReaderBaud = kBaud;
    shared.CardPassword = QStringLiteral("FFFFFFFFFFFF");
    std::printf("%d rounds of each operation at %d baud; mean per operation\n", rounds, kBaud);
    for (const auto& database : BenchDatabase::Available(QStringLiteral("accounts")))
        Run(*database, reader, rounds);
    SetPrompter(nullptr);
    setFormRunner(nullptr);
    return prompter.errors == 0 ? 0 : 1;
}
