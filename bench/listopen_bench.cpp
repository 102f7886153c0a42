// Opening a record list over lssj through TMacroQuery (the grid's model: the rows of one
// screen are fetched, the rest stay unread) for one day, one month and one year, next to the
// same indexed query run directly with Qt SQL reading the same first rows; with the process's
// peak memory after each. Run it on a database filled by tessaly-gendata:
//
//   tessaly-bench-listopen --udl FILE            (a Data Link file)
//   tessaly-bench-listopen --sqlite bench.db
//
// The periods end on the last day that holds records.
#include "core/backend.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/datalink.h"
#include "core/macroquery.h"
#include "core/query.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <sys/resource.h>
#include "bench_timing.h"

namespace {

constexpr int Rounds = 5;
const char* const ListSql =
    "SELECT Q.rfkh, Q.xfjh, Q.xfje, Q.rfye, Q.xfsj, Q.xffs, Q.xfzl, Q.sky FROM lssj Q "
    "WHERE Q.xfsj BETWEEN :dFrom AND :dTo ORDER BY :sOrderBy";
const char* const DirectSql =
    "SELECT Q.rfkh, Q.xfjh, Q.xfje, Q.rfye, Q.xfsj, Q.xffs, Q.xfzl, Q.sky FROM lssj Q "
    "WHERE Q.xfsj BETWEEN ? AND ? ORDER BY Q.xfsj";

long PeakKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  std::optional<DataLink> found;
  if (args.size() == 3 && args[1] == "--sqlite")
    found = ParseDataLink(QStringLiteral("Provider=SQLite;Data Source=") + args[2], QDir::currentPath());
  else if (args.size() == 3 && args[1] == "--udl")
    found = ReadDataLinkFile(args[2]);
  if (!found) {
    std::fprintf(stderr, "usage: tessaly-bench-listopen --sqlite FILE | --udl FILE\n");
    return 2;
  }
  const DataLink link = *found;
  DM_main().acn = OpenDatabase(link, kMainConnectionName);
  const QDateTime last = DateTimeFromSql(QueryScalar("SELECT MAX(xfsj) FROM lssj"));
  const QDateTime end(last.date(), QTime(23, 59, 59));
  struct Period {
    const char* name;
    QDateTime from;
  };
  const Period periods[] = {{"day", QDateTime(last.date(), QTime(0, 0))},
                            {"month", QDateTime(last.date().addMonths(-1).addDays(1), QTime(0, 0))},
                            {"year", QDateTime(last.date().addYears(-1).addDays(1), QTime(0, 0))}};
  std::printf("%s, lssj rows: %s\n", qPrintable(BackendName(link.backend)), qPrintable(QueryScalar("SELECT COUNT(*) FROM lssj")));
  for (const Period& period : periods) {
    const long before = PeakKb();
    TMacroQuery list;
    list.SetSQL(ListSql);
    list.SetParams({{"dFrom", period.from}, {"dTo", end}, {"sOrderBy", "Q.xfsj"}});
    const double listMs = BestMs(Rounds, [&] { list.Open(); });
    const int shown = list.rowCount();
    const long listPeak = PeakKb();

    QSqlDatabase direct = OpenDatabaseLike(DM_main().acn, "direct");
    const double directMs = BestMs(Rounds, [&] {
      QSqlQuery query = NewQuery(direct);
      query.setForwardOnly(true);
      RunSQL(query, DirectSql, true, {period.from, end});
      for (int row = 0; row < shown && query.next(); ++row)
        for (int c = 0; c < 8; ++c) query.value(c);
    });
    CloseDatabase(direct);
    const QString count = QueryScalar(QStringLiteral("SELECT COUNT(*) FROM (") + list.ExpandedSQL() + ") T", list.BoundValues());
    std::printf("%-5s %9s rows: list opens in %8.2f ms, the query directly %8.2f ms, ratio %.2f (goal <= 1.2); "
                "%d rows fetched; peak memory %ld kB (+%ld kB)\n",
                period.name, qPrintable(count), listMs, directMs, listMs / directMs, shown, listPeak, listPeak - before);
  }
  CloseDatabase(DM_main().acn);
  return 0;
}
