// The small borderless window that shows the progress of an export to Excel.
#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

class tfrmpb : public QWidget
{
    Q_OBJECT
public:
    explicit tfrmpb(QWidget* parent = nullptr);
    ~tfrmpb() override;

    QLabel* Label() const { return FLabel; }
    QProgressBar* Bar() const { return pb; }

private:
    QLabel* FLabel;
    QProgressBar* pb;
};

// The window while it is open; cleared when it closes.
extern tfrmpb* frmpb;

// Opens the window (when it is not open yet) with the wait cursor and a bar of `rowCount` steps.
tfrmpb* ShowExportProgress(int rowCount);
// Moves the bar on by one exported row.
void AdvanceExportProgress();
// Closes and frees the window and restores the cursor.
void CloseExportProgress();
