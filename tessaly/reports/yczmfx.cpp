/*
 * Reconciles accounts against their records and shows the result in a sortable grid. BitBtn1
 * starts Analyse through runner_, whose Read hands ReconcileAccounts a connection of its own.
 * Analyse writes the reconciled rows into the scratch table on the report connection, and after a
 * finished run ShowRows fills model_ from that table. Closing cancels a run, drops the scratch
 * table and clears the slot; while a run is still inside Run, deletion waits and closed_ tells
 * BitBtn1Click to delete the form once Run returns. BitBtn2 exports the grid as shown.
 */
#include "reports/yczmfx.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "controls/excelexport.h"
#include "core/query.h"
#include "core/reportconnection.h"
#include "core/scratchtable.h"
#include "ui/formhelpers.h"

FormSlot<Tfrmyczmfx> frmyczmfx;

namespace {

// The proxy sorts by this role: text cells keep their text and money cells their integer units, so
// "10.00" sorts after "9.00" instead of before it as text would.
constexpr int kSortRole = Qt::UserRole + 1;

QStandardItem* TextCell(const QString& text)
{
    auto* item = new QStandardItem(text);
    item->setData(text, kSortRole);
    return item;
}

QStandardItem* MoneyCell(const Money& amount)
{
    auto* item = new QStandardItem(amount.ToText());
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    item->setData(qlonglong(amount.units()), kSortRole);
    return item;
}

} // namespace

Tfrmyczmfx::Tfrmyczmfx(QWidget* owner)
    : QDialog(owner)
    , Edit1(new QLineEdit(this))
    , BitBtn1(NewButton(this, "BitBtn1", QStringLiteral("查询(F4)")))
    , BitBtn2(NewButton(this, "BitBtn2", QStringLiteral("导出至EXCEL(F5)")))
    , BitBtn3(NewButton(this, "BitBtn3", QStringLiteral("离开(F8)")))
    , pb(new QProgressBar(this))
    , runner_(pb, BitBtn1)
{
    setObjectName(QStringLiteral("frmyczmfx"));
    setWindowTitle(QStringLiteral("异常帐目分析"));
    resize(900, 560);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setMaxLength(6);
    pb->setObjectName(QStringLiteral("pb"));
    pb->setValue(0);
    // Nine columns, matching the nine cells ShowRows appends per row and the labels below.
    model_ = new QStandardItemModel(0, 9, this);
    model_->setHorizontalHeaderLabels({QStringLiteral("卡号"), QStringLiteral("余额"), QStringLiteral("押金"),
                                       QStringLiteral("换卡交费"), QStringLiteral("增款"), QStringLiteral("减款"),
                                       QStringLiteral("消费"), QStringLiteral("状态"), QStringLiteral("差额")});
    auto* proxy = new QSortFilterProxyModel(this);
    proxy->setSourceModel(model_);
    proxy->setSortRole(kSortRole);
    // Without dynamic sorting the proxy does not re-sort as ShowRows appends rows.
    proxy->setDynamicSortFilter(false);
    rzdbgrd1 = new QTableView(this);
    rzdbgrd1->setObjectName(QStringLiteral("rzdbgrd1"));
    rzdbgrd1->setModel(proxy);
    rzdbgrd1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    rzdbgrd1->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int c = 0; c < model_->columnCount(); ++c) rzdbgrd1->setColumnWidth(c, 90);
    SortOnTitleClick(rzdbgrd1);
    WheelToArrows(rzdbgrd1);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("卡  号："), this));
    top->addWidget(Edit1);
    for (QPushButton* button : {BitBtn1, BitBtn2, BitBtn3}) top->addWidget(button);
    top->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(pb);
    layout->addWidget(rzdbgrd1, 1);

    // A click while runner_ is running is ignored, so a second run never starts inside the first.
    connect(BitBtn1, &QPushButton::clicked, this, Guarded([this] {
        if (!runner_.Running()) BitBtn1Click();
    }));
    connect(BitBtn2, &QPushButton::clicked, this, Guarded(this, &Tfrmyczmfx::BitBtn2Click));
    connect(BitBtn3, &QPushButton::clicked, this, Guarded(this, &QDialog::close));
    BindKey(this, Qt::Key_F4, BitBtn1);
    BindKey(this, Qt::Key_F5, BitBtn2);
    BindKey(this, Qt::Key_F8, BitBtn3);
}

