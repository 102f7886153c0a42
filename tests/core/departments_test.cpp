// The department tree and the personal code tables in the database: names unique across
// the three levels, renames and deletes that take the persons along, refusals that change
// nothing.

#include "core/codetables.h"
#include "core/departments.h"
#include "core/query.h"
#include "core/transaction.h"
#include "db_fixture.h"

namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }

}  // namespace

class Departments : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // A: groups G (sections T, U) and H; B: group K (section V).
    ASSERT_EQ(AddDepartment(kCompanyLevel, Q("公司"), Q("A")), DeptEdit::Done);
    ASSERT_EQ(AddDepartment(kCompanyLevel, Q("公司"), Q("B")), DeptEdit::Done);
    ASSERT_EQ(AddDepartment(kDepartmentLevel, Q("A"), Q("G")), DeptEdit::Done);
    ASSERT_EQ(AddDepartment(kDepartmentLevel, Q("A"), Q("H")), DeptEdit::Done);
    ASSERT_EQ(AddDepartment(kDepartmentLevel, Q("B"), Q("K")), DeptEdit::Done);
    ASSERT_EQ(AddDepartment(kGroupLevel, Q("G"), Q("T")), DeptEdit::Done);
    ASSERT_EQ(AddDepartment(kGroupLevel, Q("G"), Q("U")), DeptEdit::Done);
    ASSERT_EQ(AddDepartment(kGroupLevel, Q("K"), Q("V")), DeptEdit::Done);
  }

  // A person's bmmc holds a node name from any of the three levels. rfkh is the id zero-padded to
  // six digits, so 7 gives "000007".
  void AddPerson(int ryid, const QString& dept) {
    ExecCommand("INSERT INTO ryxx (ryid, rybh, ryxm, rfkh, bmmc) VALUES (?, ?, ?, ?, ?)",
                {ryid, QString("P%1").arg(ryid), QString("person %1").arg(ryid), QString("%1").arg(ryid, 6, 10, QChar('0')),
                 dept});
  }

  // "table:name" of every node, sorted.
  QStringList Nodes() {
    // Each entry is prefixed by its table and, for zhu and ban, its parent. A rename or a move
    // therefore shows up in the list. Sorting makes comparisons independent of row order, and
    // union all keeps duplicates visible.
    QStringList nodes;
    QSqlQuery query = NewDMQuery();
    RunSQL(query,
           "select 'bmxx:' || bmmc from bmxx union all select 'zhu:' || bmmc || '/' || zhumc from zhu "
           "union all select 'ban:' || zhumc || '/' || banmc from ban",
           true);
    while (query.next()) nodes << query.value(0).toString();
    nodes.sort();
    return nodes;
  }

  QString DeptOf(int ryid) { return QueryScalar("select bmmc from ryxx where ryid=?", {ryid}); }
  int LogRows(const QString& text) {
    // Only exact matches on nr are counted, so a test can check that one edit wrote exactly one
    // log line.
    return QueryScalar("select count(*) from log where nr=?", {text}).toInt();
  }
};

TEST_P(Departments, ANameIsUniqueAcrossTheThreeLevelsAndStoredTrimmed) {
  const QStringList before = Nodes();
  // A department named like a group, a group named like a section, a section named like a department.
  EXPECT_EQ(AddDepartment(kCompanyLevel, Q("公司"), Q("G")), DeptEdit::NameExists);
  EXPECT_EQ(AddDepartment(kDepartmentLevel, Q("B"), Q("T")), DeptEdit::NameExists);
  // The name is trimmed before the uniqueness check, so " A " collides with department A.
  EXPECT_EQ(AddDepartment(kGroupLevel, Q("K"), Q(" A ")), DeptEdit::NameExists);
  EXPECT_EQ(AddDepartment(kGroupLevel, Q("K"), Q("   ")), DeptEdit::Empty);
  EXPECT_EQ(AddDepartment(kSectionLevel, Q("T"), Q("X")), DeptEdit::TooDeep);
  // Each refusal must leave every table exactly as it was.
  EXPECT_EQ(Nodes(), before);

  // Surrounding spaces are dropped, but the inner space and the apostrophe are stored unchanged.
  EXPECT_EQ(AddDepartment(kCompanyLevel, Q("公司"), Q("  O'Neil 部  ")), DeptEdit::Done);
  EXPECT_TRUE(Nodes().contains(Q("bmxx:O'Neil 部")));
  // The log text uses the trimmed name.
  EXPECT_EQ(LogRows(Q("新增部门:O'Neil 部")), 1);
}

