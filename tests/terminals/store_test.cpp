/*
 * Drives the record store with records built from RecordFields, storing them one line at a time
 * through StoreRecordLine or in batches through StoreRecordBatch and RecordStore::StoreBatch. Each
 * test checks the row written to lssj, or to lssjtemp for grey kinds such as 128. It also checks
 * the ryxx account columns, which a stored record moves only when its counter is above the
 * account's LssjCount. Further cases cover forged values, duplicates found by RecordIdentity or by
 * a row's values, batches that are undone whole, and two connections storing the same records at
 * once. Tests that depend on the time of storing set the clock first and reset it afterwards.
 */
#include "terminal_db_fixture.h"

#include "core/clock.h"
#include "core/database.h"
#include "core/dberror.h"
#include "core/query.h"
#include "core/records.h"
#include "terminals/recordstore.h"

#include <QSqlQuery>
#include <array>
#include <barrier>
#include <map>
#include <thread>

namespace {

class StoreRecordTest : public TerminalDbTest
{
protected:
    // The operator name lands in each row's sky column. 100 is the money scale, so a raw 1234
    // reads as 12.34 yuan.
    RecordStoreSettings settings{QStringLiteral("张三"), 100};

    // Stores one record through the single-line path. The grey and unknown kinds below return
    // false, since they post nothing to lssj.
    bool Store(const RecordFields& f) { return StoreRecordLine(f.Line(), settings, db()); }

    // The columns of the only row of the table, as text.
    QStringList OnlyRow(const QString& table)
    {
        QSqlQuery q = NewQuery(db());
        RunSQL(q,
               QStringLiteral("SELECT ryid, rfkh, xfjh, ExecCnt, xfje, rfye, xfsj, bs, hjl, xffs, xfzl, sky FROM %1")
                   .arg(table),
               true);
        EXPECT_TRUE(q.next());
        QStringList row;
        // Columns 4 and 5 (xfje, rfye) go through MoneyValue so they compare as text such as
        // 12.34. The rest are trimmed of surrounding spaces.
        for (int i = 0; i < 12; ++i)
            row << (i == 4 || i == 5 ? MoneyValue(q, i).ToText() : q.value(i).toString().trimmed());
        // The time is parsed and printed again, so the expected text has one format whatever form
        // the backend returns it in.
        row[6] = DateTimeText(DateTimeFromSql(q.value(6)));
        EXPECT_FALSE(q.next()) << "more than one row in " << table.toStdString();
        return row;
    }

    static std::vector<StoreOutcome> Outcomes(const std::vector<StoredRecord>& stored)
    {
        std::vector<StoreOutcome> outcomes;
        for (const StoredRecord& r : stored)
            outcomes.push_back(r.outcome);
        return outcomes;
    }

