/*
 * Builds a deterministic synthetic canteen history for benchmarks: fixed department, terminal and
 * staff lists made in the constructor, then records that walk each person's purse through
 * deposits, top-ups, meals, subsidies, refunds, timed visits, card replacements and cancellations.
 * Every random draw comes from one seeded Rng, so identical Options give identical data, but any
 * change in the number or order of draws shifts everything generated after it. People are mutable
 * state shared by all calls: openingRecords must run before the dayRecords calls, which must go in
 * ascending day order, because each call reads and updates cash, subsidy, remaining uses, card
 * number and the per-person counter. countRecords replays the same sequence on a copy.
 */
#include "synth.h"

#include "core/tokens.h"

#include <algorithm>
#include <array>

namespace gendata {

namespace {

// One surname plus one or two given-name parts gives names of two or three characters, for example
// 王 + 伟 + 芳.
const char* const kSurnames[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周", "徐", "孙", "马", "朱",
                                 "胡", "郭", "何", "高", "林", "罗", "郑", "梁", "谢", "宋", "唐", "许", "韩", "冯",
                                 "邓", "曹", "彭", "曾", "肖", "田", "董", "袁", "潘", "于", "蒋", "蔡"};
// Some entries are two characters, so a drawn name can be up to five characters long.
const char* const kGiven[] = {"伟", "芳", "娜", "秀", "敏", "静", "丽", "强", "磊", "军", "洋", "勇", "艳", "杰",
                              "娟", "涛", "明", "超", "秀英", "霞", "平", "刚", "桂英", "华", "建", "国", "文",
                              "辉", "玲", "红", "鹏", "宇", "晨", "欣", "浩", "婷", "雪", "琳", "斌", "峰"};
// A few names with a quote, as real staff lists have them.
const char* const kQuotedNames[] = {"O'Brien", "D'Angelo", "张'三", "O'Neil"};

// Each division grows 3 groups of 2 shifts, giving 8 + 24 + 48 = 80 department names.
const char* const kDivisions[] = {"行政部", "财务部", "生产一部", "生产二部", "技术部", "销售部", "后勤部", "质检部"};

// Each meal window is a half-open interval of minutes: a swipe falls at fromMinute +
// below(toMinute - fromMinute), so never at toMinute itself.
struct Meal {
    int fromMinute, toMinute;   // of the day
    double weekday, weekend;    // chance of a swipe
    int minPrice, maxPrice;     // in half yuan
};
// Each person rolls once per window per day, using the weekday or weekend chance; the price is
// drawn from minPrice to maxPrice inclusive.
const std::array<Meal, 4> kMeals = {{
    {6 * 60 + 30, 9 * 60, 0.85, 0.50, 6, 16},     // breakfast 3 - 8 yuan
    {11 * 60, 13 * 60 + 30, 0.98, 0.60, 16, 40},  // lunch 8 - 20 yuan
    {14 * 60, 16 * 60 + 30, 0.60, 0.30, 4, 12},   // drinks and snacks 2 - 6 yuan
    {17 * 60, 19 * 60 + 30, 0.70, 0.50, 16, 36},  // dinner 8 - 18 yuan
}};

// Rates of the rarer kinds the reports sum.
constexpr double kWrongChargeRate = 0.0005;    // of the meals: refunded at the desk (因错退还)
// Checked inside spend before anything else, so a booked meal replaces the paid one instead of
// adding to it.
constexpr double kBookedRate = 0.003;          // of the meals: booked instead of paid (现金记账, 计次记账)
// Rolled only on weekdays and only for cash cards.
constexpr double kTimedVisitRate = 0.02;       // a person's weekday visit to the timed terminal (计时)
// Rolled once per person per day, and only on a day the person is not cancelled.
constexpr double kReplacementRate = 0.0002;    // a person's card replaced on a day
// Only lost cards pay kReplacementFee and get a 换卡交费 row; damaged cards are replaced free and
// write no record.
constexpr double kLostCardShare = 0.7;         // of the replacements: lost (the others are damaged)
const Money kReplacementFee = Money::FromYuan(10);

// Every amount here is larger than any meal or timed fee, so a single top-up always covers the
// price that triggered it.
const Money kTopUps[] = {Money::FromYuan(100), Money::FromYuan(200), Money::FromYuan(300), Money::FromYuan(500)};
// A count card buys 30 uses at kCountPrice each, so one 充次交费 row carries 240 yuan and execCnt 30.
constexpr int kCountTopUp = 30;
const Money kCountPrice = Money::FromYuan(8);

bool IsCount(const Person& p)
{
    return IsCountCard(p.cardType);
}

// Splits a minute of the day into hour and minute, for example 18 * 60 + 5 = 1085 becomes 18:05
// plus the given second.
QDateTime At(const QDate& day, int minuteOfDay, int second)
{
    return QDateTime(day, QTime(minuteOfDay / 60, minuteOfDay % 60, second));
}

} // namespace

// Adds a fixed increment to the state and scrambles the sum with xor-shifts and multiplies, so the
// sequence depends only on the seed.
std::uint64_t Rng::next()
{
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

int Rng::below(int bound)
{
    // A bound of 1, 0 or below always yields 0 without drawing, so such calls leave the sequence
    // unchanged. Otherwise it returns 0 to bound - 1.
    return bound <= 1 ? 0 : int(next() % std::uint64_t(bound));
}

bool Rng::chance(double probability)
{
    // Keeps the top 53 bits and scales them by 2^-53 into [0, 1). A probability of 0 is therefore
    // never hit and 1 is always hit.
    return double(next() >> 11) * (1.0 / 9007199254740992.0) < probability;
}

// Lists level-1 names, then every level-2 name, then every level-3 name; makePeople draws
// departments from this list by index.
QStringList Departments::allNames() const
{
    QStringList names = level1;
    for (const auto& [parent, name] : level2) names << name;
    for (const auto& [parent, name] : level3) names << name;
    return names;
}

// nextCardNo_ starts right after the original card numbers 000001 to staff, so replacement cards
// never reuse an existing number. makeDepartments must run before makePeople, which draws from the
// department list.
Generator::Generator(const Options& options)
    : options_(options), rng_(options.seed), nextCardNo_(options.staff + 1)
{
    makeDepartments();
    makeTerminals();
    makePeople();
}

void Generator::makeDepartments()
{
    for (const char* division : kDivisions) {
        const QString level1 = QString::fromUtf8(division);
        departments_.level1 << level1;
        for (int g = 1; g <= 3; ++g) {
            // For example 行政部 gives 行政部1组, and its shifts become 行政部1组1班 and 行政部1组2班.
            const QString level2 = level1 + QStringLiteral("%1组").arg(g);
            departments_.level2.emplace_back(level1, level2);
            for (int s = 1; s <= 2; ++s)
                departments_.level3.emplace_back(level2, level2 + QStringLiteral("%1班").arg(s));
        }
    }
}

void Generator::makeTerminals()
{
    for (int n = 1; n <= options_.terminals; ++n) {
        Terminal t;
        // The terminal number is zero-padded to three digits, for example 7 becomes 007.
        t.jh = QString::asprintf("%03d", n);
        // Terminals 1 to 4 are serial ports COM1 to COM4; the rest use TCP on 127.0.0.n, so
        // terminal 5 is 127.0.0.5.
        if (n <= 4) {
            t.netType = QStringLiteral("串口通信");
            t.netNo = QStringLiteral("COM%1").arg(n);
        } else {
            t.netType = QStringLiteral("TCP通信");
            t.netNo = QStringLiteral("127.0.0.%1").arg(n);
        }
        t.place = QStringLiteral("%1号窗口").arg(n);
        terminals_.push_back(t);
    }
}

void Generator::makePeople()
{
    const QStringList departments = departments_.allNames();
    people_.reserve(std::size_t(options_.staff));
    for (int i = 1; i <= options_.staff; ++i) {
        Person p;
        p.ryid = i;
        // The card number and the staff number start equal to the six-digit person id, for example
        // 000042. Only a replacement changes rfkh.
        p.rfkh = QString::asprintf("%06d", i);
        p.rybh = p.rfkh;
        if (rng_.chance(0.002)) {
            p.ryxm = QString::fromUtf8(kQuotedNames[rng_.below(int(std::size(kQuotedNames)))]);
        } else {
            p.ryxm = QString::fromUtf8(kSurnames[rng_.below(int(std::size(kSurnames)))])
                     + QString::fromUtf8(kGiven[rng_.below(int(std::size(kGiven)))]);
            if (rng_.chance(0.5))
                p.ryxm += QString::fromUtf8(kGiven[rng_.below(int(std::size(kGiven)))]);
        }
        p.bmmc = departments.at(rng_.below(int(departments.size())));
        p.cardType = rng_.chance(0.03) ? QStringLiteral("计次卡") : QStringLiteral("计费卡");
        // About 80% of people get group A; the rest get one of B to J, because u'B' + below(9)
        // spans nine letters.
        p.userGB = rng_.chance(0.8) ? QStringLiteral("A") : QString(QChar(u'B' + rng_.below(9)));
        p.password = QString::asprintf("%06d", 100000 + rng_.below(900000));
        p.deposit = Money::FromYuan(rng_.chance(0.5) ? 20 : 50);
        p.dailyLimit = Money::FromYuan(100);
        // Opened within the two years before the first day, in office hours.
        const int daysBefore = 1 + rng_.below(730);
        // The account is opened 1 to 730 days before firstDay, at a minute from 08:00 to 16:59.
        p.opened = At(options_.firstDay.addDays(-daysBefore), 8 * 60 + rng_.below(9 * 60), rng_.below(60));
        // Cancellation and loss exclude each other. The cancel day falls within the generated
        // period, so dayRecords reaches it.
        if (rng_.chance(0.01))
            p.cancelled = options_.firstDay.addDays(rng_.below(options_.days));
        else if (rng_.chance(0.01))
            p.lost = true;
        people_.push_back(p);
    }
}

// Copies the person's current card number and counter, so callers bump the counter before calling
// and a row written after replaceCard carries the new card. Amount, balance, terminal and execCnt
// are left for the caller to set.
Record Generator::row(const Person& p, const QDateTime& at, const char* kind, const char* group) const
{
    Record r;
    r.ryid = p.ryid;
    r.rfkh = p.rfkh;
    r.time = at;
    r.counter = p.counter;
    r.kind = kind;
    r.group = group;
    return r;
}

// Opening rows do not bump the counter. They set remainingCount or cash, which spending later
// draws on, so this must run before any dayRecords call.
std::vector<Record> Generator::openingRecords()
{
    std::vector<Record> out;
    for (Person& p : people_) {
        Record deposit = row(p, p.opened, "开户押金", "增款");
        deposit.amount = p.deposit;
        out.push_back(deposit);
        if (IsCount(p)) {
            p.remainingCount = kCountTopUp;
            Record paid = row(p, p.opened, "充次交费", "增款");
            paid.amount = kCountPrice * kCountTopUp;
            // For count cards the balance holds the number of uses left, expressed as yuan, for
            // example 30 uses becomes 30 yuan.
            paid.balance = Money::FromYuan(p.remainingCount);
            paid.execCnt = kCountTopUp;
            out.push_back(paid);
        } else {
            p.cash = Money::FromYuan(200);
            Record paid = row(p, p.opened, "现金交费", "增款");
            paid.amount = p.cash;
            paid.balance = p.cash;
            out.push_back(paid);
        }
    }
    // A person's deposit and first payment share one timestamp; the stable sort keeps the deposit
    // first.
    std::stable_sort(out.begin(), out.end(), [](const Record& a, const Record& b) { return a.time < b.time; });
    return out;
}

void Generator::topUp(Person& p, const QDateTime& at, std::vector<Record>& out)
{
    ++p.counter;
    if (IsCount(p)) {
        p.remainingCount += kCountTopUp;
        Record r = row(p, at, "充次交费", "增款");
        r.amount = kCountPrice * kCountTopUp;
        r.balance = Money::FromYuan(p.remainingCount);
        r.execCnt = kCountTopUp;
        out.push_back(r);
        return;
    }
    const Money amount = kTopUps[rng_.below(int(std::size(kTopUps)))];
    p.cash += amount;
    Record r = row(p, at, "现金交费", "增款");
    r.amount = amount;
    r.balance = p.cash;
    out.push_back(r);
}

// Prices are checked against the purse before any change: a count card with no uses left, or a
// cash purse short of the price, is topped up 60 seconds before the meal.
void Generator::spend(Person& p, const QDateTime& at, Money price, std::vector<Record>& out)
{
    if (rng_.chance(kBookedRate)) {
        book(p, at, price, out);
        return;
    }
    if (IsCount(p)) {
        // Count-card meals set no amount; the price is ignored and only the use count changes.
        if (p.remainingCount < 1)
            topUp(p, at.addSecs(-60), out);
        ++p.counter;
        --p.remainingCount;
        Record r = row(p, at, "计次消费", "消费");
        r.terminal = 1 + rng_.below(options_.terminals);
        r.balance = Money::FromYuan(p.remainingCount);
        r.execCnt = 1;
        out.push_back(r);
        return;
    }
    // Subsidy pays only when it covers the whole price. For example, a 12-yuan lunch with 10 yuan
    // of subsidy left is paid from cash, and the subsidy stays 10.
    const bool fromSubsidy = p.subsidy >= price;
    if (!fromSubsidy && p.cash < price)
        topUp(p, at.addSecs(-60), out);
    ++p.counter;
    Record r = row(p, at, fromSubsidy ? "补贴消费" : "正常消费", "消费");
    r.terminal = 1 + rng_.below(options_.terminals);
    r.amount = price;
    if (fromSubsidy) {
        p.subsidy -= price;
        r.balance = p.subsidy;
    } else {
        p.cash -= price;
        r.balance = p.cash;
    }
    out.push_back(r);
    // Only cash-paid meals can be refunded. The refund comes 30 minutes after the meal and returns
    // the exact price.
    if (!fromSubsidy && rng_.chance(kWrongChargeRate))
        refundWrongCharge(p, at.addSecs(30 * 60), price, out);
}

// The booked row has a positive amount for cash cards and no amount for count cards. Neither
// balance moves.
void Generator::book(Person& p, const QDateTime& at, Money price, std::vector<Record>& out)
{
    // The terminal records the meal without touching the purse.
    ++p.counter;
    Record r = row(p, at, IsCount(p) ? "计次记账" : "现金记账", "消费");
    r.terminal = 1 + rng_.below(options_.terminals);
    if (IsCount(p)) {
        r.execCnt = 1;
        r.balance = Money::FromYuan(p.remainingCount);
    } else {
        r.amount = price;
        r.balance = p.cash;
    }
    out.push_back(r);
}

void Generator::refundWrongCharge(Person& p, const QDateTime& at, Money price, std::vector<Record>& out)
{
    ++p.counter;
    p.cash += price;
    Record r = row(p, at, "因错退还", "增款");
    r.amount = price;
    r.balance = p.cash;
    out.push_back(r);
}

// The entry is at 18:00 to 19:59 and the exit 30 to 89 minutes later. The 2 to 6 yuan fee is
// topped up before the entry if needed, so the entry row shows the balance before the fee.
void Generator::timedVisit(Person& p, const QDate& day, std::vector<Record>& out)
{
    // The last terminal charges by the time spent: a free entry, the fee at the exit.
    const QDateTime entry = At(day, 18 * 60 + rng_.below(120), rng_.below(60));
    const QDateTime exit = entry.addSecs(60 * (30 + rng_.below(60)));
    const Money fee = Money::FromYuan(2 + rng_.below(5));
    if (p.cash < fee)
        topUp(p, entry.addSecs(-60), out);
    ++p.counter;
    Record in = row(p, entry, "计时进入", "消费");
    in.terminal = options_.terminals;
    in.balance = p.cash;
    out.push_back(in);
    ++p.counter;
    p.cash -= fee;
    Record leave = row(p, exit, "计时退出", "消费");
    leave.terminal = options_.terminals;
    leave.amount = fee;
    leave.balance = p.cash;
    out.push_back(leave);
}

void Generator::replaceCard(Person& p, const QDateTime& at, std::vector<Record>& out)
{
    // Six-digit numbers end at 999999. Past that the person keeps the old card and no Replacement
    // is recorded.
    if (nextCardNo_ > 999999)
        return;  // no card number left
    Replacement r;
    r.ryid = p.ryid;
    r.oldCard = p.rfkh;
    r.newCard = QString::asprintf("%06d", nextCardNo_++);
    r.reason = rng_.chance(kLostCardShare) ? QStringLiteral("卡丢失") : QStringLiteral("卡损坏");
    r.time = at;
    // The purse carries over unchanged. The fee row below records the fee but leaves the cash
    // balance as it was.
    r.carried = p.cash;
    r.fee = r.reason == QStringLiteral("卡丢失") ? kReplacementFee : Money();
    // Set before the fee row is built, so that row and all later rows carry the new number.
    p.rfkh = r.newCard;
    p.lost = false;
    replacements_.push_back(r);
    if (r.fee.IsZero())
        return;
    ++p.counter;
    Record fee = row(p, at, "换卡交费", "增款");
    fee.amount = r.fee;
    fee.balance = p.cash;
    out.push_back(fee);
}

// Any unspent subsidy is first cleared with a negative 补贴扣除 row, so subsidy never accumulates
// across months. The new grant is 200 yuan for group A and 150 for the rest.
void Generator::grantSubsidy(Person& p, const QDateTime& at, std::vector<Record>& out)
{
    if (!p.subsidy.IsZero()) {
        ++p.counter;
        Record clear = row(p, at, "补贴扣除", "减款");
        clear.amount = -p.subsidy;
        out.push_back(clear);
        p.subsidy = Money();
    }
    ++p.counter;
    p.subsidy = Money::FromYuan(p.userGB == QLatin1String("A") ? 200 : 150);
    Record grant = row(p, at, "单位补贴", "增款");
    grant.amount = p.subsidy;
    grant.balance = p.subsidy;
    out.push_back(grant);
}

// Refunds cash and subsidy together as one negative row, then the deposit as another. rfzt 64
// makes dayRecords skip the person from the next day on.
void Generator::cancel(Person& p, const QDateTime& at, std::vector<Record>& out)
{
    ++p.counter;
    Record refund = row(p, at, "退还余额", "减款");
    p.refunded = p.cash + p.subsidy;
    p.cash = Money();
    p.subsidy = Money();
    refund.amount = -p.refunded;
    out.push_back(refund);
    ++p.counter;
    Record deposit = row(p, at, "退还押金", "减款");
    deposit.amount = -p.deposit;
    out.push_back(deposit);
    p.rfzt = 64;
}

std::vector<Record> Generator::dayRecords(int dayIndex)
{
    const QDate day = options_.firstDay.addDays(dayIndex);
    // QDate numbers Monday as 1, so 6 and 7 are Saturday and Sunday.
    const bool weekend = day.dayOfWeek() >= 6;
    std::vector<Record> out;
    // staff * 4 is only a capacity guess for four meals a day; the vector still grows past it.
    out.reserve(std::size_t(options_.staff) * 4);
    for (Person& p : people_) {
        if (p.rfzt == 64)
            continue;
        // Subsidy is granted on the first of each month and only to cash cards, because count
        // cards never spend it.
        if (day.day() == 1 && !IsCount(p))
            grantSubsidy(p, At(day, 8 * 60, rng_.below(60)), out);
        for (const Meal& meal : kMeals) {
            if (!rng_.chance(weekend ? meal.weekend : meal.weekday))
                continue;
            const int minute = meal.fromMinute + rng_.below(meal.toMinute - meal.fromMinute);
            // Adds 0 to (maxPrice - minPrice) steps to minPrice, each step scaled by 50 * 100
            // Money units. For lunch that means 16 + below(25), so 16 to 40 steps.
            const Money price = Money::FromUnits(50 * 100 * (meal.minPrice + rng_.below(meal.maxPrice - meal.minPrice + 1)));
            spend(p, At(day, minute, rng_.below(60)), price, out);
        }
        // A withdrawal takes 50 yuan only when cash is above 50, so the purse stays positive.
        if (!IsCount(p) && rng_.chance(0.001) && p.cash > Money::FromYuan(50)) {
            ++p.counter;
            const Money amount = Money::FromYuan(50);
            p.cash -= amount;
            Record r = row(p, At(day, 20 * 60 + rng_.below(60), rng_.below(60)), "现金提取", "减款");
            r.amount = -amount;
            r.balance = p.cash;
            out.push_back(r);
        }
        if (!IsCount(p) && !weekend && rng_.chance(kTimedVisitRate))
            timedVisit(p, day, out);
        // A cancellation on its day rules out a replacement that day. Both come after the day's
        // meals and visits, at 21:00 or later.
        if (p.cancelled == day)
            cancel(p, At(day, 21 * 60, rng_.below(60)), out);
        else if (rng_.chance(kReplacementRate))  // after the day's other rows: the next day uses the new card
            replaceCard(p, At(day, 21 * 60 + 30 + rng_.below(30), rng_.below(60)), out);
    }
    // The stable sort orders the day by time. Rows that share a timestamp keep the order in which
    // they were generated.
    std::stable_sort(out.begin(), out.end(), [](const Record& a, const Record& b) { return a.time < b.time; });
    return out;
}

// Runs the full opening and day sequence on a copy that carries the same Rng state and people. The
// count comes out without advancing this generator, and it equals what a real run from the same
// state would yield.
std::int64_t Generator::countRecords() const
{
    Generator dryRun(*this);
    std::int64_t rows = std::int64_t(dryRun.openingRecords().size());
    for (int day = 0; day < options_.days; ++day)
        rows += std::int64_t(dryRun.dayRecords(day).size());
    return rows;
}

} // namespace gendata
