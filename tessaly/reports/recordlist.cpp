/*
 * Implements what the record lists share. OpenList clears the sort, opens the model and then
 * starts a count of the totals on a worker read, tagged with a number. CountEnded shows a count's
 * result only while its number is still countNumber_. CancelCounts raises that number so earlier
 * counts fall silent, and a timer keeps sending their cancels until every cancelled count has
 * ended. WhenTotalsKnown holds a print until the current rows' totals are kept, and the report
 * helpers read the rows in the grid's sorted order.
 */
#include "reports/recordlist.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include "controls/excelexport.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/funcpub.h"
#include "core/workerread.h"
#include "reports/listtotals.h"
#include "reports/queryreport.h"
#include "ui/formhelpers.h"
#include "ui/mainframe.h"
#include "ui/reportstamp.h"

RecordListForm::RecordListForm(QWidget* owner, const QString& name, const QString& caption,
                               const QList<ListColumn>& columns, Placement placement)
    : QWidget(owner, Qt::Window)
{
    setObjectName(name);
    setWindowTitle(caption);
    resize(1000, 600);

    toolbar_ = new QHBoxLayout;
    model_ = new ListQueryModel(columns, this);
    // The timer runs only while cancelled counts are still alive: CancelCounts starts it and
    // CancelAgain stops it.
    cancelAgain_ = new QTimer(this);
    cancelAgain_->setInterval(kCancelAgainMs);
    connect(cancelAgain_, &QTimer::timeout, this, GuardedTimer([this] { CancelAgain(); }));
    proxy_ = new QSortFilterProxyModel(this);
    proxy_->setSourceModel(model_);
    proxy_->setSortRole(ListQueryModel::SortRole);
    // With dynamic sorting off, rows fetched while scrolling are not re-sorted into the grid after
    // a title click.
    proxy_->setDynamicSortFilter(false);

    rzdbgrd1 = new QTableView(this);
    rzdbgrd1->setObjectName(QStringLiteral("rzdbgrd1"));
    rzdbgrd1->setModel(proxy_);
    rzdbgrd1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    rzdbgrd1->setSelectionBehavior(QAbstractItemView::SelectRows);
    rzdbgrd1->setSelectionMode(QAbstractItemView::SingleSelection);
    rzdbgrd1->setShowGrid(true);
    rzdbgrd1->verticalHeader()->setDefaultSectionSize(rzdbgrd1->fontMetrics().height() + 6);
    // Widths follow the column list in the model's column order; the proxy keeps that order.
    for (int c = 0; c < columns.size(); ++c)
        rzdbgrd1->setColumnWidth(c, columns[c].width);
    SortOnTitleClick(rzdbgrd1);
    WheelToArrows(rzdbgrd1);

    lbl = new QLabel(this);
    lbl->setObjectName(QStringLiteral("lbl"));
    lbl->setAlignment(Qt::AlignCenter);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(toolbar_);
    layout->addWidget(rzdbgrd1, 1);
    layout->addWidget(lbl);
    // The stretch stays the toolbar's last item, so AddButton inserts each button just before it,
    // left to right in call order.
    toolbar_->addStretch();

    // Closing deletes the form, so closeEvent's cleanup runs before the destructor.
    setAttribute(Qt::WA_DeleteOnClose);
    if (placement == Placement::MdiChild) PlaceMdiChild(this);
}

namespace {

// The status line's totals while they are counted.
const QString kCounting = QStringLiteral("   合计统计中……");

} // namespace

// The counts end before the lane (members in reverse order), each cancelled and waited for.
RecordListForm::~RecordListForm() = default;

void RecordListForm::closeEvent(QCloseEvent* event)
{
    // A closed list holds no statement (nor the read transaction of one) on its connections.
    CancelCounts();
    model_->Close();
    QWidget::closeEvent(event);
}

QPushButton* RecordListForm::AddButton(const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption, this);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    toolbar_->insertWidget(toolbar_->count() - 1, button);
    return button;
}