    // Reads the four account columns a stored record can move: counter, cash balance, subsidy
    // balance and uses left.
    QStringList Account(int ryid)
    {
        QSqlQuery q = NewQuery(db());
        RunSQL(q, "SELECT LssjCount, rfye, Mrfye, SurCnt FROM ryxx WHERE ryid = ?", true, {ryid});
        EXPECT_TRUE(q.next());
        return {q.value(0).toString(), MoneyValue(q, 1).ToText(), MoneyValue(q, 2).ToText(), q.value(3).toString()};
    }
};

// Traces the default record. Terminal 3 goes to xfjh, and card 123 is found as account 7's card
// 000123. At scale 100, amount 500 and balance 1234 read as 5 and 12.34. The time bytes become
// 2014-11-10 08:30:05, and counter 42 goes to bs. Since 42 is above the account's 41, LssjCount,
// rfye and Mrfye follow the record.
TEST_P(StoreRecordTest, ExampleConsumptionRecord)
{
    AddAccount(7, "000123", 41, Money::FromYuan(20));
    EXPECT_TRUE(Store({}));
    EXPECT_EQ(OnlyRow("lssj"), QStringList({"7", "000123", "3", "0", "5", "12.34", "2014-11-10 08:30:05", "42", "0",
                                            "正常消费", "消费", "张三"}));
    EXPECT_EQ(Account(7), QStringList({"42", "12.34", "0", "0"}));
}

TEST_P(StoreRecordTest, EachKindStoresItsRowAndAccountColumns)
{
    struct Case
    {
        int kind;
        std::uint32_t balance, subsidy, amount;
        QStringList row;      // ExecCnt, xfje, rfye, xffs, xfzl
        QStringList account;  // LssjCount, rfye, Mrfye, SurCnt
    };
    // Cash kinds write the balance to the row's rfye and the account's rfye; for the subsidy kinds
    // 11 to 13 the row's rfye is the subsidy balance instead. Kinds 2 and 12 take money and store
    // a negative xfje. Count kinds 16 and 18 store amount as ExecCnt and the uses left as a whole
    // number in rfye. They leave the account's rfye at 9 and set SurCnt.
    const Case cases[] = {
        {1, 5000, 300, 2000, {"0", "20", "50", "设备充值", "增款"}, {"42", "50", "3", "0"}},
        {2, 5000, 300, 1000, {"0", "-10", "50", "现金提取", "减款"}, {"42", "50", "3", "0"}},
        {11, 5000, 300, 150, {"0", "1.5", "3", "补贴消费", "消费"}, {"42", "50", "3", "0"}},
        {12, 5000, 300, 150, {"0", "-1.5", "3", "补贴扣除", "减款"}, {"42", "50", "3", "0"}},
        {13, 5000, 300, 150, {"0", "1.5", "3", "单位补贴", "增款"}, {"42", "50", "3", "0"}},
        {14, 5000, 300, 150, {"0", "1.5", "50", "计时进入", "消费"}, {"42", "50", "3", "0"}},
        {15, 5000, 300, 150, {"0", "1.5", "50", "计时退出", "消费"}, {"42", "50", "3", "0"}},
        {16, 29, 0, 1, {"1", "0", "29", "计次消费", "消费"}, {"42", "9", "0", "29"}},
        {17, 5000, 300, 150, {"0", "1.5", "50", "现金记账", "消费"}, {"42", "50", "3", "0"}},
        {18, 7, 0, 2, {"2", "0", "7", "计次记账", "消费"}, {"42", "9", "0", "7"}},
    };
    for (const Case& c : cases) {
        // Each case starts from empty tables and the same account with counter 41, so the record's
        // counter 42 always moves it.
        ExecCommand(db(), "DELETE FROM lssj");
        ExecCommand(db(), "DELETE FROM ryxx");
        AddAccount(7, "000123", 41, Money::FromYuan(9));
        RecordFields f;
        f.kind = c.kind;
        f.balance = c.balance;
        f.subsidyBalance = c.subsidy;
        f.amount = c.amount;
        EXPECT_TRUE(Store(f)) << c.kind;
        const QStringList row = OnlyRow("lssj");
        EXPECT_EQ(QStringList({row[3], row[4], row[5], row[9], row[10]}), c.row) << c.kind;
        EXPECT_EQ(Account(7), c.account) << c.kind;
    }
}

TEST_P(StoreRecordTest, OlderOrEqualCounterLeavesTheAccountButStoresTheRow)
{
    // The account already holds counter 42, so the equal record and then the older counter 40 are
    // both stored as rows, but neither moves the account.
    AddAccount(7, "000123", 42, Money::FromYuan(20));
    EXPECT_TRUE(Store({}));
    EXPECT_EQ(RowCount("lssj"), 1);
    EXPECT_EQ(Account(7), QStringList({"42", "20", "0", "0"}));
    RecordFields older;
    older.counter = 40;
    older.time[5] = 0x06;
    EXPECT_TRUE(Store(older));
    EXPECT_EQ(RowCount("lssj"), 2);
    EXPECT_EQ(Account(7), QStringList({"42", "20", "0", "0"}));
}

TEST_P(StoreRecordTest, GreyRecordGoesApartAndNeverChangesTheAccount)
{
    // Counter 1 is far below the record's 42. An unchanged account therefore shows the grey record
    // was kept out of it, not merely that it was older.
    AddAccount(7, "000123", 1, Money::FromYuan(20));
    RecordFields grey;
    grey.kind = 128;
    EXPECT_FALSE(Store(grey));  // nothing was posted to lssj
    EXPECT_EQ(RowCount("lssj"), 0);
    const QStringList row = OnlyRow("lssjtemp");
    // Grey kind 128 shows the same xffs and xfzl as kind 0.
    EXPECT_EQ(row[9], "正常消费");
    EXPECT_EQ(row[10], "消费");
    EXPECT_EQ(Account(7), QStringList({"1", "20", "0", "0"}));
}

TEST_P(StoreRecordTest, GreyCountRecordKeepsItsUsesAsWholeCounts)
{
    // 144 and 146 are 128 plus the count kinds 16 and 18. Their rows keep amount and uses left as
    // the counts 1 and 29, not as money 0.01 and 0.29.
    for (int kind : {144, 146}) {
        ExecCommand(db(), "DELETE FROM lssjtemp");
        RecordFields grey;
        grey.kind = kind;
        grey.amount = 1;    // uses
        grey.balance = 29;  // uses left
        EXPECT_FALSE(Store(grey));
        const QStringList row = OnlyRow("lssjtemp");
        EXPECT_EQ(QStringList({row[3], row[4], row[5]}), QStringList({"1", "0", "29"})) << kind;
    }
}

TEST_P(StoreRecordTest, UnknownKindsStoreNoRow)
{
    AddAccount(7, "000123", 1, Money::FromYuan(20));
    // Kind 5 stores no row, yet still moves the account from counter 1 to the record's 42 and
    // balance 12.34. Kind 200 leaves it at 42, though its counter 50 is newer.
    RecordFields kind5;
    kind5.kind = 5;
    EXPECT_FALSE(Store(kind5));
    EXPECT_EQ(Account(7), QStringList({"42", "12.34", "0", "0"}));  // still follows the newest counter
    RecordFields kind200;
    kind200.kind = 200;
    kind200.counter = 50;
    EXPECT_FALSE(Store(kind200));
    EXPECT_EQ(Account(7), QStringList({"42", "12.34", "0", "0"}));
    EXPECT_EQ(RowCount("lssj") + RowCount("lssjtemp"), 0);
}

// A line of a text import file, its numeric columns as given (wider than a terminal's bytes).
RecordTextLine ImportLine(std::int64_t balance, std::int64_t subsidy, std::int64_t amount, int kind, int counter)
{
    // Each number is zero-padded to its width: balance, subsidy and amount to ten digits, kind to
    // three, counter to five.
    const auto padded = [](std::int64_t value, int width) { return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')); };
    return QStringLiteral("003000123") + QStringLiteral("2014-11-10 08:30:05") + padded(balance, 10) + padded(subsidy, 10) +
           padded(amount, 10) + padded(kind, 3) + padded(counter, 5);
}

// Values no card holds are never stored: the counter above 65 535, either purse's balance
// above 9 999 999.99 yuan (uses for count records), the amount above 9 999 999.99 yuan. The
// account is not touched; records at the limits are stored.
TEST_P(StoreRecordTest, ForgedRecordsAreNotStored)
{
    const struct {
        RecordTextLine line;
        bool forged;
    } cases[] = {
        {ImportLine(9999999999, 0, 100, 0, 99999), true},  // a balance of 99 999 999.99 and counter 99 999
        {ImportLine(1234, 0, 100, 0, 65536), true},
        {ImportLine(1000000000, 0, 100, 1, 50), true},
        {ImportLine(1234, 1000000000, 100, 13, 51), true},
        {ImportLine(1234, 0, 1000000000, 2, 52), true},
        {ImportLine(1234, 0, 1000000000, 0, 53), true},
        {ImportLine(10000000, 0, 1, 16, 54), true},  // uses left
        {ImportLine(1, 0, 10000000, 18, 55), true},  // uses
        {ImportLine(1234, 0, 1000000000, 128, 56), true},
        {ImportLine(999999999, 999999999, 999999999, 0, 60), false},
        {ImportLine(9999999, 0, 9999999, 16, 61), false},
        {ImportLine(1234, 0, 999999999, 2, 65535), false},
    };
    // Of the twelve lines, only the last three stay within every limit.
    AddAccount(7, "000123", 41, Money::FromYuan(20));
    QList<RecordTextLine> forged;
    for (const auto& c : cases) {
        EXPECT_EQ(IsForgedRecordLine(c.line, settings.moneyScale), c.forged) << c.line.toStdString();
        if (c.forged) forged << c.line;
    }
    // A line that cannot be read is not reported as forged.
    EXPECT_FALSE(IsForgedRecordLine(QStringLiteral("not a record"), settings.moneyScale));

    EXPECT_TRUE(StoreRecordBatch(db(), forged, settings).empty());
    EXPECT_EQ(RowCount("lssj") + RowCount("lssjtemp"), 0);
    EXPECT_EQ(Account(7), QStringList({"41", "20", "0", "0"}));

    QList<RecordTextLine> all;
    for (const auto& c : cases) all << c.line;
    // Storing all twelve lines returns results for the three unforged ones only; forged lines get
    // no entry at all.
    EXPECT_EQ(StoreRecordBatch(db(), all, settings).size(), 3u);
    EXPECT_EQ(RowCount("lssj"), 3);
    EXPECT_EQ(RowCount("lssjtemp"), 0);
    // The account follows the newest of the three: counter 65 535, with kind 2's balance 12.34 and
    // subsidy 0. SurCnt 9 999 999 comes from the count record at counter 61.
    EXPECT_EQ(Account(7), QStringList({"65535", "12.34", "0", "9999999"}));
}

TEST_P(StoreRecordTest, UnknownCardStoresRowWithAccountZero)
{
    // No account holds card 000123 in this test, so the row's ryid is 0.
    EXPECT_TRUE(Store({}));
    EXPECT_EQ(OnlyRow("lssj")[0], "0");
}

TEST_P(StoreRecordTest, TimeThatIsNoDateIsTheTimeOfStoring)
{
    const QDateTime fixed(QDate(2024, 3, 5), QTime(12, 0, 1));
    // The month byte 0x13 is no month, so the stored time comes from the clock set here.
    SetClock([fixed] { return fixed; });
    RecordFields f;
    f.time[1] = 0x13;
    EXPECT_TRUE(Store(f));
    ResetClock();
    EXPECT_EQ(OnlyRow("lssj")[6], "2024-03-05 12:00:01");
}

TEST_P(StoreRecordTest, SameRecordIsNeverStoredTwice)
{
    AddAccount(7, "000123", 0, Money::FromYuan(20));
    // Kinds 0, 16 and 128 get counters 42, 58 and 170, so the three records differ. The second
    // batch holds the record twice, and both copies are reported as already stored, so duplicates
    // inside one batch are caught as well as earlier rows.
    for (int kind : {0, 16, 128}) {
        RecordFields f;
        f.kind = kind;
        f.counter = 42 + kind;
        const auto first = StoreRecordBatch(db(), {f.Line()}, settings);
        const auto again = StoreRecordBatch(db(), {f.Line(), f.Line()}, settings);
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(first[0].outcome, StoreOutcome::Stored) << kind;
        ASSERT_EQ(again.size(), 2u);
        EXPECT_EQ(again[0].outcome, StoreOutcome::AlreadyStored) << kind;
        EXPECT_EQ(again[1].outcome, StoreOutcome::AlreadyStored) << kind;
    }
    // Kinds 0 and 16 land in lssj, grey 128 in lssjtemp.
    EXPECT_EQ(RowCount("lssj"), 2);
    EXPECT_EQ(RowCount("lssjtemp"), 1);
}

TEST_P(StoreRecordTest, RecordWithoutItsOwnTimeIsNotStoredAgainLater)
{
    RecordFields f;
    f.time[1] = 0x13;  // no month: stored with the time of storing
    SetClock([] { return QDateTime(QDate(2024, 3, 5), QTime(12, 0, 1)); });
    EXPECT_TRUE(Store(f));
    // The clock has moved on eight seconds, yet the record is still found, so its identity does
    // not rest on the time of storing.
    SetClock([] { return QDateTime(QDate(2024, 3, 5), QTime(12, 0, 9)); });
    const auto again = StoreRecordBatch(db(), {f.Line(), f.Line()}, settings);
    ResetClock();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].outcome, StoreOutcome::AlreadyStored);
    EXPECT_EQ(again[1].outcome, StoreOutcome::AlreadyStored);
    EXPECT_EQ(RowCount("lssj"), 1);
}

