// The record, log and lookup routines, on both back ends.

#include "core/clock.h"
#include "core/funcpub.h"
#include "core/hostinfo.h"
#include "core/lookups.h"
#include "core/query.h"
#include "core/records.h"
#include "core/upgrade.h"
#include "db_fixture.h"

#include <QSqlQuery>
#include <QStringList>

namespace {

// Fixed time that SetUp installs through SetClock, so the log's sjrq can be compared exactly with
// kNow instead of with a moving clock.
const QDateTime kNow(QDate(2024, 5, 6), QTime(12, 30, 15));

// Keeps the warnings of the program's log channel while it lives.
class WarningRecorder {
public:
    // The list is cleared before the handler goes in, so each recorder starts empty; the handler
    // it replaces is kept so that it can be put back.
    WarningRecorder() { warnings().clear(); previous_ = qInstallMessageHandler(&Record); }
    // Putting the earlier handler back ends the recording, but the static list keeps its contents
    // until the next recorder is made.
    ~WarningRecorder() { qInstallMessageHandler(previous_); }
    // A function-local static, because Record is a plain function pointer with no object and can
    // reach shared state only this way.
    static QStringList& warnings() { static QStringList list; return list; }
private:
    // Keeps only QtWarningMsg texts and does not pass any message on to the earlier handler, so a
    // message raised while a recorder lives reaches only this list.
    static void Record(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type == QtWarningMsg)
            warnings() << text;
    }
    QtMessageHandler previous_;
};

// Parametrised fixture: each TEST_P below runs once per database back end. SetUp resets the
// process-wide FRMfuncpub fields and the clock, so a value left by an earlier test cannot leak
// into the next one.
class Records : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        // Without a usable database there is nothing to upgrade or insert into, so the rest of
        // SetUp is skipped.
        if (IsSkipped() || HasFatalFailure()) return;
        // Every test relies on the tables left by RunStartupUpgrade, such as lssj, lssjtemp, log
        // and CardOps, so it runs before any row is added.
        RunStartupUpgrade(db());
        SetClock([] { return kNow; });
        FRMfuncpub().OperatorName = QString::fromLatin1(kNoOperatorName);
        // Cleared here so that a test which checks the flag sees only its own insert's effect.
        FRMfuncpub().LssjInsertFailed = 0;
    }
    void TearDown() override
    {
        // The clock and operator are restored before the base class closes the database, so a
        // later suite sees the real clock.
        ResetClock();
        FRMfuncpub().OperatorName = QString::fromLatin1(kNoOperatorName);
        DbTest::TearDown();
    }
    // rybh is "P" plus the id, so AddAccount(42, "000042") stores rybh "P42". counter goes into
    // LssjCount, which GetPersonByCard returns as counter (31 in PersonByCard).
    void AddAccount(int ryid, const QString& card, const QString& name = QStringLiteral("某人"), int counter = 0)
    {
        ExecCommand(QStringLiteral("INSERT INTO ryxx (ryid, rfzt, rybh, ryxm, rfkh, LssjCount) VALUES (?, 32, ?, ?, ?, ?)"),
                    {ryid, QStringLiteral("P%1").arg(ryid), name, card, counter});
    }
    // Only jh, NetType and NetNo matter to the lookups; the location and kind are fixed filler.
    void AddTerminal(const QString& jh, const QString& netType, const QString& netNo)
    {
        ExecCommand(QStringLiteral("INSERT INTO jhsz (jh, NetType, NetNo, wz, lx) VALUES (?, ?, ?, ?, ?)"),
                    {jh, netType, netNo, QStringLiteral("一楼"), QStringLiteral("主机设备")});
    }
    // Every field gets a distinct value so that OnlyRow can tell the columns apart, e.g. terminal
    // 7 and counter 12. The operator name holds a quote to show that values are bound rather than
    // spliced into SQL. No account id is set: the tests expect the insert to find it from the
    // card.
    static LssjRow Consumption(const QString& card)
    {
        LssjRow row;
        row.cardNo = card;
        row.terminal = 7;
        row.operatorName = QStringLiteral("张'三");
        row.group = QStringLiteral("消费");
        row.kind = QStringLiteral("正常消费");
        row.counter = 12;
        row.time = QDateTime(QDate(2024, 5, 6), QTime(11, 45, 3));
        // Both literals are valid amounts, so the parse result is dereferenced without a check.
        row.balance = *Money::Parse(QStringLiteral("87.65"));
        row.amount = *Money::Parse(QStringLiteral("12.5"));
        return row;
    }
    // ryid, rfkh, xfjh, xfje, rfye, xfsj, bs, xffs, xfzl, sky of the only row of the table.
    QStringList OnlyRow(const QString& table)
    {
        QSqlQuery query = NewDMQuery();
        // The query also reads ExecCnt and hjl as entries 10 and 11; GreyRecordGoesToLssjtempOnly
        // reads entry 10 to see row.count. Money goes through ToText and times through
        // DateTimeText, so "12.5" compares the same on both back ends. Trimming the three text
        // columns keeps trailing blanks out of the comparison.
        RunSQL(query, QStringLiteral("SELECT ryid, rfkh, xfjh, xfje, rfye, xfsj, bs, xffs, xfzl, sky, ExecCnt, hjl FROM %1").arg(table), true);
        // EXPECT rather than ASSERT, because an ASSERT cannot return from a function that returns
        // a value; the second next() below checks that there was exactly one row.
        EXPECT_TRUE(query.next());
        QStringList values{query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                           MoneyValue(query, 3).ToText(), MoneyValue(query, 4).ToText(),
                           DateTimeText(DateTimeFromSql(query.value(5))), query.value(6).toString(),
                           query.value(7).toString().trimmed(), query.value(8).toString().trimmed(),
                           query.value(9).toString().trimmed(), query.value(10).toString(), query.value(11).toString()};
        EXPECT_FALSE(query.next());
        return values;
    }
};

