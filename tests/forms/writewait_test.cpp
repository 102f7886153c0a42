// A single write outside a transaction while another workstation writes: the log-in's log
// row, a log row, a setting. Each waits for the other workstation's commit and succeeds; on
// SQLite no query of the connection is left open over the write (it would be refused at once).
#include <functional>

#include "app/mainwindow.h"

#include "core/funcpub.h"
#include "core/query.h"
#include "core/records.h"
#include "core/sysparam.h"
#include "programtest.h"
#include "writelock.h"

class SingleWrite : public ProgramTest {};

TEST_P(SingleWrite, WaitsForAnotherWorkstationsCommitAndSucceeds)
{
    struct Case {
        const char* name;
        std::function<void()> write;
        const char* stored;  // a statement that answers "1" once the write is stored
    };
    const Case cases[] = {
        {"log-in", [this] { logInAsAdministrator(); },
         "SELECT count(*) FROM log WHERE nr = '管理员:登录系统'"},
        {"log row", [] { WriteLog(QStringLiteral("修改高级选项"), QStringLiteral("系统")); },
         "SELECT count(*) FROM log WHERE nr = '修改高级选项'"},
        {"setting", [] { GSysParam->SetSSIDInfo(QStringLiteral("食堂无线")); },
         "SELECT count(*) FROM systemset WHERE SSIDInfo = '食堂无线'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteLockHolder other(DM_main().link, true);
        ASSERT_TRUE(other.error().isEmpty()) << other.error().toStdString();
        c.write();
        EXPECT_TRUE(other.release()) << other.error().toStdString();
        if (backend() == Backend::SQLite) {
            EXPECT_TRUE(other.programWaited());
        }
        EXPECT_EQ(QueryScalar(QString::fromUtf8(c.stored)), QStringLiteral("1"));
    }
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT count(*) FROM log WHERE nr = '别的工作站写入'")), QStringLiteral("3"));
}

TESSALY_DB_TEST_SUITE(SingleWrite);
