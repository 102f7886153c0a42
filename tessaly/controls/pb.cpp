/*
 * Keeps at most one export-progress window, held in frmpb. Showing creates it once and sets the
 * wait cursor; later calls only reset the bar. Closing deletes it and restores the cursor, so each
 * cursor override is paired with one restore.
 */
#include "controls/pb.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>

tfrmpb* frmpb = nullptr;

namespace {
constexpr int WindowWidth = 276;
constexpr int WindowHeight = 51;
constexpr int BarHeight = 16;
}  // namespace

tfrmpb::tfrmpb(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
    , FLabel(new QLabel(QStringLiteral("正在启动EXCEL... ..."), this))
    , pb(new QProgressBar(this))
{
    setObjectName(QStringLiteral("frmpb"));
    setFixedSize(WindowWidth, WindowHeight);
    FLabel->setObjectName(QStringLiteral("Label1"));
    FLabel->setStyleSheet(QStringLiteral("color: navy;"));
    FLabel->setGeometry(8, 6, WindowWidth - 16, WindowHeight - BarHeight - 10);
    pb->setObjectName(QStringLiteral("pb"));
    pb->setGeometry(0, WindowHeight - BarHeight, WindowWidth, BarHeight);
    // A 0..0 range makes the bar a busy indicator until ShowExportProgress gives it a real range.
    pb->setRange(0, 0);
    pb->setValue(0);
}

tfrmpb::~tfrmpb()
{
    if (frmpb == this)
        frmpb = nullptr;
}

tfrmpb* ShowExportProgress(int rowCount)
{
    if (!frmpb) {
        frmpb = new tfrmpb;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        frmpb->show();
    }
    // A negative row count becomes 0, giving the same busy bar.
    frmpb->Bar()->setRange(0, std::max(rowCount, 0));
    frmpb->Bar()->setValue(0);
    return frmpb;
}

void AdvanceExportProgress()
{
    if (!frmpb)
        return;
    QProgressBar* bar = frmpb->Bar();
    // Clamping keeps extra calls from pushing the value past the maximum.
    bar->setValue(std::min(bar->value() + 1, bar->maximum()));
}

void CloseExportProgress()
{
    if (!frmpb)
        return;
    tfrmpb* window = frmpb;
    // The global is cleared first, so the destructor's check finds nothing to clear and callers
    // never see a half-deleted window.
    frmpb = nullptr;
    window->close();
    delete window;
    QApplication::restoreOverrideCursor();
}
