// tessaly-gendata: fills a database with synthetic staff, departments, terminals
// and a year of card records, for benchmarks of the lists and reports.
//
//   tessaly-gendata --sqlite bench.db [--staff 5000] [--seed N] [--from 2024-01-01]
//   tessaly-gendata --connection "Provider=PostgreSQL;Data Source=127.0.0.1;..." --create
//   tessaly-gendata --udl path/数据库连结测试.udl
//   tessaly-gendata --sqlite bench.db --log-rows 2000000   (also adds log rows to a filled database)
//
// An empty database gets the shipped tables first (the administrator's password
// comes from the environment variable TESSALY_ADMIN_PASSWORD), then the start-up
// upgrade (its program-folder files go to a scratch folder). A database that already
// holds accounts is refused. The rows written, the planner's statistics are refreshed.
#include "core/appdir.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/datalink.h"
#include "core/dberror.h"
#include "core/dialect.h"
#include "core/install.h"
#include "core/query.h"
#include "core/transaction.h"
#include "core/upgrade.h"
#include "gendata/synth.h"
#include "terminals/terminalrecord.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <unistd.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int kRowsPerStatement = 250;
constexpr int kRowsPerTransaction = 50000;

// A progress bar on the terminal (a line per tenth when the output is no terminal).
class ProgressBar {
public:
    // total_ is clamped to at least 1 so the percentage division never divides by zero when a run
    // expects no rows; whether stderr is a terminal is decided once, here.
    explicit ProgressBar(std::int64_t total) : total_(std::max<std::int64_t>(total, 1)), tty_(isatty(STDERR_FILENO)) { timer_.start(); }
    void update(std::int64_t done)
    {
        // The percentage is capped at 100 in case more rows arrive than expected; for example,
        // 125000 done of 500000 gives 25.
        const int percent = int(std::min<std::int64_t>(100, done * 100 / total_));
        if (!tty_) {
            // Without a terminal, a line is printed only when the tenth changes (25% is tenth 2).
            // lastTenth_ starts at -1, so the first update always prints.
            if (percent / 10 != lastTenth_) {
                lastTenth_ = percent / 10;
                std::fprintf(stderr, "%3d%%  %lld rows  %.1f s\n", percent, (long long)done, timer_.elapsed() / 1000.0);
            }
            return;
        }
        // On a terminal the bar is 40 characters wide: at 25%, 10 are '#' and 30 are spaces. The
        // leading '\r' redraws the same line each time.
        const int width = 40, filled = percent * width / 100;
        std::fprintf(stderr, "\r[%s%s] %3d%%  %lld rows  %.1f s", std::string(filled, '#').c_str(),
                     std::string(width - filled, ' ').c_str(), percent, (long long)done, timer_.elapsed() / 1000.0);
        std::fflush(stderr);
    }
    void finish(std::int64_t done)
    {
        update(done);
        // Only the terminal bar needs a closing newline, because the plain lines already end with
        // one.
        if (tty_)
            std::fputc('\n', stderr);
    }
private:
    std::int64_t total_;
    bool tty_;
    int lastTenth_ = -1;
    QElapsedTimer timer_;
};

// INSERT of many rows per statement, prepared once per row count.
class BatchInserter {
public:
    // Values collect in pending_ as one flat list, row after row, in the order of columns_. The
    // statements are prepared on this connection.
    BatchInserter(const QSqlDatabase& connection, QString table, QStringList columns)
        : connection_(connection), table_(std::move(table)), columns_(std::move(columns)) {}

