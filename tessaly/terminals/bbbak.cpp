/*
 * Lists grey records in the upper grid through qryBak, filtered by day range and optional card,
 * and shows the settled records of the clicked row's person (ryid) in the lower grid. btn5 settles
 * the grey records of the last listed filter through SettleGreyRecords, pumping events while it
 * works, and reports how many rows it rejected as beyond a card's range. listed_ holds that filter
 * so the settlement and the busy case reuse exactly what was listed. OpenGreyRecords opens one
 * maximized modal form at a time.
 */
#include "terminals/bbbak.h"

#include <QApplication>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include "core/cardstates.h"
#include "core/clock.h"
#include "ui/formhelpers.h"
#include "ui/listmodel.h"

FormSlot<Tfrm_bb_Bak> frm_bb_Bak;

namespace {

// Both grids share these columns; the widths are the pixel widths NewRecordGrid applies.
QList<ListColumn> RecordColumns()
{
    return {
        {QStringLiteral("消费时间"), QStringLiteral("xfsj"), 140, Qt::AlignLeft, ListFormat::DateTime},
        {QStringLiteral("人员编号"), QStringLiteral("rybh"), 80},
        {QStringLiteral("姓名"), QStringLiteral("ryxm"), 80},
        {QStringLiteral("卡号"), QStringLiteral("rfkh"), 70},
        {QStringLiteral("部门信息"), QStringLiteral("bmmc"), 100},
        {QStringLiteral("机号"), QStringLiteral("xfjh"), 50, Qt::AlignRight, ListFormat::Integer},
        {QStringLiteral("交易金额"), QStringLiteral("xfje"), 80, Qt::AlignRight, ListFormat::Money},
        {QStringLiteral("消费余额"), QStringLiteral("rfye"), 80, Qt::AlignRight, ListFormat::Money},
        {QStringLiteral("消费方式"), QStringLiteral("xffs"), 80},
        {QStringLiteral("消费类型"), QStringLiteral("xfzl"), 60},
        {QStringLiteral("记录序号"), QStringLiteral("bs"), 60, Qt::AlignRight, ListFormat::Integer},
    };
}

const QString kSettled = QStringLiteral("自动处理灰记录完成！");

// Grey rows whose values no card holds stay grey: the operator learns how many and why.
QString ForgedRowsText(int rows)
{
    // The limits come from CardCounter::kMax and kMaxRecordValue; the amount limit bounds the
    // balance and the transaction amount in either sign.
    return QStringLiteral("另有%1条灰记录的记录序号、余额或交易金额超出卡片的范围（记录序号0至%2，余额0至%3元，"
                          "交易金额正负不超过%3元），是伪造或损坏的记录，不能处理，仍留在灰记录中。")
        .arg(rows)
        .arg(CardCounter::kMax)
        .arg(kMaxRecordValue.ToText());
}

QTableView* NewRecordGrid(QWidget* parent, const char* name, ListQueryModel* model)
{
    auto* proxy = new QSortFilterProxyModel(parent);
    proxy->setSourceModel(model);
    proxy->setSortRole(ListQueryModel::SortRole);
    proxy->setDynamicSortFilter(false);
    auto* grid = NewReadOnlyGrid(parent, name, proxy);
    // Widths go by column index, which the proxy keeps since it only reorders rows.
    for (int c = 0; c < model->Columns().size(); ++c)
        grid->setColumnWidth(c, model->Columns().at(c).width);
    SortOnTitleClick(grid);
    return grid;
}

// The model row of the grid's current row, or -1.
int CurrentRow(QTableView* grid)
{
    const QModelIndex current = grid->currentIndex();
    if (!current.isValid()) return -1;
    // The view shows the sorted proxy, so view row 0 may be model row 5; qryBak->Value needs the
    // model row, hence mapToSource.
    return static_cast<QSortFilterProxyModel*>(grid->model())->mapToSource(current).row();
}

}  // namespace

