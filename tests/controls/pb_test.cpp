/*
 * Checks the export progress window's life cycle through the free functions and the global frmpb:
 * one shared window, a wait cursor while it is open, a bar held at its maximum, and a close that
 * may be repeated.
 */
#include "controls/pb.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <gtest/gtest.h>

TEST(ExportProgress, OpensAdvancesAndClosesOnce)
{
    ASSERT_EQ(frmpb, nullptr);
    tfrmpb* window = ShowExportProgress(3);
    ASSERT_NE(frmpb, nullptr);
    EXPECT_EQ(window->size(), QSize(276, 51));
    EXPECT_EQ(window->Label()->text(), "正在启动EXCEL... ...");
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_EQ(ShowExportProgress(3), window);  // an open window is reused

    for (int i = 0; i < 4; ++i)
        AdvanceExportProgress();
    // Four advances against a maximum of 3 stop at 3.
    EXPECT_EQ(window->Bar()->value(), 3);
    EXPECT_EQ(window->Bar()->maximum(), 3);

    QSignalSpy destroyed(window, &QObject::destroyed);
    CloseExportProgress();
    EXPECT_EQ(frmpb, nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(destroyed.size(), 1);
    CloseExportProgress();  // closing again does nothing
}
