/*
 * Shows one account, read only, across five tabs: the fields of its ryxx row, three grids of its
 * lssj records, and the log lines about its card. The constructor only builds the widgets and
 * three empty list models, so FormShow must run afterwards to fill them: showAccount fills the
 * basic page, then fills the log page from the card number it has just read, and RecordsOf builds
 * the three record queries. The value labels are kept in shown_ and the card-kind captions in
 * captions_, both keyed by field name, so showAccount and the Shown/Caption accessors reach them
 * directly. The password is held apart from its label and only revealed by Ctrl+F8.
 */
#include "accounts/ryxxmx.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "accounts/accountselection.h"
#include "accounts/listgrid.h"
#include "accounts/shownform.h"
#include "controls/mygrid.h"
#include "core/cardstates.h"
#include "core/clock.h"
#include "core/query.h"
#include "ui/formhelpers.h"

FormSlot<tFRmryxxmx> FRMryxxmx;

namespace {

// Shown in place of the password until Ctrl+F8 puts the stored one into the label.
const QString kHiddenPassword = QStringLiteral("******");

// Gives the text of a card-state code for the 卡 状 态 field; a code outside the six cases leaves the
// label empty.
QString DetailStateText(int state)
{
    switch (CardState(state)) {
    case CardState::NotSubmitted: return QStringLiteral("未提交卡");
    case CardState::Normal: return QStringLiteral("正常卡");
    case CardState::UnlockPending: return QStringLiteral("解挂未完全");
    case CardState::Cancelled: return QStringLiteral("注销卡");
    case CardState::Lost: return QStringLiteral("挂失卡");
    case CardState::LossPending: return QStringLiteral("挂失未完全");
    }
    return {};
}

// The icon of a log line by its category: 系统 0, 增款 1, 减款 2, 消费 3, 帐户 4.
int LogImageIndex(const QString& category)
{
    static const QStringList categories = {QStringLiteral("系统"), QStringLiteral("增款"), QStringLiteral("减款"),
                                           QStringLiteral("消费"), QStringLiteral("帐户")};
    // Gives the trimmed category's place in the list, or -1 when it is not one of the five; for
    // example "增款 " gives 1 and "其他" gives -1.
    return int(categories.indexOf(category.trimmed()));
}

// The images of the categories, in their order (imglttv).
QList<QIcon> LogImages(const QStyle* style)
{
    // Builds one icon per category, indexed the way LogImageIndex counts, so index 1 (增款) is the
    // up arrow and index 2 (减款) is the down arrow.
    QList<QIcon> icons;
    for (const QStyle::StandardPixmap image : {QStyle::SP_ComputerIcon, QStyle::SP_ArrowUp, QStyle::SP_ArrowDown,
                                               QStyle::SP_DialogApplyButton, QStyle::SP_FileDialogDetailedView})
        icons << style->standardIcon(image);
    return icons;
}

// The record statement of a page: the account's lssj rows with the person's current name
// and department, newest counter first.
BoundSql RecordsOf(qint64 ryid, const QString& groupCondition, const SqlValues& groupValues)
{
    // The page condition is appended after the account filter, so it must begin with a space and
    // "and"; an empty condition lists every record of the account. Because xfzl <> ? is not true
    // for a null xfzl, rows with a null xfzl show on neither of the first two pages, only on the
    // all-records page.
    BoundSql sql;
    sql.Append(QStringLiteral("select l.xfsj, l.rfkh, r.ryxm, r.bmmc, l.xfjh, l.xfje, l.rfye, l.xffs, l.xfzl, l.sky "
                              "from lssj l left join ryxx r on r.ryid = l.ryid where l.ryid = ?"),
               {ryid});
    sql.Append(groupCondition, groupValues);
    sql.Append(QStringLiteral(" order by l.bs desc"));
    return sql;
}

ListColumn Column(const char* title, const char* field, int width, ListFormat format = ListFormat::Text)
{
    // Money and Integer columns are right aligned and every other format left aligned, so callers
    // pass only the format.
    const bool number = format == ListFormat::Money || format == ListFormat::Integer;
    return {QString::fromUtf8(title), QString::fromLatin1(field), width, number ? Qt::AlignRight : Qt::AlignLeft, format};
}

}  // namespace

