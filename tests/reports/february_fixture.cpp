/*
 * Fills the test database with the February 2024 data of the summary tests and gives helpers for
 * checking printed rows. SetUp runs the base setup and fixes the clock at 2024-03-05 10:00. It
 * then inserts accounts, master tables and one lssj row per entry of Records(), and only after
 * that loads the shared lists and settings and logs in. Records() builds its list once and hands
 * the same reference to AddRecords and to the tests. Cells and PdfHasLine let a test write an
 * expected row as "|"-separated text and find it in a report's text.
 */
#include "february_fixture.h"

#include <QRegularExpression>

#include "core/clock.h"
#include "core/funcpub.h"
#include "core/query.h"

namespace february {

// The year is always 2024 and hour, minute and second default to 0, so At(2, 1) is 2024-02-01
// 00:00:00.
QDateTime At(int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(2024, month, day), QTime(hour, minute, second));
}

const QList<Record>& Records()
{
    // Built on the first call only. The order of the entries is the order AddRecords inserts them
    // in, so it also fixes each row's bs. The fields are person, time, xfzl, xffs, fen, terminal
    // and an optional ExecCnt.
    static const QList<Record> records = {
        // Consumption.
        {kZhang, At(1, 31, 23, 59, 59), "消费", "正常消费", 256, 1},         // before February
        {kZhang, At(2, 1), "消费", "正常消费", 1, 1},                       // the first second
        {kLi, At(2, 4, 12), "消费", "补贴消费", 2, 3},                      // Sunday
        {kOBrien, At(2, 4, 23), "消费", "计时进入", 4, 1},                  // 夜宵 of 02-04
        {kOBrien, At(2, 5, 1), "消费", "计时退出", 8, 1},                   // 夜宵 of 02-04, after midnight
        {kLi, At(2, 7, 8), "消费", "正常消费", 512, 3},                     // 早餐
        {kZhao, At(2, 10), "消费", "计次消费", 16, 3, 3},                   // midnight, a count card
        {kZhang, At(2, 12, 11), "消费", "现金记账", 32, 9},                 // unregistered terminal
        {kZhuge, At(2, 15, 13), "消费", "计次记账", 64, 1},                 // 中餐 and 晚餐 both end/start here
        {kQian, At(2, 20, 12, 30), "消费", "正常消费", 1234, 1},            // 12.34, a cancelled card
        {kZhang, At(2, 29, 23, 59, 59), "消费", "正常消费", 1234567825, 3}, // 12345678.25, the last second
        {kZhang, At(3, 1), "消费", "正常消费", 128, 1},                     // after February
        // Deposits and withdrawals.
        {kZhang, At(2, 1), "增款", "现金交费", 1024, 0},
        {kZhao, At(2, 3, 9), "增款", "充次交费", 8192, 0, 10},
        {kZhang, At(2, 5, 10), "增款", "单位补贴", 16384, 0},
        {kZhang, At(2, 6, 10), "增款", "开户押金", 32768, 0},
        {kLi, At(2, 7, 10), "增款", "换卡交费", 65536, 0},
        {kOBrien, At(2, 8, 10), "增款", "设备充值", 131072, 1},
        {kLi, At(2, 10), "增款", "因错退还", 2048, 1},
        {kOBrien, At(2, 10), "增款", "现金交费", 4096, 0},
        {kZhang, At(2, 11, 10), "减款", "现金提取", -262144, 0},
        {kLi, At(2, 12, 10), "减款", "补贴扣除", -524288, 0},
        {kQian, At(2, 13, 10), "减款", "退还余额", -1048576, 0},
        {kQian, At(2, 13, 10), "减款", "退还押金", -2097152, 0},
        {kZhang, At(2, 14, 10), "增款", "补'款(旧)", 4194304, 0},
        {kOrphan, At(2, 15, 10), "增款", "现金交费", 8388608, 0},
        {kOBrien, At(2, 20, 10), "增款", "现金交费", 1234567825, 0},
        {kOBrien, At(2, 21, 10), "减款", "现金提取", -1234, 0},
        {kZhuge, At(2, 29, 23, 59, 59), "增款", "现金交费", 16777216, 0},
        {kZhuge, At(3, 1), "增款", "现金交费", 33554432, 0},
    };
    return records;
}

