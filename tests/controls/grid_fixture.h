#pragma once
// A table of list rows for the grid and export tests, on both databases: `gridrows` with
// card numbers that start with zeros, names with quotes and Chinese, amounts and a group.
#include "core/macroquery.h"
#include "core/query.h"
#include "core/transaction.h"
#include "formtest.h"

#include <QHeaderView>
#include <QTableView>
#include <QTest>

class GridRowsTest : public DbFormTest {
 protected:
  void SetUp() override {
    DbFormTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ExecCommand("CREATE TABLE gridrows (id INTEGER, rfkh VARCHAR(10), name VARCHAR(20), amount NUMERIC(19,4), grp INTEGER)");
    Transaction transaction;
    PreparedStatement insert(db(), "INSERT INTO gridrows (id, rfkh, name, amount, grp) VALUES (?, ?, ?, ?, ?)");
    for (int id = 1; id <= rows; ++id)
      insert.Run({id, QStringLiteral("%1").arg(id * 7, 6, 10, QChar('0')), Name(id), Money::FromUnits(id * 2500), id % 2});
    transaction.Commit();
  }

  static QString Name(int id) {
    switch (id % 3) {
      case 0: return QStringLiteral("张'三%1").arg(id);
      case 1: return QStringLiteral("O'Brien %1").arg(id);
      default: return QStringLiteral("n%1").arg(id);
    }
  }

  // The list of one group, or of every row (group -1), sorted by the grid's list.
  static void Prepare(TMacroQuery& query, int group = -1, const QString& sort = "Q.id") {
    query.SetSQL("SELECT id, rfkh, name, amount FROM gridrows Q WHERE grp = :grp OR :grp2 = -1 ORDER BY :sOrderBy");
    query.SetParams({{"grp", group}, {"grp2", group}, {"sOrderBy", sort}});
    query.SetCaption("rfkh", "卡号");
    query.SetCaption("name", "姓名");
    query.SetCaption("amount", "金额");
  }

  int rows = 300;
};

// Shows the view offscreen at a size that fits a few columns.
inline void ShowGrid(QTableView& grid) {
  grid.resize(640, 360);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
}

// Clicks the title of `column` in `grid`'s header (or in the header given).
inline void ClickTitle(QHeaderView* header, int column, Qt::KeyboardModifiers modifiers = {}) {
  const QPoint middle(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, modifiers, middle);
}
