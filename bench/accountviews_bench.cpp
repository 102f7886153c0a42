// The personnel import and the account detail on a large database (a copy of the year that
// tessaly-gendata fills, or a new one):
//   - importing a sheet of N persons (default 5 000; each with a deposit and a prepaid balance,
//     so three rows a person) through the import's own path (the sheet read with FreeXL, every
//     row checked and written in one transaction), next to plain bound INSERTs of the same rows,
//     one transaction a person;
//   - opening the detail form of the account with the most records (its record pages and its
//     log lines), next to the same statements run directly on plain queries, each read to its
//     end as the form reads them. Medians of 5 runs.
//
//   tessaly-bench-accountviews [--persons N] [--sqlite-year FILE] [--pg-year DATABASE]
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSqlRecord>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "accounts/listgrid.h"
#include "accounts/personnelimport.h"
#include "accounts/ryxxmx.h"
#include "accounts/xlssheet.h"
#include "bench_database.h"
#include "core/appdir.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/funcpub.h"
#include "core/lookups.h"
#include "core/query.h"
#include "core/transaction.h"
#include "core/upgrade.h"
#include "bench_timing.h"

namespace {

// Each measured figure is the median of this many runs, as MedianMs takes it.
constexpr int Runs = 5;

// The sheet's rows: department, person number, name, card number, balance, deposit.
QList<QStringList> Persons(int count, int firstCard, const QString& prefix)
{
    QList<QStringList> rows;
    // Departments cycle through twenty names (i % 20), so 5 000 persons give 250 to each. Person
    // numbers are the prefix plus i, which is what Forget matches with LIKE. Card numbers run on
    // from firstCard, so firstCard 1201 and three persons give cards 1201, 1202 and 1203.
    for (int i = 0; i < count; ++i)
        rows << QStringList{QStringLiteral("部门%1").arg(i % 20), prefix + QString::number(i), QStringLiteral("员工%1").arg(i),
                            QString::number(firstCard + i), QStringLiteral("12.34"), QStringLiteral("20")};
    return rows;
}

// Writes the rows as an .xls sheet, header row first, by piping them as JSON to a python3 script
// that uses xlwt. Returns false if python3 cannot start, runs past 300000 ms (five minutes) or
// exits non-zero.
bool WriteSheet(const QString& path, const QList<QStringList>& rows)
{
    QJsonArray sheet{QJsonArray{QStringLiteral("部门"), QStringLiteral("编号"), QStringLiteral("姓名"), QStringLiteral("卡号"),
                                QStringLiteral("预存"), QStringLiteral("押金")}};
    for (const QStringList& row : rows) {
        QJsonArray cells;
        // The card number (index 3) goes in as a JSON integer, so the sheet holds it as a number;
        // every other cell stays text.
        for (int c = 0; c < row.size(); ++c) cells.append(c == 3 ? QJsonValue(row[c].toInt()) : QJsonValue(row[c]));
        sheet.append(cells);
    }
    const QString script = QStringLiteral(
        "import json, sys, xlwt\n"
        "rows = json.load(sys.stdin)\n"
        "book = xlwt.Workbook(encoding='utf-8')\n"
        "sheet = book.add_sheet('sheet1')\n"
        "for r, row in enumerate(rows):\n"
        "    for c, value in enumerate(row): sheet.write(r, c, value)\n"
        "book.save(sys.argv[1])\n");
    QProcess python;
    // /usr/bin/python3 is used when that file exists; otherwise python3 is looked up on the search
    // path.
    python.start(QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3"),
                 {QStringLiteral("-c"), script, path});
    if (!python.waitForStarted()) return false;
    python.write(QJsonDocument(sheet).toJson(QJsonDocument::Compact));
    // Closing the write channel ends the script's stdin, which json.load needs before it can
    // return.
    python.closeWriteChannel();
    return python.waitForFinished(300000) && python.exitCode() == 0;
}

// The same rows as the import writes them, with plain bound INSERTs, one transaction a person.
void PlainInserts(const QList<QStringList>& rows)
{
    // One timestamp, taken once before the loop, serves every row written.
    const QDateTime time = now();
    for (const QStringList& row : rows) {
        // Each person gets its own transaction, committed at the end of the loop body, so the
        // figure includes one commit per person.
        Transaction transaction;
        const int ryid = NextPersonId();
        // Card numbers are zero-padded to six digits, so 1201 becomes 001201.
        const QString cardNo = QString::asprintf("%.6d", row[3].toInt());
        ExecCommand(QStringLiteral("insert into ryxx (ryid, rfzt, bmmc, rybh, ryxm, rfkh, SurCnt, rfye, CardType, yj, Mrfye, "
                                   "LimitMoney, LimitTime, UserGB, blje, password, sd1count, sd2count, sd3count, sd4count, "
                                   "LssjCount, khrq) values (?, 0, ?, ?, ?, ?, 0, ?, ?, ?, 0, ?, ?, 'A', 0, '123456', 255, 255, "
                                   "255, 255, 0, ?)"),
                    {ryid, row[0], row[1], row[2], cardNo, Money::FromFen(1234), QStringLiteral("计费卡"), Money::FromYuan(20),
                     Money::FromYuan(100), QDate(2099, 1, 1), time});
        // Two lssj rows per person: the deposit of 20 yuan with a default Money balance, and the
        // prepaid 12.34 (1234 fen) with that sum as its balance. With the ryxx row, that makes
        // three rows a person.
        for (const auto& [kind, balance, amount] : {std::tuple{"开户押金", Money(), Money::FromYuan(20)},
                                                    std::tuple{"现金交费", Money::FromFen(1234), Money::FromFen(1234)}})
            ExecCommand(QStringLiteral("insert into lssj (ryid, rfkh, xfjh, ExecCnt, sky, xfzl, xffs, hjl, bs, xfsj, rfye, xfje) "
                                       "values (?, ?, 0, 0, 'bench', '增款', ?, 0, 0, ?, ?, ?)"),
                        {ryid, cardNo, QString::fromUtf8(kind), time, balance, amount});
        transaction.Commit();
    }
}

// Removes, in one transaction, every row the benchmark wrote for persons whose number starts with
// the prefix.
void Forget(const QString& prefix)
{
    Transaction transaction;
    // The lssj rows go first because their subquery finds the card numbers through the ryxx rows
    // that are deleted next.
    ExecCommand(QStringLiteral("delete from lssj where rfkh in (select rfkh from ryxx where rybh like ?)"), {prefix + QLatin1Char('%')});
    ExecCommand(QStringLiteral("delete from ryxx where rybh like ?"), {prefix + QLatin1Char('%')});
    transaction.Commit();
}

void MeasureImport(const QString& folder, const char* name, int persons)
{
    // Cards start one past the highest card number in use, so the sheet's cards never repeat an
    // existing one.
    const int firstCard = QueryScalar(QStringLiteral("select max(rfkh) from ryxx")).toInt() + 1;
    // Keeps the cards within six digits. With 5 000 persons and a highest card of 995000,
    // firstCard is 995001, and 995001 + 5000 = 1000001 > 999999, so the import is skipped.
    if (firstCard + persons > 999999) {
        std::printf("%-10s too many card numbers taken for %d persons\n", name, persons);
        return;
    }
    const QList<QStringList> rows = Persons(persons, firstCard, QStringLiteral("BENCH"));
    const QString path = folder + QStringLiteral("/persons.xls");
    if (!WriteSheet(path, rows)) {
        std::printf("%-10s could not write the sheet (python3-xlwt)\n", name);
        return;
    }
    // The plain inserts run first and their rows are removed right after, so the import then finds
    // the same card and person numbers free.
    const double plain = ElapsedMs([&] { PlainInserts(rows); });
    Forget(QStringLiteral("BENCH"));

    ImportSettings settings;
    // These column numbers count from 1: the balance is the sheet's fifth column and the deposit
    // its sixth, matching Persons.
    settings.balanceColumn = 5;
    settings.depositColumn = 6;
    settings.cardKind = QStringLiteral("计费卡");
    settings.level = QStringLiteral("A");
    settings.dailyLimit = Money::FromYuan(100);
    settings.validity = QDate(2099, 1, 1);
    settings.cardPassword = QStringLiteral("123456");
    settings.operatorName = QStringLiteral("bench");
    int refused = 0;
    double reading = 0;
    // The import figure includes the sheet read; reading is timed inside it and reported apart.
    const double imported = ElapsedMs([&] {
        XlsReadError why;
        std::optional<XlsSheet> sheet;
        reading = ElapsedMs([&] { sheet = ReadXlsSheet(path, QStringLiteral("Sheet1"), &why); });
        // A row counts as refused when ImportPersonRow returns a non-empty text. The row number
        // passed is i + 2, because the header takes the sheet's first row.
        for (qsizetype i = 0; i < sheet->rows.size(); ++i)
            if (!ImportPersonRow(settings, sheet->rows[i], int(i) + 2).isEmpty()) ++refused;
    });
    // The imported persons are removed again, leaving the database without the benchmark's rows.
    Forget(QStringLiteral("BENCH"));
    // Rates are persons per second: 5 000 persons in 2 500 ms gives 5000 / 2.5 = 2000 persons/s.
    // The ratio is the import time over the plain inserts' time.
    std::printf("%-10s import of %d persons: %.0f ms (sheet read %.0f ms, %d refused), %.0f persons/s; plain inserts %.0f ms, "
                "%.0f persons/s; ratio %.2f (goal <= 1.5)\n",
                name, persons, imported, reading, refused, persons / (imported / 1000), plain, persons / (plain / 1000),
                imported / plain);
}

// The detail form's statements run directly: every row of each record page and every log line.
void PlainDetail(const QSqlDatabase& connection, qint64 ryid, const QString& cardNo)
{
    // The %1 placeholder takes each page's extra condition. The ten selected columns are the ten
    // values each row reads below.
    const QString records = QStringLiteral("select l.xfsj, l.rfkh, r.ryxm, r.bmmc, l.xfjh, l.xfje, l.rfye, l.xffs, l.xfzl, "
                                           "l.sky from lssj l left join ryxx r on r.ryid = l.ryid where l.ryid = ?%1 "
                                           "order by l.bs desc");
    // Three record pages: rows whose xfzl is not 消费, rows whose xfzl is 消费, and all rows. The last
    // has an empty condition and binds only the ryid.
    const std::pair<QString, SqlValues> pages[] = {
        {records.arg(QStringLiteral(" and l.xfzl <> ?")), {ryid, QStringLiteral("消费")}},
        {records.arg(QStringLiteral(" and l.xfzl = ?")), {ryid, QStringLiteral("消费")}},
        {records.arg(QString()), {ryid}},
    };
    QSqlQuery account = NewQuery(connection);
    // The account's own row is read first, then each page in turn.
    RunSQL(account, QStringLiteral("select * from ryxx where ryid = ?"), true, {ryid});
    account.next();
    for (const auto& [sql, values] : pages) {
        QSqlQuery query = NewQuery(connection);
        query.setForwardOnly(true);
        RunSQL2(query, sql, 1, values);
        while (query.next())
            for (int f = 0; f < 10; ++f) query.value(f);
    }
    QSqlQuery log = NewQuery(connection);
    // Log lines match when the first six characters of nr equal the six-digit card number. They
    // come newest first, and all five columns of each are read.
    RunSQL(log, QStringLiteral("select dn, sjrq, nr, lb, czy from log where substr(nr, 1, 6) = ? order by sjrq desc"), true,
           {cardNo});
    while (log.next())
        for (int f = 0; f < 5; ++f) log.value(f);
}

void MeasureDetail(const char* name)
{
    // Finds the account with the most lssj rows; ryid 0 is left out of the grouping.
    QSqlQuery busiest = NewDMQuery();
    RunSQL(busiest, QStringLiteral("select ryid, count(*) from lssj where ryid <> 0 group by ryid order by count(*) desc"), true);
    if (!busiest.next()) {
        std::printf("%-10s no records for the detail\n", name);
        return;
    }
    const qint64 ryid = busiest.value(0).toLongLong();
    const qint64 records = busiest.value(1).toLongLong();
    // finish releases this result set before the next statements run.
    busiest.finish();
    const QString cardNo = QueryScalar(QStringLiteral("select rfkh from ryxx where ryid = ?"), {ryid});
    // The plain queries get their own connection, opened like the main one and closed at the end.
    QSqlDatabase plain = OpenDatabaseLike(DM_main().acn, QStringLiteral("plain"));
    double building = 0;
    const double shown = MedianMs(Runs, [&] {
        // Each run builds a fresh form and destroys it inside the timed lambda, so construction,
        // FormShow and teardown are all in the median.
        std::unique_ptr<tFRmryxxmx> form;
        // building is overwritten on each run, so it holds the last run's construction time, not a
        // median.
        building = ElapsedMs([&] { form = std::make_unique<tFRmryxxmx>(nullptr, ryid); });
        form->FormShow();
    });
    const double direct = MedianMs(Runs, [&] { PlainDetail(plain, ryid, cardNo); });
    // The record pages' models alone, without grids: what the rows cost apart from the views.
    const double models = MedianMs(Runs, [&] {
        const QList<ListColumn> columns = {{QStringLiteral("xfsj"), QStringLiteral("xfsj")}};
        // The same three conditions as the form's pages, each opened on a model of its own with a
        // single column.
        for (const char* condition : {" and l.xfzl <> ?", " and l.xfzl = ?", ""}) {
            ShortListModel model(columns);
            BoundSql sql;
            sql.Append(QStringLiteral("select l.xfsj, l.rfkh, r.ryxm, r.bmmc, l.xfjh, l.xfje, l.rfye, l.xffs, l.xfzl, l.sky "
                                      "from lssj l left join ryxx r on r.ryid = l.ryid where l.ryid = ?"),
                       {ryid});
            // An empty condition adds no text and binds no value, since its first character is the
            // terminating zero.
            sql.Append(QString::fromLatin1(condition), *condition ? SqlValues{QStringLiteral("消费")} : SqlValues{});
            sql.Append(QStringLiteral(" order by l.bs desc"));
            model.Open(sql);
        }
    });
    std::printf("%-10s the three record pages' models alone (no grid): %.1f ms\n", name, models);
    // The last figure takes the widget building off the form time before dividing. Form 120 ms,
    // building 40 ms and plain 100 ms give a ratio of 1.20, and 0.80 without the widgets.
    std::printf("%-10s detail of account %lld (%lld records): form %.1f ms (of which %.1f ms building the widgets), "
                "plain queries %.1f ms, ratio %.2f (goal <= 1.2), without the widgets %.2f\n",
                name, ryid, records, shown, building, direct, shown / direct, (shown - building) / direct);
    CloseDatabase(plain);
}

}  // namespace