TEST_P(Records, WriteLogBeforeLogInWritesTheStartOperator)
{
    ScopedHostInfoSource source([] { return std::optional<HostInfo>(HostInfo{QStringLiteral("CANTEEN"), QStringLiteral("192.168.0.9")}); });
    // GetHostInfo is called with the injected source in place; the test then expects dn to be
    // "name(address)" built from that source.
    GetHostInfo();
    // Before anyone logs in, OperatorName holds kNoOperatorName, and the row's czy is expected to
    // be the fixed start-operator text, not that value.
    WriteLog(QStringLiteral("000123(O'Brien 新开帐户成功)"), QString::fromUtf8(kLogAccount));
    QSqlQuery query = NewDMQuery();
    RunSQL(query, QStringLiteral("SELECT dn, sjrq, nr, lb, czy FROM log"), true);
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toString(), QStringLiteral("CANTEEN(192.168.0.9)"));
    EXPECT_EQ(DateTimeFromSql(query.value(1)), kNow);
    EXPECT_EQ(query.value(2).toString(), QStringLiteral("000123(O'Brien 新开帐户成功)"));
    EXPECT_EQ(query.value(3).toString(), QStringLiteral("帐户"));
    EXPECT_EQ(query.value(4).toString(), QStringLiteral("AAXE"));
    // The result set is released before the next WriteLog writes to the same table.
    query.finish();

    // Once an operator is set, czy holds that name as given, quote included.
    FRMfuncpub().OperatorName = QStringLiteral("张'三");
    WriteLog(QStringLiteral("退出系统"), QString::fromUtf8(kLogSystem));
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT czy FROM log WHERE nr = ?"), {QStringLiteral("退出系统")}), QStringLiteral("张'三"));
}

