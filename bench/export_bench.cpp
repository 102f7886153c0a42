// Excel export: a list grid of 100 000 rows (6 columns) written by ExportGridsToExcel, which
// reads the rows from the database once more, next to writing the same cells, already in
// memory, with libxlsxwriter alone. SQLite, and PostgreSQL when TESSALY_TEST_PG is set.
//
//   tessaly-bench-export [rows]
#include "bench_database.h"
#include "controls/excelexport.h"
#include "controls/mygrid.h"
#include "core/database.h"
#include "core/macroquery.h"
#include "core/query.h"
#include "core/transaction.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <xlsxwriter.h>
#include "bench_timing.h"

namespace {

// Each figure below is the best of these three timed runs, so one slow run caused by caching or
// machine load does not count.
constexpr int Rounds = 3;
constexpr int Columns = 6;

// Builds the text of one cell from its row and column alone, so the table and the in-memory cells
// hold the same values. Columns 0 and 1 repeat every 5000 rows: for row 5001, column 0 gives 1 + 1
// = 2, padded to six digits as "000002".
QString Cell(int row, int column) {
  switch (column) {
    case 0: return QStringLiteral("%1").arg(1 + row % 5000, 6, 10, QLatin1Char('0'));
    case 1: return QStringLiteral("职工%1").arg(row % 5000);
    case 2: return QStringLiteral("2024-06-%1 12:%2:%3").arg(1 + row % 28, 2, 10, QLatin1Char('0')).arg(row / 60 % 60, 2, 10, QLatin1Char('0')).arg(row % 60, 2, 10, QLatin1Char('0'));
    case 3: return QString::number(1 + row % 250);
    case 4: return QStringLiteral("正常消费");
    default: return QString::number(1 + row % 16);
  }
}

// Inserts every row inside one transaction. Columns 3 and 5 go in as integers to match their
// numeric columns, and the id column records the insertion order.
void Fill(const QSqlDatabase& db, int rows) {
  ExecCommand(db, "CREATE TABLE exportrows (id INTEGER, rfkh VARCHAR(10), ryxm VARCHAR(20), sj VARCHAR(19), "
                  "xfje NUMERIC(19,4), xffs VARCHAR(20), jh INTEGER)");
  Transaction transaction(db);
  PreparedStatement insert(db, "INSERT INTO exportrows VALUES (?, ?, ?, ?, ?, ?, ?)");
  for (int r = 0; r < rows; ++r)
    insert.Run({r, Cell(r, 0), Cell(r, 1), Cell(r, 2), Cell(r, 3).toInt(), Cell(r, 4), Cell(r, 5).toInt()});
  transaction.Commit();
}

// BestMs gives milliseconds; dividing by 1e3 turns them into the seconds that are printed.
double Seconds(const std::function<void()>& work) { return BestMs(Rounds, work) / 1e3; }

// In constant-memory mode libxlsxwriter writes each row as soon as it is complete, so rows must
// come in ascending order, as this loop gives them. The cells are already UTF-8, so only the
// writing itself is timed.
void WriteAlone(const QList<QList<QByteArray>>& cells, const QString& path) {
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  lxw_workbook* book = workbook_new_opt(QFile::encodeName(path).constData(), &options);
  lxw_worksheet* sheet = workbook_add_worksheet(book, "Sheet1");
  for (int r = 0; r < cells.size(); ++r)
    for (int c = 0; c < Columns; ++c) worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), cells[r][c].constData(), nullptr);
  workbook_close(book);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // A non-numeric argument makes atoi return 0, which gives zero rows.
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;

  // The cells are built once, outside every timed part, and shared by each database.
  QList<QList<QByteArray>> cells;
  for (int r = 0; r < rows; ++r) {
    QList<QByteArray> row;
    for (int c = 0; c < Columns; ++c) row.append(Cell(r, c).toUtf8());
    cells.append(row);
  }

  for (const auto& database : BenchDatabase::Available("export")) {
    DM_main().acn = OpenDatabase(database->link(), kMainConnectionName);
    Fill(DM_main().acn, rows);
    const QString path = database->folder() + "/list.xlsx";

    TMacroQuery query;
    // The :sOrderBy macro is replaced by the text Q.id, so rows come back in insertion order.
    query.SetSQL("SELECT rfkh, ryxm, sj, xfje, xffs, jh FROM exportrows Q ORDER BY :sOrderBy");
    query.SetParamValue("sOrderBy", "Q.id");
    query.Open();
    TMyGrid grid;
    grid.setObjectName("rzdbgrd1");
    grid.setModel(&query);

    const double exported = Seconds([&] { ExportGridsToExcel({&grid}, path); });
    // Timing a read with no formatting isolates the database's own share of the export.
    const double reading = Seconds([&] { query.ForEachRecord([](const QSqlRecord&) { return true; }); });
    qsizetype formattedBytes = 0;  // used, so that the formatting is not left out
    const double formatting = Seconds([&] {
      query.ForEachRecord([&](const QSqlRecord& record) {
        for (int c = 0; c < Columns; ++c) formattedBytes += query.FormatValue(c, record.value(c)).toUtf8().size();
        return true;
      });
    });
    if (formattedBytes == 0) std::printf("%-10s formatted nothing\n", database->name());
    std::printf("%-10s reading the rows alone %.3f s, reading and formatting them %.3f s\n", database->name(), reading, formatting);
    const double alone = Seconds([&] { WriteAlone(cells, database->folder() + "/alone.xlsx"); });
    std::printf("%-10s %d rows x %d columns: ExportGridsToExcel %.3f s, libxlsxwriter alone %.3f s, ratio %.2f (goal <= 1.5)\n",
                database->name(), rows, Columns, exported, alone, exported / alone);
    // The grid lets go of the query before the query closes, and the connection closes last.
    grid.setModel(nullptr);
    query.Close();
    CloseDatabase(DM_main().acn);
  }
  return 0;
}