TEST_P(StoreRecordTest, RecordsDifferingInOneFieldAreAllStored)
{
    // Six lines each differ from the base in one field: terminal, counter, amount, kind, a time
    // byte or card. All seven must be stored, none taken for the base.
    RecordFields base;
    QList<RecordTextLine> lines{base.Line()};
    RecordFields other = base;
    other.terminal = 4;
    lines << other.Line();
    other = base;
    other.counter = 43;
    lines << other.Line();
    other = base;
    other.amount = 501;
    lines << other.Line();
    other = base;
    other.kind = 17;
    lines << other.Line();
    other = base;
    other.time[5] = 0x06;
    lines << other.Line();
    other = base;
    other.card = 124;
    lines << other.Line();
    for (const StoredRecord& r : StoreRecordBatch(db(), lines, settings))
        EXPECT_EQ(r.outcome, StoreOutcome::Stored);
    EXPECT_EQ(RowCount("lssj"), lines.size());
}

TEST_P(StoreRecordTest, SettledGreyRecordIsNotStoredAgain)
{
    RecordFields grey;
    grey.kind = 128;
    EXPECT_FALSE(Store(grey));
    // Settlement moves the row to lssj.
    ExecCommand(db(), "INSERT INTO lssj SELECT * FROM lssjtemp");
    ExecCommand(db(), "DELETE FROM lssjtemp");
    // The look-up also searches lssj for a grey record, so a settled one is not put back into
    // lssjtemp.
    const auto again = StoreRecordBatch(db(), {grey.Line()}, settings);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].outcome, StoreOutcome::AlreadyStored);
    EXPECT_EQ(RowCount("lssjtemp"), 0);
}

