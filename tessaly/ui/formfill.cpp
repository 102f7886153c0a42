/*
 * Fills combo boxes, list boxes, string lists and the department tree from database queries, each
 * through firstColumn, which runs a statement on a new query and collects the first column of
 * every row as text. Every filler clears its target first, so calling it again replaces the
 * choices instead of adding to them. A database error from RunSQL passes out with the target
 * already cleared.
 */
#include "ui/formfill.h"

#include <QComboBox>
#include <QListWidget>
#include <QTreeWidget>


namespace {

const QString kAll = QStringLiteral("<全部>");

QStringList firstColumn(const QString& sql, const SqlValues& values = {})
{
    QSqlQuery query = NewDMQuery();
    RunSQL(query, sql, true, values);
    QStringList texts;
    while (query.next()) texts << query.value(0).toString();
    return texts;
}

QStringList trimmed(QStringList texts)
{
    for (QString& text : texts) text = text.trimmed();
    return texts;
}

}  // namespace

void FillCombo(QComboBox* box, const QString& sql, bool all, const SqlValues& values)
{
    box->clear();
    box->addItems(firstColumn(sql, values));
    if (all) {
        box->addItem(kAll);
        // The appended "<全部>" is always the last item, so count() - 1 selects it.
        box->setCurrentIndex(box->count() - 1);
    }
}

void FillCombo(QListWidget* box, const QString& sql, bool all, const SqlValues& values)
{
    box->clear();
    box->addItems(firstColumn(sql, values));
    if (all) {
        box->addItem(kAll);
        box->setCurrentRow(box->count() - 1);
    }
}

void FillDepartments(QStringList& list, bool all)
{
    list.clear();
    // The "all" entry goes first here, unlike FillCombo, where it goes last.
    if (all) list << QStringLiteral("<所有部门信息>");
    list << firstColumn(QStringLiteral("SELECT bmmc FROM bmxx"));
}

void FillDepositKinds(QStringList& list, bool fromDatabase)
{
    list.clear();
    if (fromDatabase) {
        list << firstColumn(QStringLiteral("SELECT name FROM zjlb ORDER BY code"));
        return;
    }
    // The five fixed kinds are used only when the database is not asked.
    list << QStringLiteral("现金交费") << QStringLiteral("单位补贴") << QStringLiteral("因错退还")
         << QStringLiteral("补贴扣除") << QStringLiteral("现金提取");
}

void FillOperatorNames(QComboBox* box)
{
    box->clear();
    // The empty item is added first, so it is the one selected after the fill, meaning every
    // operator.
    box->addItem(QString());
    box->addItems(trimmed(firstColumn(QStringLiteral("select username from qx order by userno"))));
}

void FillTerminals(QListWidget* box, bool all)
{
    box->clear();
    // The excluded device kind is passed as a bound value, not written into the statement.
    box->addItems(all ? firstColumn(QStringLiteral("select jh from jhsz order by jh"))
                      : firstColumn(QStringLiteral("select jh from jhsz where lx<>? order by jh"),
                                    {QStringLiteral("设备充值")}));
}

void LoadDeptTree(QTreeWidget* tree, const QString& companyName)
{
    tree->clear();
    auto* root = new QTreeWidgetItem(tree, {companyName.trimmed()});
    // Department names are trimmed before being used as the lookup for groups, while groups and
    // teams are used as stored. One query runs per department and one per group: 3 departments
    // with 2 groups each cost 1 + 3 + 6 = 10 queries.
    for (const QString& dept : trimmed(firstColumn(QStringLiteral("select bmmc from bmxx")))) {
        auto* deptItem = new QTreeWidgetItem(root, {dept});
        for (const QString& group : firstColumn(QStringLiteral("select zhumc from zhu where bmmc=?"), {dept})) {
            auto* groupItem = new QTreeWidgetItem(deptItem, {group});
            for (const QString& team : firstColumn(QStringLiteral("select banmc from ban where zhumc=?"), {group}))
                new QTreeWidgetItem(groupItem, {team});
        }
    }
    // Only the root is expanded, so departments appear collapsed.
    tree->expandItem(root);
}