    // Each call must pass exactly one value per column, or the row arithmetic in flush goes out of
    // step. A full statement's worth of values (250 rows × columns) is sent at once.
    void add(const SqlValues& row)
    {
        pending_.append(row);
        if (pending_.size() == kRowsPerStatement * columns_.size())
            flush();
    }
    void flush()
    {
        // The row count comes from the number of pending values. With nothing pending it returns
        // without a query, so calling flush again after a flush does nothing.
        const int rows = int(pending_.size() / columns_.size());
        if (rows == 0)
            return;
        QSqlQuery& query = statementFor(rows);
        BindValues(query, pending_);
        // On failure a DbError is thrown with the driver's text and the SQL, and pending_ is left
        // as it was.
        if (!query.exec())
            throw DbError(query.lastError().text(), query.lastQuery());
        pending_.clear();
    }

private:
    QSqlQuery& statementFor(int rows)
    {
        // Two prepared statements are cached: full_ for 250-row batches and partial_ for a shorter
        // final batch. statementRows_[1] tracks full_ and statementRows_[0] tracks partial_.
        std::unique_ptr<QSqlQuery>& statement = rows == kRowsPerStatement ? full_ : partial_;
        // The partial statement is prepared again only when the leftover count differs from the
        // last one. For example, 1013 rows use full_ four times, then a 13-row partial_.
        if (!statement || statementRows_[rows == kRowsPerStatement] != rows) {
            const QString one = QLatin1Char('(') + QStringList(columns_.size(), QStringLiteral("?")).join(QLatin1Char(',')) + QLatin1Char(')');
            // For zhu with two rows this builds INSERT INTO zhu (bmmc,zhumc) VALUES (?,?),(?,?).
            const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(table_, columns_.join(QLatin1Char(',')))
                                + QStringList(rows, one).join(QLatin1Char(','));
            // Assigning the new query releases the statement this slot held before.
            statement = std::make_unique<QSqlQuery>(NewQuery(connection_));
            if (!statement->prepare(sql))
                throw DbError(statement->lastError().text(), sql);
            statementRows_[rows == kRowsPerStatement] = rows;
        }
        return *statement;
    }

    QSqlDatabase connection_;
    QString table_;
    QStringList columns_;
    SqlValues pending_;
    std::unique_ptr<QSqlQuery> full_, partial_;
    int statementRows_[2] = {0, 0};
};

// This name goes into the sky column of every lssj row written here.
const QString kOperator = QStringLiteral("管理员");

// Each inserter is flushed before the next table starts, so the tables fill in the order bmxx,
// zhu, ban, jhsz. Every terminal is written with the same lx value.
void WriteCodeTables(const QSqlDatabase& db, const gendata::Generator& generator)
{
    const gendata::Departments& departments = generator.departments();
    BatchInserter bmxx(db, QStringLiteral("bmxx"), {QStringLiteral("bmmc")});
    for (const QString& name : departments.level1) bmxx.add({name});
    bmxx.flush();
    BatchInserter zhu(db, QStringLiteral("zhu"), {QStringLiteral("bmmc"), QStringLiteral("zhumc")});
    for (const auto& [parent, name] : departments.level2) zhu.add({parent, name});
    zhu.flush();
    BatchInserter ban(db, QStringLiteral("ban"), {QStringLiteral("zhumc"), QStringLiteral("banmc")});
    for (const auto& [parent, name] : departments.level3) ban.add({parent, name});
    ban.flush();
    BatchInserter jhsz(db, QStringLiteral("jhsz"), {QStringLiteral("jh"), QStringLiteral("NetType"), QStringLiteral("NetNo"),
                                                    QStringLiteral("wz"), QStringLiteral("lx")});
    for (const gendata::Terminal& t : generator.terminals())
        jhsz.add({t.jh, t.netType, t.netNo, t.place, QStringLiteral("主机设备")});
    jhsz.flush();
}

