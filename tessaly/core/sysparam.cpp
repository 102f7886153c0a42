/*
 * Keeps the systemset row in members that are loaded on construction. Each setter writes its
 * column to the database first and only then stores the value in its member. One global instance
 * lives between CreateSysParam and FreeSysParam.
 */
#include "core/sysparam.h"

#include "core/prompter.h"
#include "core/query.h"

#include <QSqlRecord>

TSysParam* GSysParam = nullptr;

TSysParam::TSysParam(const QSqlDatabase& connection)
    : connection_(connection)
{
    LoadSysParams();
}

void TSysParam::LoadSysParams()
{
    QSqlQuery row = NewQuery(connection_);
    RunSQL(row, QStringLiteral("SELECT IsPrint, IsPrintShow, SSIDInfo, KEYInfo, GPRSIP, GPRSPort, DevGPRSType,"
                               " DevGPRSIp, DevGPRSAdr, DevGPRSPost FROM systemset"),
           true);
    // An empty systemset shows the message and then throws, so the constructor fails and no object
    // is created.
    if (!row.next()) {
        CurrentPrompter().ShowError(QStringLiteral("系统缺少配置文件"), QStringLiteral("提示"));
        throw MissingSettingsError();
    }
    // Columns are read by position, so this order must follow the SELECT list above.
    isPrint_ = row.value(0).toBool();
    isPrintShow_ = row.value(1).toBool();
    ssidInfo_ = row.value(2).toString();
    keyInfo_ = row.value(3).toString();
    gprsIp_ = row.value(4).toString();
    gprsPort_ = row.value(5).toInt();
    devGprsType_ = row.value(6).toInt();
    devGprsIp_ = row.value(7).toString();
    devGprsAdr_ = row.value(8).toString();
    devGprsPost_ = row.value(9).toInt();
}

// The column names are fixed texts of this file, never outside input.
void TSysParam::Write(const char* column, const QVariant& value)
{
    // The column name is spliced into the text because a placeholder cannot name a column, while
    // the value stays bound. With no WHERE clause, every row of systemset takes the value.
    ExecCommand(connection_, QStringLiteral("UPDATE systemset SET %1 = ?").arg(QLatin1String(column)), {value});
}

void TSysParam::SetIsPrint(bool value) { Write("IsPrint", value); isPrint_ = value; }
void TSysParam::SetIsPrintShow(bool value) { Write("IsPrintShow", value); isPrintShow_ = value; }
void TSysParam::SetSSIDInfo(const QString& value) { Write("SSIDInfo", value); ssidInfo_ = value; }
void TSysParam::SetKeyInfo(const QString& value) { Write("KEYInfo", value); keyInfo_ = value; }
void TSysParam::SetGPRSIP(const QString& value) { Write("GPRSIP", value); gprsIp_ = value; }
void TSysParam::SetGPRSPort(int value) { Write("GPRSPort", value); gprsPort_ = value; }
void TSysParam::SetDevGPRSType(int value) { Write("DevGPRSType", value); devGprsType_ = value; }
void TSysParam::SetDevGPRSIp(const QString& value) { Write("DevGPRSIp", value); devGprsIp_ = value; }
void TSysParam::SetDevGPRSAdr(const QString& value) { Write("DevGPRSAdr", value); devGprsAdr_ = value; }
void TSysParam::SetDevGPRSPost(int value) { Write("DevGPRSPost", value); devGprsPost_ = value; }

void CreateSysParam(const QSqlDatabase& connection)
{
    // Frees any earlier instance first, so a repeated call replaces it. If the constructor throws,
    // GSysParam stays nullptr.
    FreeSysParam();
    GSysParam = new TSysParam(connection);
}

void FreeSysParam()
{
    delete GSysParam;
    GSysParam = nullptr;
}