TEST_P(StoreRecordTest, BatchMovesAccountsAsRecordsStoredOneAtATime)
{
    struct Record
    {
        std::uint32_t card;
        int kind, counter;
        std::uint32_t balance, subsidy;
    };
    struct Case
    {
        const char* what;
        int storedCounter;  // LssjCount of both accounts before
        std::vector<Record> batch;
    };
    // Both accounts start at the case's counter with balances of 1 yuan. Every record keeps the
    // default amount 500 and time, so records differ only in card, kind, counter and balances.
    const Case cases[] = {
        {"newest last", 0, {{123, 0, 5, 500, 1}, {123, 0, 7, 700, 2}}},
        {"newest first", 0, {{123, 0, 7, 700, 2}, {123, 0, 5, 500, 1}}},
        {"cash, count, older cash", 0, {{123, 0, 5, 500, 1}, {123, 16, 7, 29, 2}, {123, 0, 6, 600, 3}}},
        {"count, cash, older count", 0, {{123, 16, 5, 30, 1}, {123, 11, 8, 800, 2}, {123, 18, 6, 28, 3}}},
        {"equal counters", 0, {{123, 0, 5, 500, 1}, {123, 17, 5, 510, 2}}},
        {"partly older than the account", 6, {{123, 0, 5, 500, 1}, {123, 16, 7, 29, 2}, {123, 0, 8, 800, 3}}},
        {"all older than the account", 9, {{123, 0, 5, 500, 1}, {123, 16, 7, 29, 2}}},
        {"unknown kind, grey record", 0, {{123, 5, 9, 900, 4}, {123, 128, 10, 1000, 5}, {123, 0, 8, 800, 3}}},
        {"two cards", 3, {{123, 0, 4, 400, 1}, {124, 16, 9, 12, 2}, {124, 0, 2, 200, 3}, {123, 16, 5, 8, 4}}},
    };
    const auto accounts = [this] {
        return QStringList{Account(7).join(','), Account(8).join(',')};
    };
    for (const Case& c : cases) {
        std::map<bool, QStringList> after;  // at once, one at a time
        for (bool oneAtATime : {false, true}) {
            ExecCommand(db(), "DELETE FROM lssj");
            ExecCommand(db(), "DELETE FROM lssjtemp");
            ExecCommand(db(), "DELETE FROM ryxx");
            AddAccount(7, "000123", c.storedCounter, Money::FromYuan(1), Money::FromYuan(1));
            AddAccount(8, "000124", c.storedCounter, Money::FromYuan(1), Money::FromYuan(1));
            QList<RecordTextLine> lines;
            for (const Record& r : c.batch) {
                RecordFields f;
                f.card = r.card;
                f.kind = r.kind;
                f.counter = r.counter;
                f.balance = r.balance;
                f.subsidyBalance = r.subsidy;
                lines << f.Line();
            }
            if (oneAtATime) {
                for (const RecordTextLine& line : lines)
                    StoreRecordBatch(db(), {line}, settings);
            } else {
                StoreRecordBatch(db(), lines, settings);
            }
            after[oneAtATime] = accounts();
        }
        // Storing the batch at once must leave both accounts as storing its records in separate
        // batches, in order, does.
        EXPECT_EQ(after[false], after[true]) << c.what;
    }
    // The last case by hand: each card follows its newest record, its cash balance the
    // newest cash record and its uses the newest count record.
    EXPECT_EQ(accounts(), QStringList({"5,4,0.04,8", "9,1,0.02,12"}));
}

