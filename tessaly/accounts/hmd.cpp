/*
 * Reads the blacklist from hmd, with each holder's department and name from ryxx, into a short
 * list grid with a count in the status bar. It hands the card number of the current row, or an
 * empty string for all entries, to the program-supplied push hook. The constructor builds the
 * widgets and wiring; FormShow then fills the grid and decides whether the two push buttons work.
 */
#include "accounts/hmd.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

#include "accounts/listgrid.h"
#include "accounts/shownform.h"
#include "ui/formhelpers.h"
#include "ui/mainframe.h"

FormSlot<tfrmhmd> FRMhmd;

tfrmhmd::tfrmhmd(QWidget* owner)
    : QDialog(owner), DBGrid1(new QTableView(this)), sb(new QStatusBar(this)),
      btntj(NewButton(this, "btntj", QStringLiteral("提交单个"))),
      btn1(NewButton(this, "btn1", QStringLiteral("提交所有"))),
      btnclose(NewButton(this, "btnclose", QStringLiteral("离 开")))
{
    setObjectName(QStringLiteral("FRMhmd"));
    setWindowTitle(QStringLiteral("黑名单"));
    // The person's name and department are looked up by ryid: a holder no longer in ryxx shows
    // neither.
    qryhmd_ = SetUpShortListGrid(DBGrid1, "DBGrid1",
                            {{QStringLiteral("卡号"), QStringLiteral("rfkh"), 101},
                             {QStringLiteral("部门名称"), QStringLiteral("bmmc"), 120},
                             {QStringLiteral("人员姓名"), QStringLiteral("ryxm"), 113},
                             {QStringLiteral("挂失时间"), QStringLiteral("sj"), 225, Qt::AlignLeft, ListFormat::DateTime}});
    sb->setObjectName(QStringLiteral("sb"));
    sb->setSizeGripEnabled(false);
    auto* count = new QLabel(sb);
    count->setObjectName(QStringLiteral("sbPanel0"));
    count->setMinimumWidth(80);
    sb->addWidget(count);

    auto* tools = new QHBoxLayout;
    for (QPushButton* button : {btntj, btn1, btnclose}) tools->addWidget(button);
    tools->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(DBGrid1, 1);
    layout->addWidget(sb);
    // At the top left of the screen, as high as the main window less three toolbar heights.
    move(0, 0);
    // With no main window the height falls back to 500.
    resize(620, frmmain ? frmmain->MdiChildHeight() : 500);

    connect(btntj, &QPushButton::clicked, this, Guarded(this, &tfrmhmd::btntjClick));
    connect(btn1, &QPushButton::clicked, this, Guarded(this, &tfrmhmd::btn1Click));
    connect(btnclose, &QPushButton::clicked, this, Guarded(this, &QDialog::close));
    ReleaseOnClose(this, FRMhmd, OnClose::Free);
}

void tfrmhmd::FormShow()
{
    // Rows come oldest first, and entries with the same time are ordered by card number; the query
    // takes no parameters.
    qryhmd_->Open({QStringLiteral("select h.rfkh, r.bmmc, r.ryxm, h.sj from hmd h left join ryxx r on r.ryid = h.ryid "
                                  "order by h.sj, h.rfkh"),
                   {}});
    const int rows = qryhmd_->rowCount();
    // The push goes through the terminal choice form, which the program hands in.
    const bool canPush = rows > 0 && bool(mainWindowHooks().openBlacklistPush);
    btntj->setEnabled(canPush);
    btn1->setEnabled(canPush);
    // The count label is found again by the object name given to it in the constructor, so the two
    // names must stay the same.
    sb->findChild<QLabel*>(QStringLiteral("sbPanel0"))->setText(QStringLiteral("共有%1人！").arg(rows));
    // Marks the first entry from the start, so a single push without a click uses that card.
    if (rows > 0) DBGrid1->selectRow(0);
}

QString tfrmhmd::CurrentCardNo() const
{
    const QModelIndex current = DBGrid1->currentIndex();
    if (!current.isValid()) return {};
    // Column 0 is rfkh, the first column of the query; trimming drops any padding stored with the
    // number.
    return DBGrid1->model()->index(current.row(), 0).data().toString().trimmed();
}

void tfrmhmd::btntjClick()
{
    // The hook is checked again at the click; with no current row an empty card number goes with
    // the single-entry caption.
    if (mainWindowHooks().openBlacklistPush) mainWindowHooks().openBlacklistPush(this, kPushOneCaption, CurrentCardNo());
}

void tfrmhmd::btn1Click()
{
    // The all-entries caption always goes with an empty card number.
    if (mainWindowHooks().openBlacklistPush) mainWindowHooks().openBlacklistPush(this, kPushAllCaption, QString());
}

void OpenBlacklist(QWidget* owner)
{
    OpenFilledForm(FRMhmd, [owner] { return new tfrmhmd(owner); });
}