Tfrmyczmfx::~Tfrmyczmfx()
{
    // Dropping here as well as in done removes the table even when the form is destroyed without
    // closing; DropResult swallows DbError, so the destructor does not throw.
    DropResult();
}

void Tfrmyczmfx::done(int result)
{
    // Cancel comes first so a running analysis stops at its next batch; the slot is cleared only
    // when it still holds this form.
    runner_.Cancel();
    DropResult();
    if (frmyczmfx == this) frmyczmfx = nullptr;
    closed_ = true;
    QDialog::done(result);
    // With a run in progress the form must outlive Run; BitBtn1Click deletes it after seeing
    // closed_.
    if (!runner_.Running()) deleteLater();  // else when the run has returned
}

void Tfrmyczmfx::BitBtn1Click()
{
    // Stays false when ShowingDbErrors caught an error, so no success message follows.
    bool finished = false;
    ShowingDbErrors([this, &finished] {
        finished = runner_.Run([this](const SliceStep& step) { return Analyse(step); });
    });
    // The dialog may have been closed while Run was working; done skipped the deletion then, so it
    // happens here.
    if (closed_) {
        deleteLater();
        return;
    }
    // Only a finished run shows 处理完毕 and reloads the grid; a stopped run leaves model_ untouched
    // here.
    if (finished) {
        ShowInfo(QStringLiteral("处理完毕"), QStringLiteral("信息"));
        // The rows are read back from the table just written on the report connection.
        ShowingDbErrors([this] { ShowRows(ReadReconciliationTable(ReportConnection())); });
    }
}

bool Tfrmyczmfx::Analyse(const SliceStep&)
{
    const QSqlDatabase connection = ReportConnection();
    const QList<ReconciledAccount> accounts = ReconciledAccounts(connection, Edit1->text());
    // With no account, the previous result and the grid are both emptied and false keeps
    // BitBtn1Click from reporting success.
    if (accounts.isEmpty()) {
        DropResult();
        model_->removeRows(0, model_->rowCount());
        ShowWarning(QStringLiteral("当前无可供分析人员"));
        return false;
    }
    QList<ReconciliationRow> rows;
    // The batches run on a connection of their own; the window stays live.
    bool reconciled = false;
    // When Read returns false the run stopped, and nothing is written; reconciled being false has
    // the same effect.
    if (!runner_.Read([&](const QSqlDatabase& own, const SliceStep& step) {
            reconciled = ReconcileAccounts(own, accounts, rows, step);
        }))
        return false;
    if (!reconciled) return false;
    // The scratch table is replaced only by a complete reconciliation.
    WriteReconciliationTable(connection, rows);
    return true;
}

void Tfrmyczmfx::ShowRows(const QList<ReconciliationRow>& rows)
{
    model_->removeRows(0, model_->rowCount());
    // Cell order follows the header labels set in the constructor.
    for (const ReconciliationRow& row : rows)
        model_->appendRow({TextCell(row.cardNo), MoneyCell(row.balance), MoneyCell(row.deposit), MoneyCell(row.cardFee),
                           MoneyCell(row.deposits), MoneyCell(row.withdrawals), MoneyCell(row.consumption),
                           TextCell(row.State()), MoneyCell(row.difference)});
    for (int c = 0; c < model_->columnCount(); ++c) rzdbgrd1->setColumnWidth(c, 80);
}

void Tfrmyczmfx::BitBtn2Click()
{
    // An empty grid is refused with a warning instead of exporting an empty file.
    if (model_->rowCount() == 0) {
        ShowWarning(QStringLiteral("无帐目分析表可供导出"));
        return;
    }
    ExportGridToChosenFile(rzdbgrd1);
}

void Tfrmyczmfx::DropResult()
{
    try {
        // The DbError is swallowed because both done and the destructor call this, and neither may
        // fail on it.
        DropScratchTable(ReportConnection(), QString::fromLatin1(kReconciliationTable));
    } catch (const DbError&) {
        // The table goes with the report connection at the latest.
    }
}

void OpenAccountReconciliation(QWidget* owner)
{
    OpenForm(frmyczmfx, owner, Showing::Modal);
}