TEST_P(StoreRecordTest, LongBatchIsStoredOnceWhateverItsLength)
{
    AddAccount(7, "000123", 0, Money::FromYuan(20));
    QList<RecordTextLine> lines;
    // Sixty records with counters 100 to 159 rotate over cards 123 to 125, and every tenth is
    // grey: 54 rows for lssj, 6 for lssjtemp.
    for (int i = 0; i < 60; ++i) {
        RecordFields f;
        f.counter = 100 + i;
        f.card = 123 + i % 3;
        f.kind = i % 10 == 0 ? 128 : 0;
        lines << f.Line();
    }
    // One RecordStore serves both batches, and the second call reports every record as already
    // stored.
    RecordStore store(db());
    for (const StoredRecord& r : store.StoreBatch(lines, settings))
        EXPECT_EQ(r.outcome, StoreOutcome::Stored);
    for (const StoredRecord& r : store.StoreBatch(lines, settings))
        EXPECT_EQ(r.outcome, StoreOutcome::AlreadyStored);
    EXPECT_EQ(RowCount("lssj"), 54);
    EXPECT_EQ(RowCount("lssjtemp"), 6);
    // Card 123 takes every third record. The newest, i = 57 with counter 157, is not grey, so
    // LssjCount is 157.
    EXPECT_EQ(Account(7)[0], "157");
}

