/*
 * Shows the subsidy receipt statement as a read-only grid with a totals line, and offers Excel
 * export and printing. The rows live in a scratch table of the report connection, which the
 * condition dialog fills. ShowStatement reads that table joined with ryxx into the model and keeps
 * the amounts, totals and period that printing reuses. The destructor drops the table.
 * OpenSubsidyStatement asks for the conditions before a new form is first shown.
 */
#include "reports/subemprep.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "controls/excelexport.h"
#include "core/clock.h"
#include "core/dberror.h"
#include "core/dialect.h"
#include "core/query.h"
#include "core/reportconnection.h"
#include "core/scratchtable.h"
#include "core/subsidystatement.h"
#include "reports/queryreport.h"
#include "reports/selsubemprep.h"
#include "ui/formhelpers.h"
#include "ui/reportstamp.h"

FormSlot<TfrmSubEmpRep> frmSubEmpRep;

namespace {

// Describes one column: its grid title, its report title, the SQL expression it reads, and its
// printed width in millimetres.
struct Field {
    const char* title;        // in the grid
    const char* reportTitle;  // in the report
    const char* column;
    double widthMm;
};

// The list's fields in the grid's and the report's order; SubMoney last.
const Field kFields[] = {
    {"领取状态", "领取状态", "A.\"SubState\"", 20}, {"人员编号", "人员编号", "B.rybh", 22}, {"人员姓名", "姓  名", "B.ryxm", 24},
    {"卡号", "卡  号", "B.rfkh", 18},           {"部门信息", "部门名称", "B.bmmc", 36}, {"卡类型", "卡类型", "B.CardType", 18},
    {"卡级别", "卡级别", "B.UserGB", 16},       {"补贴金额", "补贴金额", "A.\"SubMoney\"", 22},
};
// The last field is the amount, and the loops below handle it apart by stopping at c + 1 <
// kFieldCount.
constexpr int kFieldCount = int(std::size(kFields));

QString Amount(const Money& amount)
{
    return amount.ToText();
}

} // namespace

TfrmSubEmpRep::TfrmSubEmpRep(QWidget* owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("frmSubEmpRep"));
    setWindowTitle(QStringLiteral("补贴领取信息表"));
    btnsearch = NewButton(this, "btnsearch", QStringLiteral(" 查 找 "));
    btnBTNexcel = NewButton(this, "btnBTNexcel", QStringLiteral("EXCEL"));
    btnPrint = NewButton(this, "btnPrint", QStringLiteral("列 印"));
    btnclose = NewButton(this, "btnclose", QStringLiteral("离 开"));
    // The model's columns follow kFields one for one, so column c of a row is field c.
    model_ = new QStandardItemModel(0, kFieldCount, this);
    QStringList titles;
    for (const Field& field : kFields) titles << QString::fromUtf8(field.title);
    model_->setHorizontalHeaderLabels(titles);
    rzdbgrdSub = new QTableView(this);
    rzdbgrdSub->setObjectName(QStringLiteral("rzdbgrdSub"));
    rzdbgrdSub->setModel(model_);
    rzdbgrdSub->setEditTriggers(QAbstractItemView::NoEditTriggers);
    rzdbgrdSub->setSelectionBehavior(QAbstractItemView::SelectRows);
    WheelToArrows(rzdbgrdSub);
    txtlbl = new QLabel(this);
    txtlbl->setObjectName(QStringLiteral("txtlbl"));
    txtlbl->setAlignment(Qt::AlignCenter);
    txtlbl->setAutoFillBackground(true);
    txtlbl->setStyleSheet(QStringLiteral("background-color: #ccffcc"));

    auto* toolbar = new QHBoxLayout;
    for (QPushButton* button : {btnsearch, btnBTNexcel, btnPrint, btnclose}) toolbar->addWidget(button);
    toolbar->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(toolbar);
    layout->addWidget(rzdbgrdSub, 1);
    layout->addWidget(txtlbl);
    setWindowState(Qt::WindowMaximized);

    // The period starts as today and is replaced only by a statement that was shown.
    const QDateTime opened = now();
    first_ = opened.date();
    last_ = opened.date();
    connect(btnsearch, &QPushButton::clicked, this, Guarded(this, &TfrmSubEmpRep::AskConditions));
    connect(btnBTNexcel, &QPushButton::clicked, this, Guarded(this, &TfrmSubEmpRep::btnBTNexcelClick));
    connect(btnPrint, &QPushButton::clicked, this, Guarded(this, &TfrmSubEmpRep::btnPrintClick));
    connect(btnclose, &QPushButton::clicked, this, Guarded(this, &QDialog::close));
    ReleaseOnClose(this, frmSubEmpRep, OnClose::Free);
}

TfrmSubEmpRep::~TfrmSubEmpRep()
{
    // The statement goes with its form.
    try {
        // No DbError leaves the destructor.
        DropScratchTable(ReportConnection(), QString::fromLatin1(kSubsidyStatementTable));
    } catch (const DbError&) {
        // the connection is gone, and its temporary table with it
    }
}