tFRmryxxmx::tFRmryxxmx(QWidget* owner, qint64 accountId)
    : QDialog(owner), pgc(new QTabWidget(this)), MyGrid1(new TMyGrid(this)), DBGrid2(new QTableView(this)),
      DBGrid3(new QTableView(this)), ListView1(new QTreeWidget(this)), accountId_(accountId)
{
    setObjectName(QStringLiteral("FRMryxxmx"));
    setWindowTitle(QStringLiteral("帐户明细"));
    resize(900, 560);
    pgc->setObjectName(QStringLiteral("pgc"));

    // Page "基本资料": caption and value of each field, two pairs a line.
    auto* basic = new QWidget(pgc);
    auto* fields = new QGridLayout(basic);
    // Each entry is a field name and its caption. The field name keys shown_ and captions_, and it
    // must match the ryxx column that showAccount reads for it.
    const std::pair<const char*, const char*> items[] = {
        {"rybh", "人员编号："},   {"ryxm", "人员姓名："},   {"rfkh", "卡    号："},   {"bmmc", "部门名称："},
        {"CardType", "卡 类 型："}, {"UserGB", "卡 级 别："}, {"SurCnt", "剩余次数："}, {"rfye", "现金余额："},
        {"Mrfye", "补贴余额："},  {"yj", "开户押金："},     {"zhiwu", "职    务："},  {"mz", "民    族："},
        {"jg", "籍    贯："},     {"rfzt", "卡 状 态："},   {"Phone", "联系电话："},  {"IDCardNo", "身份证号："},
        {"Note1", "备    注："},  {"khrq", "开卡日期："},   {"LimitTime", "有效期限："}, {"password", "消费密码："},
        {"blje", "卡内保留金额："}, {"LimitMoney", "每日限额："}, {"sd1count", "一时段限次："},
        {"sd2count", "二时段限次："}, {"sd3count", "三时段限次："}, {"sd4count", "四时段限次："},
    };
    int position = 0;
    for (const auto& [field, caption] : items) {
        auto* captionLabel = new QLabel(QString::fromUtf8(caption), basic);
        auto* value = new QLabel(basic);
        const QString name = QString::fromLatin1(field);
        captionLabel->setObjectName(QStringLiteral("lblCaption_") + name);
        value->setObjectName(QStringLiteral("lbl_") + name);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Puts two pairs on each grid row: entry n goes to row n/2, with its caption in column
        // (n%2)*2 and its value just after it. So entry 5 (UserGB) lands in row 2, columns 2 and
        // 3.
        fields->addWidget(captionLabel, position / 2, (position % 2) * 2);
        fields->addWidget(value, position / 2, (position % 2) * 2 + 1);
        shown_.insert(name, value);
        captions_.insert(name, captionLabel);
        ++position;
    }
    // After the loop position is 26, so the 13 field rows fill rows 0 to 12 and the stretch goes
    // on row 14, which keeps the labels packed at the top.
    fields->setRowStretch(position / 2 + 1, 1);
    pgc->addTab(basic, QStringLiteral("基本资料"));

    // Each grid gets its own model, which is opened only in FormShow; all three read the columns
    // RecordsOf selects and differ only in which of them they show.
    qryzjk_ = SetUpShortListGrid(MyGrid1, "MyGrid1",
                            {Column("增减时间", "xfsj", 140, ListFormat::DateTime), Column("卡号", "rfkh", 60),
                             Column("姓名", "ryxm", 80), Column("部门名称", "bmmc", 100),
                             Column("增减金额", "xfje", 80, ListFormat::Money),
                             Column("增减后余额", "rfye", 80, ListFormat::Money), Column("增减方式", "xffs", 80),
                             Column("增减类型", "xfzl", 60), Column("操作员", "sky", 80)});
    qryxfls_ = SetUpShortListGrid(DBGrid2, "DBGrid2",
                             {Column("消费时间", "xfsj", 140, ListFormat::DateTime), Column("卡号", "rfkh", 60),
                              Column("姓名", "ryxm", 80), Column("部门名称", "bmmc", 100),
                              Column("机号", "xfjh", 50, ListFormat::Integer),
                              Column("消费金额", "xfje", 80, ListFormat::Money),
                              Column("消费后余额", "rfye", 80, ListFormat::Money), Column("消费类型", "xffs", 80)});
    qryzjll_ = SetUpShortListGrid(DBGrid3, "DBGrid3",
                             {Column("操作时间", "xfsj", 140, ListFormat::DateTime), Column("卡号", "rfkh", 60),
                              Column("姓名", "ryxm", 80), Column("部门名称", "bmmc", 100),
                              Column("机号", "xfjh", 50, ListFormat::Integer),
                              Column("操作金额", "xfje", 80, ListFormat::Money),
                              Column("操作后余额", "rfye", 80, ListFormat::Money), Column("操作方式", "xffs", 80),
                              Column("操作类型", "xfzl", 60), Column("操作员", "sky", 80)});
    pgc->addTab(MyGrid1, QStringLiteral("增减情况"));
    pgc->addTab(DBGrid2, QStringLiteral("消费情况"));
    pgc->addTab(DBGrid3, QStringLiteral("资金流量"));

    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setRootIsDecorated(false);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setHeaderLabels({QStringLiteral("电  脑"), QStringLiteral("时间日期"), QStringLiteral("内容"),
                                QStringLiteral("类别"), QStringLiteral("操作员")});
    ListView1->setColumnWidth(0, 160);
    ListView1->setColumnWidth(1, 140);
    ListView1->setColumnWidth(2, 320);
    pgc->addTab(ListView1, QStringLiteral("日志操作"));
    pgc->setCurrentIndex(0);

    auto* btn1 = NewButton(this, "btn1", QStringLiteral("退 出"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btn1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pgc, 1);
    layout->addLayout(buttons);
    connect(btn1, &QPushButton::clicked, this, Guarded(this, &QDialog::close));
    ReleaseOnClose(this, FRMryxxmx, OnClose::Free);
}

void tFRmryxxmx::FormShow()
{
    showAccount();
    // These are three views of the same lssj rows: every category except 消费, only 消费, and all of
    // them.
    qryzjk_->Open(RecordsOf(accountId_, QStringLiteral(" and l.xfzl <> ?"), {QStringLiteral("消费")}));
    qryxfls_->Open(RecordsOf(accountId_, QStringLiteral(" and l.xfzl = ?"), {QStringLiteral("消费")}));
    qryzjll_->Open(RecordsOf(accountId_, {}, {}));
}

void tFRmryxxmx::showAccount()
{
    // When no row matches the id, every label and the log page stay as the constructor left them.
    QSqlQuery row = NewDMQuery();
    RunSQL(row, QStringLiteral("select * from ryxx where ryid = ?"), true, {accountId_});
    if (!row.next()) return;
    const auto text = [&](const QString& field) { return TextValue(row, field); };
    const auto money = [&](const char* field) {
        // Amounts carry the unit 元 and counts the unit 次, so a SurCnt of 12 reads "12 次".
        return MoneyValue(row, QString::fromLatin1(field)).ToText() + QStringLiteral(" 元");
    };
    const auto count = [&](const char* field) {
        return QString::number(row.value(QString::fromLatin1(field)).toLongLong()) + QStringLiteral(" 次");
    };
    for (const char* field : {"rybh", "ryxm", "rfkh", "bmmc", "CardType", "UserGB", "zhiwu", "mz", "jg", "Phone",
                              "IDCardNo", "Note1"})
        shown_.value(QString::fromLatin1(field))->setText(text(QString::fromLatin1(field)));
    for (const char* field : {"rfye", "Mrfye", "yj", "blje", "LimitMoney"})
        shown_.value(QString::fromLatin1(field))->setText(money(field));
    for (const char* field : {"SurCnt", "sd1count", "sd2count", "sd3count", "sd4count"})
        shown_.value(QString::fromLatin1(field))->setText(count(field));
    shown_.value(QStringLiteral("rfzt"))->setText(DetailStateText(row.value(QStringLiteral("rfzt")).toInt()));
    shown_.value(QStringLiteral("khrq"))->setText(DateTimeText(DateTimeFromSql(row.value(QStringLiteral("khrq")))));
    const QDateTime validity = DateTimeFromSql(row.value(QStringLiteral("LimitTime")));
    // An empty or unreadable validity date leaves the label empty instead of showing an invalid
    // date.
    shown_.value(QStringLiteral("LimitTime"))->setText(validity.isValid() ? DateText(validity.date()) : QString());
    // The real password is kept in password_, and the label shows only kHiddenPassword until
    // keyPressEvent swaps the real one in.
    password_ = text(QStringLiteral("password"));
    shown_.value(QStringLiteral("password"))->setText(kHiddenPassword);
    // Count cards read blje and LimitMoney as counts, so only these two captions change with the
    // card kind.
    const bool counting = IsCountCard(text(QStringLiteral("CardType")));
    captions_.value(QStringLiteral("blje"))->setText(counting ? QStringLiteral("卡内保留次数：") : QStringLiteral("卡内保留金额："));
    captions_.value(QStringLiteral("LimitMoney"))->setText(counting ? QStringLiteral("每日限次：") : QStringLiteral("每日限额："));
    // The log page is looked up by the card number just read from the row, not by the account id.
    fillLog(text(QStringLiteral("rfkh")));
}

void tFRmryxxmx::fillLog(const QString& cardNo)
{
    // Cleared first so that a repeated call does not append to the previous lines.
    ListView1->clear();
    QSqlQuery qrylog = NewDMQuery();
    // A log line belongs to the card when the first six characters of its nr text equal the card
    // number.
    RunSQL(qrylog, QStringLiteral("select dn, sjrq, nr, lb, czy from log where substr(nr, 1, 6) = ? order by sjrq desc"),
           true, {cardNo});
    const QList<QIcon> images = LogImages(style());
    QList<QTreeWidgetItem*> items;
    while (qrylog.next()) {
        auto* item = new QTreeWidgetItem;
        // The items are collected here and added in one call after the loop, not one at a time.
        items << item;
        item->setText(0, TextValue(qrylog, QStringLiteral("dn")));
        item->setText(1, DateTimeText(DateTimeFromSql(qrylog.value(QStringLiteral("sjrq")))));
        item->setText(2, TextValue(qrylog, QStringLiteral("nr")));
        item->setText(3, TextValue(qrylog, QStringLiteral("lb")));
        item->setText(4, TextValue(qrylog, QStringLiteral("czy")));
        const int image = LogImageIndex(item->text(3));
        // The category index is stored in the item's UserRole even when it is -1; in that case the
        // icon is left off.
        item->setData(0, Qt::UserRole, image);
        if (image >= 0) item->setIcon(0, images[image]);
    }
    ListView1->addTopLevelItems(items);
}

void tFRmryxxmx::keyPressEvent(QKeyEvent* event)
{
    // Only Ctrl+F8 exactly, without Shift or Alt, reveals the password, and no key hides it again.
    if (event->key() == Qt::Key_F8 && event->modifiers() == Qt::ControlModifier) {
        shown_.value(QStringLiteral("password"))->setText(password_);
        return;
    }
    // Every other key goes on to QDialog, so Escape still closes the form.
    QDialog::keyPressEvent(event);
}

void OpenAccountDetail(QWidget* owner, AccountSelection& list)
{
    // Does nothing when a detail form already exists or the list has no current row. The account
    // id is read once here, so the form keeps showing that account even if the list moves to
    // another row.
    if (FRMryxxmx || !list.HasCurrentAccount()) return;
    OpenFilledForm(FRMryxxmx, [owner, &list] { return new tFRmryxxmx(owner, list.CurrentAccountId()); });
}