TEST_P(StoreRecordTest, FailedBatchLeavesNothing)
{
    AddAccount(7, "000123", 0, Money::FromYuan(20));
    RecordFields first;
    RecordFields second;
    second.counter = 43;
    // The database refuses the second record's row.
    ExecCommand(db(), backend() == Backend::SQLite
                          ? "CREATE TRIGGER refuse BEFORE INSERT ON lssj WHEN NEW.bs = 43 "
                            "BEGIN SELECT RAISE(ABORT, 'refused'); END"
                          : "ALTER TABLE lssj ADD CONSTRAINT refuse CHECK (bs <> 43)");
    EXPECT_THROW(StoreRecordBatch(db(), {first.Line(), second.Line()}, settings), DbError);
    EXPECT_EQ(RowCount("lssj"), 0);
    // The first record would have moved the account to 42. It stays at 0 because the whole batch
    // is undone along with the refused row.
    EXPECT_EQ(Account(7), QStringList({"0", "20", "0", "0"}));
}

TEST_P(StoreRecordTest, RowsCarryTheirRecordsIdentityOperatorRowsNone)
{
    RecordFields consume;
    RecordFields grey;
    grey.kind = 128;
    grey.counter = 43;
    StoreRecordBatch(db(), {consume.Line(), grey.Line()}, settings);
    // An operator row added through InsertLssj has no terminal, which leaves xfjh 0, and no
    // RecordKey.
    LssjRow deposit;
    deposit.cardNo = QStringLiteral("000123");
    deposit.kind = QStringLiteral("现金交费");
    deposit.group = QStringLiteral("增款");
    deposit.time = QDateTime(QDate(2024, 3, 5), QTime(12, 0, 1));
    ASSERT_TRUE(InsertLssj(deposit, db()));
    // xfjh = 3 picks the terminal record's row, since the operator row has xfjh 0.
    EXPECT_EQ(QueryScalar(db(), "SELECT RecordKey FROM lssj WHERE xfjh = 3"), RecordIdentity(consume.Line()));
    EXPECT_EQ(QueryScalar(db(), "SELECT RecordKey FROM lssjtemp"), RecordIdentity(grey.Line()));
    EXPECT_EQ(QueryScalar(db(), "SELECT COUNT(*) FROM lssj WHERE xfjh = 0 AND RecordKey IS NULL"), "1");
}

