#include "accounts/personnelimport.h"

#include <algorithm>
#include <optional>

#include "core/cardstates.h"
#include "core/clock.h"
#include "core/departments.h"
#include "core/query.h"
#include "core/records.h"
#include "core/tokens.h"
#include "core/transaction.h"

namespace {

// A few tries when another workstation took the account identifier meanwhile.
constexpr int kIdentifierTries = 5;

QString Cell(const QStringList& cells, int column)
{
    return column >= 1 && column <= cells.size() ? cells[column - 1].trimmed() : QString();
}

// A whole count within the balance range.
std::optional<int> ParseCount(const QString& text)
{
    bool ok = false;
    const int count = text.toInt(&ok);
    if (!ok || count < 0 || count > kMaxBalance || text.startsWith(QLatin1Char('+'))) return std::nullopt;
    return count;
}

// The widths of the text columns a row fills (ryxx and bmxx alike), in characters.
constexpr int kDepartmentWidth = 20;
constexpr int kPersonNoWidth = 10;
constexpr int kNameWidth = 20;

// Stops the import when the cell's text is longer than its column.
void CheckWidth(const QString& text, int sheetRow, int column, const QString& content, int width)
{
    if (text.toUcs4().size() <= width) return;
    throw ImportStopped(QStringLiteral("第%1行第%2列（%3）的内容超过%4个字符，导入停止").arg(sheetRow).arg(column).arg(content).arg(width));
}

// A text of the sheet that no name or number may hold: control characters (a tab, a line
// break, \x01 ...), invisible format characters (a zero-width space U+200B, a direction mark
// such as U+202E, the byte-order mark U+FEFF) and the line and paragraph separators U+2028
// and U+2029 are invisible in every list and receipt and tell two names apart unseen.
bool IsInvisibleCharacter(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph: return true;
    default: return false;
    }
}

bool HoldsInvisibleCharacters(const QString& text)
{
    const QList<uint> characters = text.toUcs4();
    return std::any_of(characters.begin(), characters.end(), [](uint c) { return IsInvisibleCharacter(c); });
}

QString InvalidCharactersText(const QString& content, const QString& text)
{
    return content + QStringLiteral("：") + text + QStringLiteral(" 含有无效字符");
}

// The highest deposit an account takes, in yuan.
constexpr std::int64_t kMaxDeposit = 9999999;

// Adds the department to the top level unless a node of any level bears the name; it stays
// whatever becomes of the row.
void EnsureDepartment(const QString& name)
{
    Transaction transaction;
    LockEdits(EditLock::Departments);
    if (!DepartmentNameExists(name)) ExecCommand(QStringLiteral("insert into bmxx (bmmc) values (?)"), {name});
    transaction.Commit();
}

QString PersonNoTakenText(const QString& personNo) { return QStringLiteral("人员编号：") + personNo + QStringLiteral(" 已存在"); }
QString CardNoTakenText(const QString& cardNo) { return QStringLiteral("卡号：") + cardNo + QStringLiteral(" 已存在"); }

// Whether the department is a node of the tree, the person number belongs to an account, the
// card number belongs to an account or is held by a card write not finished (its card may
// carry it), the card number is on the blacklist.
struct Taken {
    bool department = false;
    bool personNo = false;
    bool cardNo = false;
    bool blacklisted = false;
};

Taken LookUp(const QString& department, const QString& personNo, const QString& cardNo)
{
    QSqlQuery query = NewDMQuery();
    RunSQL(query,
           QStringLiteral("select (select count(*) from bmxx where bmmc = ?) + (select count(*) from zhu where zhumc = ?) + "
                          "(select count(*) from ban where banmc = ?), (select count(*) from ryxx where rybh = ?), "
                          "(select count(*) from ryxx where rfkh = ?) + (select count(*) from CardOps where HeldNo = ?), "
                          "(select count(*) from hmd where rfkh = ?)"),
           true, {department, department, department, personNo, cardNo, cardNo, cardNo});
    query.next();
    return {query.value(0).toInt() > 0, query.value(1).toInt() > 0, query.value(2).toInt() > 0,
            query.value(3).toInt() > 0};
}

struct CheckedRow {
    QString department;
    QString personNo;
    QString name;
    QString cardNo;
    int count = 0;      // count card: the top-up count
    Money balance;      // money card: the prepaid balance
    Money deposit;
};

LssjRow AddRecord(const ImportSettings& settings, const QString& cardNo, const QString& kind, Money balance,
                  Money amount)
{
    LssjRow row;
    row.cardNo = cardNo;
    row.operatorName = settings.operatorName;
    row.group = TransactionGroup::Add;
    row.kind = kind;
    row.time = now();
    row.balance = balance;
    row.amount = amount;
    return row;
}

