/*
 * Supplies the base dialog of the record-list condition forms. The constructor only creates the
 * shared controls; a subclass then places them with AddRow and AddCommonRows, and calls AddButtons
 * last so the buttons sit below every row. The search handler calls the subclass's ShowList,
 * Period, Kind and BuildTail in that order. It then opens the list with the resulting statement
 * and closes the form only when that succeeds. TypedTime turns a typed time into a QTime, or
 * reports that the text is not a valid time.
 */
#include "reports/conditionform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/clock.h"
#include "core/funcpub.h"
#include "reports/recordlist.h"
#include "ui/cardreader.h"
#include "ui/formhelpers.h"
#include "ui/mainframe.h"

ConditionForm::ConditionForm(QWidget* owner, const QString& name, const QList<SortItem>& sortItems)
    : QDialog(owner)
{
    setObjectName(name);
    setWindowTitle(QStringLiteral("选择条件"));
    rows_ = new QFormLayout;
    auto* layout = new QVBoxLayout(this);
    // rows_ is added first to the vertical layout, so every AddRow lands above the buttons that
    // AddButtons appends.
    layout->addLayout(rows_);

    cbbmmc = new QComboBox(this);
    cbbmmc->setObjectName(QStringLiteral("cbbmmc"));
    edtrfkh = new QLineEdit(this);
    edtrfkh->setObjectName(QStringLiteral("edtrfkh"));
    edtrfkh->setMaxLength(6);
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("读卡"));
    cbbjf = new QComboBox(this);
    cbbjf->setObjectName(QStringLiteral("cbbjf"));
    cbbjf->addItems(FRMfuncpub().CompareOps);
    // No comparison is preselected, so currentText stays empty until the operator picks one.
    cbbjf->setCurrentIndex(-1);
    edtxfje = new QLineEdit(this);
    edtxfje->setObjectName(QStringLiteral("edtxfje"));
    edtxfje->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), edtxfje));
    edtjh = new QLineEdit(this);
    edtjh->setObjectName(QStringLiteral("edtjh"));
    cbpx1 = new QComboBox(this);
    cbpx1->setObjectName(QStringLiteral("cbpx1"));
    for (const SortItem& item : sortItems)
        cbpx1->addItem(item.caption);
    // The first sort item is chosen. With no sort items the index stays -1 and the text empty,
    // which ReadCommon turns into sortIndex -1.
    cbpx1->setCurrentIndex(0);
    ck2 = new QCheckBox(QStringLiteral("降序"), this);
    ck2->setObjectName(QStringLiteral("ck2"));
    // Descending is checked by default.
    ck2->setChecked(true);
    btnsearch = new QPushButton(QStringLiteral("查 找"), this);
    btnsearch->setObjectName(QStringLiteral("btnsearch"));
    // With autoDefault off, Enter in a field does not press 查 找 or 关 闭.
    btnsearch->setAutoDefault(false);
    btnclose = new QPushButton(QStringLiteral("关 闭"), this);
    btnclose->setObjectName(QStringLiteral("btnclose"));
    btnclose->setAutoDefault(false);

    // 读卡 fills the card field through PickCardNo.
    connect(SpeedButton1, &QToolButton::clicked, this, Guarded([this] { PickCardNo(edtrfkh); }));
    connect(btnsearch, &QPushButton::clicked, this, Guarded(this, &ConditionForm::btnsearchClick));
    connect(btnclose, &QPushButton::clicked, this, Guarded(this, &QDialog::close));
}

void ConditionForm::AddRow(const QString& caption, QWidget* field)
{
    rows_->addRow(caption, field);
}

void ConditionForm::AddRow(const QString& caption, QLayout* field)
{
    rows_->addRow(caption, field);
}

void ConditionForm::AddCommonRows(const QString& cardCaption, const QString& amountCaption,
                                  const QString& terminalCaption, const QString& sortCaption)
{
    auto* card = new QHBoxLayout;
    card->addWidget(edtrfkh, 1);
    card->addWidget(SpeedButton1);
    AddRow(cardCaption, card);
    auto* amount = new QHBoxLayout;
    amount->addWidget(cbbjf);
    amount->addWidget(edtxfje, 1);
    AddRow(amountCaption, amount);
    auto* terminals = new QVBoxLayout;
    terminals->addWidget(edtjh);
    auto* hint = new QLabel(QStringLiteral("多机以逗号分开(1,2)"), this);
    hint->setStyleSheet(QStringLiteral("color: red"));
    terminals->addWidget(hint);
    AddRow(terminalCaption, terminals);
    auto* sort = new QHBoxLayout;
    sort->addWidget(cbpx1, 1);
    sort->addWidget(ck2);
    AddRow(sortCaption, sort);
}

void ConditionForm::AddButtons()
{
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnsearch);
    buttons->addWidget(btnclose);
    // layout() is the QVBoxLayout created in the constructor, so the cast holds.
    static_cast<QVBoxLayout*>(layout())->addLayout(buttons);
}

void ConditionForm::ReadCommon(CommonConditions& c) const
{
    c.department = cbbmmc->currentText();
    c.cardNo = edtrfkh->text();
    c.terminals = edtjh->text();
    c.compareOp = cbbjf->currentText();
    c.amount = edtxfje->text();
    // A sort box showing no text gives -1; otherwise the chosen position, e.g. the third item
    // gives 2.
    c.sortIndex = cbpx1->currentText().isEmpty() ? -1 : cbpx1->currentIndex();
    c.descending = ck2->isChecked();
}

QWidget* ConditionForm::ListOwner() const
{
    // A list goes to the main window when there is one, otherwise to this form's parent.
    return frmmain ? static_cast<QWidget*>(frmmain.data()) : parentWidget();
}

QDateEdit* ConditionForm::NewDateEdit(const char* name)
{
    // Starts at today, shown in kDateFormat with a calendar popup.
    auto* edit = new QDateEdit(now().date(), this);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setDisplayFormat(QString::fromLatin1(kDateFormat));
    edit->setCalendarPopup(true);
    return edit;
}

void ConditionForm::btnsearchClick()
{
    RecordListForm* list = nullptr;
    // Stops when ShowList raised a database error or returned no list.
    if (!ShowingDbErrors([&] { list = ShowList(); }) || !list)
        return;
    const auto period = Period();
    // Period has already told the operator what is wrong.
    if (!period)
        return;
    // The list's texts for the kind and period are built before BuildTail adds the form's own
    // conditions.
    BuildReportSQL(Kind(), true, period->first, period->second);
    WhereTail tail;
    try {
        tail = BuildTail();
    } catch (const BadCondition& refusal) {
        ShowWarning(refusal.Text());
        list->EmptyList();
        return;
    }
    const BoundSql statement = ListStatementOf(tail);
    if (!ShowingDbErrors([&] { list->OpenList(statement); }))
        return;  // the list is empty; the form stays open
    // The form closes only after the list opened successfully.
    close();
}

std::optional<QTime> TypedTime(const QString& text)
{
    // Surrounding spaces are trimmed, then the text must match HH:mm:ss exactly. For example, "
    // 08:05:00 " is valid, while "08:05" and "25:00:00" are not.
    const QTime time = QTime::fromString(text.trimmed(), QStringLiteral("HH:mm:ss"));
    if (!time.isValid()) {
        // The message quotes the text as typed, before trimming.
        ShowError(QStringLiteral("“%1”不是有效的时间").arg(text));
        return std::nullopt;
    }
    return time;
}