void RecordListForm::OpenList(const BoundSql& statement)
{
    // The period is read before the open, while it is still the one the builder wrote for
    // `statement`, but it is stored only after Open succeeds, so a failed open keeps the earlier
    // period.
    const QDateTime from = FRMfuncpub().PeriodFrom;
    const QDateTime to = FRMfuncpub().PeriodTo;
    // A new open starts from the order of its statement.
    proxy_->sort(-1);
    // Display, font and foreground header data are reset to an empty value in every column before
    // the new rows arrive.
    for (int c = 0; c < model_->columnCount(); ++c) {
        for (int role : {int(Qt::DisplayRole), int(Qt::FontRole), int(Qt::ForegroundRole)})
            model_->setHeaderData(c, Qt::Horizontal, QVariant(), role);
    }
    opened_ = true;
    // The totals statement is taken before Open, on the window's thread, while the shared module
    // still holds this open's statement.
    const BoundSql totals = TotalsStatement();
    try {
        model_->Open(statement);
    } catch (...) {
        DropTotals();  // the list is empty: no totals of an earlier read stay beside it
        throw;
    }
    periodFrom_ = from;
    periodTo_ = to;
    // Any count still running belongs to the previous rows; it is cancelled before the new count
    // takes its number.
    CancelCounts();
    totalsStatement_ = totals;
    CountTotals();
}

void RecordListForm::CountTotals()
{
    totalsKnown_ = false;
    lbl->setText(StatusLine(kCounting));
    StartCount(totalsStatement_);
}

void RecordListForm::DropTotals()
{
    CancelCounts();
    totalsKnown_ = false;
    totalsStatement_ = {};
    lbl->setText(StatusLine({}));
}

void RecordListForm::StartCount(const BoundSql& statement)
{
    if (!lane_)
        lane_ = std::make_unique<ReadingLane>();
    // Each count takes a fresh number, and countNumber_ then names it, so CountingTotals holds
    // while the highest key in counts_ equals it.
    const int number = ++countNumber_;
    Count& count = counts_[number];
    count.read = std::make_unique<WorkerRead>();
    // The row is shared between the reading lambda and the map entry, so it outlives whichever of
    // them ends first.
    count.row = std::make_shared<QVariantList>();
    count.read->Start(
        DM_main().acn,
        [statement, row = count.row](const QSqlDatabase& connection, const std::function<bool()>&) {
            *row = ReadTotalsRow(connection, statement);
        },
        // The list outlives this call: its end waits for the read.
        [this, number] {
            // The end callback only queues CountEnded onto the window's thread; counts_ is never
            // touched from the reading thread.
            QMetaObject::invokeMethod(this, Guarded([this, number] { CountEnded(number); }), Qt::QueuedConnection);
        },
        lane_.get());
}

void RecordListForm::CancelCounts()
{
    for (auto& [number, count] : counts_)
        count.read->Cancel();
    ++countNumber_;  // none of them is the last open's
    afterCount_ = nullptr;
    if (!counts_.empty())
        cancelAgain_->start();
}

void RecordListForm::CancelAgain()
{
    bool waiting = false;
    for (auto& [number, count] : counts_) {
        // The current count is never cancelled here; only counts numbered below countNumber_ are.
        if (number == countNumber_)
            continue;
        count.read->Cancel();
        waiting = true;
    }
    if (!waiting)
        cancelAgain_->stop();
}

void RecordListForm::CountEnded(int number)
{
    const auto found = counts_.find(number);
    if (found == counts_.end())
        return;
    // The entry is moved out and erased before the number check, so a cancelled count also leaves
    // counts_, and the timer stops on a tick once none is left.
    const Count count = std::move(found->second);
    counts_.erase(found);
    if (number != countNumber_)
        return;  // cancelled
    // The held work is taken only for the last open's count; a cancelled count returned above and
    // left it untouched.
    std::function<void()> after = std::exchange(afterCount_, nullptr);
    QString totals;
    bool kept = false;
    const bool read = ShowingDbErrors([&] {
        if (count.read->Finish()) {
            totals = KeepTotals(*count.row);
            kept = true;
        }
    });
    // When Finish gives false without a database error, the status line keeps "合计统计中……",
    // totalsShown is not emitted and the held work is dropped.
    if (read && !kept)
        return;
    // After a database error `read` is false: the status line shows the period with empty totals
    // and totalsKnown_ stays false, so a later WhenTotalsKnown counts again.
    totalsKnown_ = kept;
    lbl->setText(StatusLine(totals));
    emit totalsShown();
    // The held print runs only when totals were kept; after an error it is dropped.
    if (kept && after)
        ShowingDbErrors(after);
}

