/*
 * Maintains one code table of code and name pairs. The table is chosen by FRMfuncpub().CodeTable
 * when the dialog is constructed and is held in info_ for the dialog's whole life. reload fills
 * the grid from that table each time the dialog is shown, and in Browse mode each new current row
 * is copied into the edits. 增加 and 修改 switch mode_ to Add or Modify, which locks the grid; 保存 then
 * hands the edit to AddCode or RenameCode, while 删除 goes to DeleteCode. setMode decides which
 * buttons show and what can be typed.
 */
#include "admin/zhiwu.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QTableView>
#include <QVBoxLayout>

#include "core/funcpub.h"
#include "core/query.h"
#include "ui/formhelpers.h"

FormSlot<tfrmzhiwu> frmzhiwu;

namespace {
enum Column { Code, Name };
}

tfrmzhiwu::tfrmzhiwu(QWidget* owner)
    : QDialog(owner)
    , info_(CodeTableFor(FRMfuncpub().CodeTable))
{
    setObjectName(QStringLiteral("frmzhiwu"));
    setWindowTitle(info_.caption);
    resize(420, 460);

    qry = new QSqlQueryModel(this);
    dg = NewReadOnlyGrid(this, "dg", qry);

    pnl = new QWidget(this);
    pnl->setObjectName(QStringLiteral("pnl"));
    edtcode = new QLineEdit(pnl);
    edtcode->setObjectName(QStringLiteral("edtcode"));
    edtcode->setMaxLength(3);
    edtname = new QLineEdit(pnl);
    edtname->setObjectName(QStringLiteral("edtname"));
    edtname->setMaxLength(20);
    auto* fields = new QGridLayout(pnl);
    fields->addWidget(new QLabel(QStringLiteral("编号"), pnl), 0, 0);
    fields->addWidget(edtcode, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("名称"), pnl), 1, 0);
    fields->addWidget(edtname, 1, 1);

    auto makeButton = [this](const char* name, const QString& caption) { return NewButton(this, name, caption); };
    btnadd = makeButton("btnadd", QStringLiteral("增加"));
    btnmodi = makeButton("btnmodi", QStringLiteral("修改"));
    btnsave = makeButton("btnsave", QStringLiteral("保存"));
    btncancel = makeButton("btncancel", QStringLiteral("取消"));
    btndel = makeButton("btndel", QStringLiteral("删除"));
    btnclose = makeButton("btnclose", QStringLiteral("退出"));
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {btnadd, btnmodi, btnsave, btncancel, btndel, btnclose})
        buttons->addWidget(b);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(dg, 1);
    layout->addWidget(pnl);
    layout->addLayout(buttons);

    EnterMovesFocus(this);
    connect(btnadd, &QPushButton::clicked, this, [this] { ShowingDbErrors([this] { btnaddClick(); }); });
    connect(btnmodi, &QPushButton::clicked, this, Guarded(this, &tfrmzhiwu::btnmodiClick));
    connect(btnsave, &QPushButton::clicked, this, [this] { ShowingDbErrors([this] { btnsaveClick(); }); });
    connect(btncancel, &QPushButton::clicked, this, Guarded(this, &tfrmzhiwu::btncancelClick));
    connect(btndel, &QPushButton::clicked, this, [this] { ShowingDbErrors([this] { btndelClick(); }); });
    connect(btnclose, &QPushButton::clicked, this, Guarded(this, &QDialog::close));
    ReleaseOnClose(this, frmzhiwu, OnClose::Free);
    setMode(Mode::Browse);
}

void tfrmzhiwu::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Every show reloads, so the grid shows the table as it is at that moment.
    ShowingDbErrors([this] { reload(); });
}

void tfrmzhiwu::reload()
{
    QSqlQuery query = NewDMQuery();
    // The table name comes from info_.table and is put into the SQL text, since a table name
    // cannot be a bound parameter.
    RunSQL(query, QStringLiteral("select code, name from %1 order by code").arg(info_.table), true);
    qry->setQuery(std::move(query));
    // All rows are fetched, so rowCount is the full count and the last row selected below is the
    // table's last, not the last of the first fetched batch.
    while (qry->canFetchMore())
        qry->fetchMore();
    qry->setHeaderData(Code, Qt::Horizontal, QStringLiteral("编号"));
    qry->setHeaderData(Name, Qt::Horizontal, QStringLiteral("名称"));
    // Every move to another row while browsing shows it in the edits.
    connect(dg->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &tfrmzhiwu::copyCurrentRow,
            Qt::UniqueConnection);
    // The last row in code order becomes current, which fills the edits through the connection
    // above.
    if (qry->rowCount() > 0)
        dg->selectRow(qry->rowCount() - 1);
    copyCurrentRow();
}