// Empty parts are kept, so "合计：||9" gives three cells with an empty middle one.
QStringList Cells(const char* row)
{
    return QString::fromUtf8(row).split(QLatin1Char('|'));
}

bool PdfHasLine(const QString& pdfText, const QStringList& cells)
{
    QStringList parts;
    // Each cell becomes one regex part: its blank-separated pieces are escaped and joined by \s*,
    // so a gap inside a cell may be wider or absent. A cell that is empty or all blanks gives no
    // part and is left out of the line.
    for (const QString& cell : cells) {
        QStringList pieces;
        for (const QString& piece : cell.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            pieces << QRegularExpression::escape(piece);
        if (!pieces.isEmpty())
            parts << pieces.join(QStringLiteral("\\s*"));
    }
    // Cells need at least one blank or tab between them. Line ends are written as (^|\n) and
    // (\n|$) because, without the multiline option, ^ and $ match only at the ends of the whole
    // text.
    const QRegularExpression line(QStringLiteral("(^|\\n)[ \\t]*") + parts.join(QStringLiteral("[ \\t]+"))
                                  + QStringLiteral("[ \\t]*(\\n|$)"));
    return line.match(pdfText).hasMatch();
}

} // namespace february

using namespace february;

namespace {

struct Account {
    int ryid;
    const char* name;
    QString department;
    int state;
    const char* cardType;
    qint64 depositFen;  // yj
};

void AddAccounts()
{
    // The card number rfkh is the ryid padded to six digits and rybh is "P" plus the ryid, so
    // kZhao (5) gets 000005 and P5. AddRecords builds the same card numbers.
    const QList<Account> accounts = {
        {kZhang, "张三", kDeptOne, 32, "计费卡", 32768},
        {kLi, "李'四", kGroupOne, 32, "计费卡", 0},
        {kOBrien, "O'Brien", kDeptQuote, 32, "计费卡", 0},
        {kZhuge, "诸葛孔明卧龙先生", kDeptLong, 32, "计费卡", 0},
        {kZhao, "赵六", kDeptOne, 32, "计次卡", 0},
        {kQian, "钱七", kDeptOne, 64, "计费卡", 0},
        {kSun, "孙八", kDeptOne, 0, "计费卡", 0},
    };
    for (const Account& a : accounts)
        ExecCommand(QStringLiteral("insert into ryxx (ryid, rfzt, rybh, ryxm, rfkh, bmmc, yj, CardType) "
                                   "values (?, ?, ?, ?, ?, ?, ?, ?)"),
                    {a.ryid, a.state, QStringLiteral("P%1").arg(a.ryid), QString::fromUtf8(a.name),
                     QStringLiteral("%1").arg(a.ryid, 6, 10, QLatin1Char('0')), a.department,
                     Money::FromFen(a.depositFen), QString::fromUtf8(a.cardType)});
}

void AddMasters()
{
    // Only these three go into bmxx; kGroupOne is entered in zhu as a group under kDeptOne.
    for (const QString& department : {kDeptOne, kDeptQuote, kDeptLong})
        ExecCommand(QStringLiteral("insert into bmxx (bmmc) values (?)"), {department});
    ExecCommand(QStringLiteral("insert into zhu (bmmc, zhumc) values (?, ?)"), {kDeptOne, kGroupOne});
    // Only 001, 002, 003 and 007 are registered, so records on terminal 9 have no jhsz row.
    const QList<std::pair<const char*, const char*>> terminals = {
        {"001", "一楼大厅"}, {"002", "二楼"}, {"003", "三楼"}, {"007", "七号窗口"}};
    for (const auto& [number, location] : terminals)
        ExecCommand(QStringLiteral("insert into jhsz (jh, NetType, NetNo, wz, lx) values (?, ?, ?, ?, ?)"),
                    {QString::fromLatin1(number), QStringLiteral("串口通信"), QStringLiteral("COM2"),
                     QString::fromUtf8(location), QStringLiteral("主机设备")});
    ExecCommand(QStringLiteral("insert into fz (zm, jh, bz) values (?, ?, ?)"),
                {QStringLiteral("G1"), QStringLiteral("003"), QString()});
    ExecCommand(QStringLiteral("insert into fzmx (zm, jh) values (?, ?)"), {QStringLiteral("G1"), QStringLiteral("003")});
    ExecCommand(QStringLiteral("insert into zjlb (code, name, lb, memo) values (?, ?, ?, ?)"),
                {7, kOddKind, QStringLiteral("增款"), 1});
    // 早餐 06-09, 中餐 11-13, 晚餐 13-19 (sharing 13:00:00 with 中餐), 夜宵 22-02 past midnight.
    const QList<std::pair<const char*, const char*>> periods = {
        {"06:00:00", "09:00:00"}, {"11:00:00", "13:00:00"}, {"13:00:00", "19:00:00"}, {"22:00:00", "02:00:00"}};
    // Updates rather than inserts, so ycsd must already hold rows with sdid 1 to 4. Index p goes
    // to sdid p + 1, which puts 早餐 at 1 and 夜宵 at 4.
    for (int p = 0; p < periods.size(); ++p)
        ExecCommand(QStringLiteral("update ycsd set kssj = ?, jssj = ? where sdid = ?"),
                    {QString::fromLatin1(periods[p].first), QString::fromLatin1(periods[p].second), p + 1});
    // A replacement and a cancellation at the edges of their days.
    ExecCommand(QStringLiteral("insert into hk (ryid, oldrfkh, newrfkh, hkyy, hksj, hkje, hkjf) values (?, ?, ?, ?, ?, ?, ?)"),
                {kLi, QStringLiteral("000012"), QStringLiteral("000002"), QStringLiteral("卡损坏"), At(2, 10),
                 Money::FromFen(500), Money::FromFen(1000)});
    // This cancellation of card 000006 has the same two amounts and time as kQian's two 减款 records
    // at 02-13 10:00.
    ExecCommand(QStringLiteral("insert into zx (rfkh, ryxm, thye, thyj, zxsj) values (?, ?, ?, ?, ?)"),
                {QStringLiteral("000006"), QStringLiteral("钱七"), Money::FromFen(1048576), Money::FromFen(2097152),
                 At(2, 13, 10)});
}

void AddRecords()
{
    int counter = 0;
    for (const Record& r : Records()) {
        // kOrphan (ryid 0) gets card 000099, which no account holds; every other person gets the
        // padded ryid that AddAccounts used as rfkh.
        const QString card = r.person == kOrphan ? QStringLiteral("000099")
                                                 : QStringLiteral("%1").arg(r.person, 6, 10, QLatin1Char('0'));
        // rfye is always 0; bs counts from 1 in Records() order.
        ExecCommand(QStringLiteral("insert into lssj (ryid, rfkh, xfjh, xfje, rfye, xfsj, bs, xffs, xfzl, sky, ExecCnt) "
                                   "values (?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?)"),
                    {r.person, card, r.terminal, Money::FromFen(r.fen), r.time, ++counter, QString::fromUtf8(r.kind),
                     QString::fromUtf8(r.group), QStringLiteral("管理员"), r.count});
    }
}

} // namespace

void FebruaryFixture::SetUp()
{
    ProgramTest::SetUp();
    // Stops when the base setup skipped the test or failed fatally, before anything is written.
    if (IsSkipped() || HasFatalFailure())
        return;
    // The default-date test relies on this: "now" falls in March 2024.
    SetClock([] { return At(3, 5, 10); });
    AddAccounts();
    AddMasters();
    AddRecords();
    // Lists and settings are loaded after the inserts so they read the fixture's rows;
    // LoadSettings must succeed, as it reads the meal periods.
    TFRMfuncpub& shared = FRMfuncpub();
    shared.LoadLists();
    ASSERT_TRUE(shared.LoadSettings());  // the meal periods
    shared.CompanyName = QStringLiteral("测试公司");
    shared.CompanyAddress = QStringLiteral("010-12345678");
    shared.CompanyEmail = QStringLiteral("北京路1号");
    logInAsAdministrator();
}

void FebruaryFixture::TearDown()
{
    ResetClock();
    ProgramTest::TearDown();
}
