// The report layer: reports drawn to PDF and read back as text.
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QTimer>

#include <algorithm>

#include "accounts/moneyreceipt.h"
#include "accounts/zx.h"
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

// Where a test writes its PDF: a folder of this process, as other test programs (of other
// checkouts too) write theirs at the same time.
QString PdfPath(const QString& name)
{
    const QString folder =
        QDir::temp().filePath(QStringLiteral("tessaly-report-layer-%1").arg(QCoreApplication::applicationPid()));
    QDir().mkpath(folder);
    return QDir(folder).filePath(name);
}

// A Letter report of sixty rows of `row` (both detail columns filled, when two of 101.6 mm).
TableReport letterReport(int detailColumns, const QList<ReportColumn>& columns, const QStringList& row)
{
    TableReport report = sampleReport(0);
    report.layout = QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(6.35, 6.35, 6.35, 6.35),
                                QPageLayout::Millimeter);
    report.detailColumns = detailColumns;
    report.detailWidthMm = detailColumns > 1 ? 101.6 : 0;
    report.columns = columns;
    for (int i = 0; i < 60; ++i) report.rows << row;
    return report;
}

const QString kLongName = QStringLiteral("诸葛孔明卧龙先生司马相如子长欧阳东方西门");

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
    const QString path = PdfPath(QStringLiteral("tessaly-report-one.pdf"));
    ASSERT_TRUE(WriteReportPdf(sampleReport(3), path));
    const QString text = WithoutSpaces(PdfText(path));
    for (const char* expected : {"第一食堂", "样本报表", "制表人：管理员", "页码：1", "卡号", "000003", "4.5",
                                 "总金额：9", "电话号码：12345"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("页码：2")));
}

