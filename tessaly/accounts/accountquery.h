#pragma once
// The account search's query: what the search form's controls ask for, turned into a SELECT
// on ryxx with bound values. What cannot be bound comes from fixed lists: the comparison
// operator only from the shared list, the states as a list of codes, the sort column by the
// index of its item.
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <stdexcept>

#include "core/reportsql.h"

// The two roles of the search form, chosen by its caption.
enum class AccountSearchRole {
    AccountList,  // "帐户信息查询": the result goes into the account list
    Balances,     // "帐户余额查询": the form's own grid, Excel and the report; no account in state 0
};

// The texts and choices of the search form's controls. Empty texts ask for nothing.
struct AccountConditions {
    QDate openedFrom{};        // dtp1
    QDate openedTo{};          // dtp2, the whole day included
    QString department{};      // cbbmmc, empty: every department
    QString cardKind{};        // cbbCardType, empty: every kind
    QString level{};           // cbbLeave, empty: every level
    QString personNo{};        // edtrybh
    QString name{};            // edtryxm
    QString cardNo{};          // edtrfkh
    QString idCardNo{};        // edt1
    QString compareOp{};       // cbbjf1
    QString value{};           // edtrfye: a remaining count or a cash balance
    QList<int> states{};       // the codes of the ticked state boxes, in box order
    int sortIndex = -1;      // cbpx1, -1: no order
    bool descending = false; // cb7
};

// A control whose text cannot become a condition; what() is the operator's message.
class BadAccountCondition : public std::runtime_error {
public:
    explicit BadAccountCondition(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString Text() const { return QString::fromUtf8(what()); }
};

// The sort columns of the search's sort items ("人员卡号", "部门名称", "人员编号", "余额",
// "开户日期"), in item order.
const QStringList& AccountSortColumns();

// `BuildAccountQuery`: "select <columns> from ryxx where ..." with the conditions' values.
// `columns` is the program's own select list ("*" or plain column names). Raises
// BadAccountCondition for an operator outside the shared list or a value that is no number.
BoundSql BuildAccountQuery(AccountSearchRole role, const AccountConditions& conditions,
                           const QString& columns = QStringLiteral("*"));
