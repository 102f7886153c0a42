/*
 * Sets up a test of the running program and tears it down again. SetUp runs the database test's
 * own setup, then fixes the host information, clears any terminate request, creates the shared
 * function form and the system parameters, and creates the main window. TearDown frees these in
 * roughly the reverse order before handing back to the database test. The helpers add operators
 * with hashed passwords and log in by scripting the log-in dialog through the runner. A further
 * helper reads the operation log.
 */
#include "programtest.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "core/funcpub.h"
#include "core/hostinfo.h"
#include "core/install.h"
#include "admin/login.h"
#include "app/mainwindow.h"
#include "core/passwordhash.h"
#include "core/query.h"
#include "core/sysparam.h"

QString Admin() { return QString::fromUtf8(kAdministratorName); }

void ProgramTest::SetUp()
{
    DbFormTest::SetUp();
    // A skipped or failed database setup leaves nothing to build the program on, so nothing
    // further is created.
    if (IsSkipped() || HasFatalFailure()) return;
    SetHostInfoSource([] { return std::optional<HostInfo>(HostInfo{QStringLiteral("TILL-1"), QStringLiteral("127.0.0.1")}); });
    ResetTerminateRequest();
    ASSERT_TRUE(FRMfuncpub().FormCreate());
    CreateSysParam();
    main = new Tfrmmain;
    frmmain = main;
}

void ProgramTest::TearDown()
{
    delete main;
    main = nullptr;
    FreeSysParam();
    FRMfuncpub().OperatorName = QString::fromLatin1(kNoOperatorName);
    SetHostInfoSource({});
    DbFormTest::TearDown();
}

void ProgramTest::addOperator(const QString& name, const QString& password, const QString& rights)
{
    ExecCommand(QStringLiteral("insert into qx (username, password, qx, memo) values (?, ?, ?, ?)"),
                {name, HashPassword(password), rights, QStringLiteral("一般用户")});
}

void ProgramTest::logIn(const QString& name, const QString& password)
{
    // The driver is queued before OpenForm, so the runner finds it when the dialog opens modally;
    // if `name` is not listed, findText gives -1 and no name is chosen.
    runner.onModal(QStringLiteral("frmlogin"), [name, password](QDialog& dialog) {
        auto* names = Find<QComboBox>(&dialog, QStringLiteral("cbb1"));
        names->setCurrentIndex(names->findText(name));
        Find<QLineEdit>(&dialog, QStringLiteral("edt1"))->setText(password);
        Find<QPushButton>(&dialog, QStringLiteral("btn1"))->click();
    });
    prompts.answer({}, true);  // the clock question
    OpenForm(frmlogin, main, Showing::Modal);
}

void ProgramTest::logInAsAdministrator() { logIn(Admin(), QString::fromLatin1(kAdminPassword)); }

QStringList ProgramTest::logRows()
{
    QSqlQuery query = NewDMQuery();
    // Ordered by the log's time column, so the rows come oldest first.
    RunSQL(query, QStringLiteral("select nr, lb, czy, dn from log order by sjrq"), true);
    QStringList rows;
    while (query.next())
        rows << QStringLiteral("%1|%2|%3").arg(TextValue(query, QStringLiteral("nr")), TextValue(query, QStringLiteral("lb")),
                                               TextValue(query, QStringLiteral("czy")));
    return rows;
}