int main(int argc, char** argv)
{
    // The offscreen platform is set unconditionally, so the forms need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetXlsReader(QStringLiteral(TESSALY_XLSREADER));  // the reader of this build
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption personsOption(QStringLiteral("persons"), QStringLiteral("Persons in the sheet (default 5000)."),
                                           QStringLiteral("n"), QStringLiteral("5000"));
    const QCommandLineOption sqliteOption(QStringLiteral("sqlite-year"), QStringLiteral("SQLite database to copy."),
                                          QStringLiteral("file"));
    const QCommandLineOption postgresOption(QStringLiteral("pg-year"), QStringLiteral("Database on the benchmark server to copy."),
                                            QStringLiteral("database"));
    parser.addOptions({personsOption, sqliteOption, postgresOption});
    parser.process(app);
    // A missing or non-numeric --persons reads as 0 and is clamped to 1; anything above 60000
    // becomes 60000.
    const int persons = std::clamp(parser.value(personsOption).toInt(), 1, 60000);
    const BenchSources sources{parser.value(sqliteOption), parser.value(postgresOption)};
    // Each available database is measured in turn. A DbError ends that database's measurements and
    // is printed, then the loop goes on. The main connection is closed either way.
    for (const auto& database : BenchDatabase::Available(QStringLiteral("accountviews"), sources)) {
        try {
            DM_main().acn = OpenDatabase(database->link(), QString::fromLatin1(kMainConnectionName));
            DM_main().link = database->link();
            std::printf("%-10s %s\n", database->name(), qPrintable(CommitSettings(DM_main().acn)));
            // The detail runs before the import, which adds rows and removes them again.
            MeasureDetail(database->name());
            MeasureImport(database->folder(), database->name(), persons);
        } catch (const DbError& error) {
            std::fprintf(stderr, "%s: %s\n", database->name(), qPrintable(error.Message()));
        }
        CloseDatabase(DM_main().acn);
    }
    // The exit status is 0 even when a database failed.
    return 0;
}
