#include "controls/excelexport.h"

#include "controls/mygrid.h"
#include "controls/pb.h"
#include "core/appdir.h"
#include "grid_fixture.h"
#include "ui/formhelpers.h"
#include "xlsx_reader.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSortFilterProxyModel>
#include <QSqlQueryModel>
#include <QStandardItemModel>

namespace {

QStringList FilesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

class ExportTest : public GridRowsTest {
 protected:
  QString Target(const QString& name) const { return home() + name; }
};

TEST_P(ExportTest, AGridIsWrittenWithEveryRowAsItsColumnsStandOnScreen) {
  TMacroQuery query;
  Prepare(query);
  query.Open();
  ASSERT_LT(query.rowCount(), rows);  // not everything fetched yet
  TMyGrid grid;
  grid.setObjectName("rzdbgrd1");
  grid.setModel(&query);
  grid.setColumnHidden(0, true);                 // id is not shown
  grid.horizontalHeader()->moveSection(3, 1);    // amount before the card number

  prompts.expect(PromptKind::Information, "导出成功！", "提示");
  ASSERT_TRUE(ExportGridsToExcel({&grid}, Target("list.xlsx")));

  const QList<XlsxSheet> sheets = ReadXlsx(Target("list.xlsx"));
  ASSERT_EQ(sheets.size(), 1);
  const XlsxSheet& sheet = sheets[0];
  EXPECT_EQ(sheet.name, "rzdbgrd1");
  ASSERT_EQ(sheet.rows.size(), rows + 1);
  EXPECT_EQ(sheet.RowTexts(0), QStringList({"金额", "卡号", "姓名"}));
  for (int id = 1; id <= rows; ++id) {
    const QStringList expected = {Money::FromUnits(id * 2500).ToText(), QStringLiteral("%1").arg(id * 7, 6, 10, QChar('0')),
                                  Name(id)};
    ASSERT_EQ(sheet.RowTexts(id), expected) << id;
  }
  EXPECT_EQ(sheet.rows[1][1].text, "000007");  // card numbers stay text
  EXPECT_TRUE(sheet.rows[1][1].isText);
  EXPECT_TRUE(sheet.rows[1][0].isText);
  EXPECT_EQ(FilesIn(home()).filter("list"), QStringList({"list.xlsx"}));  // nothing left beside it
}

TEST_P(ExportTest, ListGridsOverOtherModelsAreWrittenAsSortedOnScreen) {
  QSqlQueryModel source;
  QSqlQuery select = NewQuery(db());
  ASSERT_TRUE(select.exec("SELECT id, rfkh, name FROM gridrows WHERE id <= 3 ORDER BY id"));
  source.setQuery(std::move(select));
  QSortFilterProxyModel sorted;
  sorted.setSourceModel(&source);
  QTableView grid;
  grid.setObjectName("dbgrid1");
  grid.setModel(&sorted);
  SortByTitle(&grid, 0);
  SortByTitle(&grid, 0);  // descending, titled "▼id"

  prompts.expect(PromptKind::Information, "导出成功！");
  ASSERT_TRUE(ExportGridsToExcel({&grid}, Target("sorted.xlsx")));
  const XlsxSheet sheet = ReadXlsx(Target("sorted.xlsx")).value(0);
  EXPECT_EQ(sheet.RowTexts(0), QStringList({"id", "rfkh", "name"}));
  EXPECT_EQ(sheet.RowTexts(1), QStringList({"3", "000021", Name(3)}));
  EXPECT_EQ(sheet.RowTexts(3), QStringList({"1", "000007", Name(1)}));

  // One record gives titles and one row.
  QStandardItemModel one(1, 2);
  one.setHorizontalHeaderLabels({"卡号", "姓名"});
  one.setItem(0, 0, new QStandardItem("000123"));
  one.setItem(0, 1, new QStandardItem("张'三"));
  grid.setModel(&one);
  prompts.expect(PromptKind::Information, "导出成功！");
  ASSERT_TRUE(ExportGridsToExcel({&grid}, Target("one.xlsx")));
  const XlsxSheet single = ReadXlsx(Target("one.xlsx")).value(0);
  ASSERT_EQ(single.rows.size(), 2);
  EXPECT_EQ(single.RowTexts(1), QStringList({"000123", "张'三"}));
}

TEST_P(ExportTest, NothingIsWrittenOrShownWhenNoFileIsChosen) {
  TMacroQuery query;
  Prepare(query);
  query.Open();
  TMyGrid grid;
  grid.setModel(&query);

  EXPECT_FALSE(ExportGridsToExcel({&grid}, ""));
  prompts.chooseFile("");
  EXPECT_FALSE(ExportGridToChosenFile(&grid));
  EXPECT_TRUE(prompts.shown().size() == 1);  // the file chooser only
  EXPECT_TRUE(FilesIn(home()).filter(".xlsx").isEmpty());

  // A name typed without a suffix becomes a workbook's name.
  prompts.chooseFile(Target("明细")).expect(PromptKind::Information, "导出成功！");
  EXPECT_TRUE(ExportGridToChosenFile(&grid));
  EXPECT_TRUE(QFile::exists(Target("明细.xlsx")));
}

TEST_P(ExportTest, AFailedWriteIsShownAndLeavesTheChosenFileAsItWas) {
  TMacroQuery query;
  Prepare(query);
  query.Open();
  TMyGrid grid;
  grid.setModel(&query);

  // A folder that does not exist.
  prompts.expect(PromptKind::Error, "");
  EXPECT_FALSE(ExportGridsToExcel({&grid}, Target("missing/list.xlsx")));
  // The reason in the operator's language.
  EXPECT_EQ(prompts.shown().last().text, "导出失败！\n" + Target("missing/list.xlsx") + "\n无法在该文件夹中创建文件");

  // The rows cannot be read any more: an earlier workbook under the name stays whole.
  QFile earlier(Target("list.xlsx"));
  ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
  earlier.write("earlier");
  earlier.close();
  // The grid holds all its rows; its cursor has ended (an unfinished one keeps the table in
  // use on PostgreSQL, and the drop would wait for it).
  query.FetchAll();
  ExecCommand("DROP TABLE gridrows");
  prompts.expect(PromptKind::Error, "");
  EXPECT_FALSE(ExportGridsToExcel({&grid}, Target("list.xlsx")));
  EXPECT_TRUE(prompts.shown().last().text.startsWith("导出失败！\n" + Target("list.xlsx") + "\n"));
  ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
  EXPECT_EQ(earlier.readAll(), "earlier");
  EXPECT_EQ(FilesIn(home()).filter("list"), QStringList({"list.xlsx"}));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_P(ExportTest, AQueryIsWrittenToTheXlsFolderWithTheProgressWindow) {
  TMacroQuery query;
  Prepare(query, 1, "Q.id DESC");
  query.Open();
  ASSERT_FALSE(QDir(home() + "xls").exists());

  const QString path = QDir::toNativeSeparators(home() + "xls/换卡情况表.xlsx");
  prompts.expect(PromptKind::Information, "数据成功导出" + path, "信息");
  ASSERT_TRUE(ExportQueryToExcel(query, "换卡情况表", query.FieldCount() - 1));
  EXPECT_EQ(frmpb, nullptr);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  const XlsxSheet sheet = ReadXlsx(home() + "xls/换卡情况表.xlsx").value(0);
  ASSERT_EQ(sheet.rows.size(), rows / 2 + 1);
  EXPECT_EQ(sheet.RowTexts(0), QStringList({"id", "卡号", "姓名"}));  // every field but the last
  EXPECT_EQ(sheet.RowTexts(1), QStringList({"299", "002093", Name(299)}));
  for (const QList<XlsxCell>& row : sheet.rows)
    for (const XlsxCell& cell : row) ASSERT_EQ(cell.fontSize, 10);
  ASSERT_EQ(sheet.columnWidths.size(), 3);
  EXPECT_GT(sheet.columnWidths[2], sheet.columnWidths[0]);  // fitted to the names

  // A query that cannot be read shows the failure and closes the window.
  TMacroQuery broken;
  broken.SetSQL("SELECT nosuchcolumn FROM gridrows Q");
  prompts.expect(PromptKind::Error, "");
  EXPECT_FALSE(ExportQueryToExcel(broken, "坏", 1));
  EXPECT_TRUE(prompts.shown().last().text.startsWith("导出失败！\n" + home() + "xls/坏.xlsx\n"));
  EXPECT_EQ(frmpb, nullptr);
  EXPECT_FALSE(QFile::exists(home() + "xls/坏.xlsx"));
}

TESSALY_DB_TEST_SUITE(ExportTest);