// Runs inside the last transaction of WriteRecords, after all days have been generated, so
// people() holds the final balances, counters and states.
void WriteAccounts(const QSqlDatabase& db, const gendata::Generator& generator, const QDate& lastDay)
{
    BatchInserter ryxx(db, QStringLiteral("ryxx"),
                       QStringLiteral("ryid,rfzt,bmmc,rybh,ryxm,rfkh,CardType,SurCnt,rfye,Mrfye,yj,blje,LimitMoney,LimitTime,"
                                      "UserGB,password,sd1count,sd2count,sd3count,sd4count,LssjCount,khrq")
                           .split(QLatin1Char(',')));
    BatchInserter zx(db, QStringLiteral("zx"), {QStringLiteral("rfkh"), QStringLiteral("ryxm"), QStringLiteral("thye"),
                                               QStringLiteral("thyj"), QStringLiteral("zxsj")});
    BatchInserter hmd(db, QStringLiteral("hmd"), {QStringLiteral("rfkh"), QStringLiteral("ryid"), QStringLiteral("sj")});
    for (const gendata::Person& p : generator.people()) {
        const bool cancelled = p.rfzt == 64;
        // A cancelled card (rfzt 64) keeps state 64. Otherwise a lost card is stored as 96 and any
        // other card as 32.
        const int state = cancelled ? 64 : (p.lost ? 96 : 32);
        // Cancelled accounts get zero cash, subsidy and deposit because those sums went into their
        // zx row. blje is always zero, and every account gets the same far LimitTime and period
        // counts of 3.
        ryxx.add({p.ryid, state, p.bmmc, p.rybh, p.ryxm, p.rfkh, p.cardType, p.remainingCount,
                  cancelled ? Money() : p.cash, cancelled ? Money() : p.subsidy, cancelled ? Money() : p.deposit,
                  Money(), p.dailyLimit, QDateTime(QDate(2099, 1, 1), QTime(0, 0)), p.userGB, p.password,
                  3, 3, 3, 3, p.counter, p.opened});
        if (cancelled)
            zx.add({p.rfkh, p.ryxm, p.refunded.ToDouble(), p.deposit.ToDouble(), QDateTime(p.cancelled, QTime(21, 0))});
        if (p.lost)
            hmd.add({p.rfkh, p.ryid, QDateTime(lastDay, QTime(12, 0))});
    }
    BatchInserter hk(db, QStringLiteral("hk"),
                     QStringLiteral("ryid,oldrfkh,newrfkh,hkyy,hksj,hkje,hkjf").split(QLatin1Char(',')));
    for (const gendata::Replacement& r : generator.replacements())
        hk.add({r.ryid, r.oldCard, r.newCard, r.reason, r.time, r.carried, r.fee});
    // An inserter that reaches 250 rows sends them during the loop; these calls send only the
    // remainders.
    ryxx.flush();
    zx.flush();
    hmd.flush();
    hk.flush();
}

