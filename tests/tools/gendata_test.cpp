// The benchmark data generator: every kind of record the reports sum occurs, at the rates a
// canteen sees, replaced cards carry on under their new numbers, and the rows of a kind
// hold what that kind holds.
#include "gendata/synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

namespace {

struct Year {
    std::vector<gendata::Record> records;
    std::vector<gendata::Replacement> replacements;
    std::vector<gendata::Person> people;
    int days = 0;
    int staff = 0;
};

const Year& GeneratedYear()
{
    static const Year year = [] {
        gendata::Options options;
        options.staff = 2000;
        options.days = 90;
        options.firstDay = QDate(2024, 1, 1);
        gendata::Generator generator(options);
        Year y;
        y.records = generator.openingRecords();
        for (int day = 0; day < options.days; ++day) {
            std::vector<gendata::Record> rows = generator.dayRecords(day);
            y.records.insert(y.records.end(), rows.begin(), rows.end());
        }
        y.replacements = generator.replacements();
        y.people = generator.people();
        y.days = options.days;
        y.staff = options.staff;
        return y;
    }();
    return year;
}

std::map<std::string, int> RowsByKind(const Year& year)
{
    std::map<std::string, int> rows;
    for (const gendata::Record& r : year.records) ++rows[r.kind];
    return rows;
}

}  // namespace

TEST(Generator, WritesEveryKindTheReportsSumAtPlausibleRates)
{
    const Year& year = GeneratedYear();
    std::map<std::string, int> rows = RowsByKind(year);
    for (const char* kind : {"开户押金", "现金交费", "充次交费", "单位补贴", "补贴扣除", "现金提取", "退还余额", "退还押金",
                             "因错退还", "换卡交费", "正常消费", "补贴消费", "计次消费", "计时进入", "计时退出", "现金记账",
                             "计次记账"})
        EXPECT_GT(rows[kind], 0) << kind;

    const int meals = rows["正常消费"] + rows["补贴消费"] + rows["计次消费"];
    // Rare kinds: refunds about 1 in 2 000 paid meals, booked meals about 3 in 1 000.
    EXPECT_NEAR(double(rows["因错退还"]) / rows["正常消费"], 0.0005, 0.0003);
    EXPECT_NEAR(double(rows["现金记账"] + rows["计次记账"]) / meals, 0.003, 0.001);
    // Every timed entry has its exit; replacements about 2 a day per 10 000 staff.
    EXPECT_EQ(rows["计时进入"], rows["计时退出"]);
    const double expectedReplacements = 0.0002 * year.staff * year.days;
    EXPECT_NEAR(double(year.replacements.size()), expectedReplacements, 4 * std::sqrt(expectedReplacements));
}

TEST(Generator, RowsOfEachKindHoldWhatTheKindHolds)
{
    struct Expect {
        const char* kind;
        const char* group;
        bool atTerminal;  // written by a terminal (else at the desk, terminal 0)
        int sign;         // of xfje: 1 above 0, 0 zero, -1 below 0
    };
    const Expect cases[] = {
        {"因错退还", "增款", false, 1}, {"换卡交费", "增款", false, 1}, {"计时进入", "消费", true, 0},
        {"计时退出", "消费", true, 1},  {"现金记账", "消费", true, 1},  {"计次记账", "消费", true, 0},
    };
    const Year& year = GeneratedYear();
    for (const Expect& e : cases) {
        for (const gendata::Record& r : year.records) {
            if (std::string(r.kind) != e.kind) continue;
            EXPECT_STREQ(r.group, e.group) << e.kind;
            EXPECT_EQ(r.terminal != 0, e.atTerminal) << e.kind;
            const int sign = r.amount > Money() ? 1 : (r.amount.IsZero() ? 0 : -1);
            EXPECT_EQ(sign, e.sign) << e.kind;
            if (std::string(r.kind) == "计次记账") {
                EXPECT_EQ(r.execCnt, 1);
            }
        }
    }
}

TEST(Generator, ReplacedCardsCarryOnUnderTheirNewNumbers)
{
    const Year& year = GeneratedYear();
    ASSERT_FALSE(year.replacements.empty());
    std::set<QString> cards;
    for (const gendata::Person& p : year.people) EXPECT_TRUE(cards.insert(p.rfkh).second) << p.rfkh.toStdString();

    std::map<int, const gendata::Replacement*> lastOf;
    int lostCards = 0;
    for (const gendata::Replacement& r : year.replacements) {
        EXPECT_NE(r.oldCard, r.newCard);
        EXPECT_EQ(r.newCard.size(), 6);
        EXPECT_EQ(r.fee.IsZero(), r.reason == QStringLiteral("卡损坏"));
        lostCards += r.reason == QStringLiteral("卡丢失");
        lastOf[r.ryid] = &r;
        // After the replacement the person's rows carry another card than the old one.
        for (const gendata::Record& row : year.records)
            if (row.ryid == r.ryid && row.time > r.time) {
                EXPECT_NE(row.rfkh, r.oldCard) << r.ryid;
            }
    }
    for (const auto& [ryid, r] : lastOf) EXPECT_EQ(year.people[std::size_t(ryid - 1)].rfkh, r->newCard);
    EXPECT_EQ(RowsByKind(year)["换卡交费"], lostCards);
}