void RecordListForm::WhenTotalsKnown(std::function<void()> work)
{
    if (CountingTotals()) {
        // Only the latest work is held: a second call while counting replaces the first.
        afterCount_ = std::move(work);
    } else if (!totalsKnown_ && HasRows()) {
        // The count of these rows failed: they are counted again rather than printed beside
        // the totals of an earlier read.
        CountTotals();
        afterCount_ = std::move(work);
    } else {
        ShowingDbErrors(work);
    }
}

QString RecordListForm::StatusLine(const QString& totals) const
{
    // The totals follow the period with no separator; any leading spaces come from the totals text
    // itself, as kCounting shows.
    return QStringLiteral("统计日期:") + PeriodText(periodFrom_) + QStringLiteral(" 至 ") + PeriodText(periodTo_) + totals;
}

void RecordListForm::OpenWholeToday(int kind)
{
    ShowingDbErrors([this, kind] {
        BuildReportSQL(kind, false, TodayStart(), TomorrowStart(), PeriodEnd::Excluded);
        OpenList(FRMfuncpub().ListSQL);
    });
}

void RecordListForm::EmptyList()
{
    model_->Close();
    DropTotals();
}

bool RecordListForm::HasRows() const
{
    return model_->rowCount() > 0;
}

void RecordListForm::ExportRows(const QString& emptyText)
{
    if (!HasRows()) {
        ShowWarning(emptyText);
        return;
    }
    ExportGridToChosenFile(rzdbgrd1);
}

TableReport RecordListForm::RowsReport(const QString& title, const QString& dateLabel, const QList<ListColumn>& fields)
{
    TableReport report;
    report.name = QStringLiteral("rpt");
    report.title = title;
    report.layout = QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(6.35, 6.35, 6.35, 6.35),
                                QPageLayout::Millimeter);
    report.pageOfPages = true;
    report.header = {{dateLabel, DateText(now().date())}};
    for (const ListColumn& field : fields) report.columns.append(ListReportColumn(field));
    // Every row is read first, so the proxy maps all of them and not only those fetched by
    // scrolling.
    model_->FetchAll();
    for (int r = 0; r < proxy_->rowCount(); ++r) {
        // Rows follow the grid's current sort: each proxy row is mapped back to the model row
        // whose values are formatted.
        const int row = proxy_->mapToSource(proxy_->index(r, 0)).row();
        QStringList cells;
        for (const ListColumn& field : fields)
            cells << FormatListValue(model_->Value(row, field.field), field.format);
        report.rows << cells;
    }
    return report;
}

void RecordListForm::PrintReport(TableReport& report, const QString& periodLabel)
{
    // The list's own period from its last open is used, not the shared module's, which another
    // list may have rewritten since.
    PrintReport(report, periodLabel, PeriodText(periodFrom_), PeriodText(periodTo_));
}

void RecordListForm::PrintReport(TableReport& report, const QString& periodLabel, const QString& from,
                                 const QString& to)
{
    ReportStamp(report, periodLabel, from, to);
}

QString TotalText(const QVariant& value)
{
    return Money::FromSql(value).ToText();
}

void RecordListForm::PrintOrWarn(std::optional<TableReport> report, const QString& periodLabel, const QString& from,
                                 const QString& to)
{
    // An empty optional means the caller found nothing to print.
    if (!report) {
        ShowWarning(QStringLiteral("无流水可供列印"));
        return;
    }
    PrintReport(*report, periodLabel, from, to);
}
