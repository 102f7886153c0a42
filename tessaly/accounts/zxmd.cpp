/*
 * Lists the cancelled accounts and recycles them, one at a time or all at once. FormShow fills the
 * item model from ryxx and keeps each row's ryid on its first cell under kIdRole. listed reads the
 * id, card number and name back from a grid row, and recycle deletes that account and its
 * dependent rows in one transaction. Both buttons remove a grid row only after recycle returns
 * true, so rows that could not be recycled stay visible.
 */
#include "accounts/zxmd.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

#include "core/cardstates.h"
#include "core/clock.h"
#include "core/query.h"
#include "core/records.h"
#include "core/transaction.h"
#include "ui/formhelpers.h"

// Holds the open instance; OpenCancelledCardList opens a new one only while this slot is empty.
FormSlot<tFRMzxmd> FRMzxmd;

namespace {

const QString kQuestion = QStringLiteral("警告！是否真的要回收此卡,回收后该帐户所有增减款和消费等记录将被清除?");
// Role under which the first cell of each row carries the account's ryid, read back by listed().
constexpr int kIdRole = Qt::UserRole + 1;

}  // namespace

tFRMzxmd::tFRMzxmd(QWidget* owner)
    : QDialog(owner),
      DBGrid1(new QTableView(this)),
      sb(new QStatusBar(this)),
      btnhs(NewButton(this, "btnhs", QStringLiteral(" 回 收 "))),
      btnall(NewButton(this, "btnall", QStringLiteral("全部回收"))),
      btnclose(NewButton(this, "btnclose", QStringLiteral("离 开"))),
      qryzxmd(new QStandardItemModel(this))
{
    setObjectName(QStringLiteral("FRMzxmd"));
    setWindowTitle(QStringLiteral("注销卡名单"));
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    qryzxmd->setObjectName(QStringLiteral("qryzxmd"));
    sb->setObjectName(QStringLiteral("sb"));
    sb->setSizeGripEnabled(false);
    auto* panel = new QLabel(sb);
    panel->setObjectName(QStringLiteral("sbPanel0"));
    panel->setFixedWidth(80);
    sb->addWidget(panel);
    qryzxmd->setHorizontalHeaderLabels({QStringLiteral("部门名称"), QStringLiteral("姓名"), QStringLiteral("卡号"),
                                        QStringLiteral("开户日期")});
    DBGrid1->setModel(qryzxmd);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->verticalHeader()->hide();
    DBGrid1->setColumnWidth(0, 176);
    DBGrid1->setColumnWidth(3, 179);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* button : {btnhs, btnall, btnclose}) buttons->addWidget(button);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(DBGrid1);
    layout->addLayout(buttons);
    layout->addWidget(sb);
    resize(680, 420);

    connect(btnhs, &QPushButton::clicked, this, [this] { ShowingDbErrors([this] { btnhsClick(); }); });
    connect(btnall, &QPushButton::clicked, this, [this] { ShowingDbErrors([this] { btnallClick(); }); });
    connect(btnclose, &QPushButton::clicked, this, Guarded(this, &QDialog::close));
    ReleaseOnClose(this, FRMzxmd, OnClose::Free);
    // The list is filled only here, at construction, and is not reloaded afterwards; a row
    // recycled meanwhile by another workstation stays until recycle rejects it.
    ShowingDbErrors([this] { FormShow(); });
}

void tFRMzxmd::FormShow()
{
    // Clears earlier rows so that a repeated FormShow does not append duplicates.
    qryzxmd->removeRows(0, qryzxmd->rowCount());
    QSqlQuery query = NewDMQuery();
    RunSQL(query, QStringLiteral("SELECT bmmc, ryxm, rfkh, khrq, ryid FROM ryxx WHERE rfzt = ? ORDER BY ryid"), true,
           {int(CardState::Cancelled)});
    while (query.next()) {
        QList<QStandardItem*> row;
        // The three text columns in header order; the fourth column is the opening date formatted
        // from khrq.
        for (const char* field : {"bmmc", "ryxm", "rfkh"}) row.append(new QStandardItem(TextValue(query, QString::fromLatin1(field))));
        row.append(new QStandardItem(DateTimeText(DateTimeFromSql(query.value(3)))));
        // The id goes on column 0 under kIdRole, so no visible column is needed to find the
        // account again.
        row.front()->setData(query.value(4).toLongLong(), kIdRole);
        qryzxmd->appendRow(row);
    }
    // With no rows both buttons are disabled and the count panel is left as it was; with 3 rows it
    // reads "共计3人".
    const int rows = qryzxmd->rowCount();
    btnhs->setEnabled(rows > 0);
    btnall->setEnabled(rows > 0);
    if (rows > 0) {
        sb->findChild<QLabel*>(QStringLiteral("sbPanel0"))->setText(QStringLiteral("共计%1人").arg(rows));
        // Gives btnhs a current row to act on without the operator clicking first.
        DBGrid1->selectRow(0);
    }
}

