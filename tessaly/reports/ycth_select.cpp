/*
 * Builds the 因错退还 refund query dialog: a day range, an optional card number with a read-card
 * button, and a button that runs the query and turns its rows into a report. btn1Click assembles
 * the SQL with named parameters and rejects a card that is not an integer before any database
 * access. It then opens the query and builds the TableReport with a record count and an amount
 * total. The form lives in the slot frm_ycth_select, handed to ReleaseOnClose with
 * OnClose::EmptySlot, and OpenRefundList shows it modally.
 */
#include "reports/ycth_select.h"

#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/clock.h"
#include "core/macroquery.h"
#include "reports/queryreport.h"
#include "ui/formhelpers.h"
#include "ui/reportstamp.h"

FormSlot<Tfrm_ycth_select> frm_ycth_select;

namespace {

// Report columns in print order: title, field of the joined lssj/ryxx row, width, and optional
// alignment and format; the two amounts use ListFormat::ReportMoney and the time uses DateTime.
QList<ListColumn> ReportFields()
{
    return {
        {QStringLiteral("人员姓名"), QStringLiteral("ryxm"), 24},
        {QStringLiteral("卡  号"), QStringLiteral("rfkh"), 16},
        {QStringLiteral("机号"), QStringLiteral("xfjh"), 12, Qt::AlignHCenter, ListFormat::Integer},
        {QStringLiteral("操作金额"), QStringLiteral("xfje"), 22, Qt::AlignRight, ListFormat::ReportMoney},
        {QStringLiteral("操作后余额"), QStringLiteral("rfye"), 22, Qt::AlignRight, ListFormat::ReportMoney},
        {QStringLiteral("操作方式"), QStringLiteral("xffs"), 22},
        {QStringLiteral("操作时间"), QStringLiteral("xfsj"), 44, Qt::AlignLeft, ListFormat::DateTime},
        {QStringLiteral("操作员"), QStringLiteral("sky"), 18},
    };
}

} // namespace

Tfrm_ycth_select::Tfrm_ycth_select(QWidget* owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("frm_ycth_select"));
    setWindowTitle(QStringLiteral("因错退还查询"));
    dtp1 = NewDayPicker(this, "dtp1");
    dtp2 = NewDayPicker(this, "dtp2");
    edtrfkh = NewCardEdit(this);
    btn3 = NewReadCardButton(this, "btn3", edtrfkh);
    btn1 = NewButton(this, "btn1", QStringLiteral("打印预览(F5)"));
    btn2 = NewButton(this, "btn2", QStringLiteral("离开(F8)"));

    auto* rows = new QFormLayout;
    rows->addRow(QStringLiteral("统计时间："), DayRange(this, dtp1, dtp2));
    rows->addRow(QStringLiteral("卡    号："), WithButton(edtrfkh, btn3));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btn1);
    buttons->addWidget(btn2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(rows);
    layout->addLayout(buttons);

    // ShowingDbErrors shows a database error raised by the query instead of letting it leave the
    // click handler.
    connect(btn1, &QPushButton::clicked, this, [this] { ShowingDbErrors([this] { btn1Click(); }); });
    connect(btn2, &QPushButton::clicked, this, Guarded(this, &QDialog::close));
    ReleaseOnClose(this, frm_ycth_select, OnClose::EmptySlot);
}

void Tfrm_ycth_select::btn1Click()
{
    // The query compares xfsj with >= from and < until, so the period is half-open and until
    // itself is excluded.
    const DayPeriod period = WholeDays(dtp1->date(), dtp2->date());
    // The inner join on ryid drops lssj rows that have no person in ryxx; only rows of kind 因错退还
    // are taken.
    QString sql = QStringLiteral("select a.*, b.ryxm from lssj a, ryxx b where a.ryid = b.ryid"
                                 " and a.xfsj >= :dFrom and a.xfsj < :dUntil and a.xffs = :sKind");
    QVariantMap values{{QStringLiteral("dFrom"), period.from},
                       {QStringLiteral("dUntil"), period.until},
                       {QStringLiteral("sKind"), QStringLiteral("因错退还")}};
    const QString typed = edtrfkh->text().trimmed();
    if (!typed.isEmpty()) {
        bool isNumber = false;
        // Anything toInt cannot parse, such as "12a", stops here with a message and runs no query.
        const int number = typed.toInt(&isNumber);
        if (!isNumber) {
            ShowError(QStringLiteral("“%1”不是有效的整数").arg(typed));
            return;
        }
        // Zero-padded to six digits, so a typed "123" is compared as "000123"; longer numbers are
        // not cut.
        const QString card = QStringLiteral("%1").arg(number, 6, 10, QLatin1Char('0'));
        sql += QStringLiteral(" and a.rfkh = :sCard");
        values.insert(QStringLiteral("sCard"), card);
        // Cleared once the card is accepted, so the next query covers all cards unless a card is
        // typed again.
        edtrfkh->clear();
    }
    // Chronological, with rows of the same moment ordered by person.
    sql += QStringLiteral(" order by a.xfsj, a.ryid");

    TMacroQuery query;
    query.SetSQL(sql);
    query.SetParams(values);
    query.Open();
    // An empty result only shows a message; no report is built.
    if (query.IsEmpty()) {
        ShowInfo(QStringLiteral("该条件下无任何查询信息！"));
        return;
    }
    TableReport report = QueryReport(query, QStringLiteral("prprt1"), QStringLiteral("因错退还明细表"), ReportFields());
    // 合计人数 counts report rows, i.e. records, so two refunds of one person count as 2.
    report.summary = {{QStringLiteral("合计人数："), QString::number(report.rows.size())},
                      {QStringLiteral("合计金额："), ReportAmount(FieldSum(query, QStringLiteral("xfje")))}};
    // The period is stamped with the dates as picked, not with the computed from/until.
    ReportStamp(report, QStringLiteral("统计时间："), DateText(dtp1->date()), DateText(dtp2->date()));
}

void OpenRefundList(QWidget* owner)
{
    OpenForm(frm_ycth_select, owner, Showing::Modal);
}
