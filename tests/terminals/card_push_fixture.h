// The fixture of the terminal choice dialog's tests: the database upgraded, the system
// parameters, the program's open functions, a simulator rig and account 7 with card 000123 in
// the normal state. Each test adds its terminals and then takes the rig's links.
#pragma once

#include "collection_rig.h"
#include "core/funcpub.h"
#include "core/hostinfo.h"
#include "core/query.h"
#include "core/sysparam.h"
#include "core/upgrade.h"
#include "formtest.h"
#include "terminals/selectjh.h"
#include "ui/mainframe.h"

class CardPushFixture : public DbFormTest {
protected:
    void SetUp() override
    {
        DbFormTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        SetHostInfoSource([] { return std::optional<HostInfo>(HostInfo{QStringLiteral("TILL-1"), QStringLiteral("127.0.0.1")}); });
        RunStartupUpgrade(db());
        CreateSysParam();
        mainWindowHooks().openCardPush = OpenCardPush;
        mainWindowHooks().openBlacklistPush = OpenBlacklistPush;
        rig = std::make_unique<CollectionRig>(db());
        ExecCommand("INSERT INTO ryxx (ryid, rfzt, rybh, ryxm, rfkh, rfye, Mrfye, LssjCount, SurCnt) "
                    "VALUES (7, 32, '7', ?, '000123', 0, 0, 0, 0)",
                    {QString::fromUtf8("员工7")});
    }
    void TearDown() override
    {
        rig.reset();
        mainWindowHooks() = MainWindowHooks{};
        FreeSysParam();
        SetHostInfoSource({});
        DbFormTest::TearDown();
    }
    // The links of the rig's terminals, once they are added.
    void UseRigLinks()
    {
        const CollectionSettings settings = rig->Settings();
        FRMfuncpub().TerminalBaud = settings.link.terminalBaud;
        FRMfuncpub().TerminalPort = settings.link.terminalPort;
        GSysParam->SetGPRSPort(settings.link.gprsPort);
    }

    std::unique_ptr<CollectionRig> rig;
};