TEST_P(StoreRecordTest, RowStoredBeforeRowsCarriedIdentitiesIsFoundByItsValues)
{
    RecordFields dated;
    RecordFields noDate;
    noDate.counter = 43;
    noDate.time[1] = 0x13;
    for (const RecordFields& f : {dated, noDate}) {
        StoreRecordBatch(db(), {f.Line()}, settings);
        // The key is cleared after each store, so only a match on the row's values can find the
        // record again. This includes the undated record, which was stored with the clock time.
        ExecCommand(db(), "UPDATE lssj SET RecordKey = NULL");  // as the upgrade leaves older rows
    }
    EXPECT_EQ(Outcomes(StoreRecordBatch(db(), {dated.Line(), noDate.Line()}, settings)),
              std::vector(2, StoreOutcome::AlreadyStored));
    EXPECT_EQ(RowCount("lssj"), 2);
}

TEST_P(StoreRecordTest, RecordsWithoutDateDifferingInTheirTimeBytesAreBothStoredOnce)
{
    // A card number issued again repeats its counters; its records differ in their times,
    // also when the terminal's clock gives no date.
    RecordFields first;
    first.time[1] = 0x13;
    RecordFields second = first;
    second.time[5] = 0x06;
    // Both records get the same stored time 12:00:01, so only their raw time bytes tell them
    // apart. The second batch, in reverse order, finds each as already stored.
    SetClock([] { return QDateTime(QDate(2024, 3, 5), QTime(12, 0, 1)); });
    EXPECT_EQ(Outcomes(StoreRecordBatch(db(), {first.Line(), second.Line()}, settings)),
              std::vector(2, StoreOutcome::Stored));
    EXPECT_EQ(Outcomes(StoreRecordBatch(db(), {second.Line(), first.Line()}, settings)),
              std::vector(2, StoreOutcome::AlreadyStored));
    ResetClock();
    EXPECT_EQ(RowCount("lssj"), 2);
}

TEST_P(StoreRecordTest, RecordStoredMeanwhileElsewhereCountsAsAlreadyStored)
{
    // Rows that the batch's look-up does not find but the unique index does, as rows that
    // another workstation commits between the look-up and the insert: the batch is stored
    // once more and those records count as already stored; the batch never fails for them.
    AddAccount(7, "000123", 0, Money::FromYuan(20));
    RecordFields first;
    RecordFields second;
    second.counter = 43;
    second.balance = 1000;
    RecordFields grey;
    grey.kind = 128;
    grey.counter = 44;
    // Each planted row carries a record's RecordKey but card 999999 and bs 0. A look-up by values
    // misses it, so only the key clash reveals it.
    for (const auto& [table, f] : {std::pair{"lssj", first}, std::pair{"lssjtemp", grey}})
        ExecCommand(db(), QStringLiteral("INSERT INTO %1 (ryid, rfkh, xfjh, bs, RecordKey) VALUES (0, '999999', 3, 0, ?)")
                              .arg(QLatin1String(table)),
                    {RecordIdentity(f.Line())});
    EXPECT_EQ(Outcomes(StoreRecordBatch(db(), {first.Line(), second.Line(), grey.Line()}, settings)),
              std::vector({StoreOutcome::AlreadyStored, StoreOutcome::Stored, StoreOutcome::AlreadyStored}));
    EXPECT_EQ(QueryScalar(db(), "SELECT COUNT(*) FROM lssj WHERE rfkh = '000123'"), "1");
    EXPECT_EQ(QueryScalar(db(), "SELECT bs FROM lssj WHERE rfkh = '000123'"), "43");
    EXPECT_EQ(RowCount("lssjtemp"), 1);
    // Only the second record moves the account, to counter 43 and balance 1000, which is 10 yuan.
    EXPECT_EQ(Account(7), QStringList({"43", "10", "0", "0"}));
}