// The log's text column holds 200 characters on both back ends: a longer text is logged by
// its start and never fails the row (PostgreSQL refuses a longer value).
TEST_P(Records, ALogTextPastTheColumnIsLoggedByItsStart)
{
    // One code point but two UTF-16 units, so a cut made by UTF-16 length would split it.
    const QString wide = QString::fromUcs4(U"\U00020000");  // an ideograph outside the BMP: two UTF-16 units
    // 199 characters, so one more character makes exactly 200.
    const QString chinese(199, QChar(0x98DF));                // 食
    const struct {
        const char* name;
        QString text;
        QString logged;
    } cases[] = {
        {"200 characters", chinese + QStringLiteral("品"), chinese + QStringLiteral("品")},
        {"201 characters", chinese + QStringLiteral("品品"), chinese + QStringLiteral("品")},
        {"a wide character as the 200th", chinese + wide + QStringLiteral("x"), chinese + wide},
        {"a file name of 400 characters", QStringLiteral("执行SQL文件：") + QString(400, QLatin1Char('a')),
         QStringLiteral("执行SQL文件：") + QString(192, QLatin1Char('a'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied before each case so that the scalar read below sees only this case's row.
        ExecCommand(QStringLiteral("DELETE FROM log"));
        WriteLog(c.text, QString::fromUtf8(kLogSystem));
        EXPECT_EQ(QueryScalar(QStringLiteral("SELECT nr FROM log")), c.logged);
        // length() counts characters on both back ends, so this confirms that every case stored
        // exactly 200 of them.
        EXPECT_EQ(QueryScalar(QStringLiteral("SELECT COUNT(*) FROM log WHERE length(nr) = 200")), QStringLiteral("1"));
    }
}

TEST_P(Records, InsertLssjStoresTheRowWithItsAccount)
{
    AddAccount(42, QStringLiteral("000042"), QStringLiteral("O'Brien"));
    // Set to 1 first to show that a successful insert clears the flag.
    FRMfuncpub().LssjInsertFailed = 1;
    EXPECT_TRUE(InsertLssj(Consumption(QStringLiteral("000042")), db()));
    EXPECT_EQ(FRMfuncpub().LssjInsertFailed.load(), 0);
    // Expected mapping: ryid 42 comes from the card, xfjh from terminal 7, xfje from amount, rfye
    // from balance, bs from counter 12, xffs from kind, xfzl from group and sky from the operator.
    // ExecCnt and hjl are 0.
    EXPECT_EQ(OnlyRow(QStringLiteral("lssj")),
              (QStringList{"42", "000042", "7", "12.5", "87.65", "2024-05-06 11:45:03", "12", "正常消费", "消费", "张'三", "0", "0"}));
}

TEST_P(Records, InsertLssjForAnUnknownCardStoresAccountZero)
{
    // No ryxx row has this card, so the lookup gives ryid 0; this overload takes no connection
    // argument.
    EXPECT_TRUE(InsertLssj(Consumption(QStringLiteral("999999"))));
    EXPECT_EQ(OnlyRow(QStringLiteral("lssj")).first(), QStringLiteral("0"));
}

TEST_P(Records, FailedInsertIsReportedNotRaised)
{
    // With its table gone, the insert fails; InsertLssj reports this as false and sets the flag to
    // 1 instead of throwing.
    ExecCommand(QStringLiteral("DROP TABLE lssj"));
    EXPECT_FALSE(InsertLssj(Consumption(QStringLiteral("000001"))));
    EXPECT_EQ(FRMfuncpub().LssjInsertFailed.load(), 1);

    // A grey record that cannot be stored says so through its result and
    // leaves the flag of the last lssj row alone.
    FRMfuncpub().LssjInsertFailed = 0;
    ExecCommand(QStringLiteral("DROP TABLE lssjtemp"));
    // Made only after the lssj failure, so that failure's messages are not counted; exactly one
    // warning, naming lssjtemp, is expected.
    WarningRecorder recorder;
    EXPECT_FALSE(InsertLssjTemp(Consumption(QStringLiteral("000001"))));
    EXPECT_EQ(FRMfuncpub().LssjInsertFailed.load(), 0);
    ASSERT_EQ(WarningRecorder::warnings().size(), 1);
    EXPECT_TRUE(WarningRecorder::warnings()[0].contains(QStringLiteral("lssjtemp")));
}

TEST_P(Records, AccountLookupErrorPassesToTheCaller)
{
    ExecCommand(QStringLiteral("DROP TABLE ryxx"));
    // The card lookup on ryxx fails before any insert, and that error is thrown as DbError rather
    // than turned into a false result.
    EXPECT_THROW(InsertLssj(Consumption(QStringLiteral("000001"))), DbError);
}

TEST_P(Records, GreyRecordGoesToLssjtempOnly)
{
    AddAccount(5, QStringLiteral("000005"));
    LssjRow row = Consumption(QStringLiteral("000005"));
    // count ends up in ExecCnt, which OnlyRow returns as entry 10.
    row.count = 3;
    EXPECT_TRUE(InsertLssjTemp(row, db()));
    EXPECT_EQ(OnlyRow(QStringLiteral("lssjtemp")).mid(0, 2), (QStringList{"5", "000005"}));
    EXPECT_EQ(OnlyRow(QStringLiteral("lssjtemp")).at(10), QStringLiteral("3"));
    // A grey record is written to lssjtemp only, never also to lssj.
    EXPECT_TRUE(IsQueryEmpty(QStringLiteral("SELECT ryid FROM lssj")));
}

TEST_P(Records, AppenderStoresManyRowsWithTheirAccounts)
{
    AddAccount(42, QStringLiteral("000042"), QStringLiteral("O'Brien"));
    // More rows than one statement carries, twice, so that prepared statements are reused.
    const int rows = static_cast<int>(RecordRowAppender::kRowsPerStatement) + 4;  // even: half per card
    RecordRowAppender appender(db(), "lssj");
    for (int round = 0; round < 2; ++round) {
        std::vector<LssjRow> batch;
        for (int i = 0; i < rows; ++i) {
            // Odd i goes to the known card and even i to the unknown one, so over two rounds each
            // card gets rows/2 × 2 = rows entries.
            batch.push_back(Consumption(i % 2 ? QStringLiteral("000042") : QStringLiteral("999999")));
            // Counters run from 0 to 2 × rows − 1 across both rounds and land in bs, so the count
            // of distinct bs values shows that no row was lost or doubled.
            batch.back().counter = round * rows + i;
        }
        appender.Append(batch);
    }
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT COUNT(*) FROM lssj WHERE ryid = 42 AND rfkh = '000042'")).toInt(), rows);
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT COUNT(*) FROM lssj WHERE ryid = 0 AND rfkh = '999999'")).toInt(), rows);
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT COUNT(DISTINCT bs) FROM lssj")).toInt(), 2 * rows);
    // bs = 1 is round 0, i = 1; its sky shows the operator name survives batch binding.
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT sky FROM lssj WHERE bs = 1")), QStringLiteral("张'三"));
    appender.Append({});  // nothing to do
}

TEST_P(Records, AppenderRaisesWhenARowCannotBeStored)
{
    ExecCommand(QStringLiteral("DROP TABLE lssjtemp"));
    RecordRowAppender appender(db(), "lssjtemp");
    // Unlike InsertLssjTemp, the appender throws DbError when a row cannot be stored.
    EXPECT_THROW(appender.Append({Consumption(QStringLiteral("000001"))}), DbError);
}

TEST_P(Records, PersonByCard)
{
    AddAccount(7, QStringLiteral("000007"), QStringLiteral("张'三"), 31);
    const PersonOfCard found = GetPersonByCard(QStringLiteral("000007"), db());
    EXPECT_EQ(found.ryid, 7);
    EXPECT_EQ(found.counter, 31);
    // A card holding a quote matches nothing and raises no SQL error, giving ryid 0 and counter 0.
    const PersonOfCard missing = GetPersonByCard(QStringLiteral("0'7"));
    EXPECT_EQ(missing.ryid, 0);
    EXPECT_EQ(missing.counter, 0);
}

TEST_P(Records, NextPersonIdAndCardNo)
{
    // On an empty ryxx both start at 1; the card number is zero-padded to six digits.
    EXPECT_EQ(NextPersonId(), 1);
    EXPECT_EQ(NextCardNo(), QStringLiteral("000001"));
    AddAccount(1, QStringLiteral("000001"));
    AddAccount(9, QStringLiteral("000120"));
    AddAccount(2, QStringLiteral("000003"));
    // Both are the highest existing value plus one, not the row count: ids 1, 9, 2 give 10, and
    // cards 000001, 000120, 000003 give 000121.
    EXPECT_EQ(NextPersonId(db()), 10);
    EXPECT_EQ(NextCardNo(db()), QStringLiteral("000121"));
}

// A number held by a card write that has not stored its rows is passed over; one released
// (its operation done, or its card cleared again) is not.
TEST_P(Records, NextCardNoPassesOverHeldNumbers)
{
    AddAccount(1, QStringLiteral("000004"));
    const QString insert = QStringLiteral("INSERT INTO CardOps (OpId, Kind, rfkh, HeldNo, Done) VALUES (?, '新开帐户', ?, ?, ?)");
    // Done = 1 with no HeldNo: released, so neither its rfkh 000009 nor anything else from it
    // counts, and the next after 000004 is 000005.
    ExecCommand(insert, {QStringLiteral("0000000000000001"), QStringLiteral("000009"), QVariant(), 1});
    EXPECT_EQ(NextCardNo(), QStringLiteral("000005"));
    // This operation is not done and holds 000007, which is above 000004, so the proposal moves
    // past it to 000008.
    ExecCommand(insert, {QStringLiteral("0000000000000002"), QStringLiteral("000007"), QStringLiteral("000007"), 0});
    EXPECT_EQ(NextCardNo(), QStringLiteral("000008"));
}

TEST_P(Records, NextCardNoIgnoresAccountsWithoutACardNumber)
{
    AddAccount(1, QStringLiteral("000004"));
    // rfkh is left NULL; the test expects such a row not to take part in the highest-card search.
    ExecCommand(QStringLiteral("INSERT INTO ryxx (ryid, rfzt, rybh, ryxm) VALUES (2, 0, 'P2', 'x')"));
    EXPECT_EQ(NextCardNo(), QStringLiteral("000005"));
}

TEST_P(Records, NextCardNoProposesNoneWhenNoSixDigitNumberIsLeft)
{
    AddAccount(1, QStringLiteral("999998"));
    EXPECT_EQ(NextCardNo(), QStringLiteral("999999"));
    AddAccount(2, QStringLiteral("999999"));
    // After 999999 there is no six-digit number left, and the result is an empty string rather
    // than 1000000.
    EXPECT_EQ(NextCardNo(), QString());
}

TEST_P(Records, NextCardNoRefusesANonNumericHighestCard)
{
    AddAccount(1, QStringLiteral("000004"));
    // "A00001" ranks above "000004" as text, so it is the highest card; NextCardNo throws
    // ConversionError instead of passing over it.
    AddAccount(2, QStringLiteral("A00001"));
    EXPECT_THROW(NextCardNo(), ConversionError);
}

TEST_P(Records, TerminalLinks)
{
    AddTerminal(QStringLiteral("001"), QStringLiteral("串口通信"), QStringLiteral("COM3"));
    // NetType has a trailing blank and NetNo blanks on both sides, and the checks below expect
    // both to be trimmed.
    AddTerminal(QStringLiteral("002"), QStringLiteral("TCP通信 "), QStringLiteral(" 192.168.1.12 "));
    AddTerminal(QStringLiteral("003"), QStringLiteral("无线通信"), QStringLiteral("127.0.0.1"));
    AddTerminal(QStringLiteral("004"), QStringLiteral("红外"), QStringLiteral("COMx"));
    // An unrecognised type (004) and a missing terminal (99) both give NetSerial.
    const struct { int terminal; int type; } types[] = {{1, NetSerial}, {2, NetTcp}, {3, NetWireless}, {4, NetSerial}, {99, NetSerial}};
    for (const auto& t : types)
        EXPECT_EQ(GetNetType(t.terminal, db()), t.type) << t.terminal;
    // "COM3" gives port 3. "COMx", a TCP address and a missing terminal each throw
    // ConversionError.
    EXPECT_EQ(GetComPort(1), 3);
    EXPECT_THROW(GetComPort(4), ConversionError);
    EXPECT_THROW(GetComPort(2), ConversionError);
    EXPECT_THROW(GetComPort(99), ConversionError);
    EXPECT_EQ(GetNetAddr(2, db()), QStringLiteral("192.168.1.12"));
    // A missing terminal gives an empty address instead of an error.
    EXPECT_EQ(GetNetAddr(99), QString());
}

TESSALY_DB_TEST_SUITE(Records);

} // namespace