void tfrmzhiwu::copyCurrentRow()
{
    // Only Browse mode copies rows, so a row change cannot overwrite what is being typed.
    if (mode_ != Mode::Browse)
        return;
    const QModelIndex current = dg->currentIndex();
    if (!current.isValid()) {
        edtcode->clear();
        edtname->clear();
        return;
    }
    edtcode->setText(qry->index(current.row(), Code).data().toString().trimmed());
    edtname->setText(qry->index(current.row(), Name).data().toString().trimmed());
}

void tfrmzhiwu::setMode(Mode mode)
{
    mode_ = mode;
    const bool browsing = mode == Mode::Browse;
    btnadd->setVisible(browsing);
    btnmodi->setVisible(mode != Mode::Add);
    btndel->setVisible(browsing);
    btnsave->setVisible(!browsing);
    btncancel->setVisible(!browsing);
    btnmodi->setEnabled(browsing);
    dg->setEnabled(browsing);
    // SetReadOnly opens or closes the whole panel; the next line then closes edtcode again, so in
    // Add and Modify only the name is typed.
    SetReadOnly(pnl, browsing);
    edtcode->setReadOnly(true);  // the number is never typed
}

void tfrmzhiwu::btnaddClick()
{
    setMode(Mode::Add);
    edtname->clear();
    // The code is proposed by NextCode and shown, not typed; btnsaveClick reads it back from
    // edtcode.
    edtcode->setText(QString::number(NextCode(info_)));
    edtname->setFocus();
}

void tfrmzhiwu::btnmodiClick()
{
    const QModelIndex current = dg->currentIndex();
    if (!current.isValid())
        return;
    // The chosen row's code and trimmed name are kept, so RenameCode gets the row as it was even
    // after the name has been edited.
    modifiedCode_ = qry->index(current.row(), Code).data().toInt();
    modifiedName_ = qry->index(current.row(), Name).data().toString().trimmed();
    setMode(Mode::Modify);
    edtname->setFocus();
}

void tfrmzhiwu::btnsaveClick()
{
    // A true result from CheckRequired stops the save with the mode and edits unchanged.
    if (CheckRequired(edtname, QStringLiteral("名称")))
        return;
    CodeEdit outcome;
    if (mode_ == Mode::Add) {
        int code = edtcode->text().toInt();
        outcome = AddCode(info_, code, edtname->text());
    } else {
        outcome = RenameCode(info_, modifiedCode_, modifiedName_, edtname->text());
    }
    if (outcome == CodeEdit::NameExists) {
        ShowWarning(QStringLiteral("该名称已存在"));
        edtname->setFocus();
        return;
    }
    // Any outcome other than Done ends here, still in Add or Modify, without a message from this
    // form.
    if (outcome != CodeEdit::Done)
        return;
    // Taken before setMode, which overwrites mode_.
    const bool adding = mode_ == Mode::Add;
    setMode(Mode::Browse);
    reload();
    ShowInfo(QStringLiteral("保存完毕"), QStringLiteral("信息"));
    if (adding)
        btnaddClick();  // ready for the next entry
}

void tfrmzhiwu::btncancelClick()
{
    setMode(Mode::Browse);
    // The grid returns to its last row, and copyCurrentRow is called directly because selecting a
    // row that is already current emits no row change. The typed name is replaced by the stored
    // one.
    if (qry->rowCount() > 0)
        dg->selectRow(qry->rowCount() - 1);
    copyCurrentRow();
}

void tfrmzhiwu::btndelClick()
{
    const QModelIndex current = dg->currentIndex();
    if (qry->rowCount() == 0 || !current.isValid())
        return;
    if (!AskYesNo(QStringLiteral("警告！是否真的要删除此项目?")))
        return;
    const int code = qry->index(current.row(), Code).data().toInt();
    const QString name = qry->index(current.row(), Name).data().toString().trimmed();
    // Only InUse is reported; every other outcome reloads the grid.
    if (DeleteCode(info_, code, name) == CodeEdit::InUse) {
        ShowError(info_.inUseMessage, QStringLiteral("警告"));
        return;
    }
    reload();
}
