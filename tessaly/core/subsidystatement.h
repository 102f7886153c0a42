#pragma once
// The subsidy receipt statement "补贴领取信息表": for every money-card account in normal
// state that matches the conditions, whether it received a company subsidy (单位补贴) in
// the period — from the first day's midnight to the midnight after the last day, excluded —
// with the amount received, or the amount its card level is due.
#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <optional>

#include "core/scratchtable.h"
#include "core/summaryrun.h"

// The result table: one row per account listed.
inline constexpr const char* kSubsidyStatementTable = "TempTabSub";
QList<ScratchColumn> SubsidyStatementColumns();  // ryid, SubState, SubMoney

inline const QString kSubsidyReceived = QStringLiteral("已领取");
inline const QString kSubsidyNotReceived = QStringLiteral("未领取");

// The conditions of the dialog; an empty text sets no condition.
struct SubsidyConditions {
    QString department;  // bmmc
    QString cardType;    // CardType
    QString personNo;    // rybh
    QString card;        // rfkh
    QString state;       // kSubsidyReceived or kSubsidyNotReceived lists only those
};

struct SubsidyStatement {
    bool anyPerson = false;     // some account matches the conditions
    QList<QVariantList> rows;   // in ryid order
};

// Reads the accounts, the level subsidy and the subsidies received on `connection`, the
// subsidies in one grouped pass over the period, `step` called after it.
// Nothing when `step` stopped the run. A received amount counts in the row whether the level
// subsidy is on or not; without it the others are due 0. A database error passes to the
// caller as DbError.
std::optional<SubsidyStatement> BuildSubsidyStatement(const QSqlDatabase& connection, const SubsidyConditions& conditions,
                                                     const QDate& first, const QDate& last, const SliceStep& step);
