/*
 * Builds the condition dialog of the consumption record list: a period of dates with typed times,
 * department, terminal group, a tickable list of consumption kinds with a menu that ticks or
 * unticks them all, and the rows common to condition forms. The conditions join the common fields
 * with the ticked kinds, the filter is built from them, and the period is given only when both
 * typed times are accepted. The list shown is the consumption list under the list owner.
 */
#include "reports/selectxfls.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRegularExpressionValidator>

#include "core/clock.h"
#include "core/funcpub.h"
#include "reports/xfls.h"
#include "ui/formfill.h"
#include "ui/formhelpers.h"
#include "ui/mainframe.h"

FormSlot<tfrmselectxfls> FRMselectxfls;

tfrmselectxfls::tfrmselectxfls(QWidget* owner)
    : ConditionForm(owner, QStringLiteral("FRMselectxfls"), ConsumeSortItems())
{
    auto timeBox = [this](const char* name, const QString& text) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setInputMask(QStringLiteral("90:00:00;_"));
        edit->setText(text);
        return edit;
    };
    dtp1 = NewDateEdit("dtp1");
    dtp2 = NewDateEdit("dtp2");
    me1 = timeBox("me1", QStringLiteral("00:00:00"));
    me2 = timeBox("me2", QStringLiteral("23:59:59"));
    cbfz = new QComboBox(this);
    cbfz->setObjectName(QStringLiteral("cbfz"));
    chklstCumLst = new QListWidget(this);
    chklstCumLst->setObjectName(QStringLiteral("chklstCumLst"));
    chklstCumLst->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* popup = new QMenu(this);
    mniN1 = popup->addAction(QStringLiteral("全选"));
    mniN1->setObjectName(QStringLiteral("mniN1"));
    mniN2 = popup->addAction(QStringLiteral("取消所有"));
    mniN2->setObjectName(QStringLiteral("mniN2"));
    connect(chklstCumLst, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint& at) { popup->popup(chklstCumLst->viewport()->mapToGlobal(at)); });
    connect(mniN1, &QAction::triggered, this, Guarded([this] { TickAll(true); }));
    connect(mniN2, &QAction::triggered, this, Guarded([this] { TickAll(false); }));
    // Terminal numbers: digits and commas only.
    edtjh->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9,]*")), edtjh));

    auto* period = new QGridLayout;
    period->addWidget(dtp1, 0, 0);
    period->addWidget(me1, 0, 1);
    period->addWidget(new QLabel(QStringLiteral("至"), this), 0, 2);
    period->addWidget(dtp2, 0, 3);
    period->addWidget(me2, 0, 4);
    AddRow(QStringLiteral("消费时间："), period);
    AddRow(QStringLiteral("部门名称："), cbbmmc);
    AddRow(QStringLiteral("组    名："), cbfz);
    AddRow(QStringLiteral("消费方式："), chklstCumLst);
    AddCommonRows(QStringLiteral("卡    号："), QStringLiteral("消费金额："), QStringLiteral("机    号："),
                  QStringLiteral("排    序："));
    AddButtons();

    QStringList kinds;
    FillConsumeKinds(kinds);
    for (const QString& kind : kinds) {
        auto* item = new QListWidgetItem(kind, chklstCumLst);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Every kind starts ticked, so Conditions lists every kind unless the operator unticks
        // some.
        item->setCheckState(Qt::Checked);
    }
    ShowingDbErrors([this] {
        cbbmmc->addItems(FRMfuncpub().DeptNames);
        cbbmmc->addItem(QStringLiteral("<全部>"));
        // "<全部>" is appended after the shared module's department names, and index -1 leaves none
        // chosen at first.
        cbbmmc->setCurrentIndex(-1);
        FillCombo(cbfz, QStringLiteral("select zm from fz order by zm"), true);
    });
    ReleaseOnClose(this, FRMselectxfls, OnClose::EmptySlot);
}

void tfrmselectxfls::TickAll(bool ticked)
{
    for (int i = 0; i < chklstCumLst->count(); ++i)
        chklstCumLst->item(i)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

ConsumeConditions tfrmselectxfls::Conditions() const
{
    ConsumeConditions c;
    ReadCommon(c);
    c.group = cbfz->currentText();
    // Ticked kinds are collected in list order; with none ticked the kinds list stays empty.
    for (int i = 0; i < chklstCumLst->count(); ++i)
        if (chklstCumLst->item(i)->checkState() == Qt::Checked)
            c.kinds << chklstCumLst->item(i)->text();
    return c;
}

RecordListForm* tfrmselectxfls::ShowList()
{
    return OpenConsumptionList(ListOwner());
}

std::optional<std::pair<QDateTime, QDateTime>> tfrmselectxfls::Period()
{
    // If either typed time is refused, no period is returned.
    const std::optional<QTime> from = TypedTime(me1->text());
    if (!from)
        return std::nullopt;
    const std::optional<QTime> to = TypedTime(me2->text());
    if (!to)
        return std::nullopt;
    // Dates and typed times join as given; the defaults run from the first day at 00:00:00 to the
    // last day at 23:59:59.
    return std::make_pair(QDateTime(dtp1->date(), *from), QDateTime(dtp2->date(), *to));
}

WhereTail tfrmselectxfls::BuildTail()
{
    return BuildConsumeWhere(Conditions());
}