// The account and its record rows in one transaction.
void WriteAccount(const ImportSettings& settings, const CheckedRow& row)
{
    const bool counting = IsCountCard(settings.cardKind);
    Transaction transaction;
    // The identifier is the highest plus one, taken in the insert itself under the lock every
    // new account takes.
    LockEdits(EditLock::Accounts);
    ExecCommand(QStringLiteral("insert into ryxx (ryid, rfzt, bmmc, rybh, ryxm, rfkh, SurCnt, rfye, CardType, yj, Mrfye, "
                               "LimitMoney, LimitTime, UserGB, blje, password, sd1count, sd2count, sd3count, sd4count, "
                               "LssjCount, khrq) select coalesce(max(ryid), 0) + 1, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                               "?, ?, 255, 255, 255, 255, 0, ? from ryxx"),
                {row.department, row.personNo, row.name, row.cardNo, counting ? row.count : 0,
                 counting ? Money() : row.balance, settings.cardKind, row.deposit, Money(), settings.dailyLimit,
                 settings.validity, settings.level, settings.kept, settings.cardPassword, now()});
    if (row.deposit > Money() &&
        !InsertLssj(AddRecord(settings, row.cardNo, TransactionKind::Deposit, Money(), row.deposit)))
        throw DbError(TransactionKind::Deposit + QStringLiteral("记录保存失败"));
    if (!counting && row.balance > Money() &&
        !InsertLssj(AddRecord(settings, row.cardNo, TransactionKind::CashPayment, row.balance, row.balance)))
        throw DbError(TransactionKind::CashPayment + QStringLiteral("记录保存失败"));
    transaction.Commit();
}

}  // namespace

int HighestColumn(const ImportSettings& s)
{
    return std::max({s.departmentColumn, s.personNoColumn, s.nameColumn, s.cardNoColumn, s.balanceColumn,
                     s.depositColumn});
}

QString ImportPersonRow(const ImportSettings& settings, const QStringList& cells, int sheetRow)
{
    CheckedRow row;
    row.department = Cell(cells, settings.departmentColumn);
    row.personNo = Cell(cells, settings.personNoColumn);
    row.name = Cell(cells, settings.nameColumn);
    CheckWidth(row.department, sheetRow, settings.departmentColumn, QStringLiteral("部门名称"), kDepartmentWidth);
    CheckWidth(row.personNo, sheetRow, settings.personNoColumn, QStringLiteral("人员编号"), kPersonNoWidth);
    CheckWidth(row.name, sheetRow, settings.nameColumn, QStringLiteral("人员姓名"), kNameWidth);
    if (row.department.isEmpty()) return QStringLiteral("部门名称不能为空");
    if (HoldsInvisibleCharacters(row.department)) return InvalidCharactersText(QStringLiteral("部门名称"), row.department);
    const QString cardText = Cell(cells, settings.cardNoColumn);
    const std::optional<int> cardNo = ParseCardNo(cardText);
    if (cardNo) row.cardNo = CardNoText(*cardNo);

    // What the database says about the row, in one look-up.
    const Taken taken = LookUp(row.department, row.personNo, row.cardNo);
    if (!taken.department) EnsureDepartment(row.department);
    if (row.personNo.isEmpty()) return QStringLiteral("人员编号不能为空");
    if (HoldsInvisibleCharacters(row.personNo)) return InvalidCharactersText(QStringLiteral("人员编号"), row.personNo);
    if (taken.personNo) return PersonNoTakenText(row.personNo);
    if (row.name.isEmpty()) return QStringLiteral("人员姓名不能为空");
    if (HoldsInvisibleCharacters(row.name)) return InvalidCharactersText(QStringLiteral("人员姓名"), row.name);
    if (!cardNo) return QStringLiteral("人员卡号：") + cardText + QStringLiteral(" 格式错误");
    if (taken.cardNo) return CardNoTakenText(row.cardNo);
    if (taken.blacklisted) return QStringLiteral("卡号：") + row.cardNo + QStringLiteral(" 已是黑名单");

    if (settings.balanceColumn > 0) {
        const QString text = Cell(cells, settings.balanceColumn);
        if (IsCountCard(settings.cardKind)) {
            const std::optional<int> count = ParseCount(text);
            if (!count) return QStringLiteral("充值次数：") + text + QStringLiteral(" 格式错误");
            row.count = *count;
        } else {
            const std::optional<Money> balance = ParseOperatorAmount(text);
            if (!balance || !IsBalanceInRange(*balance)) return QStringLiteral("预存余额：") + text + QStringLiteral(" 格式错误");
            row.balance = *balance;
        }
    }
    if (settings.depositColumn > 0) {
        const QString text = Cell(cells, settings.depositColumn);
        const std::optional<Money> deposit = Money::Parse(text);
        if (!deposit || *deposit < Money() || *deposit > Money::FromYuan(kMaxDeposit)) return QStringLiteral("初始押金：") + text + QStringLiteral(" 格式错误！");
        row.deposit = *deposit;
    }

    // The unique indexes keep person and card numbers apart when another workstation wrote
    // the same number after the checks; a taken account identifier is simply taken again.
    for (int attempt = 1;; ++attempt) {
        try {
            WriteAccount(settings, row);
            return {};
        } catch (const DbError& error) {
            if (!error.IsUniqueViolation()) throw;
            const Taken taken = LookUp(row.department, row.personNo, row.cardNo);
            if (taken.personNo) return PersonNoTakenText(row.personNo);
            if (taken.cardNo) return CardNoTakenText(row.cardNo);
            if (attempt == kIdentifierTries) throw;
        }
    }
}
