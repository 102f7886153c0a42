#pragma once
// What the two record lists share: an MDI child with a toolbar of buttons, the grid
// rzdbgrd1 over rows read as it scrolls, the status line lbl, and the period the list was
// last opened for, which is the list's own: its status line and its report header show
// that period, whatever another list or summary built meanwhile.
//
// An open shows the first rows at once; the status line's totals are counted on a reading
// thread and connection of the list's own (a year's count takes seconds) while the window
// stays live, the status line showing the period with "合计统计中……" meanwhile. That
// connection keeps the pages a count read for the next count (a refresh, the same search
// again) and gives their memory back once the list has stopped counting (kLaneIdleRelease,
// core/workerread.h). A new open or closing the list cancels a running count through the
// database, and a count that is not the last open's never writes the status line. A list
// emptied (an open that failed, a search that cannot run) shows its period without totals:
// never the totals of an earlier read.
#include <QDateTime>
#include <QTimer>
#include <QVariantList>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "core/reportsql.h"
#include "ui/listmodel.h"
#include "ui/reportlayer.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class ReadingLane;
class WorkerRead;

class RecordListForm : public QWidget {
    Q_OBJECT
public:
    QTableView* rzdbgrd1;
    QLabel* lbl;  // the status line

    ListQueryModel* Rows() const { return model_; }
    // The period of the last open.
    QDateTime PeriodFrom() const { return periodFrom_; }
    QDateTime PeriodTo() const { return periodTo_; }

    // Opens the list on `statement` for the period of the shared module (the period the
    // builder wrote) and rewrites the status line. A database error passes to the caller
    // as DbError; the list is then empty, keeps its period and shows it without totals.
    void OpenList(const BoundSql& statement);
    // Opens the list of `kind` on today's rows, tomorrow's midnight excluded, newest first
    // (today's lists); a database error is shown to the operator.
    void OpenWholeToday(int kind);
    // Empties the list (a search that cannot run); the status line shows the period alone.
    void EmptyList();
    // True once the list has been opened (by its first showing or by a search).
    bool WasOpened() const { return opened_; }
    // True while the totals of the last open are being counted.
    bool CountingTotals() const { return !counts_.empty() && counts_.rbegin()->first == countNumber_; }

    ~RecordListForm() override;

signals:
    // The count of the last open has ended: the status line shows its totals (or, after a
    // database error, the period alone).
    void totalsShown();

protected:
    // Where the list lives: an MDI child of the main window, or a window of its own (the
    // report centre's lists of the day, which it shows modally).
    enum class Placement { MdiChild, OwnWindow };

    RecordListForm(QWidget* owner, const QString& name, const QString& caption, const QList<ListColumn>& columns,
                   Placement placement = Placement::MdiChild);

    void closeEvent(QCloseEvent* event) override;

    // A button of the toolbar, in the order of the calls.
    QPushButton* AddButton(const char* name, const QString& caption);
    // The statement of the totals of the list being opened (the shared module's), taken on
    // the window's thread when the list opens.
    virtual BoundSql TotalsStatement() const = 0;
    // Keeps the totals of the count's first row (empty when it gave none) for the report and
    // returns the status line after "统计日期:" and the period.
    virtual QString KeepTotals(const QVariantList& row) = 0;
    // The status line after an open: "统计日期:" + the period + the totals.
    virtual QString StatusLine(const QString& totals) const;
    // Runs `work` (a print of the totals) once the totals of the last open are kept: at once,
    // or when the running count ends (rows whose count failed are counted again first); a
    // new open or closing the list drops it.
    void WhenTotalsKnown(std::function<void()> work);

    bool HasRows() const;
    // The export button: `emptyText` when there is no row, else the save dialog and the
    // workbook of the grid.
    void ExportRows(const QString& emptyText);
    // The report "rpt" of every row in the grid's order: US letter, "第n页共m页", the print
    // date after `dateLabel`, one column per field (its `width` in millimetres).
    TableReport RowsReport(const QString& title, const QString& dateLabel, const QList<ListColumn>& fields);
    // The company, the operator, the list's own period after `periodLabel`, the telephone
    // number and address; then the screen preview.
    void PrintReport(TableReport& report, const QString& periodLabel);
    // The same with the period's two ends as given.
    void PrintReport(TableReport& report, const QString& periodLabel, const QString& from, const QString& to);
    // The print button: "无流水可供列印" without a report, else PrintReport.
    void PrintOrWarn(std::optional<TableReport> report, const QString& periodLabel, const QString& from,
                     const QString& to);

private:
    // A count of the totals and the row it read (written on the reading thread, read on the
    // window's thread once the read has ended).
    struct Count {
        std::unique_ptr<WorkerRead> read;
        std::shared_ptr<QVariantList> row;
    };

    // Counts the totals of the rows shown (totalsStatement_), "合计统计中……" meanwhile.
    void CountTotals();
    void StartCount(const BoundSql& statement);
    // The rows are gone: a running count is cancelled, the status line shows the period alone.
    void DropTotals();
    void CancelCounts();
    // Sends the cancel of the cancelled counts still running again (PostgreSQL drops a cancel
    // that reaches the server before its statement); stops once none is left.
    void CancelAgain();
    void CountEnded(int number);

    QHBoxLayout* toolbar_;
    ListQueryModel* model_;
    QSortFilterProxyModel* proxy_;
    QDateTime periodFrom_;
    QDateTime periodTo_;
    bool opened_ = false;
    std::unique_ptr<ReadingLane> lane_;  // before the counts: it ends after them
    std::map<int, Count> counts_;        // the last open's and cancelled ones not yet ended
    int countNumber_ = 0;                // the last open's count
    BoundSql totalsStatement_;           // the totals of the rows shown
    bool totalsKnown_ = false;           // kept from a count of the rows shown
    QTimer* cancelAgain_;
    std::function<void()> afterCount_;
};

// A money total as the status line shows it: the plain decimal text, 0 for NULL.
QString TotalText(const QVariant& value);
