/*
 * Empties the chosen groups of tables for a system initialisation, and gives the dialog that asks
 * which groups. The dialog's OK handler confirms, closes the operator's other forms and lets their
 * deferred deletions run, then calls InitialiseSystem with the four check boxes as an InitChoice
 * on the main connection. InitialiseSystem works in one Transaction. It calls DropTempTables and
 * deletes the zjlb rows with memo 3. When people are chosen, it drops the custom ryxx columns,
 * checking them first with RefuseColumnsInUse. It then empties zdysz, keeps only the
 * administrator's row in qx, truncates each chosen group and commits.
 */
#include "admin/systeminit.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/dialect.h"
#include "core/funcpub.h"
#include "core/install.h"
#include "core/query.h"
#include "core/records.h"
#include "core/transaction.h"
#include "ui/formhelpers.h"
#include "ui/mainframe.h"

// Holds the open dialog; the constructor ties it to this slot through ReleaseOnClose with
// OnClose::EmptySlot.
FormSlot<tfrmsysteminit> frmsysteminit;

namespace {

// The columns of ryxx that the program's schema and its upgrades define.
const QStringList kDefinedPersonColumns = {
    QStringLiteral("ryid"),      QStringLiteral("rfzt"),      QStringLiteral("bmmc"),     QStringLiteral("rybh"),
    QStringLiteral("ryxm"),      QStringLiteral("rfkh"),      QStringLiteral("rfye"),     QStringLiteral("Mrfye"),
    QStringLiteral("yj"),        QStringLiteral("blje"),      QStringLiteral("LimitMoney"), QStringLiteral("LimitTime"),
    QStringLiteral("UserGB"),    QStringLiteral("password"),  QStringLiteral("sd1count"), QStringLiteral("sd2count"),
    QStringLiteral("sd3count"),  QStringLiteral("sd4count"),  QStringLiteral("LssjCount"), QStringLiteral("zhiwu"),
    QStringLiteral("mz"),        QStringLiteral("jg"),        QStringLiteral("IDCardNo"), QStringLiteral("Phone"),
    QStringLiteral("Note1"),     QStringLiteral("khrq"),      QStringLiteral("CardType"), QStringLiteral("SurCnt")};

QStringList PersonColumns(const QSqlDatabase& connection)
{
    const QString sql = BackendOf(connection) == Backend::SQLite
                            ? QStringLiteral("SELECT name FROM pragma_table_info('ryxx')")
                            : QStringLiteral("SELECT column_name FROM information_schema.columns"
                                             " WHERE table_schema = current_schema() AND table_name = 'ryxx'");
    QSqlQuery query = NewQuery(connection);
    RunSQL(query, sql, true);
    QStringList columns;
    while (query.next()) columns << query.value(0).toString();
    return columns;
}

// PostgreSQL refuses to drop a column that a view or trigger uses. SQLite drops it, and a view
// that names it in double quotes then reads the name as a text instead: refuse the same way,
// before anything is dropped (a mention of the name anywhere in their text counts).
void RefuseColumnsInUse(const QSqlDatabase& connection, const QStringList& columns)
{
    if (BackendOf(connection) != Backend::SQLite) return;
    QSqlQuery users = NewQuery(connection);
    RunSQL(users, QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type IN ('view', 'trigger')"), true);
    // Throws at the first view or trigger found, naming the column and that object;
    // InitialiseSystem calls this before its first DROP COLUMN.
    while (users.next())
        for (const QString& column : columns)
            if (users.value(1).toString().contains(column, Qt::CaseInsensitive))
                throw DbError(QStringLiteral("字段 %1 被 %2 使用，无法删除").arg(column, users.value(0).toString()));
}

}  // namespace

// Trims each zdysz name and skips empty ones and those kDefinedPersonColumns holds in any case.
// The rest are matched case-insensitively against the catalogue, and the catalogue's spelling is
// added once. For example, zdysz names " Dept2 ", "dept2" and "RYXM" with a catalogue listing
// "dept2" give ["dept2"]: the first two match the same column, the duplicate check keeps one, and
// RYXM is a defined column. A name with no such column yields nothing.
QStringList CustomColumnsToDrop(const QSqlDatabase& connection)
{
    const QStringList listed = PersonColumns(connection);
    QSqlQuery names = NewQuery(connection);
    RunSQL(names, QStringLiteral("SELECT name FROM zdysz"), true);
    QStringList drop;
    while (names.next()) {
        const QString name = names.value(0).toString().trimmed();
        if (name.isEmpty() || kDefinedPersonColumns.contains(name, Qt::CaseInsensitive)) continue;
        for (const QString& column : listed)
            if (column.compare(name, Qt::CaseInsensitive) == 0 && !drop.contains(column)) drop << column;
    }
    return drop;
}

// Every statement runs on `connection` inside one Transaction; an exception from any of them
// leaves Commit unreached and propagates to the caller.
void InitialiseSystem(const InitChoice& choice, const QSqlDatabase& connection)
{
    const Dialect dialect(connection);
    // Issues the dialect's truncate statement for each listed table, in the listed order.
    auto truncate = [&](std::initializer_list<const char*> tables) {
        for (const char* table : tables) ExecCommand(connection, dialect.Truncate(QString::fromLatin1(table)));
    };
    Transaction transaction(connection);
    DropTempTables(connection);
    // These zjlb rows go on every run, whatever is chosen, as do zdysz's rows and the
    // non-administrator qx rows below.
    ExecCommand(connection, QStringLiteral("DELETE FROM zjlb WHERE memo = ?"), {3});
    if (choice.people) {
        // The columns are found and checked before zdysz is emptied below, because the list comes
        // from zdysz's names; emptying it first would leave nothing to drop.
        const QStringList columns = CustomColumnsToDrop(connection);
        RefuseColumnsInUse(connection, columns);
        for (const QString& column : columns)
            ExecCommand(connection, QStringLiteral("ALTER TABLE ryxx DROP COLUMN ") + Dialect::Quoted(column));
    }
    truncate({"zdysz"});
    ExecCommand(connection, QStringLiteral("DELETE FROM qx WHERE username <> ?"), {QString::fromUtf8(kAdministratorName)});
    // The card writes go with the accounts: a number held by one left open is free again.
    if (choice.people) truncate({"ryxx", "hk", "zx", "hmd", "jgwcg", "gswcg", "CardOps"});
    // The groups are independent: choosing only departments leaves ryxx and the other people
    // tables as they are.
    if (choice.departments) truncate({"bmxx", "ban", "zhu", "fz", "fzmx"});
    if (choice.records) truncate({"lssj", "lssjtemp", "jhsz"});
    if (choice.log) truncate({"log"});
    // Reached only when every statement above succeeded.
    transaction.Commit();
}

// Builds a disabled warning box, the four group check boxes with 全选 after them, and the two
// buttons.
tfrmsysteminit::tfrmsysteminit(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmsysteminit"));
    setWindowTitle(QStringLiteral("系统初始化"));
    auto* warning = new QGroupBox(QStringLiteral("警告:"), this);
    warning->setEnabled(false);
    auto* warningLayout = new QVBoxLayout(warning);
    warningLayout->addWidget(new QLabel(QStringLiteral("此操作将清除选择清除的数据"), warning));
    warningLayout->addWidget(new QLabel(QStringLiteral("此操作的后果将无法恢复！"), warning));
    auto* options = new QGroupBox(QStringLiteral("清除数据选项："), this);
    auto* optionsLayout = new QVBoxLayout(options);
    auto check = [options, optionsLayout](const char* name, const QString& caption) {
        auto* box = new QCheckBox(caption, options);
        box->setObjectName(QString::fromLatin1(name));
        optionsLayout->addWidget(box);
        return box;
    };
    ck1 = check("ck1", QStringLiteral("人事资料"));
    ck2 = check("ck2", QStringLiteral("部门资料"));
    ck3 = check("ck3", QStringLiteral("流水数据"));
    ck4 = check("ck4", QStringLiteral("操作日志"));
    chk1 = check("chk1", QStringLiteral("全选"));
    cmdOK = new QPushButton(QStringLiteral("系统初始化"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdCancel = new QPushButton(QStringLiteral("退出"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(warning);
    layout->addWidget(options);
    layout->addLayout(buttons);
    // 全选 sets all four boxes to its own state; checking a single box does not change 全选.
    connect(chk1, &QCheckBox::toggled, this, [this](bool on) {
        for (QCheckBox* box : {ck1, ck2, ck3, ck4}) box->setChecked(on);
    });
    // Errors cmdOKClick lets through, including a rethrown DbError, reach ShowingDbErrors here.
    connect(cmdOK, &QPushButton::clicked, this, [this] { ShowingDbErrors([this] { cmdOKClick(); }); });
    connect(cmdCancel, &QPushButton::clicked, this, Guarded(this, &QDialog::close));
    ReleaseOnClose(this, frmsysteminit, OnClose::EmptySlot);
}

// Asks for confirmation, closes the operator's forms, runs the initialisation, and only on success
// shows the message, writes the log line and reloads the lists.
void tfrmsysteminit::cmdOKClick()
{
    if (!AskYesNo(QStringLiteral("警告！是否真的要初始化此系统,初始化后资料将全部丢失?"), QStringLiteral("提示")))
        return;
    // The initialisation empties tables that an open list or form of this workstation may
    // be reading (a list keeps a read transaction on its own connection): close them all
    // first, and free them now, so that their connections are closed before it begins.
    if (frmmain) frmmain->CloseOperatorForms(this);
    // Without this the closed forms' deferred deletions would run only when control returns to the
    // event loop, which is after the truncates.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    try {
        // The braces fill InitChoice in its field order: ck1 people, ck2 departments, ck3 records,
        // ck4 log.
        InitialiseSystem({ck1->isChecked(), ck2->isChecked(), ck3->isChecked(), ck4->isChecked()}, DM_main().acn);
    } catch (const DbError& error) {
        // Another workstation holds a table: after the lock time-out nothing has changed.
        if (!error.IsLockTimeout()) throw;
        // On a lock time-out no success message, log line or list reload follows.
        ShowError(QStringLiteral("其他工作站正在使用数据，请稍后再试"), QStringLiteral("提示"));
        return;
    }
    ShowInfo(QStringLiteral("初始化完毕！"), QStringLiteral("信息"));
    WriteLog(QStringLiteral("系统初始化"), QStringLiteral("系统"));
    FRMfuncpub().LoadLists();
}
