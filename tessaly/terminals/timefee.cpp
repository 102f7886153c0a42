/*
 * Builds the time-fee dialog in code and refills its fields from the dialog's copy of the rates
 * each time it is shown. On 保存 it checks the three amount edits in order and stops at the first
 * refused one. Only when all three pass are the fields written into the copy and the dialog
 * accepted, so a refused 保存 leaves the copy as it was.
 */
#include "terminals/timefee.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "ui/formhelpers.h"

namespace {
// The amount of an edit, or the operator's message (focus on the edit) and nothing.
std::optional<Money> AmountOf(QLineEdit* edit)
{
    const std::optional<Money> amount = Money::Parse(edit->text());
    std::optional<QString> refusal;
    // Text that does not parse gets the fixed format message; a parsed amount can still be refused
    // by CheckFeeAmount.
    if (!amount)
        refusal = QString::fromUtf8(kAmountFormatRefusal);
    else
        refusal = CheckFeeAmount(*amount);
    if (!refusal) return amount;
    // Focus and selection are set on the refused edit so the operator can retype it at once.
    edit->setFocus();
    edit->selectAll();
    ShowWarning(*refusal);
    return std::nullopt;
}
}  // namespace

// The constructor is private, so this is the only way to make the dialog; the returned object
// belongs to the caller.
TfrmTimeFee* TfrmTimeFee::CreateForType(QWidget* owner, const TTimeMoney& rates)
{
    return new TfrmTimeFee(owner, rates);
}

TfrmTimeFee::TfrmTimeFee(QWidget* owner, const TTimeMoney& rates)
    : QDialog(owner)
    , chkIsDown(new QCheckBox(QStringLiteral("是否已下载"), this))
    , edtMaxFee(NewEdit(this, "edtMaxFee", 7))
    , seFreeTime(NewSpin(this, "seFreeTime", 0, 255))
    , chkFreeTimeIsFee(new QCheckBox(QStringLiteral("是"), this))
    , seFirstHour(NewSpin(this, "seFirstHour", 0, 24))
    , seFirstMinute(NewSpin(this, "seFirstMinute", 0, 59))
    , edtFirstFee(NewEdit(this, "edtFirstFee", 7))
    , seOtherHour(NewSpin(this, "seOtherHour", 0, 24))
    , seOtherMinute(NewSpin(this, "seOtherMinute", 0, 59))
    , edtOtherFee(NewEdit(this, "edtOtherFee", 7))
    , btn1(NewButton(this, "btn1", QStringLiteral("保存(&S)")))
    , btn2(NewButton(this, "btn2", QStringLiteral("退出(&C)")))
    , rates_(rates)
{
    setObjectName(QStringLiteral("frmTimeFee"));
    setWindowTitle(QStringLiteral("计时收费费率"));
    chkIsDown->setObjectName(QStringLiteral("chkIsDown"));
    chkFreeTimeIsFee->setObjectName(QStringLiteral("chkFreeTimeIsFee"));

    auto* fields = new QGridLayout;
    int row = 0;
    // Puts the label in column 0, the control in column 1 and an optional unit label in column 2,
    // then moves to the next row.
    auto add = [&](const QString& label, QWidget* control, const QString& unit = {}) {
        fields->addWidget(new QLabel(label, this), row, 0);
        fields->addWidget(control, row, 1);
        if (!unit.isEmpty()) fields->addWidget(new QLabel(unit, this), row, 2);
        ++row;
    };
    // The download checkbox takes row 0 with no label of its own.
    fields->addWidget(chkIsDown, row++, 1);
    add(QStringLiteral("最高收费限额："), edtMaxFee, QStringLiteral("元"));
    add(QStringLiteral("免费时间："), seFreeTime, QStringLiteral("分钟"));
    add(QStringLiteral("免费时间是否收费："), chkFreeTimeIsFee);
    add(QStringLiteral("首次计时单位小时："), seFirstHour);
    add(QStringLiteral("首次计时单位分钟："), seFirstMinute);
    add(QStringLiteral("首次收费金额："), edtFirstFee, QStringLiteral("元"));
    add(QStringLiteral("计时单位小时："), seOtherHour);
    add(QStringLiteral("计时单位分钟："), seOtherMinute);
    add(QStringLiteral("单位收费金额："), edtOtherFee, QStringLiteral("元"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btn1);
    buttons->addWidget(btn2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    // A fixed size constraint keeps the window at the layout's size hint.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(btn1, &QPushButton::clicked, this, Guarded(this, &TfrmTimeFee::btn1Click));
    connect(btn2, &QPushButton::clicked, this, Guarded(this, &QDialog::reject));
}

void TfrmTimeFee::showEvent(QShowEvent* event)
{
    // Filled before the base showEvent so the fields already hold the copy's values when the
    // window appears. After an accepted 保存 the copy holds the saved values, so a later show
    // displays those.
    FormShow();
    QDialog::showEvent(event);
}

void TfrmTimeFee::FormShow()
{
    setWindowTitle(QStringLiteral("计时收费费率[") + rates_.TypeName + QStringLiteral("]"));
    chkIsDown->setChecked(rates_.IsDown);
    edtMaxFee->setText(rates_.MaxFee.ToText());
    // QSpinBox clamps setValue into its range. A stored free time of 300 against the 0..255 range
    // shows as 255, and 保存 writes 255 back. The hour (0..24) and minute (0..59) spins behave the
    // same way.
    seFreeTime->setValue(rates_.FreeTime);
    chkFreeTimeIsFee->setChecked(rates_.FreeTimeIsFee);
    seFirstHour->setValue(rates_.FirstHour);
    seFirstMinute->setValue(rates_.FirstMinute);
    edtFirstFee->setText(rates_.FirstFee.ToText());
    seOtherHour->setValue(rates_.OtherHour);
    seOtherMinute->setValue(rates_.OtherMinute);
    edtOtherFee->setText(rates_.OtherFee.ToText());
}

void TfrmTimeFee::btn1Click()
{
    const std::optional<Money> maxFee = AmountOf(edtMaxFee);
    if (!maxFee) return;
    const std::optional<Money> firstFee = AmountOf(edtFirstFee);
    if (!firstFee) return;
    const std::optional<Money> otherFee = AmountOf(edtOtherFee);
    if (!otherFee) return;
    // Reached only when all three amounts passed, so the copy is never left half-updated.
    rates_.IsDown = chkIsDown->isChecked();
    rates_.MaxFee = *maxFee;
    rates_.FreeTime = seFreeTime->value();
    rates_.FreeTimeIsFee = chkFreeTimeIsFee->isChecked();
    rates_.FirstHour = seFirstHour->value();
    rates_.FirstMinute = seFirstMinute->value();
    rates_.FirstFee = *firstFee;
    rates_.OtherHour = seOtherHour->value();
    rates_.OtherMinute = seOtherMinute->value();
    rates_.OtherFee = *otherFee;
    accept();
}
