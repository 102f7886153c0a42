#pragma once
// Synthetic canteen data for benchmarks: departments, terminals, staff and a
// year of card records, all drawn from one seeded generator so that the same
// options always give the same rows.
#include "core/money.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace gendata {

struct Options {
    int staff = 5000;
    QDate firstDay;           // the year of records starts here
    int days = 365;
    int terminals = 20;
    std::uint64_t seed = 20240601;
};

// splitmix64: small, fast and the same on every platform.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    int below(int bound);                   // 0 .. bound-1
    bool chance(double probability);
private:
    std::uint64_t state_;
};

struct Departments {
    QStringList level1;                          // bmxx.bmmc
    std::vector<std::pair<QString, QString>> level2;  // zhu: (bmmc, zhumc)
    std::vector<std::pair<QString, QString>> level3;  // ban: (zhumc, banmc)
    QStringList allNames() const;
};

struct Terminal {
    QString jh;        // "001"
    QString netType;   // "串口通信" / "TCP通信"
    QString netNo;     // "COM1" / "127.0.0.n"
    QString place;
};

struct Person {
    int ryid = 0;
    QString rfkh, rybh, ryxm, bmmc, cardType, userGB, password;
    int rfzt = 32;
    Money cash, subsidy, deposit, reserve, dailyLimit;
    int remainingCount = 0;   // count cards
    int counter = 0;          // CardCounter
    QDateTime opened;
    QDate cancelled;          // valid when the card was cancelled during the year
    Money refunded;           // balance paid back at the cancellation
    bool lost = false;
};

struct Record {
    int ryid = 0;
    QString rfkh;
    int terminal = 0;
    int execCnt = 0;
    Money amount;
    Money balance;
    QDateTime time;
    int counter = 0;
    const char* kind = "";    // xffs
    const char* group = "";   // xfzl
};

// A card replaced during the year (a row of hk).
struct Replacement {
    int ryid = 0;
    QString oldCard, newCard;
    QString reason;   // "卡丢失" or "卡损坏"
    QDateTime time;
    Money carried;    // the balance moved to the new card
    Money fee;        // paid for the new card (0 for a damaged card)
};

class Generator {
public:
    explicit Generator(const Options& options);

    const Departments& departments() const { return departments_; }
    const std::vector<Terminal>& terminals() const { return terminals_; }
    // The accounts as they stand after the last generated day.
    const std::vector<Person>& people() const { return people_; }

    // The opening rows of every account (dated before the year), in time order.
    std::vector<Record> openingRecords();
    // The rows of one day of the year (0-based), in time order; balances and
    // counters of the accounts move on with them.
    std::vector<Record> dayRecords(int day);

    // The cards replaced so far, day by day.
    const std::vector<Replacement>& replacements() const { return replacements_; }

    // How many rows the whole run gives from a generator that has not yielded any yet: a dry
    // run on a copy, so the figure is exact (the top-ups and subsidies depend on the spending).
    std::int64_t countRecords() const;

private:
    void makeDepartments();
    void makeTerminals();
    void makePeople();
    void spend(Person& p, const QDateTime& at, Money price, std::vector<Record>& out);
    void topUp(Person& p, const QDateTime& at, std::vector<Record>& out);
    void grantSubsidy(Person& p, const QDateTime& at, std::vector<Record>& out);
    void cancel(Person& p, const QDateTime& at, std::vector<Record>& out);
    void replaceCard(Person& p, const QDateTime& at, std::vector<Record>& out);
    void refundWrongCharge(Person& p, const QDateTime& at, Money price, std::vector<Record>& out);
    void timedVisit(Person& p, const QDate& day, std::vector<Record>& out);
    void book(Person& p, const QDateTime& at, Money price, std::vector<Record>& out);
    Record row(const Person& p, const QDateTime& at, const char* kind, const char* group) const;

    Options options_;
    Rng rng_;
    Departments departments_;
    std::vector<Terminal> terminals_;
    std::vector<Person> people_;
    std::vector<Replacement> replacements_;
    int nextCardNo_ = 0;  // the number the next replacement card gets
};

} // namespace gendata
