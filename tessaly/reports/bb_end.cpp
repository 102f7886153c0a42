/*
 * Runs the transaction statement dialog. The operator picks a period, and 查询 builds the statement
 * on a worker's own connection inside RunInSlices. It then writes the rows into a scratch table on
 * the report connection and lists them in the grid. 列印 prints the rows of the last successful
 * build. rows_ and the period in first_ and last_ change only after a build succeeds, so a failed
 * or stopped run leaves the earlier statement for printing, and the destructor drops the scratch
 * table.
 */
#include "reports/bb_end.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "core/clock.h"
#include "core/dberror.h"
#include "core/reportconnection.h"
#include "core/transactionstatement.h"
#include "reports/queryreport.h"
#include "reports/summaryprintform.h"
#include "ui/formhelpers.h"
#include "ui/reportstamp.h"

FormSlot<Tfrm_bb_End> frm_bb_End;

namespace {

// The table name is converted to a QString once, and both writing and dropping use it.
const QString kTable = QString::fromLatin1(kTransactionStatementTable);

} // namespace

Tfrm_bb_End::Tfrm_bb_End(QWidget* owner)
    : SliceDialog(owner)
{
    setObjectName(QStringLiteral("frm_bb_End"));
    setWindowTitle(QStringLiteral("交易信息表"));
    const QDate today = now().date();
    dtp1 = NewDayPicker(this, "dtp1");
    // The period starts on the first of the current month, e.g. on 15 March it starts on 1 March.
    dtp1->setDate(QDate(today.year(), today.month(), 1));
    dtp2 = NewDayPicker(this, "dtp2");
    btn1 = NewButton(this, "btn1", QStringLiteral("查询"));
    btn3 = NewButton(this, "btn3", QStringLiteral("列印"));
    btn2 = NewButton(this, "btn2", QStringLiteral("离开"));
    pb1 = new QProgressBar(this);
    pb1->setObjectName(QStringLiteral("pb1"));
    pb1->setValue(0);
    model_ = new QStandardItemModel(0, 3, this);
    model_->setHorizontalHeaderLabels({QStringLiteral("栏目"), QStringLiteral("交易次数"), QStringLiteral("交易金额(元)")});
    dbgrd1 = new QTableView(this);
    dbgrd1->setObjectName(QStringLiteral("dbgrd1"));
    dbgrd1->setModel(model_);
    dbgrd1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbgrd1->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Each of the three columns is 200 px wide.
    for (int c = 0; c < 3; ++c) dbgrd1->setColumnWidth(c, 200);
    WheelToArrows(dbgrd1);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("统计日期："), this));
    top->addWidget(dtp1);
    top->addWidget(new QLabel(QStringLiteral("至"), this));
    top->addWidget(dtp2);
    top->addStretch();
    top->addWidget(btn1);
    top->addWidget(btn3);
    top->addWidget(btn2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(dbgrd1, 1);
    layout->addWidget(pb1);
    resize(680, 520);

    SetProgress(pb1, btn1);
    connect(btn1, &QPushButton::clicked, this, Guarded(this, &Tfrm_bb_End::btn1Click));
    connect(btn3, &QPushButton::clicked, this, Guarded(this, &Tfrm_bb_End::btn3Click));
    connect(btn2, &QPushButton::clicked, this, Guarded(this, &QDialog::close));
    ReleaseOnClose(this, frm_bb_End, OnClose::Free);
}

Tfrm_bb_End::~Tfrm_bb_End()
{
    // The statement goes with its form.
    try {
        // Dropping can throw DbError, and it is caught here because a destructor must not let an
        // exception escape.
        DropScratchTable(ReportConnection(), kTable);
    } catch (const DbError&) {
        // the connection is gone, and its temporary table with it
    }
}

void Tfrm_bb_End::btn1Click()
{
    // The dates are read once before the run, so changing the pickers during the run does not
    // change this statement.
    const QDate first = dtp1->date();
    const QDate last = dtp2->date();
    // built stays false when ShowingDbErrors catches an error or RunInSlices reports failure.
    bool built = false;
    ShowingDbErrors([&] {
        built = RunInSlices([&](const SliceStep&) {
            std::optional<QList<QVariantList>> rows;
            // The worker's own connection does the reading. If ReadInWorker fails or leaves rows
            // unset, the step returns false and neither the scratch table nor rows_ is touched.
            if (!ReadInWorker([&](const QSqlDatabase& own, const SliceStep& step) {
                    rows = BuildTransactionStatement(own, first, last, step);
                }))
                return false;
            if (!rows) return false;
            const QSqlDatabase connection = ReportConnection();
            // The rows are written on the report connection only after the worker has returned
            // them.
            WriteScratchTable(connection, kTable, TransactionStatementColumns(), *rows);
            // The rows as written (a read back would trim the captions' indent).
            rows_ = *rows;
            return true;
        });
    });
    // Everything below runs only after a successful build, so the period and the grid always match
    // rows_.
    if (!built) return;
    first_ = first;
    last_ = last;
    // The grid is cleared before refilling, so rows from an earlier statement do not remain.
    model_->setRowCount(0);
    for (const QVariantList& row : rows_) {
        QList<QStandardItem*> items;
        for (int c = 0; c < 3; ++c) {
            auto* item = new QStandardItem(GridText(row.value(c)));
            // Count and amount are centred, and the caption keeps the default alignment.
            if (c > 0) item->setTextAlignment(Qt::AlignCenter);
            items << item;
        }
        model_->appendRow(items);
    }
    ShowInfo(QStringLiteral("统计交易信息成功"));
}

void Tfrm_bb_End::btn3Click()
{
    // rows_ is empty before any successful build and after a build that returned no rows, and in
    // both cases printing only warns.
    if (rows_.isEmpty()) {
        ShowWarning(QStringLiteral("无交易信息可打印"));
        return;
    }
    TableReport report = NewLetterReport(QStringLiteral("prprtrpt"), QStringLiteral("交易信息表"),
                                         QStringLiteral("列印时间："));
    report.pageLabel = QStringLiteral("页    码：");
    report.header = {{QStringLiteral("列印时间："), DateTimeText(now())}};  // the time of printing, not only the day
    // A caption holds at most 20 characters; the amounts print whole.
    report.columns = {{QStringLiteral("栏目"), 70, Qt::AlignLeft, {QString(kTransactionCaptionCharacters, QChar(0x4E2D))}},
                      {QStringLiteral("交易次数"), 40, Qt::AlignHCenter},
                      {QStringLiteral("交易金额"), 50, Qt::AlignHCenter, kWidestAmounts}};
    report.footerAfterRows = true;  // the company's telephone and address after the last row
    for (const QVariantList& row : rows_)
        report.rows.append({row.value(0).toString(), ReportText(row.value(1)), ReportText(row.value(2))});
    // The stamped period is that of the last successful build, not what the pickers show now.
    ReportStamp(report, QStringLiteral("增减时间："), DateText(first_), DateText(last_));
}

void OpenTransactionStatement(QWidget* owner)
{
    OpenForm(frm_bb_End, owner, Showing::Modal);
}
