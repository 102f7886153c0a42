/*
 * Shows the discount per card level in a SettingGrid filled from rows_. On Enter, the edit stores
 * a new discount for the selected row. The button pushes every row to the targeted terminals.
 * OpenDiscounts refills rows_ and the grid together after each save, so grid row i is rows_[i];
 * the click and Enter handlers index rows_ by the grid's current row. The push checks the targets,
 * builds frames with DiscountPush and hands them, with SetSale, to RunTablePush on the shared
 * DevicePress.
 */
#include "terminals/discounttab.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableView>
#include <QVBoxLayout>

#include "core/records.h"
#include "pellick/pellick.h"
#include "terminals/settinggrid.h"
#include "terminals/tablepushes.h"
#include "ui/formhelpers.h"

namespace {
constexpr int kHighestDiscount = 1000;  // per mille
}

DiscountTab::DiscountTab(DevicePress* press, QWidget* parent)
    : QWidget(parent)
    , edt5(new QLineEdit(this))
    , btn9(NewButton(this, "btn9", QStringLiteral("下传打折信息")))
    , press_(press)
    , grid_(new SettingGrid(this, "rzdbgrd1", {QStringLiteral("级别"), QStringLiteral("折扣比率(‰ )")}))
{
    setObjectName(QStringLiteral("discountTab"));
    rzdbgrd1 = grid_->view();
    edt5->setObjectName(QStringLiteral("edt5"));
    edt5->setMaxLength(4);
    // Together with the four-character limit this allows 0 to 9999; edt5Enter drops anything above
    // 1000.
    edt5->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edt5));
    edt5->installEventFilter(this);

    auto* edit = new QHBoxLayout;
    edit->addWidget(new QLabel(QStringLiteral("折扣比率："), this));
    edit->addWidget(edt5);
    edit->addWidget(new QLabel(QStringLiteral("/‰ (Enter)"), this));
    edit->addStretch();
    edit->addWidget(btn9);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rzdbgrd1, 1);
    layout->addLayout(edit);

    connect(rzdbgrd1, &QTableView::clicked, this, Guarded(this, &DiscountTab::rzdbgrd1CellClick));
    connect(btn9, &QPushButton::clicked, this, Guarded(this, &DiscountTab::btn9Click));
}

void DiscountTab::OpenDiscounts()
{
    rows_ = ReadDiscounts();
    QList<QStringList> texts;
    for (const DiscountRow& row : rows_) texts << QStringList{row.level, QString::number(row.perMille)};
    grid_->Fill(texts);
}

void DiscountTab::rzdbgrd1CellClick()
{
    const int row = grid_->CurrentRow();
    if (row < 0) return;
    // Indexes rows_ by the grid row, which holds because Fill takes the rows in rows_ order.
    edt5->setText(QString::number(rows_[std::size_t(row)].perMille));
}

bool DiscountTab::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edt5 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The Enter key is consumed here, and a DbError from saving or reading again is shown
            // rather than thrown.
            ShowingDbErrors([this] { edt5Enter(); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// An empty text, a discount above 1000 or an empty table change nothing, without a word.
void DiscountTab::edt5Enter()
{
    const QString text = edt5->text().trimmed();
    const int row = grid_->CurrentRow();
    if (text.isEmpty() || row < 0) return;
    // The validator allows only digits, so "0999" gives 999 and "1500" is dropped by the next
    // check.
    const int perMille = text.toInt();
    if (perMille > kHighestDiscount) return;
    SaveDiscount(rows_[std::size_t(row)].level, perMille);
    // Reading again shows the stored value and keeps rows_ aligned with the grid.
    OpenDiscounts();
}

// Every level to each terminal, one SetSale each; a terminal that refuses one is not sent the
// rest. An empty table ends the press without a word.
void DiscountTab::btn9Click()
{
    if (!press_) return;
    const std::optional<QList<int>> targets = press_->Targets();
    // Targets has already warned about a bad box.
    if (!targets || rows_.empty()) return;
    const TablePush push = DiscountPush(rows_);
    // Nothing is sent when any row is refused; the grid shows the refused row before the warning.
    if (push.refusal) {
        grid_->ShowRow(push.refusedRow);
        return ShowWarning(*push.refusal);
    }
    PushPlan plan;
    plan.targets = *targets;
    plan.line = PushLines(QStringLiteral("号机下传折扣比率成功！"), QStringLiteral("号机下传折扣比率失败！"));
    plan.log = [](int terminal, bool ok) {
        if (ok) WriteLog(TerminalNumberText(terminal) + QStringLiteral("号设备设置折扣率成功"), QStringLiteral("用户"));
    };
    RunTablePush(*press_, std::move(plan), SetSale, push.frames, rzdbgrd1);
}
