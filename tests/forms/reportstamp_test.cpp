// Stamping list reports and printing receipts by the settings.
#include "core/funcpub.h"
#include "ui/reportstamp.h"
#include "core/sysparam.h"
#include "programtest.h"

// Fixture whose only addition is a fresh sample report for each test.
class ReportStampTest : public ProgramTest {
protected:
    // Builds a new one-column, one-row report on each call, so stamping it in one test leaves
    // nothing behind for the next.
    static TableReport sample()
    {
        TableReport report;
        report.name = QStringLiteral("rptsample");
        report.title = QStringLiteral("增减款明细表");
        report.columns = {{QStringLiteral("卡号"), 30}};
        report.rows = {{QStringLiteral("000001")}};
        return report;
    }
};

TEST_P(ReportStampTest, StampCarriesCompanyOperatorPeriodAndFooter)
{
    // The stamp prints CompanyAddress after the telephone label and CompanyEmail after the address
    // label, as the expected texts below check.
    FRMfuncpub().CompanyName = QStringLiteral("第一食堂");
    FRMfuncpub().CompanyAddress = QStringLiteral("0571-1234567");
    FRMfuncpub().CompanyEmail = QStringLiteral("文一路1号");
    logInAsAdministrator();
    TableReport report = sample();
    ReportStamp(report, QStringLiteral("2024-01-01 00:00:00"), QStringLiteral("2024-01-31 23:59:59"));
    ASSERT_EQ(reports.printed().size(), 1);
    EXPECT_TRUE(reports.printed().front().previewed);
    // Spaces are stripped before matching, so the period reads as
    // 2024-01-0100:00:00至2024-01-3123:59:59 however the stamp pads it.
    const QString text = WithoutSpaces(reports.lastText());
    for (const char* expected : {"第一食堂", "制表人：管理员", "2024-01-0100:00:00至2024-01-3123:59:59",
                                 "电话号码：0571-1234567", "地址：文一路1号"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
}

TEST_P(ReportStampTest, ReceiptsFollowThePrintSettings)
{
    // With printing off, a receipt adds nothing to the printed list.
    GSysParam->SetIsPrint(false);
    PrintReceipt(sample());
    EXPECT_TRUE(reports.printed().isEmpty());
    GSysParam->SetIsPrint(true);
    // IsPrintShow decides the preview, so of the two receipts printed the first is previewed and
    // the second is not.
    GSysParam->SetIsPrintShow(true);
    PrintReceipt(sample());
    GSysParam->SetIsPrintShow(false);
    PrintReceipt(sample());
    ASSERT_EQ(reports.printed().size(), 2);
    EXPECT_TRUE(reports.printed()[0].previewed);
    EXPECT_FALSE(reports.printed()[1].previewed);
}

TESSALY_DB_TEST_SUITE(ReportStampTest);
