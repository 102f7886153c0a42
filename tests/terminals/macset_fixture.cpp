/*
 * Prepares the device-settings form on a fresh database and gives tests ways to drive and inspect
 * it. SetUp runs the startup upgrade, registers three simulated terminals through the rig and
 * copies the rig's link baud and port into the shared FRMfuncpub settings before any form is
 * opened. Open, SetTargets and Press work the form as an operator would. Sent, RequestCount and
 * Rows read back what the simulator logged and what the database holds. TearDown releases the
 * form, rig, system parameters and host-info source before the base teardown.
 */
#include "macset_fixture.h"

#include <QComboBox>

#include "core/funcpub.h"
#include "core/hostinfo.h"
#include "core/query.h"
#include "core/sysparam.h"
#include "core/upgrade.h"

void MacsetTest::SetUp()
{
    DbFormTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Every host-info lookup during the test sees this one fixed host; TearDown clears the source
    // again.
    SetHostInfoSource([] { return std::optional<HostInfo>(HostInfo{QStringLiteral("TILL-1"), QStringLiteral("127.0.0.1")}); });
    RunStartupUpgrade(db());
    CreateSysParam();
    rig = std::make_unique<CollectionRig>(db());
    t001 = rig->AddSerialTerminal(1);
    t002 = rig->AddTcpTerminal(2);
    t003 = rig->AddTcpTerminal(3);
    const CollectionSettings settings = rig->Settings();
    // The baud and port are set before Open; LimitBaudLevelsAndKeyReachTheTerminals changes
    // TerminalBaud around Open to alter what the baud push later sends.
    FRMfuncpub().TerminalBaud = settings.link.terminalBaud;
    FRMfuncpub().TerminalPort = settings.link.terminalPort;
}

void MacsetTest::TearDown()
{
    // frm_macset is checked first because a test may already have closed and deleted the form.
    if (frm_macset) delete frm_macset.data();
    rig.reset();
    FreeSysParam();
    SetHostInfoSource({});
    DbFormTest::TearDown();
}

Tfrm_macset& MacsetTest::Open()
{
    OpenDeviceSettings(nullptr);
    form = frm_macset.data();
    EXPECT_NE(form, nullptr);
    return *form;
}

void MacsetTest::SetTargets(const QString& targets)
{
    form->cbb5->clear();
    form->cbb5->addItem(targets);
    form->cbb5->setCurrentIndex(0);
}

void MacsetTest::Press(QPushButton* button)
{
    button->click();
    // The push keeps running after click() returns, so the wait is on the press itself; after 120
    // s the assertion fails fatally.
    ASSERT_TRUE(WaitFor([this] { return !form->Press()->IsRunning(); }, 120000));
}

std::vector<termsim::Bytes> MacsetTest::Sent(termsim::TerminalId terminal, std::uint8_t code) const
{
    std::vector<termsim::Bytes> payloads;
    // Keeps the simulator's log order, so repeated pushes of one command come back oldest first.
    for (const termsim::RequestLogEntry& entry : rig->sim().requests(terminal))
        if (entry.code == code) payloads.push_back(entry.payload);
    return payloads;
}

std::size_t MacsetTest::RequestCount() const { return rig->sim().requests().size(); }

int MacsetTest::Rows(const QString& sql) { return QueryScalar(sql).toInt(); }

termsim::Bytes Hex(const char* text)
{
    // Spaces are stripped first, so "31 BBB6" yields the three bytes 31, BB, B6.
    const QByteArray raw = QByteArray::fromHex(QByteArray(text).replace(' ', ""));
    return termsim::Bytes(raw.begin(), raw.end());
}
