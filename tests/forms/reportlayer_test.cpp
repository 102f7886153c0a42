// The report layer: reports drawn to PDF and read back as text.
#include <QDialog>
#include <QDir>
#include <QTimer>

#include <algorithm>

#include "ui/reportlayer.h"
#include "formtest.h"

namespace {

TableReport sampleReport(int rows)
{
    TableReport report;
    report.name = QStringLiteral("rptsample");
    report.company = QStringLiteral("第一食堂");
    report.title = QStringLiteral("样本报表");
    report.header = {{QStringLiteral("制 表 人："), QStringLiteral("管理员")}};
    report.pageLabel = QStringLiteral("页    码：");
    report.columns = {{QStringLiteral("卡  号"), 30}, {QStringLiteral("金额"), 30, Qt::AlignRight}};
    for (int i = 1; i <= rows; ++i)
        report.rows.append({QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0')), ReportAmount(Money::FromFen(i * 150))});
    report.summary = {{QStringLiteral("总金额："), ReportAmount(Money::FromFen(rows * (rows + 1) / 2 * 150))}};
    report.footer = {{QStringLiteral("电话号码："), QStringLiteral("12345")}};
    return report;
}

}  // namespace

TEST(ReportLayer, AmountsHaveAtMostTwoDecimalsAndNoTrailingZeros)
{
    const std::pair<std::int64_t, const char*> cases[] = {
        {125000, "12.5"}, {120000, "12"}, {0, "0"}, {31416, "3.14"}, {-25050, "-2.51"}, {25049, "2.5"},
        {12345671000, "1234567.1"}};
    for (const auto& [units, text] : cases)
        EXPECT_EQ(ReportAmount(Money::FromUnits(units)), QString::fromUtf8(text)) << units;
}

TEST(ReportLayer, OnePageCarriesTitleColumnsRowsSummaryAndFooter)
{
    const QString path = QDir::temp().filePath(QStringLiteral("tessaly-report-one.pdf"));
    ASSERT_TRUE(WriteReportPdf(sampleReport(3), path));
    const QString text = WithoutSpaces(PdfText(path));
    for (const char* expected : {"第一食堂", "样本报表", "制表人：管理员", "页码：1", "卡号", "000003", "4.5",
                                 "总金额：9", "电话号码：12345"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("页码：2")));
}

TEST(ReportLayer, LongReportsRunOnNumberedPagesWithEveryRowOnce)
{
    const QString path = QDir::temp().filePath(QStringLiteral("tessaly-report-long.pdf"));
    ASSERT_TRUE(WriteReportPdf(sampleReport(150), path));
    const QString text = PdfText(path);
    EXPECT_TRUE(WithoutSpaces(text).contains(QStringLiteral("页码：3")));
    EXPECT_EQ(text.count(QStringLiteral("样本报表")), text.count(QStringLiteral("\f")) + (text.endsWith('\f') ? 0 : 1));
    for (int i : {1, 75, 150})
        EXPECT_EQ(text.count(QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'))), 1) << i;
    EXPECT_EQ(text.count(QStringLiteral("总金额：")), 1);
}

TEST(ReportLayer, TwoDetailColumnsFillTheLeftColumnThenTheRightWithEveryRowOnce)
{
    TableReport report = sampleReport(150);
    report.layout = QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(6.35, 6.35, 6.35, 6.35),
                                QPageLayout::Millimeter);
    report.detailColumns = 2;
    report.detailWidthMm = 101.6;
    const QString path = QDir::temp().filePath(QStringLiteral("tessaly-report-two-columns.pdf"));
    ASSERT_TRUE(WriteReportPdf(report, path));
    const QString text = PdfText(path);
    for (int i = 1; i <= 150; ++i)
        EXPECT_EQ(text.count(QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'))), 1) << i;
    EXPECT_EQ(text.count(QStringLiteral("总金额：")), 1);

    // Each page carries the column heads once per detail column; the first line of a page
    // holds the first row of its left column and the first row of its right column.
    const QStringList pages = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    int first = 1;
    int perColumn = 0;
    for (const QString& page : pages) {
        if (!page.contains(QStringLiteral("000"))) continue;  // the summary's own page
        EXPECT_EQ(page.count(QStringLiteral("金额")) - page.count(QStringLiteral("总金额")), 2) << page.toStdString();
        const QStringList lines = page.split(QLatin1Char('\n'));
        const auto line = std::find_if(lines.begin(), lines.end(), [](const QString& l) {
            return l.contains(QStringLiteral("000"));
        });
        ASSERT_NE(line, lines.end());
        const QStringList cells = line->simplified().split(QLatin1Char(' '));
        ASSERT_GE(cells.size(), 2) << line->toStdString();
        EXPECT_EQ(cells[0].toInt(), first) << line->toStdString();
        if (cells.size() == 4) {
            perColumn = cells[2].toInt() - first;
            EXPECT_GT(perColumn, 20);
        }
        first += 2 * perColumn;
    }
}

TEST(ReportLayer, APreviewBelongsToTheQueryDialogThatAskedForIt)
{
    QDialog query;
    query.setObjectName(QStringLiteral("query"));
    QWidget* owner = nullptr;
    QTimer::singleShot(0, &query, [&] {
        owner = ReportPreviewOwner();
        query.reject();
    });
    query.exec();
    EXPECT_EQ(owner, &query);
}