bool TfrmSubEmpRep::AskConditions()
{
    // The dialog gets this form as its report and calls ShowStatement on it before it accepts. It
    // is deleted after the modal run whatever the outcome.
    auto* dialog = new TfrmSelSubEmpRep(this, this);
    const bool ok = formRunner().runModal(*dialog) == QDialog::Accepted;
    delete dialog;
    return ok;
}

void TfrmSubEmpRep::ShowStatement(const QDate& first, const QDate& last)
{
    QStringList columns;
    for (const Field& field : kFields) columns << QString::fromLatin1(field.column);
    const QSqlDatabase connection = ReportConnection();
    QSqlQuery query = NewQuery(connection);
    // The rows are ordered by the scratch table's sequence column, so they appear in the order
    // they were written.
    RunSQL2(query,
            QStringLiteral("SELECT %1 FROM %2 A JOIN ryxx B ON A.\"ryid\" = B.ryid ORDER BY A.%3")
                .arg(columns.join(QStringLiteral(", ")), Dialect::Quoted(QString::fromLatin1(kSubsidyStatementTable)),
                     Dialect::Quoted(QString::fromLatin1(kScratchSequenceColumn))),
            1);
    // Read to the end, so that no statement of the connection still reads the table.
    model_->setRowCount(0);
    // amounts_ runs parallel to the model's rows, so printing uses the Money values and not the
    // grid texts.
    amounts_.clear();
    Totals totals;
    while (query.next()) {
        QList<QStandardItem*> items;
        // Every field but the amount is read as trimmed text.
        for (int c = 0; c + 1 < kFieldCount; ++c) items << new QStandardItem(query.value(c).toString().trimmed());
        const Money amount = Money::FromSql(query.value(kFieldCount - 1));
        auto* money = new QStandardItem(Amount(amount));
        money->setTextAlignment(Qt::AlignCenter);
        items << money;
        model_->appendRow(items);
        amounts_ << amount;
        // Only the exact kSubsidyReceived text counts as received, and any other state counts as
        // not received. For example, one received row of 10.00 and one other row of 5.00 give
        // received 1, sum 10.00, and not received 1, sum 5.00.
        if (items.first()->text() == kSubsidyReceived) {
            ++totals.received;
            totals.receivedSum += amount;
        } else {
            ++totals.notReceived;
            totals.notReceivedSum += amount;
        }
    }
    // The period and the totals are stored only after the whole read, so printing always matches
    // the grid.
    first_ = first;
    last_ = last;
    totals_ = totals;
    txtlbl->setText(QStringLiteral("统计时间：") + DateText(first) + QStringLiteral(" 至 ") + DateText(last)
                    + QStringLiteral("  已领取人数：%1").arg(totals.received) + QStringLiteral("  已领取金额：")
                    + Amount(totals.receivedSum) + QStringLiteral("  未领取金额：") + Amount(totals.notReceivedSum));
}

void TfrmSubEmpRep::btnBTNexcelClick()
{
    // An empty grid is refused with a warning before any file is chosen.
    if (model_->rowCount() == 0) {
        ShowWarning(QStringLiteral("无数据可导出"));
        return;
    }
    ExportGridToChosenFile(rzdbgrdSub);
}

void TfrmSubEmpRep::btnPrintClick()
{
    if (model_->rowCount() == 0) {
        ShowWarning(QStringLiteral("无信息可打印"));
        return;
    }
    TableReport report = NewLetterReport(QStringLiteral("prprtSub"), QStringLiteral("补贴领取信息表"));
    report.pageLabel = QStringLiteral("页    码：");
    for (const Field& field : kFields) {
        // The pointer comparison matches only the last field, so only the amount column is
        // right-aligned and gets kWidestAmounts.
        const bool amount = field.column == kFields[kFieldCount - 1].column;
        report.columns.append({QString::fromUtf8(field.reportTitle), field.widthMm, amount ? Qt::AlignRight : Qt::AlignLeft,
                               amount ? kWidestAmounts : QStringList()});
    }
    for (int r = 0; r < model_->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c + 1 < kFieldCount; ++c) cells << model_->item(r, c)->text();
        // value(r) gives a default Money when amounts_ has no entry r.
        cells << ReportAmount(amounts_.value(r));
        report.rows << cells;
    }
    report.summary = {{QStringLiteral("已领取人数："), QString::number(totals_.received)},
                      {QStringLiteral("已领取金额："), ReportAmount(totals_.receivedSum)},
                      {QStringLiteral("未领取人数："), QString::number(totals_.notReceived)},
                      {QStringLiteral("未领取金额："), ReportAmount(totals_.notReceivedSum)}};
    // The print is stamped with the period of the shown statement and not the one typed in the
    // dialog.
    ReportStamp(report, QStringLiteral("统计时间："), DateText(first_), DateText(last_));
}

void OpenSubsidyStatement(QWidget* owner)
{
    // A new form is made only when none is held, and it asks for the conditions first; cancelling
    // deletes it unshown. A form already held is shown with its current statement.
    if (!frmSubEmpRep) {
        auto* form = new TfrmSubEmpRep(owner);
        frmSubEmpRep = form;
        if (!form->AskConditions()) {
            delete form;
            return;
        }
    }
    OpenForm(frmSubEmpRep, owner, Showing::Modal);
}
