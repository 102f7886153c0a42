/*
 * Searches accounts on a condition form that works in one of two roles, chosen by the window
 * caption that OpenSearch sets right after construction. FormShow resets every input and refills
 * the combo boxes and the date range. A search collects the inputs through Conditions, and
 * BuildAccountQuery turns them into a bound statement. In the list role that statement goes to the
 * account list through AccountSelection, and the form closes on success; in the balance role it
 * runs on the form's own grid and AccountBalanceReport builds a report to preview. A bad condition
 * raises BadAccountCondition, which btnsearchClick catches and shows before any query runs.
 */
#include "accounts/searchryxx.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableView>
#include <QVBoxLayout>

#include "accounts/accountselection.h"
#include "accounts/formparts.h"
#include "accounts/listgrid.h"
#include "accounts/shownform.h"
#include "controls/excelexport.h"
#include "core/clock.h"
#include "core/funcpub.h"
#include "core/query.h"
#include "ui/cardreader.h"
#include "ui/formfill.h"
#include "ui/formhelpers.h"

FormSlot<tfrmsearchryxx> FRMsearchryxx;

namespace {

const QString kPrompt = QStringLiteral("提示");
const QString kNothingFound = QStringLiteral("条件下无可用信息");
// The balance query reads what its grid and its report show, never the password.
const QString kBalanceColumns =
    QStringLiteral("rfkh, CardType, rybh, ryxm, bmmc, UserGB, SurCnt, rfye, Mrfye, yj, khrq");

QCheckBox* NamedCheck(QWidget* parent, const char* name, const QString& caption)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

QDateEdit* DatePicker(QWidget* parent, const char* name)
{
    auto* picker = new QDateEdit(parent);
    picker->setObjectName(QString::fromLatin1(name));
    picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    picker->setCalendarPopup(true);
    return picker;
}

// The new items replace whatever the box held. A chosen index of -1 leaves nothing selected, which
// FormShow uses for the compare-operator box and the sort-field box.
void FillBox(QComboBox* box, const QStringList& items, int chosen)
{
    box->clear();
    box->addItems(items);
    box->setCurrentIndex(chosen);
}

// The text of a combo box whose first item stands for every value: empty for that item.
QString ChosenItem(const QComboBox* box)
{
    // Index 0, or -1 when the box is empty or nothing is chosen, gives an empty text, so that box
    // contributes an empty condition.
    return box->currentIndex() > 0 ? box->currentText().trimmed() : QString();
}

}  // namespace

