#pragma once
// The February 2024 of the summaries' tests: departments (one with a group below it, one
// with a quote, one of twelve Chinese characters), accounts (a count card, a cancelled
// card, an account of state 0), terminals 001 and 003 (group G1) with records, 002 and 007
// without, records from the unregistered 009, every transaction kind with amounts that are
// distinct powers of two in fen (plus 12.34 and 12345678.25), a kind "补'款(旧)", records at
// the edges of the month and of days, two on either side of midnight under the 夜宵 period
// 22:00-02:00, one on the boundary shared by 中餐 and 晚餐, and a 增款 record whose person is
// not in ryxx (ryid 0). Logged in as the administrator; the clock stands at 2024-03-05 10:00.
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include "core/money.h"
#include "programtest.h"

namespace february {

// The accounts.
enum Person {
    kOrphan = 0,      // records only: no row in ryxx
    kZhang = 1,       // 张三, 一部
    kLi = 2,          // 李'四, 一部甲组 (a group below 一部)
    kOBrien = 3,      // O'Brien, O'Brien部
    kZhuge = 4,       // 诸葛孔明卧龙先生, the department of twelve characters
    kZhao = 5,        // 赵六, 一部, count card (计次卡)
    kQian = 6,        // 钱七, 一部, cancelled (64)
    kSun = 7,         // 孙八, 一部, state 0 (not submitted)
};

inline const QString kDeptOne = QStringLiteral("一部");
inline const QString kGroupOne = QStringLiteral("一部甲组");
inline const QString kDeptQuote = QStringLiteral("O'Brien部");
inline const QString kDeptLong = QStringLiteral("第一后勤保障服务中心食堂");
inline const QString kOddKind = QStringLiteral("补'款(旧)");

// One lssj row of the fixture.
struct Record {
    int person;
    QDateTime time;
    const char* group;  // xfzl
    const char* kind;   // xffs
    qint64 fen;         // xfje in fen (negative for 减款)
    int terminal;       // xfjh
    int count = 0;      // ExecCnt
};

QDateTime At(int month, int day, int hour = 0, int minute = 0, int second = 0);

// Every record of the fixture, in the order stored.
const QList<Record>& Records();

// A row of cells written as one text, cells separated by "|".
QStringList Cells(const char* row);
// True when a line of the report's text (pdftotext -layout) holds the cells in order,
// separated by blanks; blanks inside a cell may be wider or missing.
bool PdfHasLine(const QString& pdfText, const QStringList& cells);

} // namespace february

class FebruaryFixture : public ProgramTest {
protected:
    void SetUp() override;
    void TearDown() override;
};
