/*
 * A dialog that selects card replacements from hk joined to ryxx and prints them. The constructor
 * builds the inputs and layout and wires the buttons. showEvent resets the conditions on every
 * show made by the program. BitBtn3Click builds a parameterised statement from the conditions,
 * opens it, optionally exports the result to a workbook, then builds the report with totals and
 * stamps it with the chosen dates. OpenReplacementList reuses an instance that is already visible.
 */
#include "reports/printhk.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "controls/excelexport.h"
#include "core/clock.h"
#include "core/macroquery.h"
#include "reports/queryreport.h"
#include "ui/formhelpers.h"
#include "ui/reportstamp.h"

FormSlot<tfrmprinthk> frmprinthk;

namespace {

// This text is both the first combo item and the marker that no reason filter applies.
const QString kAll = QStringLiteral("<全部>");

QList<ListColumn> ReportFields()
{
    return {
        {QStringLiteral("人员姓名"), QStringLiteral("ryxm"), 30},
        {QStringLiteral("旧卡号"), QStringLiteral("oldrfkh"), 24},
        {QStringLiteral("新卡号"), QStringLiteral("newrfkh"), 24},
        {QStringLiteral("换卡时间"), QStringLiteral("hksj"), 40, Qt::AlignLeft, ListFormat::MinuteTime},
        {QStringLiteral("换卡交费(元)"), QStringLiteral("hkjf"), 30, Qt::AlignRight, ListFormat::ReportMoney},
        {QStringLiteral("换卡原因"), QStringLiteral("hkyy"), 30},
    };
}

} // namespace

tfrmprinthk::tfrmprinthk(QWidget* owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("frmprinthk"));
    setWindowTitle(QStringLiteral("换卡人数列印"));
    dtp1 = NewDayPicker(this, "dtp1");
    dtp2 = NewDayPicker(this, "dtp2");
    cbhkyy = new QComboBox(this);
    cbhkyy->setObjectName(QStringLiteral("cbhkyy"));
    edtrfkh = NewCardEdit(this);
    btn3 = NewReadCardButton(this, "btn3", edtrfkh);
    ck1 = new QCheckBox(QStringLiteral("已收取换卡费用"), this);
    ck1->setObjectName(QStringLiteral("ck1"));
    ck2 = new QCheckBox(QStringLiteral("输入到EXCEL"), this);
    ck2->setObjectName(QStringLiteral("ck2"));
    BitBtn3 = NewButton(this, "BitBtn3", QStringLiteral("打印预览(F5)"));
    BitBtn2 = NewButton(this, "BitBtn2", QStringLiteral("离开(F8)"));

    auto* rows = new QFormLayout;
    rows->addRow(QStringLiteral("换卡时间："), DayRange(this, dtp1, dtp2));
    rows->addRow(QStringLiteral("换卡原因："), cbhkyy);
    rows->addRow(QStringLiteral("卡    号："), WithButton(edtrfkh, btn3));
    rows->addRow(ck1);
    rows->addRow(ck2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn3);
    buttons->addWidget(BitBtn2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(rows);
    layout->addLayout(buttons);

    connect(BitBtn3, &QPushButton::clicked, this, [this] { ShowingDbErrors([this] { BitBtn3Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, Guarded(this, &QDialog::close));
    ReleaseOnClose(this, frmprinthk, OnClose::Free);
}

void tfrmprinthk::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, for example a restore. Skipping the reset for
    // them keeps the conditions the operator entered.
    if (event->spontaneous()) return;
    ClearInputs(this);
    dtp1->setDate(now().date());
    dtp2->setDate(now().date());
    cbhkyy->addItems({kAll, QStringLiteral("卡丢失"), QStringLiteral("卡损坏")});
    // Index 0 selects <全部>, so a fresh show starts with no reason filter.
    cbhkyy->setCurrentIndex(0);
}

void tfrmprinthk::BitBtn3Click()
{
    // The statement compares hksj >= from and < until, so until is the end that is excluded.
    const DayPeriod period = WholeDays(dtp1->date(), dtp2->date());
    // The inner join drops replacement rows whose ryid has no person in ryxx.
    QString sql = QStringLiteral("select a.*, b.ryxm from hk a, ryxx b where a.ryid = b.ryid"
                                 " and a.hksj >= :dFrom and a.hksj < :dUntil");
    QVariantMap values{{QStringLiteral("dFrom"), period.from}, {QStringLiteral("dUntil"), period.until}};
    const QString reason = cbhkyy->currentText().trimmed();
    // An empty choice and <全部> both mean no filter on the reason.
    if (!reason.isEmpty() && reason != kAll) {
        sql += QStringLiteral(" and a.hkyy = :sReason");
        values.insert(QStringLiteral("sReason"), reason);
    }
    const QString card = edtrfkh->text().trimmed();
    if (!card.isEmpty()) {
        // If no person has that card, the subselect gives no value and no row matches, so the
        // operator sees the warning below.
        sql += QStringLiteral(" and a.ryid = (select ryid from ryxx where rfkh = :sCard)");
        values.insert(QStringLiteral("sCard"), card);
    }
    // Rows whose hkjf is zero or NULL are left out when the fee box is checked.
    if (ck1->isChecked()) sql += QStringLiteral(" and a.hkjf > 0");
    sql += QStringLiteral(" order by a.hksj, a.ryid");

    TMacroQuery query;
    query.SetSQL(sql);
    query.SetParams(values);
    query.Open();
    // With no rows, the dialog shows a warning and goes on to neither the export nor the report.
    if (query.IsEmpty()) {
        ShowWarning(QStringLiteral("当前条件下无可用信息"));
        return;
    }
    // The workbook holds every field but the last, the person's name. A failed export has
    // told the operator why and ends the action.
    if (ck2->isChecked() && !ExportQueryToExcel(query, QStringLiteral("换卡情况表"), query.FieldCount() - 1)) return;

    TableReport report = QueryReport(query, QStringLiteral("rpthk"), QStringLiteral("换卡人数明细表"), ReportFields());
    // 合计人数 counts replacement rows, not distinct people: one person who replaced a card twice
    // counts as 2.
    report.summary = {{QStringLiteral("合计人数："), QString::number(report.rows.size())},
                      {QStringLiteral("合计金额："), ReportAmount(FieldSum(query, QStringLiteral("hkjf")))}};
    // The stamp shows the picker dates as chosen, not the period bounds used in the query.
    ReportStamp(report, QStringLiteral("换卡时间："), DateText(dtp1->date()), DateText(dtp2->date()));
}

void OpenReplacementList(QWidget* owner, Showing showing)
{
    // Only a visible instance is brought forward. A hidden instance goes on to OpenForm.
    if (frmprinthk && frmprinthk->isVisible()) {
        frmprinthk->raise();
        frmprinthk->activateWindow();
        return;
    }
    OpenForm(frmprinthk, owner, showing);
}