tfrmsearchryxx::tfrmsearchryxx(QWidget* owner, AccountSelection* list)
    : QDialog(owner),
      dtp1(DatePicker(this, "dtp1")),
      dtp2(DatePicker(this, "dtp2")),
      cbbmmc(NamedCombo(this, "cbbmmc")),
      cbbCardType(NamedCombo(this, "cbbCardType")),
      cbbLeave(NamedCombo(this, "cbbLeave")),
      edtrybh(NamedEdit(this, "edtrybh")),
      edtryxm(NamedEdit(this, "edtryxm")),
      edtrfkh(TypedEdit(this, "edtrfkh", 6, QStringLiteral("0-9"))),
      btn3(NewButton(this, "btn3", QStringLiteral("读卡"))),
      edt1(NamedEdit(this, "edt1", 18)),
      cbbjf1(NamedCombo(this, "cbbjf1")),
      edtrfye(TypedEdit(this, "edtrfye", 0, QStringLiteral("0-9."))),
      cb1(NamedCheck(this, "cb1", QStringLiteral("未提交"))),
      cb2(NamedCheck(this, "cb2", QStringLiteral("正常"))),
      cb3(NamedCheck(this, "cb3", QStringLiteral("解挂未完全"))),
      cb4(NamedCheck(this, "cb4", QStringLiteral("已销卡"))),
      cb5(NamedCheck(this, "cb5", QStringLiteral("挂失"))),
      cb6(NamedCheck(this, "cb6", QStringLiteral("挂失未完全"))),
      cbpx1(NamedCombo(this, "cbpx1")),
      cb7(NamedCheck(this, "cb7", QStringLiteral("降序"))),
      chk1(NamedCheck(this, "chk1", QStringLiteral("导出EXCEL"))),
      dbgrd1(new QTableView(this)),
      btnsearch(NewButton(this, "btnsearch", QStringLiteral("  查 找  "))),
      btnclose(NewButton(this, "btnclose", QStringLiteral(" 离 开"))),
      list_(list)
{
    setObjectName(QStringLiteral("FRMsearchryxx"));
    setWindowTitle(QStringLiteral("人员查询"));
    // The grid shows five columns of whatever the query returns; the other balance columns are
    // used only by the report.
    model_ = SetUpListGrid(dbgrd1, "dbgrd1",
                           {{QStringLiteral("部门名称"), QStringLiteral("bmmc"), 120},
                            {QStringLiteral("人员卡号"), QStringLiteral("rfkh"), 80},
                            {QStringLiteral("人员姓名"), QStringLiteral("ryxm"), 100},
                            {QStringLiteral("开户押金"), QStringLiteral("yj"), 80, Qt::AlignRight, ListFormat::Money},
                            {QStringLiteral("卡内余额"), QStringLiteral("rfye"), 80, Qt::AlignRight, ListFormat::Money}});
    LimitToColumn(edtrybh, QStringLiteral("ryxx"), QStringLiteral("rybh"));
    LimitToColumn(edtryxm, QStringLiteral("ryxx"), QStringLiteral("ryxm"));
    LimitToColumn(edt1, QStringLiteral("ryxx"), QStringLiteral("IDCardNo"));

    auto* fields = new QGridLayout;
    const auto label = [this](const QString& text) { return new QLabel(text, this); };
    auto* dates = new QHBoxLayout;
    dates->addWidget(dtp1);
    dates->addWidget(label(QStringLiteral("至")));
    dates->addWidget(dtp2);
    fields->addWidget(label(QStringLiteral("开户日期：")), 0, 0);
    fields->addLayout(dates, 0, 1, 1, 3);
    fields->addWidget(label(QStringLiteral("所属部门：")), 1, 0);
    fields->addWidget(cbbmmc, 1, 1);
    fields->addWidget(label(QStringLiteral("卡 类 型：")), 1, 2);
    fields->addWidget(cbbCardType, 1, 3);
    fields->addWidget(label(QStringLiteral("卡 级 别：")), 2, 0);
    fields->addWidget(cbbLeave, 2, 1);
    fields->addWidget(label(QStringLiteral("编    号：")), 2, 2);
    fields->addWidget(edtrybh, 2, 3);
    fields->addWidget(label(QStringLiteral("姓    名：")), 3, 0);
    fields->addWidget(edtryxm, 3, 1);
    fields->addWidget(label(QStringLiteral("卡    号：")), 3, 2);
    auto* card = new QHBoxLayout;
    card->addWidget(edtrfkh);
    card->addWidget(btn3);
    fields->addLayout(card, 3, 3);
    fields->addWidget(label(QStringLiteral("身份证号：")), 4, 0);
    fields->addWidget(edt1, 4, 1);
    fields->addWidget(label(QStringLiteral("余额/次数：")), 4, 2);
    auto* value = new QHBoxLayout;
    value->addWidget(cbbjf1);
    value->addWidget(edtrfye);
    fields->addLayout(value, 4, 3);
    auto* states = new QHBoxLayout;
    states->addWidget(label(QStringLiteral("卡 状 态：")));
    for (QCheckBox* box : {cb1, cb2, cb3, cb4, cb5, cb6}) states->addWidget(box);
    auto* order = new QHBoxLayout;
    order->addWidget(label(QStringLiteral("排    序：")));
    order->addWidget(cbpx1);
    order->addWidget(cb7);
    order->addStretch();
    order->addWidget(chk1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnsearch);
    buttons->addWidget(btnclose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(states);
    layout->addLayout(order);
    layout->addWidget(dbgrd1, 1);
    layout->addLayout(buttons);

    EnterMovesFocus(this);
    // The search runs inside ShowingDbErrors, while the card-read button and the close button are
    // wrapped in Guarded.
    connect(btnsearch, &QPushButton::clicked, this, [this] { ShowingDbErrors([this] { btnsearchClick(); }); });
    connect(btn3, &QPushButton::clicked, this, Guarded([this] { PickCardNo(edtrfkh); }));
    connect(btnclose, &QPushButton::clicked, this, Guarded(this, &QDialog::close));
    ReleaseOnClose(this, FRMsearchryxx, OnClose::Free);
}

AccountSearchRole tfrmsearchryxx::Role() const
{
    // The role depends on the caption alone: kAccountSearchCaption gives the list role and any
    // other caption gives the balance role. The caption must therefore be set before the first
    // search, as OpenSearch does.
    return windowTitle() == kAccountSearchCaption ? AccountSearchRole::AccountList : AccountSearchRole::Balances;
}

void tfrmsearchryxx::FormShow()
{
    // The inputs and the grid are reset on every show, so a reopened form starts blank.
    ClearInputs(this);
    model_->Close();
    // The range starts at the earliest opening date. With no accounts, or no opening dates, the
    // query gives null and both pickers show today.
    const QDateTime earliest = DateTimeFromSql(QueryScalar(QStringLiteral("select min(khrq) from ryxx")));
    const QDate today = now().date();
    dtp1->setDate(earliest.isValid() ? earliest.date() : today);
    dtp2->setDate(today);
    QStringList items;
    FillDepartments(items, true);
    // The department, kind and level boxes start on index 0, which ChosenItem reads as empty. The
    // operator and sort boxes below start with no item chosen.
    FillBox(cbbmmc, items, 0);
    FillCardKinds(items, true);
    FillBox(cbbCardType, items, 0);
    FillCardLevels(items, true);
    FillBox(cbbLeave, items, 0);
    FillBox(cbbjf1, FRMfuncpub().CompareOps, -1);
    FillBox(cbpx1, FRMfuncpub().SearchFields, -1);
}

AccountConditions tfrmsearchryxx::Conditions() const
{
    AccountConditions c;
    c.openedFrom = dtp1->date();
    c.openedTo = dtp2->date();
    c.department = ChosenItem(cbbmmc);
    c.cardKind = ChosenItem(cbbCardType);
    c.level = ChosenItem(cbbLeave);
    c.personNo = edtrybh->text();
    c.name = edtryxm->text();
    c.cardNo = edtrfkh->text();
    c.idCardNo = edt1->text();
    c.compareOp = cbbjf1->currentText();
    c.value = edtrfye->text();
    // Each box stands for one card-state code. With none checked the state list stays empty; with
    // cb2 and cb5 checked it holds 32 and 96, in that order.
    const std::pair<QCheckBox*, int> boxes[] = {{cb1, 0}, {cb2, 32}, {cb3, 33}, {cb4, 64}, {cb5, 96}, {cb6, 97}};
    for (const auto& [box, state] : boxes)
        if (box->isChecked()) c.states << state;
    // This is -1 when no sort field was chosen.
    c.sortIndex = cbpx1->currentIndex();
    c.descending = cb7->isChecked();
    return c;
}

void tfrmsearchryxx::btnsearchClick()
{
    // The list role asks for all columns, and the balance role asks only for kBalanceColumns.
    const bool forList = Role() == AccountSearchRole::AccountList;
    BoundSql query;
    try {
        query = BuildAccountQuery(Role(), Conditions(), forList ? QStringLiteral("*") : kBalanceColumns);
    } catch (const BadAccountCondition& bad) {
        ShowWarning(bad.Text(), kPrompt);
        // Nothing is searched and the form stays open, with focus on the value field whatever
        // condition the message names.
        edtrfye->setFocus();
        return;
    }
    if (forList)
        searchAccountList(query);
    else
        searchBalances(query);
}

void tfrmsearchryxx::searchAccountList(const BoundSql& query)
{
    // A form opened without a list does nothing here.
    if (!list_) return;
    // When the conditions match no account, the list is reset to every account and the form stays
    // open for another try. Otherwise the list shows the result and the form closes.
    if (IsQueryEmpty(query.sql, query.values)) {
        ShowWarning(kNothingFound, kPrompt);
        list_->ShowAccounts({QStringLiteral("select * from ryxx"), {}});
        return;
    }
    list_->ShowAccounts(query);
    close();
}

void tfrmsearchryxx::searchBalances(const BoundSql& query)
{
    // The query fills the form's own grid; an empty result gives a warning and stops before the
    // export and the report.
    model_->Open(query);
    if (model_->rowCount() == 0) {
        ShowWarning(kNothingFound, kPrompt);
        return;
    }
    // The export comes first and the preview second, both from the same opened rows.
    if (chk1->isChecked()) ExportGridToChosenFile(dbgrd1);
    reportOutput().preview(AccountBalanceReport(*model_, dtp1->date(), dtp2->date()));
}

TableReport AccountBalanceReport(ListQueryModel& rows, const QDate& from, const QDate& to)
{
    const TFRMfuncpub& shared = FRMfuncpub();
    TableReport report;
    report.name = QStringLiteral("RPTrfye");
    report.company = shared.CompanyName.trimmed();
    report.title = QStringLiteral("账户信息表");
    report.header = {{QStringLiteral("列印日期："), DateText(now().date())},
                     {QStringLiteral("制 表 人："), shared.OperatorName.trimmed()},
                     {QStringLiteral("统计日期："), DateText(from) + QStringLiteral(" 至 ") + DateText(to)}};
    report.pageOfPages = true;
    // The card number's six digits whole in the report's font, as the other numbers print.
    report.columns = {{QStringLiteral("卡  号"), 16, Qt::AlignLeft, {QStringLiteral("000000")}},
                      {QStringLiteral("卡类型"), 16},
                      {QStringLiteral("人员编号"), 20},         {QStringLiteral("姓  名"), 22},
                      {QStringLiteral("部门名称"), 26},         {QStringLiteral("级别"), 10},
                      {QStringLiteral("剩余次数"), 18, Qt::AlignRight},
                      {QStringLiteral("现金余额"), 22, Qt::AlignRight, kWidestAmounts},
                      {QStringLiteral("补贴余额"), 22, Qt::AlignRight, kWidestAmounts},
                      {QStringLiteral("押  金"), 18, Qt::AlignRight, kWidestAmounts}};
    // FetchAll runs before rowCount is read, so the loop covers every row the model returns.
    rows.FetchAll();
    Money cash;
    Money deposits;
    Money subsidies;
    qint64 counts = 0;
    // One pass both builds the report rows and adds up the totals, so the totals match the printed
    // rows. For example, rows with rfye 10.50 and 4.00 give 总计现金余额 14.50.
    for (int r = 0; r < rows.rowCount(); ++r) {
        const auto text = [&](const char* field) { return rows.Value(r, QString::fromLatin1(field)).toString().trimmed(); };
        const auto money = [&](const char* field) { return Money::FromSql(rows.Value(r, QString::fromLatin1(field))); };
        const qint64 count = rows.Value(r, QStringLiteral("SurCnt")).toLongLong();
        cash += money("rfye");
        deposits += money("yj");
        subsidies += money("Mrfye");
        counts += count;
        // The cells follow the column order: cash balance rfye, then subsidy Mrfye, then deposit
        // yj.
        report.rows.append({text("rfkh"), text("CardType"), text("rybh"), text("ryxm"), text("bmmc"), text("UserGB"),
                            QString::number(count), ReportAmount(money("rfye")), ReportAmount(money("Mrfye")),
                            ReportAmount(money("yj"))});
    }
    // The head count is the number of report rows, which equals the number of rows the loop went
    // through.
    report.summary = {{QStringLiteral("合计人数："), QString::number(report.rows.size())},
                      {QStringLiteral("总计现金余额："), ReportAmount(cash)},
                      {QStringLiteral("总计押金："), ReportAmount(deposits)},
                      {QStringLiteral("总计补贴余额："), ReportAmount(subsidies)},
                      {QStringLiteral("总计剩余次数："), QString::number(counts)}};
    report.footer = {{QStringLiteral("电话号码："), shared.CompanyAddress}, {QStringLiteral("地址："), shared.CompanyEmail}};
    return report;
}

namespace {

void OpenSearch(QWidget* owner, AccountSelection* list, const QString& caption)
{
    OpenFilledForm(FRMsearchryxx, [owner, list, caption] {
        auto* form = new tfrmsearchryxx(owner, list);
        form->setWindowTitle(caption);  // the role
        return form;
    });
}

}  // namespace

// Opens the list role, which passes its result to the given list.
void OpenAccountSearch(QWidget* owner, AccountSelection& list) { OpenSearch(owner, &list, kAccountSearchCaption); }

void OpenBalanceQuery(QWidget* owner)
{
    // The balance query opens nothing while any search form exists, whatever its role. The
    // account-list search does not check the slot here.
    if (FRMsearchryxx) return;  // nothing while a search form exists
    OpenSearch(owner, nullptr, kBalanceQueryCaption);
}