Tfrm_bb_Bak::Tfrm_bb_Bak(QWidget* owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("frm_bb_Bak"));
    setWindowTitle(QStringLiteral("灰记录明细表"));
    resize(1000, 640);

    edt1 = new QLineEdit(this);
    edt1->setObjectName(QStringLiteral("edt1"));
    edt1->setMaxLength(6);
    // Only digits, at most six, so the toInt in btn1Click always parses and fits an int.
    edt1->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edt1));
    dtp1 = new QDateEdit(this);
    dtp1->setObjectName(QStringLiteral("dtp1"));
    dtp2 = new QDateEdit(this);
    dtp2->setObjectName(QStringLiteral("dtp2"));
    for (QDateEdit* date : {dtp1, dtp2}) {
        date->setCalendarPopup(true);
        date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    btn1 = NewButton(this, "btn1", QStringLiteral("查询"));
    btn5 = NewButton(this, "btn5", QStringLiteral("自动处理灰记录"));
    btn3 = NewButton(this, "btn3", QStringLiteral("离开"));
    auto* filter = new QHBoxLayout;
    filter->addWidget(new QLabel(QStringLiteral("卡号："), this));
    filter->addWidget(edt1);
    filter->addWidget(new QLabel(QStringLiteral("统计时间："), this));
    filter->addWidget(dtp1);
    filter->addWidget(new QLabel(QStringLiteral("至"), this));
    filter->addWidget(dtp2);
    filter->addStretch();
    for (QPushButton* b : {btn1, btn5, btn3})
        filter->addWidget(b);

    qryBak = new ListQueryModel(RecordColumns(), this);
    qrylssjInfo = new ListQueryModel(RecordColumns(), this);
    rzdbgrd1 = NewRecordGrid(this, "rzdbgrd1", qryBak);
    rzdbgrd2 = NewRecordGrid(this, "rzdbgrd2", qrylssjInfo);

    // The grey records and the filter take the upper half of the form.
    auto* upper = new QWidget(this);
    auto* upperLayout = new QVBoxLayout(upper);
    upperLayout->setContentsMargins(0, 0, 0, 0);
    upperLayout->addLayout(filter);
    upperLayout->addWidget(rzdbgrd1, 1);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(upper);
    split->addWidget(rzdbgrd2);
    // Equal stretch factors give the two grids equal halves of the form.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split);

    connect(btn1, &QPushButton::clicked, this, [this] { ShowingDbErrors([this] { btn1Click(); }); });
    connect(btn5, &QPushButton::clicked, this, [this] { ShowingDbErrors([this] { btn5Click(); }); });
    connect(btn3, &QPushButton::clicked, this, Guarded(this, &QDialog::close));
    // The lower grid follows mouse clicks on the upper grid.
    connect(rzdbgrd1, &QTableView::clicked, this, [this] { ShowingDbErrors([this] { rzdbgrd1CellClick(); }); });
    ReleaseOnClose(this, frm_bb_Bak, OnClose::Free);
    // Runs in the constructor, so the list is open before the form is first shown.
    FormShow();
}

void Tfrm_bb_Bak::FormShow()
{
    // These dates only fill the pickers; the first list is opened with no filter.
    dtp1->setDate(QDate(2000, 1, 1));
    dtp2->setDate(now().date());
    ShowingDbErrors([this] { openList(std::nullopt); });
}

void Tfrm_bb_Bak::openList(const std::optional<GreyFilter>& filter)
{
    // The lower rows belong to a row of the old list, so they go first; listed_ is set before the
    // open.
    qrylssjInfo->Close();
    listed_ = filter;
    qryBak->Open(GreyListQuery(filter));
}

void Tfrm_bb_Bak::btn1Click()
{
    // The card stays empty unless one is typed, so only the dates filter then.
    GreyFilter filter{dtp1->date(), dtp2->date(), {}};
    if (!edt1->text().trimmed().isEmpty()) {
        // The card is normalized by CardNoText and written back, so the field shows the form
        // actually searched.
        filter.cardNo = CardNoText(edt1->text().trimmed().toInt());
        edt1->setText(filter.cardNo);
    }
    openList(filter);
}

void Tfrm_bb_Bak::rzdbgrd1CellClick()
{
    const int row = CurrentRow(rzdbgrd1);
    // No rows or no current row empties the lower grid instead of querying.
    if (qryBak->rowCount() == 0 || row < 0) {
        qrylssjInfo->Close();
        return;
    }
    qrylssjInfo->Open(SettledRecordsQuery(qryBak->Value(row, QStringLiteral("ryid")).toLongLong()));
}

void Tfrm_bb_Bak::btn5Click()
{
    if (qryBak->rowCount() == 0) {
        ShowWarning(QStringLiteral("无灰记录可分析处理！"));
        return;
    }
    if (!AskYesNo(QStringLiteral("是否自动处理灰记录，处理前请确保设备记录完全被采集并删除，是否继续？"), QStringLiteral("提示")))
        return;
    // The list is empty afterwards, until 查询 lists what stayed grey.
    qryBak->Close();
    qrylssjInfo->Close();
    // Settles what listed_ last selected, not the pickers' current values; processEvents keeps the
    // window repainting during the work.
    const GreySettlement settled = SettleGreyRecords(listed_, [] { QApplication::processEvents(); });
    // Another workstation holds the grey records; the list closed above is reopened with the same
    // filter.
    if (settled.busy) {
        ShowWarning(QStringLiteral("灰记录正在由其他工作站处理"));
        openList(listed_);
        return;
    }
    // Rejected rows turn the message into a warning with their count.
    if (settled.rejected > 0)
        ShowWarning(kSettled + QLatin1Char('\n') + ForgedRowsText(settled.rejected));
    else
        ShowInfo(kSettled);
}

void OpenGreyRecords(QWidget* owner)
{
    // Only one form at a time; a second call returns while the first is open.
    if (frm_bb_Bak) return;
    frm_bb_Bak = new Tfrm_bb_Bak(owner);
    frm_bb_Bak->setWindowState(frm_bb_Bak->windowState() | Qt::WindowMaximized);
    formdetail::show(frm_bb_Bak.data(), Showing::Modal);
}
