#pragma once
// The account reconciliation form (Tfrmyczmfx, "异常帐目分析"): every account (or the one of
// the card typed) checked against its records, in batches of accounts with the window alive
// between them; the result in the private table temp1 on the report connection, the
// abnormal accounts first by ascending difference. Leaving during a run stops it at the
// next batch and leaves the earlier result as it was.
#include <QDialog>

#include "core/reconciliation.h"
#include "reports/slicerunner.h"
#include "ui/formrunner.h"

class QLineEdit;
class QProgressBar;
class QPushButton;
class QStandardItemModel;
class QTableView;

class Tfrmyczmfx : public QDialog {
    Q_OBJECT
public:
    explicit Tfrmyczmfx(QWidget* owner);
    ~Tfrmyczmfx() override;

    QLineEdit* Edit1;      // card number
    QPushButton* BitBtn1;  // "查询(F4)"
    QPushButton* BitBtn2;  // "导出至EXCEL(F5)"
    QPushButton* BitBtn3;  // "离开(F8)"
    QProgressBar* pb;
    QTableView* rzdbgrd1;

    bool Running() const { return runner_.Running(); }

    // Closing (离开, Esc, the window's close) stops a run at its next batch, drops temp1
    // and frees the form (after the run has returned, when one is running).
    void done(int result) override;

private:
    void BitBtn1Click();
    void BitBtn2Click();
    // The analysis; false when it stopped without a result.
    bool Analyse(const SliceStep& step);
    void ShowRows(const QList<ReconciliationRow>& rows);
    void DropResult();

    QStandardItemModel* model_;
    SliceRunner runner_;
    bool closed_ = false;
};

extern FormSlot<Tfrmyczmfx> frmyczmfx;

// Opens the reconciliation modally (the report centre's hidden link 异常帐目分析).
void OpenAccountReconciliation(QWidget* owner);
