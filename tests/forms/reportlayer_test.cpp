// The report layer: reports drawn to PDF and read back as text.
#include <QDir>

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
