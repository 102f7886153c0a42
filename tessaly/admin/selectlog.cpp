/*
 * Builds the operation-log query from this dialog's conditions and hands it to the log viewer.
 * Conditions() reads the widgets into a LogConditions. btnfindClick turns the two date-and-time
 * pairs into a half-open range. LogListQuery joins that range with BuildLogFilter's extra
 * conditions and ORDER BY tail. Each entered value goes into binds in the order of its "?"
 * placeholder. The only text spliced into the SQL is the LIKE operator from the dialect and the
 * sort columns from kSortKeys. The viewer runs the query through OpenList, and the dialog then
 * closes.
 */
#include "admin/selectlog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "admin/log.h"
#include "core/clock.h"
#include "core/dialect.h"
#include "ui/formhelpers.h"

FormSlot<tFRMselectlog> FRMselectlog;

namespace {

// The category combo's first item and BuildLogFilter's "no category" test both use this one
// string, so changing it changes both.
const QString kAll = QStringLiteral("<全部>");

// The sort keys, in the order of LogSortCaptions(); the last caption has none.
const QStringList kSortKeys = {QStringLiteral("sjrq"), QStringLiteral("substr(nr, 1, 6)"), QStringLiteral("lb"),
                               QStringLiteral("dn"), QStringLiteral("czy"), QString()};

// The text with LIKE's wild cards and the escape character taken literally.
QString LiteralLikePattern(const QString& text)
{
    // Each backslash, % and _ gets a backslash before it, which pairs with the ESCAPE '\' in
    // BuildLogFilter. The result is wrapped in % so it matches anywhere in the text; for example
    // "5%_a" becomes "%5\%\_a%".
    QString escaped;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_')) escaped += QLatin1Char('\\');
        escaped += c;
    }
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

QString SortKey(int index)
{
    // An index outside the list, like the last caption's empty key, gives an empty key, which
    // BuildLogFilter leaves out of ORDER BY.
    return index >= 0 && index < kSortKeys.size() ? kSortKeys[index] : QString();
}

QString Ordered(const QString& key, bool descending)
{
    return key + (descending ? QStringLiteral(" DESC") : QString());
}

QTime TimeOrError(const QString& text)
{
    // An invalid time throws DbError with the trimmed text, so the caller stops before any query
    // is built.
    const QTime time = TimeOfDayFromText(text);
    if (!time.isValid()) throw DbError(QStringLiteral("时间格式错误：") + text.trimmed());
    return time;
}

}  // namespace

const QStringList& LogSortCaptions()
{
    static const QStringList captions = {QStringLiteral("时间日期"), QStringLiteral("卡    号"),
                                         QStringLiteral("类    别"), QStringLiteral("电    脑"),
                                         QStringLiteral("操 作 员"), QString()};
    return captions;
}

LogQuery BuildLogFilter(const Backend backend, const LogConditions& conditions)
{
    // Starting with " AND 1=1" lets every condition be added with a leading " AND", and lets the
    // result follow any WHERE clause.
    LogQuery filter{QStringLiteral(" AND 1=1"), {}};
    const QString card = conditions.cardNo.trimmed();
    if (!card.isEmpty()) {
        // Compares the first six characters of nr with the trimmed card text.
        filter.sql += QStringLiteral(" AND substr(nr, 1, 6) = ?");
        filter.binds << card;
    }
    if (!conditions.category.isEmpty() && conditions.category != kAll) {
        filter.sql += QStringLiteral(" AND lb = ?");
        filter.binds << conditions.category;
    }
    const QString content = conditions.content.trimmed();
    if (!content.isEmpty()) {
        // The LIKE operator comes from Dialect(backend).LikeNoCase(); the pattern is bound, not
        // spliced.
        filter.sql += QStringLiteral(" AND nr %1 ? ESCAPE '\\'").arg(Dialect(backend).LikeNoCase());
        filter.binds << LiteralLikePattern(content);
    }
    QStringList order;
    // For example, with sort1 = 0 (sjrq, descending) and sort2 = 5 (no key), the tail is " ORDER
    // BY sjrq DESC".
    if (!SortKey(conditions.sort1).isEmpty()) order << Ordered(SortKey(conditions.sort1), conditions.sort1Desc);
    if (!SortKey(conditions.sort2).isEmpty()) order << Ordered(SortKey(conditions.sort2), conditions.sort2Desc);
    if (!order.isEmpty()) filter.sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    return filter;
}

LogQuery LogListQuery(Backend backend, const QDateTime& from, const QDateTime& before, const LogConditions& conditions)
{
    // from and before are bound first, so the filter's binds are appended after them to keep
    // placeholder order.
    LogQuery query{QStringLiteral("SELECT czy, nr, lb, sjrq, dn FROM log WHERE sjrq >= ? AND sjrq < ?"),
                   {from, before}};
    const LogQuery filter = BuildLogFilter(backend, conditions);
    query.sql += filter.sql;
    query.binds += filter.binds;
    return query;
}

LogQuery TodaysLogQuery(const QDate& today)
{
    // Binds QDate values: the range runs from today up to, but not including, the next day.
    return {QStringLiteral("SELECT czy, nr, lb, sjrq, dn FROM log WHERE sjrq >= ? AND sjrq < ? ORDER BY sjrq DESC"),
            {today, today.addDays(1)}};
}

