// The account list on the staff of a large database (the one tessaly-gendata fills, 5 000
// accounts by default): opening it, a click on a department of the tree and a title-click
// sort, each next to the same statement run directly on a plain query that reads every value
// of every row (the sort next to the statement with its ORDER BY). Each figure is the best of
// 15 runs (the machine may be shared); the form's own build (widgets, tree, first open) is shown without a counterpart.
//
//   tessaly-bench-accountlist --connection "Provider=SQLite;Data Source=/path/bench.db"
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QSqlRecord>
#include <QTableView>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "accounts/accountlistmodel.h"
#include "accounts/ryxx.h"
#include "core/database.h"
#include "core/funcpub.h"
#include "core/query.h"
#include "core/reportsql.h"
#include "bench_connection.h"
#include "bench_timing.h"

namespace {

constexpr int Runs = 15;

// The statement run directly: every value of every row read.
int PlainRows(const BoundSql& statement)
{
    QSqlQuery query = NewDMQuery();
    query.setForwardOnly(true);
    OpenBound(query, statement);
    const int fields = query.record().count();
    int rows = 0;
    for (; query.next(); ++rows)
        for (int f = 0; f < fields; ++f) query.value(f);
    return rows;
}

// The department of the tree with the most accounts under it.
QTreeWidgetItem* LargestDepartment(tfrmryxx& list)
{
    QTreeWidgetItem* root = list.tv->topLevelItem(0);
    QTreeWidgetItem* largest = nullptr;
    int most = -1;
    for (int i = 0; i < root->childCount(); ++i) {
        list.tvClick(root->child(i));
        if (list.RowCount() > most) {
            most = list.RowCount();
            largest = root->child(i);
        }
    }
    return largest;
}

void Line(const char* what, double ms, double plainMs, int rows)
{
    std::printf("%-28s %9.2f ms %9.2f ms %6.2fx %7d\n", what, ms, plainMs, ms / plainMs, rows);
}

}  // namespace

int main(int argc, char* argv[])
{
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("connection"), QStringLiteral("Connection string."), QStringLiteral("text")});
    parser.process(app);
    try {
        if (!OpenNamedDatabase(parser.value(QStringLiteral("connection")))) return 2;
        FRMfuncpub().LoadLists();
        FRMfuncpub().CompanyName = QStringLiteral("公司");

        const double build = BestMs(Runs, [] { tfrmryxx list(nullptr); });
        tfrmryxx list(nullptr);
        list.resize(1121, 587);
        list.show();
        std::printf("%-28s %12s %12s %7s %7s\n", "", "list", "plain query", "ratio", "rows");
        std::printf("%-28s %9.2f ms\n", "form built and opened", build);

        const BoundSql all{AccountListModel::SelectText() + QStringLiteral(" ORDER BY ryid"), {}};
        const double open = BestMs(Runs, [&] { list.RefreshAccounts(); });
        const double plainOpen = BestMs(Runs, [&] { PlainRows(all); });
        Line("open (every account)", open, plainOpen, list.RowCount());
        AccountListModel alone;
        const double rowsRead = BestMs(Runs, [&] { alone.Open(all); });
        Line("  of which the rows read", rowsRead, plainOpen, alone.rowCount());

        QTreeWidgetItem* department = LargestDepartment(list);
        list.tvClick(department);
        const BoundSql branch = list.qryryxx->Statement();
        const double click = BestMs(Runs, [&] { list.tvClick(department); });
        const double plainClick = BestMs(Runs, [&] { PlainRows(branch); });
        Line("tree click (a department)", click, plainClick, list.RowCount());
        const double attached = BestMs(Runs, [&] { list.qryryxx->Open(branch); });
        Line("  of which the rows read", attached, plainClick, list.RowCount());

        list.RefreshAccounts();
        const struct {
            const char* what;
            int column;
            const char* orderBy;
        } sorts[] = {
            {"sort by name", 2, " ORDER BY ryxm"},
            {"sort by cash balance", 8, " ORDER BY rfye"},
        };
        for (const auto& s : sorts) {
            // Each run sorts the other way round, as a second click does.
            const double sort = BestMs(Runs, [&] { list.rzdbgrd1->horizontalHeader()->sectionClicked(s.column); });
            const BoundSql ordered{AccountListModel::SelectText() + QString::fromLatin1(s.orderBy), {}};
            Line(s.what, sort, BestMs(Runs, [&] { PlainRows(ordered); }), list.RowCount());
        }
        // The first sort of a column makes its keys: the open and that sort together.
        const BoundSql byName{AccountListModel::SelectText() + QStringLiteral(" ORDER BY ryxm"), {}};
        const double openAndSort = BestMs(Runs, [&] {
            list.RefreshAccounts();
            list.rzdbgrd1->horizontalHeader()->sectionClicked(2);
        });
        Line("open, then first sort by name", openAndSort, BestMs(Runs, [&] { PlainRows(byName); }), list.RowCount());
    } catch (const DbError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
