/*
 * Lets the operator change the start and end times of the meal periods stored in ycsd. A read-only
 * grid over qry lists the rows, and while browsing copyCurrentRow copies each new current row into
 * the three edits. 修改 switches to editing, which freezes the grid and opens the two time edits. 保存
 * checks the times with CheckMealPeriod, writes them with SaveMealPeriod and returns to browsing
 * on the reloaded rows. editing_ is the state these steps share: copyCurrentRow does nothing while
 * it is set.
 */
#include "admin/ycsd.h"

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

#include "core/funcpub.h"
#include "core/mealperiods.h"
#include "core/query.h"
#include "ui/formhelpers.h"

FormSlot<tfrmycsd> frmycsd;

namespace {
// Positions of the columns in reload's SELECT: sdid, sdmc, kssj, jssj.
enum Column { Id, Name, Start, End };

QLineEdit* NewTimeEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMaxLength(8);
    // Only digits and colons can be typed, eight at most; whether they form a valid time is left
    // to CheckMealPeriod at save.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9:]*")), edit));
    return edit;
}
}  // namespace

tfrmycsd::tfrmycsd(QWidget* owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("frmycsd"));
    setWindowTitle(QStringLiteral("用餐时段设定"));
    resize(460, 330);

    qry = new QSqlQueryModel(this);
    dbgrd1 = NewReadOnlyGrid(this, "dbgrd1", qry);

    Edtsdmc = new QLineEdit(this);
    Edtsdmc->setObjectName(QStringLiteral("Edtsdmc"));
    Edtsdmc->setMaxLength(10);
    // The period name is never editable here; setEditing opens only the two time edits.
    Edtsdmc->setReadOnly(true);
    edtkssj = NewTimeEdit(this, "edtkssj");
    edtjssj = NewTimeEdit(this, "edtjssj");
    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(QStringLiteral("时段名称"), this), 0, 0);
    fields->addWidget(Edtsdmc, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("开始时间"), this), 1, 0);
    fields->addWidget(edtkssj, 1, 1);
    fields->addWidget(new QLabel(QStringLiteral("结束时间"), this), 2, 0);
    fields->addWidget(edtjssj, 2, 1);

    btnmodi = NewButton(this, "btnmodi", QStringLiteral("修改"));
    btnsave = NewButton(this, "btnsave", QStringLiteral("保存"));
    btnclose = NewButton(this, "btnclose", QStringLiteral("退出"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* b : {btnmodi, btnsave, btnclose})
        buttons->addWidget(b);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(dbgrd1, 1);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    EnterMovesFocus(this);
    connect(btnmodi, &QPushButton::clicked, this, Guarded(this, &tfrmycsd::btnmodiClick));
    connect(btnsave, &QPushButton::clicked, this, [this] { ShowingDbErrors([this] { btnsaveClick(); }); });
    connect(btnclose, &QPushButton::clicked, this, Guarded(this, &QDialog::close));
    // The program's periods follow what was saved.
    connect(this, &QDialog::finished, this, [] { FRMfuncpub().LoadSettings(); });
    ReleaseOnClose(this, frmycsd, OnClose::Free);
    setEditing(false);
    ShowingDbErrors([this] { reload(); });
}

void tfrmycsd::reload()
{
    QSqlQuery query = NewDMQuery();
    // No more rows than FRMfuncpub().PeriodCount are listed, in sdid order.
    RunSQL(query, QStringLiteral("SELECT sdid, sdmc, kssj, jssj FROM ycsd ORDER BY sdid LIMIT ?"), true,
           {FRMfuncpub().PeriodCount});
    qry->setQuery(std::move(query));
    qry->setHeaderData(Id, Qt::Horizontal, QStringLiteral("编号"));
    qry->setHeaderData(Name, Qt::Horizontal, QStringLiteral("时段名称"));
    qry->setHeaderData(Start, Qt::Horizontal, QStringLiteral("开始时间"));
    qry->setHeaderData(End, Qt::Horizontal, QStringLiteral("结束时间"));
    // Every move to another row while browsing shows it in the edits.
    connect(dbgrd1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &tfrmycsd::copyCurrentRow,
            Qt::UniqueConnection);
    // Selecting row 0 moves the current row and so fills the edits through the connection above.
    if (qry->rowCount() > 0)
        dbgrd1->selectRow(0);
    // Also called directly: with no rows, or when row 0 was already current, no row change is
    // signalled, and this call clears or refreshes the edits.
    copyCurrentRow();
}

void tfrmycsd::copyCurrentRow()
{
    if (editing_)
        return;
    const QModelIndex current = dbgrd1->currentIndex();
    QLineEdit* edits[] = {Edtsdmc, edtkssj, edtjssj};
    // Name, Start and End are 1, 2 and 3, so column - Name picks edits 0, 1 and 2; for example
    // Start (2) goes to edits[1], edtkssj.
    for (int column : {Name, Start, End})
        edits[column - Name]->setText(
            current.isValid() ? qry->index(current.row(), column).data().toString().trimmed() : QString());
}

void tfrmycsd::setEditing(bool editing)
{
    editing_ = editing;
    edtkssj->setReadOnly(!editing);
    edtjssj->setReadOnly(!editing);
    btnmodi->setEnabled(!editing);
    btnsave->setEnabled(editing);
    // The grid is disabled while editing, so the current row cannot move away from the row being
    // changed.
    dbgrd1->setEnabled(!editing);
}

void tfrmycsd::btnmodiClick()
{
    if (!dbgrd1->currentIndex().isValid())
        return;
    copyCurrentRow();
    setEditing(true);
    edtkssj->setFocus();
}

void tfrmycsd::btnsaveClick()
{
    // Each failed check focuses the edit at fault and leaves editing on, so the operator can
    // correct the time and save again.
    switch (CheckMealPeriod(Edtsdmc->text(), edtkssj->text(), edtjssj->text())) {
    case PeriodCheck::BadStart:
        ShowWarning(QStringLiteral("错误的时间格式！"));
        edtkssj->setFocus();
        return;
    case PeriodCheck::BadEnd:
        ShowWarning(QStringLiteral("错误的时间格式！"));
        edtjssj->setFocus();
        return;
    case PeriodCheck::EndBeforeStart:
        ShowWarning(QStringLiteral("结束时间不能小于开始时间！"));
        edtjssj->setFocus();
        return;
    case PeriodCheck::Valid:
        break;
    }
    // The row is taken before reload, which selects row 0, so the same row can be selected again
    // afterwards.
    const int row = dbgrd1->currentIndex().row();
    SaveMealPeriod(Edtsdmc->text(), edtkssj->text(), edtjssj->text());
    // Editing ends before reload because copyCurrentRow ignores rows while editing_ is set;
    // otherwise the edits would keep the typed text.
    setEditing(false);
    reload();
    dbgrd1->selectRow(row);
    ShowInfo(QStringLiteral("修改成功！"), QStringLiteral("信息"));
}