TEST_P(StoreRecordTest, TwoConnectionsStoringOneBatchAtOneInstantBothSucceed)
{
    // A download and the collection (or two workstations) with the same batch in hand, released
    // together round after round: neither fails, and each record has one row.
    constexpr int Rounds = 200;
    // Each thread keeps its own error text, so the checks after join see a failure on either
    // connection.
    std::array<std::string, 2> errors;
    std::barrier together(2);
    std::vector<std::thread> workstations;
    for (int w = 0; w < 2; ++w)
        workstations.emplace_back([&, w] {
            // Distinct connection names give each thread its own connection.
            const QString name = QStringLiteral("at-once-%1").arg(w);
            try {
                QSqlDatabase connection = OpenDatabaseLike(db(), name);
                {
                    RecordStore store(connection);
                    for (int round = 0; round < Rounds; ++round) {
                        QList<RecordTextLine> batch;
                        for (int r = 0; r < 3; ++r) {
                            RecordFields f;
                            f.card = 300 + r;
                            // Counter 1 + round makes each round's three records new.
                            f.counter = 1 + round;
                            batch << f.Line();
                        }
                        // Both threads wait here each round, so they store the same batch at the
                        // same moment.
                        together.arrive_and_wait();
                        store.StoreBatch(batch, settings);
                    }
                }
                CloseDatabase(connection);
            } catch (const DbError& e) {
                errors[w] = e.what();
                // Dropping out of the barrier keeps the other thread from waiting forever for a
                // partner that has stopped.
                together.arrive_and_drop();
            }
        });
    for (std::thread& t : workstations)
        t.join();
    EXPECT_EQ(errors[0], "");
    EXPECT_EQ(errors[1], "");
    EXPECT_EQ(RowCount("lssj"), Rounds * 3);
    // A distinct RecordKey count equal to the row count shows that no record got two rows.
    EXPECT_EQ(QueryScalar(db(), "SELECT COUNT(DISTINCT RecordKey) FROM lssj"), QString::number(Rounds * 3));
}

TEST_P(StoreRecordTest, TwoConnectionsStoringTheSameBatchesStoreEachRecordOnce)
{
    // Two workstations store the same batches at the same time (two roads for one terminal's
    // records): every record is stored once, and by exactly one of them.
    constexpr int Batches = 40;
    std::vector<QList<RecordTextLine>> batches(Batches);
    // Forty batches of twelve records with rising counters over cards 123 to 126. The last record
    // of each batch is grey, giving 440 lssj rows and 40 lssjtemp rows.
    for (int b = 0; b < Batches; ++b)
        for (int r = 0; r < 12; ++r) {
            RecordFields f;
            f.card = 123 + r % 4;
            f.counter = 100 + b * 12 + r;
            f.kind = r == 11 ? 128 : 0;
            batches[b] << f.Line();
        }
    for (int card = 123; card < 127; ++card)
        AddAccount(card, QStringLiteral("%1").arg(card, 6, 10, QLatin1Char('0')));

    std::array<std::vector<StoredRecord>, 2> results;
    std::array<std::string, 2> errors;
    std::vector<std::thread> workstations;
    for (int w = 0; w < 2; ++w)
        workstations.emplace_back([&, w] {
            const QString name = QStringLiteral("workstation-%1").arg(w);
            try {
                QSqlDatabase connection = OpenDatabaseLike(db(), name);
                {
                    RecordStore store(connection);
                    for (const auto& lines : batches)
                        for (const StoredRecord& r : store.StoreBatch(lines, settings))
                            results[w].push_back(r);
                }
                CloseDatabase(connection);
            } catch (const DbError& e) {
                errors[w] = e.what();
            }
        });
    for (std::thread& t : workstations)
        t.join();
    EXPECT_EQ(errors[0], "");
    EXPECT_EQ(errors[1], "");
    ASSERT_EQ(results[0].size(), results[1].size());
    // Both threads get results in the same batch order, so index i is the same record in each, and
    // exactly one of the two must have stored it.
    for (std::size_t i = 0; i < results[0].size(); ++i) {
        const int stored = (results[0][i].outcome == StoreOutcome::Stored) + (results[1][i].outcome == StoreOutcome::Stored);
        EXPECT_EQ(stored, 1) << "record " << i;
    }
    EXPECT_EQ(RowCount("lssj"), Batches * 11);
    EXPECT_EQ(RowCount("lssjtemp"), Batches);
    EXPECT_EQ(QueryScalar(db(), "SELECT COUNT(DISTINCT RecordKey) FROM lssj"), QString::number(Batches * 11));
    // Card 126 takes r = 3, 7 and 11 of each batch, and r = 11 is grey. The newest counted record
    // is therefore r = 7 of batch 39: 100 + 468 + 7 = 575.
    EXPECT_EQ(Account(126)[0], QString::number(100 + Batches * 12 - 5));  // its newest record that is not grey
}

TESSALY_DB_TEST_SUITE(StoreRecordTest);

}  // namespace