TEST(ReportLayer, LongReportsRunOnNumberedPagesWithEveryRowOnce)
{
    const QString path = PdfPath(QStringLiteral("tessaly-report-long.pdf"));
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
    const QString path = PdfPath(QStringLiteral("tessaly-report-two-columns.pdf"));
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

// Columns of amounts widen to their widest values and the others give up the room; a text
// too wide for its cell prints smaller, never cut (measured, and read back from the PDF).
TEST(ReportLayer, EveryCellKeepsItsTextWithinItsColumn)
{
    struct Case {
        const char* what;
        int detailColumns;
        QList<ReportColumn> columns;
        QStringList row;
    };
    const QList<Case> cases = {
        {"amounts wider than asked", 1,
         {{QStringLiteral("人员"), 34}, {QStringLiteral("增款"), 10, Qt::AlignRight, kWidestAmounts},
          {QStringLiteral("减款"), 10, Qt::AlignRight, kWidestAmounts}},
         {QStringLiteral("张三(000001)"), QStringLiteral("999999999.99"), QStringLiteral("-99999999.99")}},
        {"two detail columns of 101.6 mm", 2,
         {{QStringLiteral("人员姓名卡号"), 34}, {QStringLiteral("合计充值次数"), 22, Qt::AlignRight},
          {QStringLiteral("合计增款"), 22, Qt::AlignRight, kWidestAmounts},
          {QStringLiteral("合计减款"), 22, Qt::AlignRight, kWidestAmounts}},
         {kLongName + QStringLiteral("(000004)"), QStringLiteral("2147483647"), QStringLiteral("999999999.99"),
          QStringLiteral("-1234567.89")}},
        {"more columns than the page holds", 1,
         {{QStringLiteral("甲"), 80}, {QStringLiteral("乙"), 80}, {QStringLiteral("丙"), 80, Qt::AlignRight, kWidestAmounts}},
         {kLongName, kLongName, QStringLiteral("-99999999.99")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TableReport report = letterReport(c.detailColumns, c.columns, c.row);
        ExpectTextsWithinTheirBoxes(FilledWithWidest(report));
        const QString path = PdfPath(QStringLiteral("tessaly-report-widest.pdf"));
        ASSERT_TRUE(WriteReportPdf(report, path));
        const QStringList cells = ExpectCellsWithinTheirColumns(report, path);
        EXPECT_EQ(cells.size(), 60 * c.row.size());
    }
}

// A blank prints half as wide as a CJK character: captions indented by "  其中  " and by
// eight blanks start at the same place.
TEST(ReportLayer, CaptionsIndentedWithBlanksLineUp)
{
    TableReport report = sampleReport(0);
    report.columns = {{QStringLiteral("栏目"), 70}, {QStringLiteral("交易金额"), 50, Qt::AlignRight, kWidestAmounts}};
    report.rows = {{QStringLiteral("增款(合计)："), QStringLiteral("3")},
                   {QStringLiteral("  其中  现金交费："), QStringLiteral("1")},
                   {QStringLiteral("        单位补贴："), QStringLiteral("2")}};
    const QString path = PdfPath(QStringLiteral("tessaly-report-indent.pdf"));
    ASSERT_TRUE(WriteReportPdf(report, path));
    const QList<PdfWord> words = PdfWords(path);
    const PdfWord first = PdfWordStarting(words, QStringLiteral("现金交费"));
    const PdfWord second = PdfWordStarting(words, QStringLiteral("单位补贴"));
    EXPECT_NEAR(first.box.left(), second.box.left(), 0.5);
    EXPECT_GT(first.box.left(), PdfWordStarting(words, QStringLiteral("增款")).box.left() + 10);
}

// The footer of a report that asks for it prints once, on the line after the summary, not at
// the bottom of every page; summary lines whose value stands apart line up with the second
// column's cells.
TEST(ReportLayer, AFooterAfterTheRowsPrintsOnceBelowTheSummary)
{
    TableReport report = sampleReport(150);
    report.columns[1].align = Qt::AlignLeft;
    report.footerAfterRows = true;
    report.summary.append({QStringLiteral("合计金额"), QStringLiteral("今日应上交金额：3 元"), true});
    report.summary.append({QString(), QStringLiteral("今日单位补贴汇总金额：2元"), true});
    const QString path = PdfPath(QStringLiteral("tessaly-report-footer-after.pdf"));
    ASSERT_TRUE(WriteReportPdf(report, path));
    const QList<PdfWord> words = PdfWords(path);
    int footers = 0;
    for (const PdfWord& word : words) footers += word.text.startsWith(QStringLiteral("电话号码"));
    EXPECT_EQ(footers, 1);
    const PdfWord footer = PdfWordStarting(words, QStringLiteral("电话号码"));
    const PdfWord summary = PdfWordStarting(words, QStringLiteral("今日单位补贴汇总金额"));
    EXPECT_EQ(footer.page, summary.page);
    EXPECT_GT(footer.box.top(), summary.box.top());
    EXPECT_LT(footer.box.top() - summary.box.top(), 30);  // the next line, not the page's foot
    EXPECT_NEAR(summary.box.left(), PdfWordStarting(words, QStringLiteral("今日应上交金额")).box.left(), 0.5);
    // The label under the first column's cells, the value under the second's.
    const PdfWord label = PdfWordStarting(words, QStringLiteral("合计金额"));
    EXPECT_NEAR(label.box.left(), PdfWordStarting(words, QStringLiteral("000150")).box.left(), 0.5);
    EXPECT_NEAR(summary.box.left(), PdfWordStarting(words, QStringLiteral("225")).box.left(), 0.5);
}

// The receipts on their 53.34 mm roll, filled with the widest values they print: every text
// within its box and on the paper.
TEST(ReportLayer, ReceiptsKeepTheirWidestValuesOnTheRoll)
{
    MoneyReceipt money;
    money.company = QStringLiteral("第一后勤保障服务中心职工食堂管理委员会");
    money.cardNo = QStringLiteral("999999");
    money.name = kLongName;
    money.personNo = QStringLiteral("P12345678901234567890");
    money.balanceCaption = kMoneyBalanceCaption;
    money.balanceText = QStringLiteral("9999999.99 元");
    money.kind = QStringLiteral("因错退还");
    money.amount = QStringLiteral("999999.99");
    money.balanceAfter = QStringLiteral("9999999.99");
    money.operatorName = kLongName;
    money.time = QStringLiteral("2024-12-31 23:59:59");
    ExpectTextsWithinTheirBoxes(MoneyReceiptReport(money));
    ExpectTextsWithinTheirBoxes(CancellationReceiptReport({money.company, money.cardNo, money.name, money.personNo,
                                                           QStringLiteral("9999999.99"), QStringLiteral("9999999"),
                                                           money.operatorName, money.time}));
}

// No text prints smaller than the least size, and none is cut: a key column named for Latin
// keys prints them in the report's font; a head or a cell that would go below the least size
// wraps onto more lines and its row grows (every character read back from the PDF, within its
// column, in the sizes the layer chose).
TEST(ReportLayer, ATextTooWideForTheLeastSizeWrapsAndItsRowGrows)
{
    const QString latinWords = QStringLiteral("WOLFGANG AMADEUS MOZART OF SALZBURG");
    const QString latinWord = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMN");
    struct Case {
        const char* what;
        int detailColumns;  // of 101.6 mm when two
        QString key;        // the row's key, beside a count and two amounts
        QString probe;      // the text looked at
        bool wraps;         // whether it prints on more lines than one
        bool bodySize;      // whether it keeps the report's font
    };
    const QList<Case> cases = {
        {"a Latin key of twenty bytes across the page", 1, WidestLatin(20), WidestLatin(20), false, true},
        {"a head over a column that gave up its room, with ordinary data", 2, QStringLiteral("2024-02"),
         QStringLiteral("合计充值次数"), true, true},
        {"a name of twenty CJK characters and a card beside two amounts", 2, kLongName + QStringLiteral("(000004)"),
         kLongName + QStringLiteral("(000004)"), true, false},
        {"Latin words wider than their column", 2, latinWords, latinWords, true, false},
        {"a Latin word wider than its column", 2, latinWord, latinWord, true, false},
    };
    // The columns of the deposit summary: the key, sized for a name of twenty characters (CJK
    // or Latin) and a card, a count of up to six digits, and two amounts.
    const QString card = QStringLiteral("(000000)");
    const QList<ReportColumn> columns = {
        {QStringLiteral("人员姓名卡号"), 34, Qt::AlignLeft, {QString(20, QChar(0x4E2D)) + card, WidestLatin(20) + card}},
        {QStringLiteral("合计充值次数"), 14, Qt::AlignRight, {QStringLiteral("999999")}},
        {QStringLiteral("合计增款"), 22, Qt::AlignRight, kWidestAmounts},
        {QStringLiteral("合计减款"), 22, Qt::AlignRight, kWidestAmounts}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList row = {c.key, QStringLiteral("3"), QStringLiteral("150"), QStringLiteral("-20")};
        const TableReport report = letterReport(c.detailColumns, columns, row);
        ExpectTextsWithinTheirBoxes(report);
        ExpectTextsWithinTheirBoxes(FilledWithWidest(report));

        const QString path = PdfPath(QStringLiteral("tessaly-report-wrap.pdf"));
        ASSERT_TRUE(WriteReportPdf(report, path));
        EXPECT_EQ(ExpectCellsWithinTheirColumns(report, path).size(), 60 * row.size());

        const QList<PrintedText> texts = PrintedTexts(report);
        const auto probe = std::find_if(texts.begin(), texts.end(), [&](const PrintedText& t) { return t.text == c.probe; });
        ASSERT_NE(probe, texts.end());
        EXPECT_EQ(probe->lines.size() > 1, c.wraps) << probe->lines.join(QLatin1Char('|')).toStdString();
        if (c.bodySize) {
            EXPECT_EQ(probe->font.pointSizeF(), ReportBodyFont().pointSizeF());
        }
        EXPECT_GE(probe->font.pointSizeF(), kLeastPointSize);
        // Latin words stay whole: lines break at their blanks.
        if (c.probe == latinWords) {
            for (const QString& line : probe->lines)
                for (const QString& word : line.split(QLatin1Char(' ')))
                    EXPECT_TRUE(latinWords.split(QLatin1Char(' ')).contains(word)) << line.toStdString();
        }

        // On paper: the probe's words on as many lines, no smaller than the least size.
        const QList<PdfWord> words = PdfWordsWithin(report, *probe, PdfWords(path));
        QList<qreal> tops;
        for (const PdfWord& word : words)
            if (tops.isEmpty() || word.box.top() > tops.last() + 1) tops << word.box.top();
        EXPECT_EQ(tops.size(), probe->lines.size());
        for (const PdfSizedText& printed : PdfTextSizes(path))
            EXPECT_GE(printed.pointSize, kLeastPointSize - kPdfSizeStep) << printed.text.toStdString();
    }
}