TEST_P(Departments, ARenameTakesChildrenAndPersonsAlong) {
  AddPerson(1, Q("G"));
  AddPerson(2, Q("A"));
  AddPerson(3, Q("T"));
  // The new name is trimmed to "G'2". Sections T and U follow their parent in ban, and person 1
  // moves with the group.
  EXPECT_EQ(RenameDepartment(kGroupLevel, Q("G"), Q(" G'2 ")), DeptEdit::Done);
  EXPECT_TRUE(Nodes().contains(Q("zhu:A/G'2")));
  EXPECT_TRUE(Nodes().contains(Q("ban:G'2/T")));
  EXPECT_TRUE(Nodes().contains(Q("ban:G'2/U")));
  EXPECT_EQ(DeptOf(1), Q("G'2"));
  // Person 3 belongs to section T, which keeps its own name, so only persons of the renamed node
  // change.
  EXPECT_EQ(DeptOf(3), Q("T"));
  EXPECT_EQ(LogRows(Q("修改部门G为G'2")), 1);

  // A department rename updates the parent column of its groups in zhu and the persons in A.
  // Person 1 stays in G'2.
  EXPECT_EQ(RenameDepartment(kDepartmentLevel, Q("A"), Q("A2")), DeptEdit::Done);
  EXPECT_TRUE(Nodes().contains(Q("bmxx:A2")));
  EXPECT_TRUE(Nodes().contains(Q("zhu:A2/G'2")));
  EXPECT_TRUE(Nodes().contains(Q("zhu:A2/H")));
  EXPECT_EQ(DeptOf(2), Q("A2"));

  EXPECT_EQ(RenameDepartment(kSectionLevel, Q("T"), Q("T2")), DeptEdit::Done);
  EXPECT_EQ(DeptOf(3), Q("T2"));
}

TEST_P(Departments, ARenameToAnExistingNameOrOfTheRootChangesNothing) {
  AddPerson(1, Q("A"));
  const QStringList before = Nodes();
  EXPECT_EQ(RenameDepartment(kDepartmentLevel, Q("A"), Q("B")), DeptEdit::NameExists);
  EXPECT_EQ(RenameDepartment(kDepartmentLevel, Q("A"), Q("V")), DeptEdit::NameExists);  // a section's name
  // The root can never be renamed, whatever the new name.
  EXPECT_EQ(RenameDepartment(kCompanyLevel, Q("公司"), Q("Z")), DeptEdit::IsRoot);
  EXPECT_EQ(Nodes(), before);
  EXPECT_EQ(DeptOf(1), Q("A"));
}

TEST_P(Departments, ADeleteRemovesTheSubtreeOnlyWhileNoPersonBelongsToIt) {
  AddPerson(1, Q("U"));  // a section under A's group G
  const QStringList before = Nodes();
  // Use is counted through the whole subtree: person 1 is in U, under G, under A.
  EXPECT_TRUE(DepartmentInUse(kDepartmentLevel, Q("A")));
  // Every ancestor of U is refused in the same way, not only U itself.
  EXPECT_EQ(DeleteDepartment(kDepartmentLevel, Q("A")), DeptEdit::InUse);
  EXPECT_EQ(DeleteDepartment(kGroupLevel, Q("G")), DeptEdit::InUse);
  EXPECT_EQ(DeleteDepartment(kSectionLevel, Q("U")), DeptEdit::InUse);
  EXPECT_EQ(DeleteDepartment(kCompanyLevel, Q("公司")), DeptEdit::IsRoot);
  EXPECT_EQ(Nodes(), before);

  // Section T is free: only it goes.
  EXPECT_EQ(DeleteDepartment(kSectionLevel, Q("T")), DeptEdit::Done);
  EXPECT_FALSE(Nodes().contains(Q("ban:G/T")));

  // Once the only person in A's subtree moves to B, A can go, and with it G, H and the remaining
  // section U.
  ExecCommand("update ryxx set bmmc=? where ryid=1", {Q("B")});
  EXPECT_EQ(DeleteDepartment(kDepartmentLevel, Q("A")), DeptEdit::Done);
  EXPECT_EQ(Nodes(), (QStringList{Q("ban:K/V"), Q("bmxx:B"), Q("zhu:B/K")}));
  EXPECT_EQ(LogRows(Q("删除部门A")), 1);
  // B is now refused because person 1 belongs to it.
  EXPECT_EQ(DeleteDepartment(kDepartmentLevel, Q("B")), DeptEdit::InUse);
}

