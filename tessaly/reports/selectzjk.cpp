/*
 * Builds the condition form of the deposit list and hands its choices on. The choices are a period
 * of dates with a start and an end time, a department, any number of deposit kinds, an operator,
 * and the rows shared with the other lists. The constructor lays out the controls and then fills
 * the lists from the database. Conditions reads the controls as they stand, BuildTail turns that
 * into the list's where tail, Period joins each date with its time, and ShowList opens the deposit
 * list.
 */
#include "reports/selectzjk.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "core/clock.h"
#include "core/funcpub.h"
#include "core/query.h"
#include "reports/zjk.h"
#include "ui/formfill.h"
#include "ui/formhelpers.h"
#include "ui/mainframe.h"

FormSlot<tfrmselectzjk> FRMselectzjk;

tfrmselectzjk::tfrmselectzjk(QWidget* owner)
    : ConditionForm(owner, QStringLiteral("FRMselectzjk"), DepositSortItems())
{
    // Both time edits share kTimeFormat. The start time begins at midnight and the end time at
    // 23:59:59, so an untouched period covers whole days.
    auto timeEdit = [this](const char* name, QTime time) {
        auto* edit = new QTimeEdit(time, this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setDisplayFormat(QString::fromLatin1(kTimeFormat));
        return edit;
    };
    dtp1 = NewDateEdit("dtp1");
    dtp2 = NewDateEdit("dtp2");
    dtp3 = timeEdit("dtp3", QTime(0, 0));
    dtp4 = timeEdit("dtp4", QTime(23, 59, 59));
    lbzjlb = new QListWidget(this);
    lbzjlb->setObjectName(QStringLiteral("lbzjlb"));
    // ExtendedSelection lets several kinds be selected at once, with Ctrl and a click as the hint
    // says, and Conditions collects every selected one.
    lbzjlb->setSelectionMode(QAbstractItemView::ExtendedSelection);
    cbb1 = new QComboBox(this);
    cbb1->setObjectName(QStringLiteral("cbb1"));

    auto* period = new QGridLayout;
    period->addWidget(dtp1, 0, 0);
    period->addWidget(new QLabel(QStringLiteral("至"), this), 0, 1);
    period->addWidget(dtp2, 0, 2);
    period->addWidget(dtp3, 1, 0);
    period->addWidget(dtp4, 1, 2);
    AddRow(QStringLiteral("增减日期"), period);
    AddRow(QStringLiteral("部门名称"), cbbmmc);
    auto* kinds = new QVBoxLayout;
    kinds->addWidget(lbzjlb);
    auto* hint = new QLabel(QStringLiteral("   你可以指定多个增减类别,可使用CTRL+左键"), this);
    hint->setStyleSheet(QStringLiteral("color: green"));
    kinds->addWidget(hint);
    AddRow(QStringLiteral("增减类别"), kinds);
    AddRow(QStringLiteral("操 作 员"), cbb1);
    AddCommonRows(QStringLiteral("卡    号"), QStringLiteral("增减金额"), QStringLiteral("机    号"),
                  QStringLiteral("排    序"));
    AddButtons();

    // The lists are filled only after the layout exists, inside ShowingDbErrors. Index -1 and
    // clearSelection leave the department, the kinds and the operator with nothing chosen when the
    // form opens.
    ShowingDbErrors([this] {
        cbbmmc->addItems(FRMfuncpub().DeptNames);
        cbbmmc->setCurrentIndex(-1);
        FillCombo(lbzjlb, QStringLiteral("select name from zjlb order by code"), false);
        lbzjlb->clearSelection();
        FillOperatorNames(cbb1);
        cbb1->setCurrentIndex(-1);
    });
    ReleaseOnClose(this, FRMselectzjk, OnClose::EmptySlot);
}

DepositConditions tfrmselectzjk::Conditions() const
{
    DepositConditions c;
    // ReadCommon fills the fields shared with the other condition forms first, and the deposit
    // fields are added on top.
    ReadCommon(c);
    // Kinds are taken in list order, which is the zjlb code order of the fill query; with nothing
    // selected c.kinds stays empty.
    for (int i = 0; i < lbzjlb->count(); ++i)
        if (lbzjlb->item(i)->isSelected())
            c.kinds << lbzjlb->item(i)->text();
    c.operatorName = cbb1->currentText();
    return c;
}

RecordListForm* tfrmselectzjk::ShowList()
{
    return OpenDepositList(ListOwner());
}

std::optional<std::pair<QDateTime, QDateTime>> tfrmselectzjk::Period()
{
    // This always returns a pair and never an empty optional. For example, the first to the last
    // day of a month with untouched times gives the first day at 00:00:00 to the last day at
    // 23:59:59.
    return std::make_pair(QDateTime(dtp1->date(), dtp3->time()), QDateTime(dtp2->date(), dtp4->time()));
}

WhereTail tfrmselectzjk::BuildTail()
{
    // The tail is rebuilt from the controls on each call, so it reflects any edit made since the
    // last one.
    return BuildDepositWhere(Conditions());
}