tFRMselectlog::tFRMselectlog(QWidget* owner, tfrmlog* viewer) : QDialog(owner), viewer_(viewer)
{
    setObjectName(QStringLiteral("FRMselectlog"));
    setWindowTitle(QStringLiteral("选择日志"));
    auto named = [](QWidget* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    // Both dates start at today, and the times default to 00:00 and 23:59, so an immediate search
    // covers the whole day.
    dtp1 = new QDateEdit(now().date(), this);
    dtp2 = new QDateEdit(now().date(), this);
    for (QDateEdit* date : {dtp1, dtp2}) {
        date->setDisplayFormat(QString::fromLatin1(kDateFormat));
        date->setCalendarPopup(true);
    }
    named(dtp1, "dtp1");
    named(dtp2, "dtp2");
    me1 = new QLineEdit(QStringLiteral("00:00"), this);
    me2 = new QLineEdit(QStringLiteral("23:59"), this);
    for (QLineEdit* time : {me1, me2}) time->setInputMask(QStringLiteral("#9:99;_"));
    named(me1, "me1");
    named(me2, "me2");
    edtryxmorrfkhorrybh = new QLineEdit(this);
    named(edtryxmorrfkhorrybh, "edtryxmorrfkhorrybh");
    edtnr = new QLineEdit(this);
    named(edtnr, "edtnr");
    cblb = new QComboBox(this);
    named(cblb, "cblb");
    cblb->addItems({kAll, QStringLiteral("系统"), QStringLiteral("帐户"), QStringLiteral("增款"),
                    QStringLiteral("减款"), QStringLiteral("消费")});
    cbpx1 = new QComboBox(this);
    named(cbpx1, "cbpx1");
    cbpx1->addItems(LogSortCaptions());
    cbpx2 = new QComboBox(this);
    named(cbpx2, "cbpx2");
    // The second list has no "时间日期" entry, so its index is one less than the kSortKeys index;
    // Conditions() adds the 1 back.
    cbpx2->addItems(LogSortCaptions().mid(1));
    // Selects the last caption, the empty one, so there is no second sort key by default.
    cbpx2->setCurrentIndex(cbpx2->count() - 1);
    ck2 = new QCheckBox(QStringLiteral("降序"), this);
    named(ck2, "ck2");
    // The first key is descending by default, which gives the newest rows first.
    ck2->setChecked(true);
    ck3 = new QCheckBox(QStringLiteral("降序"), this);
    named(ck3, "ck3");
    btnfind = new QPushButton(QStringLiteral("  查 找  "), this);
    named(btnfind, "btnfind");
    btnclose = new QPushButton(QStringLiteral("离 开"), this);
    named(btnclose, "btnclose");

    auto* grid = new QGridLayout;
    int row = 0;
    grid->addWidget(new QLabel(QStringLiteral("统计时间："), this), row, 0);
    grid->addWidget(dtp1, row, 1);
    grid->addWidget(me1, row, 2);
    grid->addWidget(new QLabel(QStringLiteral("至"), this), row, 3);
    grid->addWidget(dtp2, row, 4);
    grid->addWidget(me2, row++, 5);
    grid->addWidget(new QLabel(QStringLiteral("卡号："), this), row, 0);
    grid->addWidget(edtryxmorrfkhorrybh, row++, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("内容："), this), row, 0);
    grid->addWidget(edtnr, row, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("(支持模糊查找)"), this), row++, 3, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("类   别："), this), row, 0);
    grid->addWidget(cblb, row++, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("排序1："), this), row, 0);
    grid->addWidget(cbpx1, row, 1, 1, 2);
    grid->addWidget(ck2, row++, 3);
    grid->addWidget(new QLabel(QStringLiteral("排序2："), this), row, 0);
    grid->addWidget(cbpx2, row, 1, 1, 2);
    grid->addWidget(ck3, row++, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnfind);
    buttons->addWidget(btnclose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    // btnfindClick runs inside ShowingDbErrors, the wrapper that receives the DbError TimeOrError
    // throws.
    connect(btnfind, &QPushButton::clicked, this, [this] { ShowingDbErrors([this] { btnfindClick(); }); });
    connect(btnclose, &QPushButton::clicked, this, Guarded(this, &QDialog::close));
    ReleaseOnClose(this, FRMselectlog, OnClose::Free);
}

LogConditions tFRMselectlog::Conditions() const
{
    LogConditions conditions;
    conditions.cardNo = edtryxmorrfkhorrybh->text();
    conditions.category = cblb->currentText();
    conditions.content = edtnr->text();
    conditions.sort1 = cbpx1->currentIndex();
    conditions.sort1Desc = ck2->isChecked();
    // For example, cbpx2 index 0 ("卡    号") gives sort2 1, the substr(nr, 1, 6) key; index 4 gives
    // 5, no key.
    conditions.sort2 = cbpx2->currentIndex() + 1;
    conditions.sort2Desc = ck3->isChecked();
    return conditions;
}

void tFRMselectlog::btnfindClick()
{
    // Times that do not convert stop here, before any query: the viewer keeps its rows.
    const QDateTime from(dtp1->date(), TimeOrError(me1->text()));
    // The end time takes its whole minute.
    const QDateTime before = QDateTime(dtp2->date(), TimeOrError(me2->text())).addSecs(60);
    // The back end is taken from DM_main().acn so that the LIKE operator matches the database the
    // viewer queries.
    viewer_->OpenList(LogListQuery(BackendOf(DM_main().acn), from, before, Conditions()));
    close();
}