TEST_P(Departments, AnEditHoldsTheDepartmentLockUntilItsTransactionEnds) {
  if (backend() != Backend::PostgreSQL) GTEST_SKIP() << "SQLite transactions hold the database's write lock";
  QSqlDatabase other = OpenDatabaseLike(db(), "other-workstation");
  // The attempt runs in its own transaction, so any transaction-level lock it gets ends with that
  // transaction. The query returns at once instead of waiting for the lock.
  auto otherGetsTheLock = [&other] {
    Transaction attempt(other);
    return QueryScalar(other, "SELECT pg_try_advisory_xact_lock(?, ?)", {kEditLockClass, int(EditLock::Departments)}) == "true";
  };
  {
    // LockEdits is called inside an open transaction and holds the lock only until that
    // transaction is closed at the end of this scope.
    Transaction transaction(db());
    LockEdits(EditLock::Departments);
    EXPECT_FALSE(otherGetsTheLock());
  }
  // With the first transaction gone, the other connection can take the same lock.
  EXPECT_TRUE(otherGetsTheLock());
  CloseDatabase(other);
}

TESSALY_DB_TEST_SUITE(Departments);

class CodeTables : public DbTest {};

TEST_P(CodeTables, NamesAreUniqueOnAddAndRenameAndTheNumberFollowsTheHighest) {
  const CodeTableInfo& posts = CodeTableFor("zhiwu");
  EXPECT_EQ(posts.caption, Q("职务设定"));
  EXPECT_EQ(CodeTableFor("mz").table, "mz");
  // A key with no table of its own falls back to jg.
  EXPECT_EQ(CodeTableFor("anything").table, "jg");

  EXPECT_EQ(NextCode(posts), 1);
  int code = 1;
  // code is passed by reference. The name is trimmed, so row 1 stores "经理" without spaces.
  EXPECT_EQ(AddCode(posts, code, Q(" 经理 ")), CodeEdit::Done);
  code = 2;
  EXPECT_EQ(AddCode(posts, code, Q("O'Hara")), CodeEdit::Done);
  code = 3;
  // This clashes with the trimmed name stored above. Uniqueness is checked after trimming.
  EXPECT_EQ(AddCode(posts, code, Q("经理")), CodeEdit::NameExists);
  EXPECT_EQ(AddCode(posts, code, Q("  ")), CodeEdit::Empty);
  // A number another workstation took meanwhile: the next free one.
  code = 2;
  EXPECT_EQ(AddCode(posts, code, Q("主任")), CodeEdit::Done);
  // Code 2 is already taken, so AddCode picks the next free number, 3, and writes it back into
  // code.
  EXPECT_EQ(code, 3);
  EXPECT_EQ(QueryScalar("select name from zhiwu where code=1"), Q("经理"));
  // QueryScalar yields text, so the count is compared as "1".
  EXPECT_EQ(QueryScalar("select count(*) from log where nr=?", {Q("新增职务O'Hara")}), "1");

  EXPECT_EQ(RenameCode(posts, 1, Q("经理"), Q("O'Hara")), CodeEdit::NameExists);
  // Keeping the same name is not a clash with the row itself.
  EXPECT_EQ(RenameCode(posts, 1, Q("经理"), Q("经理")), CodeEdit::Done);  // unchanged name

  // Deleting the highest frees its number again.
  EXPECT_EQ(DeleteCode(posts, 3, Q("主任")), CodeEdit::Done);
  // NextCode is the highest code plus one: with 1 and 2 left, that is 3.
  EXPECT_EQ(NextCode(posts), 3);
}

TEST_P(CodeTables, ARenameTakesThePersonsAlongAndAHeldNameIsNotDeleted) {
  const CodeTableInfo& places = CodeTableFor("jg");
  int code = 1;
  ASSERT_EQ(AddCode(places, code, Q("山东")), CodeEdit::Done);
  // ryxx.jg stores the name, not the code, so a rename must rewrite the persons' column too.
  ExecCommand("INSERT INTO ryxx (ryid, rybh, ryxm, rfkh, jg) VALUES (1, 'P1', 'x', '000001', ?)", {Q("山东")});
  EXPECT_EQ(RenameCode(places, 1, Q("山东"), Q("山东'省")), CodeEdit::Done);
  EXPECT_EQ(QueryScalar("select jg from ryxx where ryid=1"), Q("山东'省"));
  EXPECT_EQ(QueryScalar("select name from jg where code=1"), Q("山东'省"));
  EXPECT_EQ(QueryScalar("select count(*) from log where nr=?", {Q("修改籍贯山东为山东'省")}), "1");

  // Deletion is refused while any person holds the name, and the row stays.
  EXPECT_EQ(DeleteCode(places, 1, Q("山东'省")), CodeEdit::InUse);
  EXPECT_EQ(QueryScalar("select count(*) from jg"), "1");
  ExecCommand("update ryxx set jg=NULL");
  EXPECT_EQ(DeleteCode(places, 1, Q("山东'省")), CodeEdit::Done);
  EXPECT_EQ(QueryScalar("select count(*) from jg"), "0");
}

TESSALY_DB_TEST_SUITE(CodeTables);
