/*
 * Maintains the fz table of named terminal groups through a grid over a query model and three
 * edits below it. The form is always in one of three modes. In Browse the edits follow the grid's
 * current row. Add and Modify lock the grid and free the edits until Save or Cancel returns to
 * Browse. Saving and deleting go through the group functions and then call reload, which reads
 * every row again and moves to the last one.
 */
#include "admin/ckjfz.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSqlQueryModel>
#include <QTableView>
#include <QVBoxLayout>

#include "core/query.h"
#include "core/terminalgroups.h"
#include "ui/formhelpers.h"

FormSlot<tfrmckjfz> frmckjfz;

namespace {
// The values serve both as query column numbers and as indexes into the edit array in
// copyCurrentRow. The SELECT lists zm, jh and bz in this order, so the values must stay 0, 1 and
// 2.
enum Column { Name, Terminals, Remark };
const QString kFormatHint = QStringLiteral("(注意:请一定参照如下格式 001,002,003,005)");
}  // namespace

tfrmckjfz::tfrmckjfz(QWidget* owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("frmckjfz"));
    setWindowTitle(QStringLiteral("窗口机分组"));
    resize(560, 460);

    qry = new QSqlQueryModel(this);
    dg = NewReadOnlyGrid(this, "dg", qry);

    pnl = new QWidget(this);
    pnl->setObjectName(QStringLiteral("pnl"));
    edtzm = new QLineEdit(pnl);
    edtzm->setObjectName(QStringLiteral("edtzm"));
    edtzm->setMaxLength(20);
    edtjh = new QLineEdit(pnl);
    edtjh->setObjectName(QStringLiteral("edtjh"));
    // Only digits and commas can be typed here; whether they form a valid list is checked on save
    // by terminalsAreValid.
    edtjh->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9,]*")), edtjh));
    edtbz = new QLineEdit(pnl);
    edtbz->setObjectName(QStringLiteral("edtbz"));
    edtbz->setMaxLength(20);
    auto* fields = new QGridLayout(pnl);
    fields->addWidget(new QLabel(QStringLiteral("组名"), pnl), 0, 0);
    fields->addWidget(edtzm, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("机号"), pnl), 1, 0);
    fields->addWidget(edtjh, 1, 1);
    fields->addWidget(new QLabel(kFormatHint, pnl), 2, 1);
    fields->addWidget(new QLabel(QStringLiteral("备注"), pnl), 3, 0);
    fields->addWidget(edtbz, 3, 1);

    btnadd = NewButton(this, "btnadd", QStringLiteral("增加"));
    btnmodi = NewButton(this, "btnmodi", QStringLiteral("修改"));
    btnsave = NewButton(this, "btnsave", QStringLiteral("保存"));
    btncancel = NewButton(this, "btncancel", QStringLiteral("取消"));
    btndel = NewButton(this, "btndel", QStringLiteral("删除"));
    btnclose = NewButton(this, "btnclose", QStringLiteral("退出"));
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {btnadd, btnmodi, btnsave, btncancel, btndel, btnclose})
        buttons->addWidget(b);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(dg, 1);
    layout->addWidget(pnl);
    layout->addLayout(buttons);

    EnterMovesFocus(this);
    connect(btnadd, &QPushButton::clicked, this, Guarded(this, &tfrmckjfz::btnaddClick));
    connect(btnmodi, &QPushButton::clicked, this, Guarded(this, &tfrmckjfz::btnmodiClick));
    // Save and delete write to the database and run under ShowingDbErrors; the other buttons only
    // change the form.
    connect(btnsave, &QPushButton::clicked, this, [this] { ShowingDbErrors([this] { btnsaveClick(); }); });
    connect(btncancel, &QPushButton::clicked, this, Guarded(this, &tfrmckjfz::btncancelClick));
    connect(btndel, &QPushButton::clicked, this, [this] { ShowingDbErrors([this] { btndelClick(); }); });
    connect(btnclose, &QPushButton::clicked, this, Guarded(this, &QDialog::close));
    ReleaseOnClose(this, frmckjfz, OnClose::Free);
    setMode(Mode::Browse);
}

void tfrmckjfz::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    ShowingDbErrors([this] { reload(); });
}

void tfrmckjfz::reload()
{
    QSqlQuery query = NewDMQuery();
    RunSQL(query, QStringLiteral("SELECT zm, jh, bz FROM fz ORDER BY zm"), true);
    qry->setQuery(std::move(query));
    // All rows are fetched up front so that rowCount() counts every group and the last row can be
    // selected below.
    while (qry->canFetchMore())
        qry->fetchMore();
    qry->setHeaderData(Name, Qt::Horizontal, QStringLiteral("组名"));
    qry->setHeaderData(Terminals, Qt::Horizontal, QStringLiteral("机号"));
    qry->setHeaderData(Remark, Qt::Horizontal, QStringLiteral("备注"));
    // Every move to another row while browsing shows it in the edits.
    connect(dg->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &tfrmckjfz::copyCurrentRow,
            Qt::UniqueConnection);
    // With no rows the selection stays empty, and copyCurrentRow clears the edits.
    if (qry->rowCount() > 0)
        dg->selectRow(qry->rowCount() - 1);
    copyCurrentRow();
}

