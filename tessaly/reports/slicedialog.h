#pragma once
// A dialog that runs a report in slices (SliceRunner): while a run lasts, leaving or
// closing the dialog stops the run at its next slice and closes the dialog once the run has
// returned, so nothing the run still uses goes away under it.
#include <QDialog>

#include "reports/slicerunner.h"

class SliceDialog : public QDialog {
    Q_OBJECT
public:
    void reject() override;

protected:
    explicit SliceDialog(QWidget* owner);
    // The progress bar of the runs and the button that starts them (disabled during a run).
    void SetProgress(QProgressBar* bar, QWidget* start);

    // Runs `build` (see SliceRunner::Run); a request to close during the run is carried
    // out after it.
    bool RunInSlices(const std::function<bool(const SliceStep& step)>& build);
    // Within a run: `read` on a connection of its own in a worker (see SliceRunner::Read).
    bool ReadInWorker(const std::function<void(const QSqlDatabase& connection, const SliceStep& step)>& read)
    {
        return runner_.Read(read);
    }
    bool Running() const { return runner_.Running(); }

    void closeEvent(QCloseEvent* event) override;

private:
    SliceRunner runner_;
    int closeAfterRun_ = 0;  // 0: stay; 1: close(); 2: reject()
};
