#pragma once
// The shared module: the current operator, the loaded settings of systemset and
// system.ini, and the shared lists that many forms fill their choices from. One
// instance lives from start-up to the end of the process.
#include "core/database.h"
#include "core/money.h"
#include "core/reportsql.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTime>

#include <array>
#include <atomic>

// One meal period of ycsd (start and end time of day; a period may run past
// midnight, then the end lies before the start).
struct MealPeriod {
    QTime start{0, 0};
    QTime end{0, 0};
    bool operator==(const MealPeriod&) const = default;
};

inline constexpr const char* kNoOperatorName = "AAXE";  // before the first log-in

class TFRMfuncpub {
public:
    TFRMfuncpub();

    // The module's start-up work: the shared lists, the start-up upgrade of the
    // database, then the settings. A database error passes to the caller (the
    // steps before it stay done). False when systemset has no row.
    bool FormCreate(const QSqlDatabase& connection = DM_main().acn);

    // Fills the five shared lists.
    void LoadLists(const QSqlDatabase& connection = DM_main().acn);

    // Loads the systemset row, the administrator's password hash, the meal
    // periods and system.ini. No systemset row: shows "系统配置文件错误，请联系开发人员！"
    // and returns false (the start-up then ends). A card key that cannot be
    // decoded, and a system.ini value that is not a number, are shown as warnings
    // and leave an empty key or the default value.
    bool LoadSettings(const QSqlDatabase& connection = DM_main().acn);

    // Stores the card key in systemset.softpassword in its coded form (raises
    // CardKeyError for a key that cannot be stored, DbError on a database error).
    void SaveCardPassword(const QString& key, const QSqlDatabase& connection = DM_main().acn);

    // True when the typed text is the administrator's password. Nothing matches
    // while no administrator password is stored.
    bool IsAdminPassword(const QString& typed) const;

    // Loaded by LoadSettings
    int ReaderPort = 1;                    // system.ini [SYSTEM] Rport
    int ReaderBaud = 9600;                 // systemset.RnBaud
    std::atomic<int> TerminalBaud{9600};   // systemset.SMBaud (read by the collection thread)
    std::atomic<int> TerminalPort{0};      // systemset.TCPPort (read by the collection thread)
    int CardSector = 0;                    // systemset.Sector
    QString CardPassword;                  // the card key, decoded; never logged or shown
    Money DefaultDeposit;                  // systemset.kxzhyj
    Money DefaultDailyLimit;               // systemset.kxzhxe
    Money ReplaceFee;                      // systemset.hkje
    Money DefaultReserve;                  // systemset.blje
    QString DefaultCardPassword;           // systemset.password
    bool BackupOnExit = false;             // system.ini [SYSTEM] IsBackUp
    QString CompanyName;                   // systemset.companyname
    QString CompanyAddress;                // systemset.companyaddress: the telephone number
    QString CompanyEmail;                  // systemset.companyemail: the address
    QString AdminPassword;                 // the stored hash of the operator "管理员"
    int PeriodCount = 4;
    std::array<MealPeriod, 6> MealPeriods{};

    // The operator and the password prompt
    QString EnteredPassword;
    QString OperatorName = QString::fromLatin1(kNoOperatorName);
    QString OperatorPassword;

    int MoneyScale = 100;                  // fen per yuan
    // 0 after the last record row was stored, 1 after it failed (InsertLssj).
    std::atomic<int> LssjInsertFailed{0};

    // Shared lists (LoadLists)
    QStringList DeptNames;      // bmxx
    QStringList DeviceTypes;    // terminal kinds
    QStringList CompareOps;     // comparison operators of the search forms
    QStringList SearchFields;   // fields of the account search
    QStringList CustomFields;   // zdysz

    // Hand-over between forms
    QString EditMode;       // "add" or "modi" for the account entry form
    QString CodeTable;      // "zhiwu", "mz" or "jg" for the code-table form
    QString SelectedDept;   // the department chosen in the department picker

    // The list being opened and the statements of its status line (BuildReportSQL and
    // the condition forms); the last builder wins. Kind 1, deposits and withdrawals:
    BoundSql ListSQL;
    BoundSql TopUpCountSQL;     // sum of ExecCnt over the 充次交费 rows
    BoundSql DepositSumSQL;     // sum of xfje over the 增款 rows
    BoundSql WithdrawSumSQL;    // sum of xfje over the 减款 rows (negative)
    BoundSql DepositTotalsSQL;  // the three above in one pass over the rows
    // Kind 2, consumption:
    BoundSql ConsumeTotalsSQL;  // row count, sum of xfje, sum of ExecCnt of the 消费 rows,
                                // then the counts of 现金记账 and 计次记账, in one pass
    BoundSql CashBookCountSQL;  // count of the 现金记账 rows
    BoundSql CountBookCountSQL; // count of the 计次记账 rows
    // The period of the last builder: shown in status lines and printed in report
    // headers. A list keeps its own copy from the moment it opened.
    QDateTime PeriodFrom;
    QDateTime PeriodTo;
    QDateTime PrintFrom;
    QDateTime PrintTo;
    // The grouping mode of the last summary run (meal-count 0..5, deposit 0..2).
    int SumKind = 0;
};

// The one shared instance.
TFRMfuncpub& FRMfuncpub();