tFRMzxmd::Listed tFRMzxmd::listed(int row) const
{
    // Column 0's role gives ryid, column 2 the card number and column 1 the name, in the field
    // order of Listed.
    return {qryzxmd->item(row, 0)->data(kIdRole).toLongLong(), qryzxmd->item(row, 2)->text(), qryzxmd->item(row, 1)->text()};
}

// The account row, then its records, log lines and pending push rows, then the recycling's
// own log line, in one transaction. False after telling the operator why not.
bool tFRMzxmd::recycle(const Listed& account)
{
    try {
        // Commit is reached only after every delete and the log line succeed; the other paths
        // leave this scope without it.
        Transaction transaction;
        // Only the cancelled account as listed: one recycled meanwhile by another workstation
        // is gone, and its id or number may belong to a new account by now.
        const bool listed = ExecCommand(QStringLiteral("DELETE FROM ryxx WHERE ryid = ? AND rfzt = ? AND rfkh = ?"),
                                        {account.ryid, int(CardState::Cancelled), account.cardNo}) == 1;
        if (listed) {
            ExecCommand(QStringLiteral("DELETE FROM lssj WHERE ryid = ?"), {account.ryid});
            // Log lines are matched by the first six characters of nr compared with the whole card
            // number.
            ExecCommand(QStringLiteral("DELETE FROM log WHERE substr(nr, 1, 6) = ?"), {account.cardNo});
            ExecCommand(QStringLiteral("DELETE FROM gswcg WHERE ryid = ?"), {account.ryid});
            ExecCommand(QStringLiteral("DELETE FROM jgwcg WHERE ryid = ?"), {account.ryid});
            // Written after the log delete above: its text begins with the card number, so that
            // delete would otherwise match it as well.
            WriteLog(account.cardNo + QStringLiteral("(") + account.name + QStringLiteral("做已销卡回收)"),
                     QString::fromUtf8(kLogAccount));
            transaction.Commit();
            return true;
        }
    } catch (const DbError& error) {
        // The grid row stays, since the caller removes it only on true.
        ShowWarning(QStringLiteral("操作时发生错误,错误信息如下\n") + error.Message() + QStringLiteral("\n请咨询开发人员！"));
        return false;
    }
    // Told once the transaction has ended.
    ShowWarning(QStringLiteral("帐户已被其他工作站修改"));
    return false;
}

void tFRMzxmd::btnhsClick()
{
    const int row = DBGrid1->currentIndex().row();
    // row is negative when the grid has no current index.
    if (qryzxmd->rowCount() == 0 || row < 0) return;
    if (!AskYesNo(kQuestion)) return;
    if (!recycle(listed(row))) return;
    qryzxmd->removeRow(row);
    ShowInfo(QStringLiteral("回收完毕！"), QStringLiteral("信息"));
}

void tFRMzxmd::btnallClick()
{
    if (qryzxmd->rowCount() == 0 || !AskYesNo(kQuestion)) return;
    // row advances only on failure, because a removed row shifts the next one into the same index.
    // With A, B, C: A fails, so row becomes 1; B succeeds and is removed, C moves to row 1 and is
    // tried next. One confirmation covers all rows, and each failure shows its own warning.
    for (int row = 0; row < qryzxmd->rowCount();) {
        if (recycle(listed(row)))
            qryzxmd->removeRow(row);
        else
            ++row;
    }
}

void OpenCancelledCardList(QWidget* owner)
{
    // Opens nothing while an instance already exists.
    if (!FRMzxmd) OpenForm(FRMzxmd, owner, Showing::Modal);
}