void tfrmckjfz::copyCurrentRow()
{
    // Outside Browse the edits hold the operator's typing, so a row change, for example from
    // reload, must not overwrite them.
    if (mode_ != Mode::Browse)
        return;
    const QModelIndex current = dg->currentIndex();
    QLineEdit* edits[] = {edtzm, edtjh, edtbz};
    // Each value is trimmed; an invalid current index, as with an empty table, blanks all three
    // edits.
    for (int column : {Name, Terminals, Remark})
        edits[column]->setText(current.isValid() ? qry->index(current.row(), column).data().toString().trimmed()
                                                 : QString());
}

void tfrmckjfz::setMode(Mode mode)
{
    mode_ = mode;
    const bool browsing = mode == Mode::Browse;
    btnadd->setVisible(browsing);
    // Modify keeps the modify button shown but disabled; Add hides it along with add and delete.
    btnmodi->setVisible(mode != Mode::Add);
    btnmodi->setEnabled(browsing);
    btndel->setVisible(browsing);
    btnsave->setVisible(!browsing);
    btncancel->setVisible(!browsing);
    dg->setEnabled(browsing);
    SetReadOnly(pnl, browsing);
    // This runs after SetReadOnly so that it overrides the panel for the name. The name stays
    // fixed in Modify, where it identifies the group to change, and can be typed only in Add.
    edtzm->setReadOnly(mode != Mode::Add);
}

bool tfrmckjfz::terminalsAreValid()
{
    // A true result from CheckRequired means the field failed, and it stops the check.
    if (CheckRequired(edtjh, QStringLiteral("机号")))
        return false;
    if (!IsValidTerminalGroupText(edtjh->text().trimmed())) {
        ShowWarning(QStringLiteral("机号格式不正确，请参照如下格式 001,002,003,005"));
        edtjh->setFocus();
        return false;
    }
    return true;
}

void tfrmckjfz::btnaddClick()
{
    setMode(Mode::Add);
    for (QLineEdit* edit : {edtzm, edtjh, edtbz})
        edit->clear();
    edtzm->setFocus();
}

void tfrmckjfz::btnmodiClick()
{
    if (!dg->currentIndex().isValid())
        return;
    setMode(Mode::Modify);
    edtjh->setFocus();
}

void tfrmckjfz::btnsaveClick()
{
    // Both checks run first; a failure leaves the form in its current mode with the typed values.
    if (CheckRequired(edtzm, QStringLiteral("组名")) || !terminalsAreValid())
        return;
    const QString name = edtzm->text().trimmed();
    const QString terminals = edtjh->text().trimmed();
    const QString remark = edtbz->text().trimmed();
    const bool adding = mode_ == Mode::Add;
    if (adding) {
        // A duplicate name keeps Add mode and the typed values, so the operator can change the
        // name and save again.
        if (AddTerminalGroup(name, terminals, remark) == GroupEdit::NameExists) {
            ShowWarning(QStringLiteral("该组名已存在"));
            edtzm->setFocus();
            return;
        }
    } else {
        ModifyTerminalGroup(name, terminals, remark);
    }
    // Browse is set before reload so that copyCurrentRow, which reload ends with, fills the edits
    // from the reloaded grid.
    setMode(Mode::Browse);
    reload();
    ShowInfo(QStringLiteral("保存完毕"), QStringLiteral("信息"));
    // Adding continues in Add mode with cleared edits; modifying returns to Browse on the last
    // row.
    if (adding)
        btnaddClick();  // ready for the next group
    else
        btncancelClick();
}

void tfrmckjfz::btncancelClick()
{
    setMode(Mode::Browse);
    if (qry->rowCount() > 0)
        dg->selectRow(qry->rowCount() - 1);
    copyCurrentRow();
}

void tfrmckjfz::btndelClick()
{
    if (!AskYesNo(QStringLiteral("警告！是否真的要删除此项目?")))
        return;
    const QModelIndex current = dg->currentIndex();
    if (qry->rowCount() == 0 || !current.isValid()) {
        ShowWarning(QStringLiteral("无组可供删除！"));
        return;
    }
    // The group is identified by the trimmed name in the current row; the reload afterwards
    // selects the last row.
    DeleteTerminalGroup(qry->index(current.row(), Name).data().toString().trimmed());
    reload();
}