// The identity a terminal's record carries in lssj (as the record store writes it), from the
// record's text line; empty for a row written at a workstation (terminal 0).
QString TerminalRecordKey(const gendata::Record& r)
{
    // Workstation rows get no key, so their RecordKey is written as NULL.
    if (r.terminal == 0)
        return {};
    const RecordKindRule* rule = nullptr;
    // The rule is found by comparing its name with the record's kind text. A kind not in this list
    // gets no key.
    for (int kind : {0, 11, 14, 15, 16, 17, 18})
        if (const RecordKindRule* candidate = FindRecordKind(kind); candidate && r.kind == QByteArray(candidate->name))
            rule = candidate;
    if (!rule)
        return {};
    // The amount column holds fen, or the uses of a count record; the balances are no part of the identity.
    const qint64 amount = rule->countsUses ? r.execCnt : r.amount.units() * 100 / Money::kUnitsPerYuan;
    // The line is fixed-width: the terminal in 3 digits (7 → "007"), the card padded with zeros to
    // 6 ("123" → "000123"), the time, two zero fields of 10, the amount in 10, the kind in 3 and
    // the counter in 5.
    const RecordTextLine line = QStringLiteral("%1%2%3%4%5%6%7%8")
                                    .arg(r.terminal, 3, 10, QLatin1Char('0'))
                                    .arg(r.rfkh, 6, QLatin1Char('0'))
                                    .arg(r.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                                    .arg(0, 10, 10, QLatin1Char('0'))
                                    .arg(0, 10, 10, QLatin1Char('0'))
                                    .arg(amount, 10, 10, QLatin1Char('0'))
                                    .arg(static_cast<int>(rule->kind), 3, 10, QLatin1Char('0'))
                                    .arg(r.counter, 5, 10, QLatin1Char('0'));
    // The key is derived from this text line alone, so balances never change it.
    return RecordIdentity(line);
}

// Writes the records day by day, then the accounts as they stand at the end,
// committing every kRowsPerTransaction rows. Returns the number of records.
std::int64_t WriteRecords(const QSqlDatabase& db, gendata::Generator& generator, const gendata::Options& options,
                          std::int64_t expectedRows)
{
    std::int64_t written = 0;
    const QStringList lssjColumns =
        QStringLiteral("ryid,rfkh,xfjh,ExecCnt,xfje,rfye,xfsj,bs,hjl,xffs,xfzl,sky,RecordKey").split(QLatin1Char(','));
    // The expected total comes from the dry run in countRecords, so the bar ends at 100%.
    ProgressBar progress(expectedRows);
    std::int64_t sinceCommit = 0;
    // The transaction is held in a unique_ptr so it can be replaced with a fresh one after each
    // commit.
    auto transaction = std::make_unique<Transaction>(db);
    BatchInserter lssj(db, QStringLiteral("lssj"), lssjColumns);
    const auto writeRows = [&](const std::vector<gendata::Record>& rows) {
        for (const gendata::Record& r : rows) {
            const QString key = TerminalRecordKey(r);
            // Each record becomes one lssj row with hjl 0. An empty key is bound as a null
            // QVariant, which stores NULL.
            lssj.add({r.ryid, r.rfkh, r.terminal, r.execCnt, r.amount, r.balance, r.time, r.counter, 0,
                      QString::fromUtf8(r.kind), QString::fromUtf8(r.group), kOperator,
                      key.isEmpty() ? QVariant() : QVariant(key)});
            ++written;
            if (++sinceCommit >= kRowsPerTransaction) {
                // The pending batch is flushed before the commit, so every row counted so far
                // belongs to the committed transaction and not to the next one. Progress moves
                // only at these commits.
                lssj.flush();
                transaction->Commit();
                transaction = std::make_unique<Transaction>(db);
                sinceCommit = 0;
                progress.update(written);
            }
        }
    };
    // Opening rows come first, then the days in order. dayRecords moves balances and counters
    // forward, so the days must be generated in sequence.
    writeRows(generator.openingRecords());
    for (int day = 0; day < options.days; ++day)
        writeRows(generator.dayRecords(day));
    lssj.flush();
    // The last day is firstDay + days − 1; from 2024-01-01 with 365 days that is 2024-12-30.
    WriteAccounts(db, generator, options.firstDay.addDays(options.days - 1));
    // Accounts and the final lssj rows are committed together. The reset ends the Transaction
    // object right after its commit.
    transaction->Commit();
    transaction.reset();
    progress.finish(written);
    return written;
}

// Fills the operation log with `rows` rows spread evenly over the days, in the shapes the
// program writes: account actions begin with the six-digit card number.
void WriteLogRows(const QSqlDatabase& db, const gendata::Options& options, std::int64_t rows)
{
    static const char* const actions[] = {"充值", "销户", "补卡", "挂失", "修改资料"};
    static const char* const categories[] = {"帐户", "增款", "减款", "系统", "用户"};
    static const char* const operators[] = {"管理员", "张敏", "李静", "王强"};
    // Row times are spread evenly over the whole span. With 365 days and 1000 rows the span is
    // 31536000 s, so row i falls at i × 31536 s.
    const qint64 spanSeconds = qint64(options.days) * 86400;
    const QDateTime first(options.firstDay, QTime(0, 0));
    ProgressBar progress(rows);
    auto transaction = std::make_unique<Transaction>(db);
    BatchInserter log(db, QStringLiteral("log"), {QStringLiteral("dn"), QStringLiteral("sjrq"), QStringLiteral("nr"),
                                                 QStringLiteral("lb"), QStringLiteral("czy")});
    for (std::int64_t i = 0; i < rows; ++i) {
        // kind = i % 5 picks both the action and the category. Kind 3 is the system entry and
        // carries no card number.
        const int kind = int(i % 5);
        // For i = 7 (kind 2) the text is "000008 补卡 7元". The card number is i % staff + 1, padded
        // to six digits, and the amount is i % 500.
        const QString text = kind == 3 ? QStringLiteral("系统参数修改 %1").arg(i)
                                       : QStringLiteral("%1 %2 %3元").arg(i % options.staff + 1, 6, 10, QLatin1Char('0'))
                                             .arg(QString::fromUtf8(actions[kind])).arg(i % 500);
        // Both %1 receive the same number, i % 8 + 1, so the workstation name and its address
        // agree. Operators cycle through the four names by i % 4.
        log.add({QStringLiteral("TILL-%1(192.168.1.%1)").arg(i % 8 + 1), first.addSecs(i * spanSeconds / rows), text,
                 QString::fromUtf8(categories[kind]), QString::fromUtf8(operators[i % 4])});
        // The commit count uses i + 1, so the commit comes after exactly kRowsPerTransaction rows.
        if ((i + 1) % kRowsPerTransaction == 0) {
            log.flush();
            transaction->Commit();
            transaction = std::make_unique<Transaction>(db);
            progress.update(i + 1);
        }
    }
    // The final flush sends the rows after the last commit, and the final commit makes them
    // permanent.
    log.flush();
    transaction->Commit();
    progress.finish(rows);
}

qint64 DatabaseSize(const QSqlDatabase& db, const gendata::Options&)
{
    // For SQLite, the WAL is checkpointed and truncated first so the main file's size includes
    // every written page.
    if (BackendOf(db) == Backend::SQLite) {
        ExecCommand(db, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        return QFileInfo(db.databaseName()).size();
    }
    // Any other backend is measured with PostgreSQL's pg_database_size.
    return QueryScalar(db, QStringLiteral("SELECT pg_database_size(current_database())")).toLongLong();
}

// Returns exit status 1 so that main can end with return Fail(...).
int Fail(const QString& message)
{
    std::fprintf(stderr, "tessaly-gendata: %s\n", message.toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Fills a database with synthetic staff and a year of card records."));
    parser.addHelpOption();
    const QCommandLineOption sqliteOption(QStringLiteral("sqlite"), QStringLiteral("SQLite database file (created when missing)."), QStringLiteral("file"));
    const QCommandLineOption connectionOption(QStringLiteral("connection"), QStringLiteral("Connection string (Provider=...;...)."), QStringLiteral("text"));
    const QCommandLineOption udlOption(QStringLiteral("udl"), QStringLiteral("Data Link file."), QStringLiteral("file"));
    const QCommandLineOption createOption(QStringLiteral("create"), QStringLiteral("Create the PostgreSQL database first."));
    const QCommandLineOption staffOption(QStringLiteral("staff"), QStringLiteral("Number of staff (default 5000)."), QStringLiteral("n"), QStringLiteral("5000"));
    const QCommandLineOption daysOption(QStringLiteral("days"), QStringLiteral("Days of records (default 365)."), QStringLiteral("n"), QStringLiteral("365"));
    const QCommandLineOption fromOption(QStringLiteral("from"), QStringLiteral("First day of records, yyyy-MM-dd (default: the days end yesterday)."), QStringLiteral("date"));
    const QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("Seed of the generator."), QStringLiteral("n"), QStringLiteral("20240601"));
    const QCommandLineOption logRowsOption(QStringLiteral("log-rows"),
                                           QStringLiteral("Operation-log rows to add (default 0). On a database that already holds accounts only these are added."),
                                           QStringLiteral("n"), QStringLiteral("0"));
    parser.addOptions({sqliteOption, connectionOption, udlOption, createOption, staffOption, daysOption, fromOption, seedOption,
                       logRowsOption});
    // process handles --help and unknown options itself and ends the program there.
    parser.process(app);

    gendata::Options options;
    bool ok = true;
    options.staff = parser.value(staffOption).toInt(&ok);
    // The upper bound keeps the log text's card number, i % staff + 1, within six digits.
    if (!ok || options.staff < 1 || options.staff > 999999)
        return Fail(QStringLiteral("--staff must be 1 to 999999"));
    options.days = parser.value(daysOption).toInt(&ok);
    if (!ok || options.days < 1)
        return Fail(QStringLiteral("--days must be a positive number"));
    options.seed = parser.value(seedOption).toULongLong(&ok);
    if (!ok)
        return Fail(QStringLiteral("--seed must be a number"));
    const std::int64_t logRows = parser.value(logRowsOption).toLongLong(&ok);
    if (!ok || logRows < 0)
        return Fail(QStringLiteral("--log-rows must be 0 or more"));
    // Without --from, the records end yesterday: today minus days is the first day. An unparsable
    // --from gives an invalid date, which is refused below.
    options.firstDay = parser.isSet(fromOption) ? QDate::fromString(parser.value(fromOption), QStringLiteral("yyyy-MM-dd"))
                                                : now().date().addDays(-options.days);
    if (!options.firstDay.isValid())
        return Fail(QStringLiteral("--from must be a date yyyy-MM-dd"));

    // The start-up upgrade below writes the program folder's files (SysInfo.ini, Data/): a
    // tool writes nothing beside itself, nor into a program folder, so they go to a scratch one.
    const QTemporaryDir scratchHome;
    if (!scratchHome.isValid())
        return Fail(QStringLiteral("cannot make a scratch folder"));
    // The start-up upgrade writes into this folder, which QTemporaryDir removes when main returns.
    SetAppDir(scratchHome.path());

    QString error;
    std::optional<DataLink> link;
    // When several database options are given, --sqlite wins over --connection, which wins over
    // --udl. Relative paths resolve against the current folder.
    if (parser.isSet(sqliteOption))
        link = ParseDataLink(QStringLiteral("Provider=SQLite;Data Source=") + parser.value(sqliteOption), QDir::currentPath(), &error);
    else if (parser.isSet(connectionOption))
        link = ParseDataLink(parser.value(connectionOption), QDir::currentPath(), &error);
    else if (parser.isSet(udlOption))
        link = ReadDataLinkFile(parser.value(udlOption), &error);
    else
        return Fail(QStringLiteral("name the database with --sqlite, --connection or --udl"));
    if (!link)
        return Fail(error);

    try {
        const QString adminPassword = qEnvironmentVariable("TESSALY_ADMIN_PASSWORD");
        // A missing SQLite file, or --create, means the database is created first; that needs the
        // administrator's password.
        const bool newSqlite = link->backend == Backend::SQLite && !QFileInfo::exists(link->dataSource);
        if (newSqlite || parser.isSet(createOption)) {
            if (adminPassword.isEmpty())
                return Fail(QStringLiteral("a new database needs the administrator's password in TESSALY_ADMIN_PASSWORD"));
            CreateDatabase(*link, adminPassword);
        }
        QSqlDatabase db = OpenDatabase(*link, QStringLiteral("gendata"));
        // A database with no tables at all gets the shipped tables before the upgrade.
        if (TableNames(db).isEmpty()) {
            if (adminPassword.isEmpty())
                return Fail(QStringLiteral("an empty database needs the administrator's password in TESSALY_ADMIN_PASSWORD"));
            InstallShippedDatabase(db, adminPassword);
        }
        // The upgrade runs on every database, new or existing, before the account check.
        RunStartupUpgrade(db);
        // A database that already holds accounts accepts only log rows; without --log-rows it is
        // refused.
        if (!IsQueryEmpty(db, QStringLiteral("SELECT ryid FROM ryxx"))) {
            if (logRows <= 0) return Fail(QStringLiteral("the database already holds accounts; give an empty one"));
            WriteLogRows(db, options, logRows);
            std::printf("%lld log rows added\n", (long long)logRows);
            CloseDatabase(db);
            return 0;
        }

        QElapsedTimer timer;
        timer.start();
        gendata::Generator generator(options);
        // countRecords works on a copy, so the generator still starts from its first row when
        // WriteRecords uses it.
        const std::int64_t expectedRows = generator.countRecords();
        std::fprintf(stderr, "%d staff, %d days from %s, seed %llu, %lld records\n", options.staff, options.days,
                     qPrintable(options.firstDay.toString(Qt::ISODate)), (unsigned long long)options.seed,
                     (long long)expectedRows);

        {
            // The code tables are committed on their own, before the record transactions begin.
            Transaction transaction(db);
            WriteCodeTables(db, generator);
            transaction.Commit();
        }

        const std::int64_t written = WriteRecords(db, generator, options, expectedRows);
        // Log rows come after the records, so the statistics refresh below covers both.
        if (logRows > 0) WriteLogRows(db, options, logRows);

        // The planner knows the new rows from the first query on.
        RefreshStatistics(db);
        // The size is measured after the statistics refresh, just before the connection closes.
        std::printf("%lld records, %d staff in %.1f s; database size %.1f MiB\n", (long long)written, options.staff,
                    timer.elapsed() / 1000.0, DatabaseSize(db, options) / 1048576.0);
        CloseDatabase(db);
    } catch (const std::exception& e) {
        // Any std::exception, including a DbError from an insert, ends the run with its message
        // and status 1.
        return Fail(QString::fromUtf8(e.what()));
    }
    return 0;
}
