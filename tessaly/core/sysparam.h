#pragma once
// The system-parameter object: the newer settings of systemset (receipt
// printing, wireless network, the server address pushed to the terminals).
// Every setter writes its value to systemset at once, so the members and the
// database always agree on this workstation.
#include "core/database.h"

#include <QSqlDatabase>
#include <QString>

#include <stdexcept>

class TSysParam {
public:
    // Loads the members (LoadSysParams). No systemset row: shows "系统缺少配置文件"
    // and raises MissingSettingsError (the start-up then ends).
    explicit TSysParam(const QSqlDatabase& connection = DM_main().acn);

    void LoadSysParams();

    bool IsPrint() const { return isPrint_; }
    bool IsPrintShow() const { return isPrintShow_; }
    const QString& SSIDInfo() const { return ssidInfo_; }
    const QString& KeyInfo() const { return keyInfo_; }
    const QString& GPRSIP() const { return gprsIp_; }
    int GPRSPort() const { return gprsPort_; }
    int DevGPRSType() const { return devGprsType_; }
    const QString& DevGPRSIp() const { return devGprsIp_; }
    const QString& DevGPRSAdr() const { return devGprsAdr_; }
    int DevGPRSPost() const { return devGprsPost_; }

    void SetIsPrint(bool value);
    void SetIsPrintShow(bool value);
    void SetSSIDInfo(const QString& value);
    void SetKeyInfo(const QString& value);
    void SetGPRSIP(const QString& value);
    void SetGPRSPort(int value);
    void SetDevGPRSType(int value);
    void SetDevGPRSIp(const QString& value);
    void SetDevGPRSAdr(const QString& value);
    void SetDevGPRSPost(int value);

private:
    void Write(const char* column, const QVariant& value);

    QSqlDatabase connection_;
    bool isPrint_ = false;
    bool isPrintShow_ = false;
    QString ssidInfo_;
    QString keyInfo_;
    QString gprsIp_;
    int gprsPort_ = 0;
    int devGprsType_ = 0;
    QString devGprsIp_;
    QString devGprsAdr_;
    int devGprsPost_ = 0;
};

// Raised by TSysParam when systemset has no row.
class MissingSettingsError : public std::runtime_error {
public:
    MissingSettingsError() : std::runtime_error("系统缺少配置文件") {}
};

// The one instance, alive between CreateSysParam and FreeSysParam; nullptr
// outside that time.
extern TSysParam* GSysParam;
void CreateSysParam(const QSqlDatabase& connection = DM_main().acn);
void FreeSysParam();
